/*
 * Places bonuses on the field and lets the tanks pick them up. Each kind has one model kept in
 * Game. place_bonus moves that model and shows it, and take hides it and parks it 100 units down
 * once a tank comes within reach, then runs the kind's effect. update_bonuses checks player 1 and
 * then player 2 against all six kinds, refreshes the two markers over player 1, and ends with
 * update_shields. Each effect raises a Game or level field, starting a timer at 1, or calls
 * fortify_base.
 */
#include "combat/bonuses.h"

#include "core/channels.h"
#include "world/level_map.h"

namespace ifold {

namespace {

constexpr float kReach = 10.0f;

// Takes the bonus when it is within reach of the tank: parked out of sight,
// the effect applied, the pickup sound played.
bool take(Game& g, Handle tank, Handle model, void (*effect)(Game&)) {
  // A missing tank or model takes nothing. The reach test is negated, so a NaN distance also
  // fails.
  if (!tank || !model || !(eng::EntityDistance(tank, model) < kReach)) return false;
  eng::HideEntity(model);
  eng::PositionEntity(model, 0, -100, 0);
  effect(g);
  play_on(g.pickup_sound, g.hit_channel);
  return true;
}

// The marker rises with its timer: at timer 1.0 it stands 5.1 above player 1's tank, and at 0 or
// below it is hidden.
void show_marker(const Game& g, Handle marker, float timer) {
  if (!marker) return;
  if (timer > 0) {
    eng::PositionEntity(marker, eng::EntityX(g.p1_tank, true),
                        eng::EntityY(g.p1_tank, true) + 5 + timer / 10,
                        eng::EntityZ(g.p1_tank, true));
    eng::ShowEntity(marker);
  } else {
    eng::HideEntity(marker);
  }
}

void follow(Handle model, Handle pivot, Handle tank, int shield) {
  if (!model) return;
  eng::PositionEntity(model, eng::EntityX(pivot, true), eng::EntityY(pivot, true),
                      eng::EntityZ(pivot, true));
  // The shield sits at the pivot but is turned only by the tank's yaw, so it keeps upright.
  eng::RotateEntity(model, 0, eng::EntityYaw(tank, true), 0);
  if (shield == 1)
    eng::ShowEntity(model);
  else
    eng::HideEntity(model);
}

}  // namespace

Handle Game::* bonus_for_draw(int draw) {
  // Example: draws 1..199 give 0 (life), 201..399 give 1 (time), and 1001..1199 give 5 (god).
  // Since 1200 is caught here, the default is never reached from place_bonus's range 1..1200.
  if (draw % 200 == 0) return nullptr;  // 200, 400, ..., 1200: a blank
  switch (draw / 200) {
    case 0: return &Game::bonus_life_model;
    case 1: return &Game::bonus_time_model;
    case 2: return &Game::bonus_star_model;
    case 3: return &Game::bonus_bomb_model;
    case 4: return &Game::bonus_stab_model;
    case 5: return &Game::bonus_god_model;
    default: return nullptr;
  }
}

void place_bonus(Game& g) {
  // The kind is drawn before the spot. x and z are drawn even when the kind's model is 0, so every
  // draw but a blank one advances the generator three times.
  Handle Game::*kind = bonus_for_draw(eng::Rand(1, 1200));
  if (!kind) return;
  const int x = eng::Rand(-60, 60);
  const int z = eng::Rand(-60, 60);
  const Handle model = g.*kind;
  if (!model) return;
  // The existing model is moved, so a second bonus of a kind replaces the first instead of adding
  // another.
  eng::PositionEntity(model, float(x), 8, float(z));
  eng::ShowEntity(model);
  play_on(g.bonus_sound, g.fire_channel);
}

void take_time_bonus(Game& g) {
  g.level.freeze_timer = 1;
  play_on(g.freeze_sound, g.bonus_channel);
}

void take_stab_bonus(Game& g) {
  g.level.fortify_timer = 1;
  fortify_base(g);
}

void add_star_p1(Game& g) { g.p1_star_level += 1; }
void add_star_p2(Game& g) { g.p2_star_level += 1; }

void take_bomb_bonus(Game& g) {
  g.level.bomb_pending = 1;
  play_on(g.air_sound, g.bonus_channel);
}

void shield_p1(Game& g) { g.level.p1_shield = 1; }
void shield_p2(Game& g) { g.level.p2_shield = 1; }

void update_bonuses(Game& g) {
  const Handle p1 = g.p1_tank;
  // Only player 1's life and star pickups start a marker; player 2's pickups show none.
  if (take(g, p1, g.bonus_life_model, [](Game& gg) { gg.p1_lives += 1; }))
    g.life_marker_timer = 1.0f;
  show_marker(g, g.life_marker, g.life_marker_timer);
  // Player 1 is checked before player 2, and a taken model is moved off at once.
  take(g, p1, g.bonus_time_model, &take_time_bonus);
  if (take(g, p1, g.bonus_star_model, &add_star_p1)) g.star_marker_timer = 1.0f;
  show_marker(g, g.star_marker, g.star_marker_timer);
  take(g, p1, g.bonus_bomb_model, &take_bomb_bonus);
  take(g, p1, g.bonus_stab_model, &take_stab_bonus);
  take(g, p1, g.bonus_god_model, &shield_p1);

  // In a one-player game player 2's tank stays hidden where it was loaded and
  // takes nothing.
  if (g.player_count == 2) {
    const Handle p2 = g.p2_tank;
    take(g, p2, g.bonus_life_model, [](Game& gg) { gg.p2_lives += 1; });
    take(g, p2, g.bonus_time_model, &take_time_bonus);
    take(g, p2, g.bonus_star_model, &add_star_p2);
    take(g, p2, g.bonus_bomb_model, &take_bomb_bonus);
    take(g, p2, g.bonus_stab_model, &take_stab_bonus);
    take(g, p2, g.bonus_god_model, &shield_p2);
  }
  // The shields follow their tanks on every call, pickup or not.
  update_shields(g);
}

void update_shields(Game& g) {
  follow(g.p1_shield_model, g.p1_shield_pivot, g.p1_tank, g.level.p1_shield);
  follow(g.p2_shield_model, g.p2_shield_pivot, g.p2_tank, g.level.p2_shield);
}

}  // namespace ifold
