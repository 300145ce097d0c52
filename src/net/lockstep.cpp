#include "net/lockstep.h"

#include <algorithm>
#include <cmath>

namespace ifold::net {

Lockstep::Lockstep(int me, int delay) : me_(me), delay_(std::clamp(delay, kMinDelay, kMaxDelay)) {
  for (auto& h : local_hashes_) h = {-1, 0};
  for (auto& h : partner_hashes_) h = {-1, 0};
  // Ticks before the first delay carry no keys on this side.
  for (int t = 0; t < delay_; ++t) local_[std::size_t(t)] = 0;
  local_next_ = std::uint32_t(delay_);
}

void Lockstep::set_delay(int delay) { delay_ = std::clamp(delay, kMinDelay, kMaxDelay); }

bool Lockstep::sample(std::uint32_t tick, std::uint32_t keys) {
  const std::uint64_t target = std::uint64_t{tick} + std::uint64_t(delay_);
  // A shorter delay: nothing new until the schedule is back at tick + delay
  // (the keys already sent stay as they were).
  if (local_next_ > target) return true;
  // Never overwrite what the partner has not acknowledged, nor a tick not taken.
  if (target - base_ >= kWindow || target - partner_ack_ >= kWindow) return false;
  while (local_next_ <= target) {
    local_[local_next_ % kWindow] = keys;
    ++local_next_;
  }
  return true;
}

bool Lockstep::ready(std::uint32_t tick) const { return tick < local_next_ && tick < remote_next_; }

std::pair<std::uint32_t, std::uint32_t> Lockstep::take(std::uint32_t tick) {
  const std::uint32_t mine = local_[tick % kWindow], theirs = remote_[tick % kWindow];
  // Slots before this tick are free again for the partner's stream.
  while (base_ < tick) {
    remote_have_[base_ % kWindow] = false;
    ++base_;
  }
  return me_ == 0 ? std::make_pair(mine, theirs) : std::make_pair(theirs, mine);
}

Input Lockstep::outgoing() const {
  Input in;
  in.first_tick = partner_ack_;
  for (std::uint32_t t = partner_ack_; t < local_next_ && in.keys.size() < std::size_t(kMaxInputsPerPacket); ++t)
    in.keys.push_back(local_[t % kWindow]);
  // Everything acknowledged: the last keys again, so that the ack, the hash
  // and the pause still travel (the partner ignores a tick it has).
  if (in.keys.empty() && local_next_ > 0) {
    in.first_tick = local_next_ - 1;
    in.keys.push_back(local_[in.first_tick % kWindow]);
  }
  in.ack = remote_next_;
  std::int64_t best = -1;
  for (const auto& [t, h] : local_hashes_)
    if (t > best) {
      best = t;
      in.hash = h;
    }
  in.hash_tick = best;
  return in;
}

bool Lockstep::receive(const Input& in, std::string& error) {
  // The ack can only name keys this side has scheduled.
  if (in.ack > local_next_) {
    error = "acknowledged keys never sent";
    return false;
  }
  partner_ack_ = std::max(partner_ack_, in.ack);
  partner_paused_ = in.paused != 0;
  for (std::size_t i = 0; i < in.keys.size(); ++i) {
    const std::uint32_t t = in.first_tick + std::uint32_t(i);
    if (t < base_) continue;  // already run: old news
    if (t - base_ >= kWindow) {
      error = "keys too far ahead";
      return false;
    }
    const std::size_t slot = t % kWindow;
    if (remote_have_[slot]) {
      if (remote_[slot] != in.keys[i]) {
        error = "keys of tick " + std::to_string(t) + " changed";
        return false;
      }
      continue;
    }
    // Streams arrive whole from their start: a gap is not filled out of order
    // (the sender repeats everything from the ack on), so a later run waits.
    if (t != remote_next_) continue;
    remote_[slot] = in.keys[i];
    remote_have_[slot] = true;
    ++remote_next_;
  }
  // Hashes are taken on the same ticks on both sides; any other is a lie.
  if (in.hash_tick >= 0 && in.hash_tick % kHashEvery != kHashEvery - 1) {
    error = "a state hash off the hash ticks";
    return false;
  }
  if (in.hash_tick > partner_hash_tick_) {
    partner_hash_tick_ = in.hash_tick;
    partner_hashes_[std::size_t(in.hash_tick / kHashEvery) % kHashKept] = {in.hash_tick, in.hash};
    compare_hashes();
  }
  return true;
}

std::optional<std::uint32_t> Lockstep::local_hash(std::uint32_t tick, std::uint64_t hash) {
  if (tick % kHashEvery != kHashEvery - 1) return divergence_;
  local_hashes_[(tick / kHashEvery) % kHashKept] = {tick, hash};
  compare_hashes();
  return divergence_;
}

void Lockstep::compare_hashes() {
  if (divergence_) return;
  for (std::size_t i = 0; i < kHashKept; ++i) {
    const auto& [t, h] = local_hashes_[i];
    const auto& [pt, ph] = partner_hashes_[i];
    if (t >= 0 && t == pt && h != ph) divergence_ = std::uint32_t(t);
  }
}

int delay_for_round_trip(double rtt_ms, double jitter_ms) {
  if (!(rtt_ms >= 0)) rtt_ms = 0;
  if (!(jitter_ms >= 0)) jitter_ms = 0;
  const double one_way = rtt_ms / 2 + jitter_ms;
  const int ticks = int(std::ceil(one_way * 3.0 / 40.0)) + 1;
  return std::clamp(ticks, kMinDelay, kMaxDelay);
}

}  // namespace ifold::net
