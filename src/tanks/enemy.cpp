/*
 * Builds enemy tanks from a four-row table and runs their per-tick behaviour over the game's tank
 * list. Each creator draws a bonus ticket, appends a tank and places it at z 60 in the given
 * column. Each pass of update_enemies takes every tank through the height and escape guard, then
 * the blocked test, which backs it onto the 5-unit grid and draws a turn code. The tank then turns
 * toward that code's heading, drives and fires, and may give off damage smoke, and tanks at the
 * kill marker are removed. One turn accumulator is shared by all tanks within a pass.
 */
#include "tanks/enemy.h"

#include <algorithm>
#include <cmath>

#include "core/channels.h"
#include "combat/effects.h"
#include "combat/shells.h"
#include "world/collisions.h"
#include "world/creators.h"

namespace ifold {

namespace {

struct Kind {
  int type;
  int life;
  int attack;
  float speed;
  int ticket_max;  // tickets are drawn from 1..ticket_max; above 10 carries a bonus
};
constexpr Kind kKinds[4] = {
    {1, 100, 100, 1.0f, 12},   // StuG
    {2, 100, 175, 1.5f, 15},   // Hetzer
    {3, 150, 150, 1.0f, 17},   // Tiger
    {4, 300, 175, 1.0f, 20},   // Elefant
};

void create(Game& g, const Kind& k, int x) {
  // Each tank gets its own draw. With the field comment's rule, a StuG row (ticket_max 12) carries
  // the bonus on 11 or 12, 2 draws in 12, while an Elefant row (20) does on 10 draws in 20.
  const int ticket = eng::Rand(1, k.ticket_max);
  TankT& t = g.tank_list.add(CreateTank(g, k.type, k.life, k.attack, k.speed, ticket));
  t.oldspeed = k.speed;
  eng::HideEntity(t.Entity);
  eng::PositionEntity(t.Entity, float(x), 1.5f, 60, true);
  eng::ShowEntity(t.Entity);
  eng::ResetEntity(t.Entity);
}

// What stops a tank, in the order it is asked about.
constexpr int kBlockers[] = {kTypeFence, kTypeBase, kTypeConcrete, kTypeBlock,
                             kTypeEnemy, kTypePlayer1, kTypePlayer2, kTypeBrick};

bool blocked(Handle tank) {
  for (int type : kBlockers)
    if (eng::EntityCollided(tank, type)) return true;
  return false;
}

// Height, the escape guard, the blocked test and a new direction.
void keep_on_field(TankT& t) {
  const Handle e = t.Entity;
  if (eng::EntityY(e) < 1) eng::PositionEntity(e, eng::EntityX(e), 1.5f, eng::EntityZ(e));
  if (eng::EntityY(e) > 2) eng::PositionEntity(e, eng::EntityX(e), 1.5f, eng::EntityZ(e));
  // 62 is just past the ±60 columns and top row the tanks use, so a tank beyond it on either axis
  // is taken back to the top centre.
  if (std::fabs(eng::EntityX(e)) > 62 || std::fabs(eng::EntityZ(e)) > 62)
    eng::PositionEntity(e, 0, 1.5f, 60, true);  // back to the top centre, without a reset
}

void pick_direction(TankT& t) {
  const Handle e = t.Entity;
  if (blocked(e)) t.rotate_enemy = 1;
  if (t.rotate_enemy != 1) return;
  t.Speed = 0;
  const int draw = eng::Rand(1, 199);
  const float heading = eng::EntityYaw(e);
  const float x = eng::EntityX(e), y = eng::EntityY(e), z = eng::EntityZ(e);
  if (heading == 0 || heading == 180)
    eng::PositionEntity(e, x, y, back_off(heading, z));
  else if (heading == 90 || heading == 270)
    eng::PositionEntity(e, back_off(heading, x), y, z);
  eng::ResetEntity(e);
  t.terot = turn_code(draw);
  t.rotate_enemy = 0;
}

constexpr float kTurnTarget[5] = {0, 0, 180, 90, 270};

void turn(TankT& t, float& accumulator) {
  if (t.terot < 1 || t.terot > 4) return;
  // Grows by one degree each time a still-turning tank steps, capped at 15, and update_enemies
  // shares it through the pass. The third turning tank in the list therefore steps 3 degrees,
  // unless one before it finished its turn and reset it to 0.
  accumulator = std::min(accumulator + 1.0f, 15.0f);
  const float before = eng::EntityYaw(t.Entity);
  eng::TurnEntity(t.Entity, 0, enemy_turn_step(t.terot, before, accumulator), 0);
  const float after = eng::EntityYaw(t.Entity);
  // Snaps when the new heading is inside a window, or when the step crossed the target, which a
  // step of up to 15 degrees can do over a 10-degree window.
  if (!enemy_in_snap_window(t.terot, after) &&
      !enemy_turn_passes_target(t.terot, before, after))
    return;
  eng::RotateEntity(t.Entity, 0, kTurnTarget[t.terot], 0);
  t.terot = 0;
  accumulator = 0;
  t.Speed = t.oldspeed;
}

void drive_and_fire(Game& g, TankT& t) {
  const Handle e = t.Entity;
  // Enemies drive toward their local -z, which is also why the shell below is turned by yaw + 180.
  // A speed of 1.5 on a ground_speed of 0.75 moves 1.5 × 0.15 × 0.75 ≈ 0.17 per tick.
  eng::MoveEntity(e, 0, 0, -t.Speed * 0.15f * g.ground_speed);
  t.time_fire = std::max(t.time_fire - 1, 0);
  const int draw = eng::Rand(0, 15000);  // drawn whether or not the tank may fire
  // Firing needs Speed above 0.3, so never while stopped for a turn, plus an expired 75-tick
  // cooldown and a draw under AttackSpeed. An AttackSpeed of 150 fires on about 1 ready tick in
  // 100.
  if (!(t.Speed > 0.3f && t.time_fire == 0 && draw < t.AttackSpeed)) return;
  play_on(g.enemy_shot_sound, g.enemy_fire_channel);
  eng::RotateEntity(g.enemy_shell_template, 0, eng::EntityYaw(e) + 180, 0, true);
  launch_efire(g, eng::EntityX(e), eng::EntityY(e) + 2, eng::EntityZ(e), g.enemy_shell_template);
  t.time_fire = 75;
  create_spark(g, eng::EntityX(t.pivot, true), eng::EntityY(t.pivot, true) + 2,
               eng::EntityZ(t.pivot, true), g.muzzle_sprite);
}

}  // namespace

void create_stug(Game& g, int x) { create(g, kKinds[0], x); }
void create_hetzer(Game& g, int x) { create(g, kKinds[1], x); }
void create_tiger(Game& g, int x) { create(g, kKinds[2], x); }
void create_elefant(Game& g, int x) { create(g, kKinds[3], x); }

bool create_enemy(Game& g, int kind, int x) {
  if (kind < 0 || kind > 3) return false;
  create(g, kKinds[kind], x);
  return true;
}

float back_off(float heading, float c) {
  // k is c cut toward zero to a multiple of 5, hence the sign tests. At heading 180, z 12.3 gives
  // k 10 and returns 10, and z -12.3 gives k -10 and returns -15. Both are the grid line on the -z
  // side, behind a tank travelling +z.
  const float k = static_cast<float>(static_cast<int>(c / 5)) * 5;
  if (heading == 180) return c > 0 ? k : k - 5;  // travelling +z
  if (heading == 0) return c > 0 ? k + 5 : k;    // travelling -z
  if (heading == 270) return c > 0 ? k + 5 : k;  // travelling -x
  if (heading == 90) return c > 0 ? k : k - 5;   // travelling +x
  return c;
}

int turn_code(int draw) {
  if (draw >= 151) return 1;
  if (draw >= 101) return 2;
  if (draw >= 51) return 3;
  return 4;
}

float enemy_turn_step(int terot, float h, float amount) {
  switch (terot) {
    case 1: return (180 < h && h < 360) ? amount : -amount;
    case 2: return (180 < h && h < 360) ? -amount : amount;
    case 3: return (90 < h && h < 270) ? -amount : amount;
    case 4: return (90 < h && h < 270) ? amount : -amount;
    default: return 0;
  }
}

bool enemy_turn_passes_target(int terot, float from, float to) {
  if (terot < 1 || terot > 4) return false;
  // The heading of the target nearest to where the turn ended, a whole number
  // of turns away from the table's value.
  const float target = kTurnTarget[terot];
  // Code 1 (target 0) stepping from 352 to 366 misses the 355..365 window. 366 / 360 rounds to 1,
  // so nearest is 360, which lies between 352 and 366, and the turn snaps.
  const float nearest = target + 360.0f * std::round((to - target) / 360.0f);
  return std::min(from, to) <= nearest && nearest <= std::max(from, to);
}

bool enemy_in_snap_window(int terot, float h) {
  auto inside = [h](float lo, float hi) { return lo < h && h < hi; };
  switch (terot) {
    case 1: return inside(355, 365) || inside(-5, 5);
    case 2: return inside(175, 185);
    case 3: return inside(85, 95) || inside(445, 455);
    case 4: return inside(265, 275) || inside(-95, -85);
    default: return false;
  }
}

void update_enemies(Game& g) {
  float accumulator = 0;  // shared by every tank of this pass
  g.tank_list.walk([&](TankT& t) {
    const Handle e = t.Entity;
    eng::EntityColor(e, 220, 220, 220);
    keep_on_field(t);
    pick_direction(t);
    t.oldspeed = t.TypeOfTank == 2 ? 1.5f : 1.0f;
    turn(t, accumulator);
    if (g.level.enemies_frozen == 0 && t.Life > 0) drive_and_fire(g, t);
    // A Tiger smokes once it has lost more than 50 of its 150 life; an Elefant smokes once it has
    // lost more than 190 of its 300.
    if ((t.TypeOfTank == 4 && t.Life < 110) || (t.TypeOfTank == 3 && t.Life < 100))
      create_dym(g, eng::EntityX(e), 4, eng::EntityZ(e), g.smoke_sprite);
    if (t.Life != kKillMarker) return Walk::keep;
    wreck_enemy_tank(g, t);  // explosion, wreck, and the tank's entity freed
    return Walk::remove;
  });
}

}  // namespace ifold
