#include "net_play.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/online.h"
#include "app/replay.h"
#include "engine/system.h"

namespace ifold::harness {

bool parse_join(const std::string& s, NetOptions& o, std::string& error) {
  // rfind takes the last colon, so "localhost:7000" splits into "localhost" and "7000"; with no
  // colon the whole string is the host and the default port stays.
  const std::size_t colon = s.rfind(':');
  const std::string host = colon == std::string::npos ? s : s.substr(0, colon);
  long port = net::kDefaultPort;
  if (colon != std::string::npos) {
    char* end = nullptr;
    port = std::strtol(s.c_str() + colon + 1, &end, 10);
    if (!end || *end || port < 1 || port > 65535) {
      error = "bad port in --join " + s;
      return false;
    }
  }
  // The harness plays on this machine only.
  if (host != "127.0.0.1" && host != "localhost") {
    error = "--join takes 127.0.0.1:PORT (the harness talks to this machine only)";
    return false;
  }
  // Both accepted spellings are stored as the same numeric address.
  o.join_address = "127.0.0.1";
  o.join_port = std::uint16_t(port);
  return true;
}

NetPlay::NetPlay(const NetOptions& opt) : opt_(opt), online_(std::make_unique<OnlineGame>()) {}

NetPlay::~NetPlay() = default;

bool NetPlay::connect(const Start& offer, Start& out, std::string& error) {
  net::LinkConfig cfg;
  cfg.version = game_version();
  cfg.data_id = data_identity();
  cfg.valid_keys = kSideWordMask;
  cfg.start.seed = offer.seed;
  cfg.start.level_set = std::uint8_t(offer.level_set);
  cfg.start.level = std::uint8_t(offer.level);
  cfg.bind_address = "127.0.0.1";
  cfg.fixed_delay = opt_.delay;
  OnlineGame& o = *online_;
  // A host_port of 0 lets the session choose a port, which is why the bound port is read back and
  // printed.
  if (opt_.host_port >= 0) {
    o.session = net::Session::host(std::uint16_t(opt_.host_port), cfg, error);
    if (!o.session) return false;
    const int port = o.session->with([](net::Link& l) { return int(l.port()); });
    std::fprintf(stderr, "ironfold-harness: hosting on 127.0.0.1:%d\n", port);
  } else {
    o.session = net::Session::join(opt_.join_address, opt_.join_port, cfg, error);
    if (!o.session) return false;
  }
  // Polls every 5 ms; an ended link returns its own end message as the error.
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const auto state = o.session->with([](net::Link& l) { return l.state(); });
    if (state == net::LinkState::kPlaying) break;
    if (state == net::LinkState::kEnded) {
      error = o.session->with([](net::Link& l) { return l.end_message(); });
      return false;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      error = "no partner within 30 seconds";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The side number and the welcome are read under one with() call, so both come from the same
  // link state.
  const net::Welcome w = o.session->with([&](net::Link& l) {
    o.me = l.me();
    return l.game();
  });
  out.seed = w.seed;
  out.level_set = w.level_set;
  out.level = w.level;
  return true;
}

void NetPlay::attach(Game& g) {
  OnlineGame& o = *online_;
  o.pace_ms = opt_.pace_ms;
  o.idle_sleep_us = 300;
  o.keep_tick_times = true;
  const int me = o.me;
  // Reads the whole keyboard but sends only the keys of this side's player.
  o.local_word = [me] {
    const TickInput reading = read_keyboard_input();
    return side_word(reading.keys[me], reading.dev, reading.suspended);
  };
  attach_online(g, o);
}

void NetPlay::finish(bool finished) {
  // After a failed connect there is no session to close.
  if (!online_->session) return;
  online_->session->close(finished ? net::ByeReason::kFinished : net::ByeReason::kQuit);
}

std::string NetPlay::json() const {
  std::ostringstream s;
  net::LinkStats st;
  if (online_->session) st = online_->session->with([](net::Link& l) { return l.stats(); });
  // The side is printed one-based, and the link figures stay at their defaults when there is no
  // session.
  s << "{\"side\": " << (online_->me + 1) << ", \"ticks\": " << online_->tick << ", \"delay\": [" << st.delay_min
    << ", " << st.delay_max << "], \"rtt_ms\": " << int(st.rtt_ms) << ", \"rejected\": " << st.rejected << "}";
  return s.str();
}

bool NetPlay::write_stats(std::string& error) const {
  if (opt_.stats_file.empty()) return true;
  std::ofstream out(opt_.stats_file);
  for (std::size_t i = 0; i < online_->tick_times.size(); ++i)
    out << online_->tick_times[i] << " " << online_->tick_waits[i] << "\n";
  // Checked once after all writes, so a failed open or a failed write gives the same error.
  if (!out) {
    error = "cannot write " + opt_.stats_file;
    return false;
  }
  return true;
}

}  // namespace ifold::harness
