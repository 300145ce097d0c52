// The busiest field the game makes, shared by the tick and frame benchmarks:
// two players holding fire, four enemy tanks driving and firing (Elefants
// damaged enough to smoke every tick), six burning wrecks, and every sprite
// all of them make.
#pragma once

#include "core/game.h"
#include "engine/engine.h"
#include "world/creators.h"
#include "tanks/enemy.h"

namespace bench {

// Keeps the field that busy between measured ticks: the enemies never die, a
// wreck that expires or is shot is replaced, the players never lose.
inline void top_up(ifold::Game& g) {
  using namespace ifold;
  for (TankT* t : g.tank_list.records())
    if (t->Life != kKillMarker) t->Life = 105;
  while (g.tank_list.size() < 4) {
    create_elefant(g, eng::Rand(0, 2) * 60 - 60);
    g.level.enemies_on_field += 1;
  }
  while (g.wreck_list.size() < 6) {
    const float x = float(eng::Rand(-5, 5) * 10), z = float(eng::Rand(-2, 5) * 10);
    TankT t = CreateTank(g, 4, 1, 0, 0, 0);
    eng::PositionEntity(t.Entity, x, 1.5f, z);
    g.wreck_list.add(Create_ostov(g, t));
    free_handle(t.Entity);
  }
  g.p1_lives = g.p2_lives = 3;
  g.level.p1_dying = g.level.p2_dying = 0;
  g.level.p1_death_timer = g.level.p2_death_timer = 0;
  g.level.p1_spawn_guard = g.level.p2_spawn_guard = 151;
  g.level.over = 0;
  g.level_won = 0;
  g.level.end_counter = 0;
  g.level.enemies_spawned = 0;
}

}  // namespace bench
