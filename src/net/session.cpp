/*
 * Wraps a link from Link::host or Link::join and polls it on its own thread, about once a
 * millisecond, under mutex_. The destructor and close both clear running_ and join the thread
 * before touching the link, so run never calls into a link that is being closed or freed.
 */
#include "net/session.h"

#include <chrono>

namespace ifold::net {

std::unique_ptr<Session> Session::host(std::uint16_t port, const LinkConfig& cfg, std::string& error) {
  auto link = Link::host(port, cfg, error);
  if (!link) return nullptr;
  // Built with new because the constructor is private to the class.
  return std::unique_ptr<Session>(new Session(std::move(link)));
}

std::unique_ptr<Session> Session::join(const std::string& address, std::uint16_t port, const LinkConfig& cfg,
                                       std::string& error) {
  auto link = Link::join(address, port, cfg, error);
  if (!link) return nullptr;
  return std::unique_ptr<Session>(new Session(std::move(link)));
}

Session::Session(std::unique_ptr<Link> link) : link_(std::move(link)) {
  thread_ = std::thread([this] { run(); });
}

Session::~Session() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  link_.reset();  // says goodbye if the game was still on
}

void Session::run() {
  while (running_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      link_->poll(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Session::close(ByeReason reason, int linger_ms) {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  link_->close(reason, linger_ms);
}

}  // namespace ifold::net
