// Lockstep bookkeeping for two players, free of sockets and clocks so that it
// can be tested alone. Each side owns one key stream, one entry per tick from
// tick 0 on; a tick runs only when both streams have reached it. Local keys
// are scheduled `delay` ticks ahead, so that they reach the partner before it
// needs them; ticks before the first delay carry no keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "net/protocol.h"

namespace ifold::net {

constexpr int kMinDelay = 1;
constexpr int kMaxDelay = 15;
// Ticks between two state hashes.
constexpr int kHashEvery = 16;

class Lockstep {
 public:
  // `me` is 0 for the host (player 1), 1 for the joiner (player 2).
  Lockstep(int me, int delay);

  int me() const { return me_; }
  int delay() const { return delay_; }
  // The delay to use from the next sample on (clamped to its bounds). A
  // longer delay repeats the next keys over the gap; a shorter one skips
  // samples until the schedule has caught up, so each stream stays whole.
  void set_delay(int delay);

  // Before running tick `tick`: schedules this side's keys for it (at tick
  // + delay). False when there is no room (the partner is too far behind).
  bool sample(std::uint32_t tick, std::uint32_t keys);
  // True when both streams have the keys of `tick`.
  bool ready(std::uint32_t tick) const;
  // Player 1's and player 2's keys of a ready tick; forgets ticks before it.
  std::pair<std::uint32_t, std::uint32_t> take(std::uint32_t tick);

  // The next input packet's contents: this side's keys the partner has not
  // acknowledged (at most kMaxInputsPerPacket), the ack of the partner's
  // stream, the latest local hash. With nothing unacknowledged it carries
  // the last keys again, so that the ack and the hash still travel.
  Input outgoing() const;
  // Takes the partner's input packet. False with `error` when it breaks the
  // rules (keys that contradict ones already received, ticks far outside the
  // window); old and repeated ticks are fine and ignored.
  bool receive(const Input& in, std::string& error);

  // Records this side's hash after running `tick` (only every kHashEvery
  // ticks count). Returns the tick of a mismatch with the partner's hash.
  std::optional<std::uint32_t> local_hash(std::uint32_t tick, std::uint64_t hash);
  // The tick of the first mismatch seen, if any.
  std::optional<std::uint32_t> divergence() const { return divergence_; }

  std::uint32_t local_next() const { return local_next_; }    // first tick with no local keys
  std::uint32_t remote_next() const { return remote_next_; }  // first tick with no partner keys
  std::uint32_t partner_ack() const { return partner_ack_; }
  bool partner_paused() const { return partner_paused_; }

  static constexpr std::uint32_t kWindow = 256;  // ticks kept of each stream

 private:
  void compare_hashes();

  int me_;
  int delay_;
  std::uint32_t local_next_ = 0, remote_next_ = 0, partner_ack_ = 0, base_ = 0;
  std::array<std::uint32_t, kWindow> local_{}, remote_{};
  std::array<bool, kWindow> remote_have_{};
  // Hashes: this side's recent ones (tick, hash) and the partner's latest.
  static constexpr int kHashKept = 16;
  std::array<std::pair<std::int64_t, std::uint64_t>, kHashKept> local_hashes_{};
  std::array<std::pair<std::int64_t, std::uint64_t>, kHashKept> partner_hashes_{};
  std::int64_t partner_hash_tick_ = -1;
  std::optional<std::uint32_t> divergence_;
  bool partner_paused_ = false;
};

// The input delay for a round trip of `rtt_ms` and a jitter (spread of round
// trips) of `jitter_ms`: keys must cross one way plus the spread, plus one
// tick to spare, at 40/3 ms a tick.
int delay_for_round_trip(double rtt_ms, double jitter_ms);

}  // namespace ifold::net
