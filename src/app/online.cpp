#include "app/online.h"

#include <algorithm>
#include <thread>

#include "app/state_hash.h"

namespace ifold {

std::uint32_t side_word(std::uint8_t keys, std::uint8_t dev, bool suspended) {
  return std::uint32_t(keys & kPlayerKeysMask) | (std::uint32_t(dev & kDevKeysMask) << 8) |
         (suspended ? 1u << 15 : 0u);
}

TickInput combine_words(std::uint32_t host_word, std::uint32_t joiner_word) {
  TickInput in;
  in.keys[0] = std::uint8_t(host_word & kPlayerKeysMask);
  in.keys[1] = std::uint8_t(joiner_word & kPlayerKeysMask);
  in.dev = std::uint8_t(((host_word | joiner_word) >> 8) & kDevKeysMask);
  in.suspended = ((host_word | joiner_word) >> 15) & 1u;
  return in;
}

std::uint32_t own_word_from_keyboard(const TickInput& reading) {
  // A window that loses the focus does not hold an online game: a partner
  // switching to another program would stop both; Esc's pause menu does that.
  return side_word(std::uint8_t(reading.keys[0] | reading.keys[1]), reading.dev, false);
}

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The next tick's input from the lockstep: false while the partner's keys
// (or, in the harness, the wall clock) are not there yet.
bool online_input(Game& g, OnlineGame& o, TickInput& out) {
  // The level has ended: no more ticks in it, however many the frame had
  // due, or the two sides would start the next level at different ticks.
  if (g.level.play_done) return false;
  if (o.pace_ms > 0 && o.tick > 0) {
    const double early = double(o.tick) * o.pace_ms - ms_since(o.first_tick_time);
    if (early > 0) {
      // Sleep most of the way, and look again: the frame loop comes back soon.
      std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(std::min(early, 2.0) * 800)));
      return false;
    }
  }
  std::string ended;
  std::uint32_t host_word = 0, joiner_word = 0;
  const bool ready = o.session->with([&](net::Link& link) {
    net::Lockstep* ls = link.lockstep();
    if (!ls) {
      ended = link.end_message().empty() ? "The online game ended." : link.end_message();
      return false;
    }
    // The state after the last tick run: its hash on the hash ticks.
    if (o.tick > 0 && o.last_hashed != o.tick - 1) {
      o.last_hashed = o.tick - 1;
      if (ls->local_hash(o.tick - 1, game_state_hash(g)) && link.state() != net::LinkState::kEnded)
        link.fail("The two games went apart at tick " + std::to_string(*ls->divergence()) +
                      " (their states differ): the online game ends.",
                  net::ByeReason::kDivergence);
    }
    if (link.state() != net::LinkState::kEnded && ls->local_next() <= o.tick + std::uint32_t(ls->delay())) {
      ls->sample(o.tick, o.local_word());
      link.keys_changed();
    }
    if (ls->ready(o.tick) && !ls->divergence()) {
      const auto [a, b] = ls->take(o.tick);
      host_word = a;
      joiner_word = b;
      return true;
    }
    // Keys that will not come any more: the game is over for this side.
    if (link.state() == net::LinkState::kEnded) {
      ended = link.end_message();
      return false;
    }
    o.partner_paused = link.partner_paused();
    return false;
  });
  if (!ended.empty()) throw OnlineEnded{ended};
  if (!ready) {
    if (!o.waiting) o.waiting_since = std::chrono::steady_clock::now();
    o.waiting = true;
    if (o.idle_sleep_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(o.idle_sleep_us));
    return false;
  }
  const double waited = o.waiting ? ms_since(o.waiting_since) : 0.0;
  o.waiting = false;
  o.partner_paused = false;
  if (o.tick == 0) o.first_tick_time = std::chrono::steady_clock::now();
  if (o.keep_tick_times) {
    o.tick_times.push_back(ms_since(o.first_tick_time));
    o.tick_waits.push_back(waited);
  }
  ++o.tick;
  out = combine_words(host_word, joiner_word);
  return true;
}

}  // namespace

void attach_online(Game& g, OnlineGame& online) {
  g.tick_input_source = [&online](Game& game, TickInput& out) { return online_input(game, online, out); };
}

int online_wait_ms(const OnlineGame& online) {
  return online.waiting ? int(ms_since(online.waiting_since)) : 0;
}

std::string online_sign(const OnlineGame& online) {
  // A wait shorter than this is a hiccup, not worth a sign.
  if (online_wait_ms(online) < 250) return "";
  return online.partner_paused ? "YOUR PARTNER HAS PAUSED THE GAME" : "WAITING FOR YOUR PARTNER";
}

}  // namespace ifold
