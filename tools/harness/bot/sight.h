// What the bot sees: the field as the players see it on the screen, read
// once a tick from the game state. The cells carry flags (grid.h) for what
// stands there; the tanks are marked on them only when someone asks, and
// where the enemies' next shells would fly is worked out only for a plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/game.h"
#include "grid.h"

namespace ifold::harness::bot {

class Sight {
 public:
  struct Enemy {
    Handle h;
    float x, z;
    int dir;      // travel direction (player direction codes), -1 while turning
    float speed;  // units per tick, 0 while stopped or frozen
    int life;
    int next_dir;  // where it drives once its pending turn is done
  };
  struct Shell {  // an enemy's shell
    Handle h;
    float x, z;
  };

  // Reads this tick's field, enemies and shells.
  void look(const Game& g);
  // Notes a tank to mark on the cells as `flag` (the other player: kMate).
  void note_tank(float x, float z, std::uint8_t flag) { tank_marks_.push_back({x, z, flag}); }
  // Marks the tanks noted since the last call on the cells.
  void mark_tanks();

  // The flags of cell (i, j), with the tanks marked so far.
  std::uint8_t at(int i, int j) const { return cells_[j * N + i]; }
  const std::uint8_t* cells() const { return cells_; }
  // 1 where an enemy's next shell would fly, by cell; worked out on the first
  // call of a tick.
  const std::uint8_t* danger() {
    if (!danger_ready_) find_danger();
    return danger_;
  }
  const Enemy* enemies() const { return enemies_; }
  int enemy_count() const { return enemy_count_; }
  const std::vector<Shell>& shells() const { return shells_; }

 private:
  void read_fixed(const Game& g);
  void read_enemies(const Game& g);
  void find_danger();

  // The static part (bricks, concrete, blocks, wrecks, the base) is rebuilt
  // only when the lists of bricks, blocks or wrecks change, or now and then.
  std::uint8_t fixed_[N * N] = {};
  std::size_t fixed_key_[4] = {~std::size_t(0), 0, 0, 0};
  std::int64_t fixed_tick_ = -1;
  std::uint8_t cells_[N * N] = {};
  std::uint8_t danger_[N * N] = {};
  bool danger_ready_ = false;  // danger_ is this tick's
  Enemy enemies_[32];
  int enemy_count_ = 0;
  struct TankMark {
    float x, z;
    std::uint8_t flag;
  };
  std::vector<TankMark> tank_marks_;
  std::size_t tanks_marked_ = 0;
  std::vector<Shell> shells_;
};

}  // namespace ifold::harness::bot
