// The harness bot: plays one or both players through their keys, reading the
// game state the way a player reads the screen. It keeps a map of the field on
// the tanks' 5-unit grid, finds the quickest way to a spot in line with an
// enemy (shooting through bricks on the way), turns to it and fires; it never
// fires while the base lies ahead, meets or sidesteps incoming shells, leads
// crossing tanks, fetches bonuses close by and waits at the next enemy's column
// between arrivals; alone, it also goes after tanks low outside the base's
// walls. With two players, player 2 keeps closer to the base and leaves
// player 1's target alone.
#pragma once

#include <cstdint>
#include <vector>

#include "core/game.h"
#include "engine/platform/platform.h"

namespace ifold::harness {

class Bot {
 public:
  // It plays by the game state alone; the seed only picks the game's dice.
  explicit Bot(std::uint32_t /*seed*/) {}
  // Called before every presented frame; presses and releases keys. The state
  // changes only in ticks, so it thinks once after each frame that ran ticks.
  void drive(const Game& g, eng::InputState& input);

  static constexpr int kCells = 25;  // grid lines -60, -55, ..., 60 on each axis

 private:
  struct Player {
    int held_dir = -1;  // direction key held, -1 none
    bool firing = false;
    float last_x = 0, last_z = 0;
    std::int64_t last_move_tick = 0;
    int avoid_cell = -1;  // a cell it got stuck on, kept out of its paths for a while
    std::int64_t avoid_until = 0;
    Handle target = 0;    // the enemy it is after
    int plan_dir = -1;    // the move of the last plan
    int plan_face = -1;   // where to face once there
    int plan_goal = -1;   // the goal cell of the last plan
    int plan_from = -1;   // the cell it planned from
    std::int64_t plan_tick = -1000;
  };
  struct Enemy {
    Handle h;
    float x, z;
    int dir;      // travel direction (player direction codes), -1 while turning
    float speed;  // units per tick, 0 while stopped or frozen
    int life;
    int next_dir;  // where it drives once its pending turn is done
  };
  void look(const Game& g);
  void mark_tanks();   // marks the tanks noted since the last call on cells_
  void find_danger();  // fills danger_
  void play(const Game& g, eng::InputState& input, int p);
  void plan(const Game& g, int p, float x, float z, int facing);

  Player players_[2];
  std::int64_t seen_tick_ = -1;
  int seen_state_ = -1;
  // The field: one byte of flags per grid cell (see bot.cpp), the static part
  // rebuilt when the lists of bricks, blocks or wrecks change.
  std::uint8_t fixed_[kCells * kCells] = {};
  std::uint8_t cells_[kCells * kCells] = {};
  std::uint8_t danger_[kCells * kCells] = {};  // 1 where an enemy's next shell would fly
  bool danger_ready_ = false;                  // danger_ is this tick's
  std::size_t fixed_key_[4] = {~std::size_t(0), 0, 0, 0};
  std::int64_t fixed_tick_ = -1;
  Enemy enemies_[32];
  int enemy_count_ = 0;
  // The tanks, marked on cells_ (kEnemy, kMate) only when something reads those flags.
  struct TankMark {
    float x, z;
    std::uint8_t flag;
  };
  std::vector<TankMark> tank_marks_;
  std::size_t tanks_marked_ = 0;
  struct Shell {  // the enemies' shells this tick
    Handle h;
    float x, z;
  };
  std::vector<Shell> shells_;
};

}  // namespace ifold::harness
