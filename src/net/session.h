// A link serviced on a thread of its own, so that the connection stays alive
// (pings answered, keys resent, the partner's silence timed) whatever the
// game is doing: a menu, the level card, loading, the tally. The game reaches
// the link only through with(), under the session's lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/link.h"

namespace ifold::net {

class Session {
 public:
  static std::unique_ptr<Session> host(std::uint16_t port, const LinkConfig& cfg, std::string& error);
  static std::unique_ptr<Session> join(const std::string& address, std::uint16_t port, const LinkConfig& cfg,
                                       std::string& error);
  // Says goodbye (quitting) if the game is still on, and stops the thread.
  ~Session();

  template <class F>
  auto with(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(*link_);
  }

  // Ends the online game from this side (see Link::close); the thread stops.
  void close(ByeReason reason, int linger_ms = 3000);

 private:
  explicit Session(std::unique_ptr<Link> link);
  void run();

  std::unique_ptr<Link> link_;
  std::mutex mutex_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace ifold::net
