// Two players on two machines: each tick's input comes from both sides'
// keys over the network (net/), in lockstep, instead of from this keyboard
// alone. The host is player 1, the joiner player 2; each side's keys drive
// its own tank, and the game plays exactly as at one keyboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/tick_input.h"
#include "net/session.h"

namespace ifold {

// One side's part of a tick's input as a word on the network: its player's
// keys (bits 0-4), the developer keys it hit (bits 8-14), and whether its
// window lost the focus (bit 15).
std::uint32_t side_word(std::uint8_t keys, std::uint8_t dev, bool suspended);
constexpr std::uint32_t kSideWordMask = 0x1fu | (0x7fu << 8) | (1u << 15);
// Both sides' words as one tick's input: player 1's keys from the host's word,
// player 2's from the joiner's; the developer keys of either; held while
// either window lost the focus, so that both hold together.
TickInput combine_words(std::uint32_t host_word, std::uint32_t joiner_word);

// Thrown from a tick's input when the online game is over for a reason the
// player must be told (the partner left or fell silent, the games went apart).
struct OnlineEnded {
  std::string message;
};

struct OnlineGame {
  std::unique_ptr<net::Session> session;
  int me = 0;               // 0: host (player 1), 1: joiner (player 2)
  std::uint32_t tick = 0;   // the next lockstep tick
  // This side's word for the next tick (its keys, its developer keys, focus).
  std::function<std::uint32_t()> local_word;
  // > 0: tick k runs no sooner than k * pace_ms after the first (the harness,
  // whose clock is not the wall's; the real game is paced by its own clock).
  double pace_ms = 0;
  // Real time to sleep when a tick cannot run yet (the harness, whose frames
  // cost no real time and would otherwise spin).
  int idle_sleep_us = 0;
  std::chrono::steady_clock::time_point first_tick_time;
  // Wall time each tick was taken at, in ms from the first, and how long it
  // waited for the partner's keys before that (when kept).
  bool keep_tick_times = false;
  std::vector<double> tick_times, tick_waits;
  // Play waits for the partner: since when, and whether the partner paused.
  bool waiting = false;
  std::chrono::steady_clock::time_point waiting_since;
  bool partner_paused = false;
  std::uint32_t last_hashed = 0xffffffffu;
};

// The player's own keys on either set of keys (arrows or W A S D) drive
// this side's tank: the word for one reading of the keyboard. The window's
// focus is left out: losing it does not hold the online game.
std::uint32_t own_word_from_keyboard(const TickInput& reading);

// Makes g's ticks take their input from the online game.
void attach_online(Game& g, OnlineGame& online);

// Milliseconds play has waited for the partner (0: not waiting), and whether
// the partner holds its pause menu.
int online_wait_ms(const OnlineGame& online);

// The signs over play while it waits: "" when there is none to show.
std::string online_sign(const OnlineGame& online);

}  // namespace ifold
