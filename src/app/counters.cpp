/*
 * Advances the level's tick counters and drives enemy spawning and the marker spin from them, all
 * through fields of g.level. advance_counters clamps the spawn guards, cycles the enemy spawn
 * clock, counts down reloads and steps the end sequence and bonus timers. Then it burns or
 * respawns each dying player. spawn_enemies reads the clock that advance_counters moved.
 * update_spawn_markers reads the guards it clamped.
 */
#include "app/counters.h"

#include <algorithm>

#include "combat/effects.h"
#include "tanks/enemy.h"
#include "tanks/player.h"
#include "world/level_map.h"

namespace ifold {

namespace {

// While dying is 1, this counts death_timer and throws fire and smoke at random offsets around the
// tank. At 200 it either respawns the tank or hides it. lives is read by value, as it was when
// called.
void burn_and_respawn(Game& g, Handle tank, int& dying, int& death_timer, int lives,
                      int& spawn_guard, void (*spawn)(Game&)) {
  if (dying == 1) {
    death_timer += 1;
    const float x = eng::EntityX(tank), z = eng::EntityZ(tank);
    const int a = eng::Rand(-2, 2);
    const int b = eng::Rand(0, 1);
    const int c = eng::Rand(-2, 2);
    create_hell_fire(g, x + float(a), float(4 + b), z + float(c), g.fire_sprite);
    create_dym(g, x, 3, z, g.smoke_sprite);
  }
  if (death_timer == 200) {
    if (lives > 0) {
      spawn(g);
      dying = 0;
      death_timer = 0;
      spawn_guard = 0;
    } else {
      eng::HideEntity(tank);
      dying = 0;  // the timer stays at 200: a shared life brings the tank back at once
    }
  }
}

}  // namespace

void advance_counters(Game& g) {
  // Held at 151 so the "over 150" tests stay true without the counter growing; after a respawn
  // resets the guard to 0, the player moves again on the 151st tick.
  if (++g.level.p1_spawn_guard > 150) g.level.p1_spawn_guard = 151;
  if (++g.level.p2_spawn_guard > 150) g.level.p2_spawn_guard = 151;
  // The clock runs 0 to 300 and then wraps, a cycle of 301 ticks.
  if (++g.level.enemy_spawn_timer > 300) g.level.enemy_spawn_timer = 0;
  if (--g.level.p1_reload < 0) g.level.p1_reload = 0;
  if (--g.level.p2_reload < 0) g.level.p2_reload = 0;

  if (g.level.over == 1) {
    // play_done is set on the tick when the counter reads 249, 250 ticks after it was 0.
    if (g.level.end_counter == 249) g.level.play_done = 1;
    g.level.end_counter += 1;
  }

  // Counts only from a positive start: from 1, enemies freeze 199 ticks later, and both fields
  // clear at 1500.
  if (g.level.freeze_timer > 0) {
    g.level.freeze_timer += 1;
    if (g.level.freeze_timer == 200) g.level.enemies_frozen = 1;
    if (g.level.freeze_timer == 1500) {
      g.level.freeze_timer = 0;
      g.level.enemies_frozen = 0;
    }
  }
  if (g.level.fortify_timer > 0) {
    g.level.fortify_timer += 1;
    // At 1600 the fortified base reverts to its plain wall.
    if (g.level.fortify_timer == 1600) {
      g.level.fortify_timer = 0;
      unfortify_base(g);
      build_base_wall(g);
    }
  }
  // The && keeps the timer still while there is no shield; both fields reset together at 1600.
  if (g.level.p1_shield == 1 && ++g.level.p1_shield_timer == 1600) g.level.p1_shield = g.level.p1_shield_timer = 0;
  if (g.level.p2_shield == 1 && ++g.level.p2_shield_timer == 1600) g.level.p2_shield = g.level.p2_shield_timer = 0;
  if (g.life_marker_timer > 0) {
    g.life_marker_timer += 1.0f;
    if (g.life_marker_timer > 75.0f) g.life_marker_timer = 0;
  }
  if (g.star_marker_timer > 0) {
    g.star_marker_timer += 1.0f;
    if (g.star_marker_timer > 75.0f) g.star_marker_timer = 0;
  }

  burn_and_respawn(g, g.p1_tank, g.level.p1_dying, g.level.p1_death_timer, g.p1_lives, g.level.p1_spawn_guard,
                   &spawn_player1);
  burn_and_respawn(g, g.p2_tank, g.level.p2_dying, g.level.p2_death_timer, g.p2_lives, g.level.p2_spawn_guard,
                   &spawn_player2);
}

void update_spawn_markers(Game& g) {
  const struct {
    int guard;
    Handle marker;
  } players[] = {{g.level.p1_spawn_guard, g.p1_spawn_marker}, {g.level.p2_spawn_guard, g.p2_spawn_marker}};
  for (const auto& p : players) {
    if (!p.marker) continue;
    if (p.guard >= 150)
      eng::HideEntity(p.marker);
    else
      eng::TurnEntity(p.marker, 0, -2, 0);
  }
}

void spawn_enemies(Game& g) {
  static constexpr int kColumns[3] = {-60, 0, 60};
  // A slot outside 0..2 restarts at 0, so after slot 2 the columns -60, 0, 60 repeat.
  if (g.level.spawn_slot > 2 || g.level.spawn_slot < 0) g.level.spawn_slot = 0;
  g.level.spawn_x = kColumns[g.level.spawn_slot];
  // The spawn clock keeps cycling while capped, but no flash shows.
  if (g.level.enemies_spawned >= 20 || g.level.enemies_on_field >= 4) return;
  if (g.level.enemy_spawn_timer > 150) {
    eng::PositionEntity(g.spawn_flash_a, float(g.level.spawn_x), 1, 60);
    eng::ShowEntity(g.spawn_flash_a);
    eng::TurnEntity(g.spawn_flash_a, 0, -2, 0);
    eng::PositionEntity(g.spawn_flash_b, float(g.level.spawn_x), 0.5f, 60);
    eng::ShowEntity(g.spawn_flash_b);
  }
  if (g.level.enemy_spawn_timer != 300) return;
  eng::HideEntity(g.spawn_flash_a);
  eng::HideEntity(g.spawn_flash_b);
  // A roster code outside 0..3 spawns the nearest kind (below 0 a StuG, above
  // 3 an Elefant), so a damaged roster still sends twenty tanks and the level
  // can be won.
  g.level.next_enemy_type = std::clamp(g.roster_array[g.level.enemies_spawned + 1].t_tank_resp, 0, 3);
  create_enemy(g, g.level.next_enemy_type, g.level.spawn_x);
  g.level.enemies_on_field += 1;
  g.level.spawn_slot += 1;
  g.level.enemies_spawned += 1;
}

}  // namespace ifold
