// The harness bot: plays one or both players through their keys, reading the
// game state the way a player reads the screen (sight.h), planning where to
// stand (plan.h) and driving there (bot.cpp). It finds the quickest way to a
// spot in line with an enemy (shooting through bricks on the way), turns to it
// and fires; it never fires while the base lies ahead, meets or sidesteps
// incoming shells, leads crossing tanks, fetches bonuses close by and waits at
// the next enemy's column between arrivals; alone, it also goes after tanks
// low outside the base's walls. With two players, player 2 keeps closer to the
// base and leaves player 1's target alone.
//
// Its tactics are fixed: it is the measuring stick for how hard the levels
// are, so every decision it makes stays the same from one version to the next.
#pragma once

#include <cstdint>

#include "core/game.h"
#include "keys.h"
#include "plan.h"
#include "sight.h"

namespace ifold::harness {

class Bot {
 public:
  // It plays by the game state alone; the seed only picks the game's dice.
  explicit Bot(std::uint32_t /*seed*/) {}
  // Called before every presented frame; presses and releases keys. The state
  // changes only in ticks, so it thinks once after each frame that ran ticks.
  void drive(const Game& g, BotKeys& keys);

 private:
  struct Player;
  struct Tank;
  void play(const Game& g, BotKeys& keys, int p);
  void replan(const Game& g, int p, const Tank& t, std::int64_t stuck_for);
  bool aim(const Tank& t) const;
  bool dodge(const Game& g, const Tank& t, int& want, bool& shoot);
  int steady(const Player& me, const Tank& t, int want, bool dodging, std::int64_t stuck_for) const;
  static void hold(BotKeys& keys, int p, Player& me, int dir);
  static void fire(BotKeys& keys, int p, Player& me, bool on);

  struct Player {
    int held_dir = -1;  // direction key held, -1 none
    bool firing = false;
    float last_x = 0, last_z = 0;
    std::int64_t last_move_tick = 0;
    int avoid_cell = -1;  // a cell it got stuck on, kept out of its paths for a while
    std::int64_t avoid_until = 0;
    bot::Plan plan;      // the last plan, and the enemy it is after
    int plan_from = -1;  // the cell it planned from
    std::int64_t plan_tick = -1000;
  };
  Player players_[2];
  std::int64_t seen_tick_ = -1;
  int seen_state_ = -1;
  bot::Sight sight_;
  bot::Planner planner_;
};

}  // namespace ifold::harness
