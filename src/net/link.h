// One online game's connection over ENet (UDP): the host waits for one
// partner, the joiner connects; a hello and a welcome agree on the game and
// the session, a few pings measure the round trip and choose the input
// delay, then the two exchange keys and state hashes in lockstep.
//
// Nothing here blocks for long: poll() services the connection and returns,
// so that the game keeps drawing (and showing its signs) while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/lockstep.h"
#include "net/protocol.h"

namespace ifold::net {

constexpr std::uint16_t kDefaultPort = 27027;
// A partner not heard from for this long is gone.
constexpr int kSilenceLimitMs = 10000;

struct LinkConfig {
  std::string version;            // the game's version text
  std::uint64_t data_id = 0;      // identity of the data tree
  std::uint32_t valid_keys = 0;   // key bits an input may carry
  Welcome start;                  // the host's game (seed, set, level)
  std::string bind_address;       // the host's address to listen on (empty: any)
  int fixed_delay = 0;            // > 0: this delay, neither measured nor adapted
  int connect_timeout_ms = kSilenceLimitMs;  // a joiner unanswered this long gives up
};

enum class LinkState {
  kWaiting,    // host: no partner yet; joiner: connecting
  kHandshake,  // connected, hello and welcome under way
  kMeasuring,  // timing the round trip
  kPlaying,    // keys flow
  kEnded,      // over: end_message() says why
};

struct LinkStats {
  std::uint64_t packets_in = 0, packets_out = 0;
  std::uint64_t rejected = 0;      // malformed, foreign session, oversized, breaking the rules
  double rtt_ms = 0;               // smoothed round trip
  int delay = 0;                   // this side's input delay now
  int delay_min = 0, delay_max = 0;
};

class Link {
 public:
  static std::unique_ptr<Link> host(std::uint16_t port, const LinkConfig& cfg, std::string& error);
  static std::unique_ptr<Link> join(const std::string& address, std::uint16_t port, const LinkConfig& cfg,
                                    std::string& error);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Services the connection: reads what came, answers, sends keys and pings
  // as they fall due. Waits up to wait_ms for something to arrive.
  void poll(int wait_ms);

  LinkState state() const { return state_; }
  bool is_host() const { return is_host_; }
  // 0 on the host (player 1), 1 on the joiner (player 2).
  int me() const { return is_host_ ? 0 : 1; }
  const Welcome& game() const { return start_; }
  // The host's game, changed while no partner has been welcomed yet.
  void offer(const Welcome& w) {
    if (is_host_ && session_ == 0) start_ = w;
  }
  // The port the host listens on (the one asked for, or the one given for 0).
  std::uint16_t port() const { return port_; }
  // Present while playing (and after, for the last ticks).
  Lockstep* lockstep() { return lockstep_.get(); }
  // Why the online game ended, for the player (empty while it goes on).
  const std::string& end_message() const { return end_message_; }
  // The partner said goodbye because its game is over (not a fault).
  bool partner_finished() const { return partner_finished_; }
  // Milliseconds since the partner was last heard from.
  int silent_ms() const;
  const LinkStats& stats() const { return stats_; }

  // This side holds the game paused (its pause menu): the partner learns it
  // with the next input packet.
  void set_paused(bool paused) { paused_ = paused; }
  bool partner_paused() const { return lockstep_ && lockstep_->partner_paused(); }
  // Asks for an input packet on the next poll (new keys were sampled).
  void keys_changed() { send_due_ = true; }

  // Ends the online game from this side: for kFinished, waits (up to
  // linger_ms) until the partner has every key of this side; then says
  // goodbye and closes. After it the state is kEnded.
  void close(ByeReason reason, int linger_ms = 3000);
  // Ends it with a message (a divergence found, bad data): says goodbye.
  void fail(const std::string& message, ByeReason reason);

 private:
  Link() = default;
  void guard_host();
  void handle(const std::uint8_t* data, std::size_t size);
  void send(const Packet& p, bool reliable);
  void send_input();
  void start_playing();
  void end(const std::string& message);
  std::uint32_t now_ms() const;

  struct Enet;
  std::unique_ptr<Enet> enet_;
  bool is_host_ = false;
  LinkConfig cfg_;
  LinkState state_ = LinkState::kWaiting;
  std::uint32_t session_ = 0;
  Welcome start_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Lockstep> lockstep_;
  std::string end_message_;
  bool partner_finished_ = false;
  bool paused_ = false, send_due_ = false;
  LinkStats stats_;
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  std::uint32_t last_heard_ = 0, last_input_sent_ = 0, last_ping_ = 0, measure_start_ = 0;
  std::uint32_t last_adapt_ = 0, refused_at_ = 0, handshake_at_ = 0;
  std::vector<double> rtt_samples_;
  double rtt_min_ = 1e9, rtt_max_ = 0;
};

// The text a refused joiner sees: both versions, and what differs.
std::string refusal_message(const Refuse& r, const std::string& my_version, std::uint64_t my_data_id);

}  // namespace ifold::net
