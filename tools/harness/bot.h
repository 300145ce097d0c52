// The harness bot: plays one or both players through their keys, reading the
// game state the way a player reads the screen. It lines up with an enemy on
// a column or a row, turns to it and fires; it never fires while the base lies
// ahead, shoots its way through bricks when stuck, and fetches bonuses that
// lie close by.
#pragma once

#include <cstdint>

#include "core/game.h"
#include "engine/platform/platform.h"

namespace ifold::harness {

class Bot {
 public:
  explicit Bot(std::uint32_t seed) : dice_(seed * 2654435761u + 1) {}
  // Called before every presented frame; presses and releases keys.
  void drive(const Game& g, eng::InputState& input);

 private:
  struct Player {
    int held_dir = -1;  // direction key held, -1 none
    bool firing = false;
    float last_x = 0, last_z = 0;
    std::int64_t last_move_tick = 0;
    std::int64_t detour_until = 0;
    int detour_dir = -1;
    std::int64_t last_tick = -1;
  };
  void play(const Game& g, eng::InputState& input, int p);
  std::uint32_t next();

  Player players_[2];
  // Between hunts it waits below the column of the next arrival, facing up;
  // it leaves that post only for tanks lined up for free or threatening the base.
  float home_z_ = 35;
  float hunt_limit_ = 0;
  std::uint32_t dice_;
};

}  // namespace ifold::harness
