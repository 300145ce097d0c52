// The busiest field the game makes, shared by the tick and frame benchmarks:
// two players holding fire, four enemy tanks driving and firing (Elefants
// damaged enough to smoke every tick), six burning wrecks, and every sprite
// all of them make.
#pragma once

#include "app/level_load.h"
#include "app/level_play.h"
#include "core/display_mode.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/platform/platform.h"
#include "engine/system.h"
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

// Level 1 of the first set with two players, view mode 2 and Dot3 on the open
// display, loaded and its level card shown.
inline void load_busy_level(ifold::Game& g) {
  using namespace ifold;
  g.screen_width = eng::GraphicsWidth();
  g.screen_height = eng::GraphicsHeight();
  derive_display_mode(g);
  g.dot3_enabled = 1;
  g.view_mode = 2;
  g.level_number = 1;
  g.level_set = 1;
  g.player_count = 2;
  g.game_state = 2;
  load_level(g);
  start_level_play(g);  // the level card: 150 frames drawn
}

// That level with both players holding fire and 150 ticks of the field kept
// busy: the busiest scene, ready to draw.
inline void start_busy_level(ifold::Game& g) {
  using namespace ifold;
  load_busy_level(g);
  auto& in = eng::CurrentPlatform().input();
  in.press(eng::KEY_RCTRL);
  in.press(eng::KEY_LCTRL);
  for (int i = 0; i < 150; ++i) {  // let the sprites build up
    top_up(g);
    run_tick(g);
  }
}

}  // namespace bench
