#include "bot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine.h"

namespace ifold::harness {

namespace {

// Directions by the player's heading: 0 up (+z), 1 left (-x), 2 down (-z), 3 right (+x).
constexpr float kDx[4] = {0, -1, 0, 1};
constexpr float kDz[4] = {1, 0, -1, 0};
constexpr int kKeys[2][4] = {{38, 37, 40, 39}, {87, 65, 83, 68}};  // Up, Left, Down, Right
constexpr int kFire[2] = {163, 162};                                // Right Ctrl, Left Ctrl

struct Spot {
  float x, z;
};

// Along and across a ray from p in direction d.
void ray(Spot p, int d, Spot q, float& along, float& across) {
  const float dx = q.x - p.x, dz = q.z - p.z;
  along = dx * kDx[d] + dz * kDz[d];
  across = std::fabs(dx * kDz[d] - dz * kDx[d]);
}

// True when a shell fired from p in direction d could reach the base.
bool base_ahead(Spot p, int d) {
  float along, across;
  ray(p, d, {0, -60}, along, across);
  return along > -2 && across < 9;
}

// True when concrete stops a shell from p in direction d before `distance`.
bool concrete_between(const Game& g, Spot p, int d, float distance) {
  for (const bbox* b : g.concrete_list.records()) {
    float along, across;
    ray(p, d, {eng::EntityX(b->entity), eng::EntityZ(b->entity)}, along, across);
    if (along > 0 && along < distance && across < 8) return true;
  }
  return false;
}

float snap5(float v) { return std::round(v / 5) * 5; }

}  // namespace

std::uint32_t Bot::next() {
  dice_ ^= dice_ << 13;
  dice_ ^= dice_ >> 17;
  dice_ ^= dice_ << 5;
  return dice_;
}

void Bot::drive(const Game& g, eng::InputState& input) {
  for (int p = 0; p < 2; ++p) play(g, input, p);
}

void Bot::play(const Game& g, eng::InputState& input, int p) {
  Player& me = players_[p];
  auto hold = [&](int dir) {
    if (dir == me.held_dir) return;
    if (me.held_dir >= 0) input.release(kKeys[p][me.held_dir]);
    if (dir >= 0) input.press(kKeys[p][dir]);
    me.held_dir = dir;
  };
  auto fire = [&](bool on) {
    if (on == me.firing) return;
    if (on)
      input.press(kFire[p]);
    else
      input.release(kFire[p]);
    me.firing = on;
  };

  const bool in_play = g.game_state == kStatePlay && g.level_over == 0;
  const Handle tank = p == 0 ? g.p1_tank : g.p2_tank;
  const int lives = p == 0 ? g.p1_lives : g.p2_lives;
  const int guard = p == 0 ? g.p1_spawn_guard : g.p2_spawn_guard;
  const int dying = p == 0 ? g.p1_dying : g.p2_dying;
  const bool playing = p == 0 || g.player_count == 2;
  if (!in_play || !playing || !tank || lives <= 0 || dying || guard <= 150) {
    hold(-1);
    fire(false);
    me.last_move_tick = g.ticks_run;
    return;
  }

  const Spot at{eng::EntityX(tank), eng::EntityZ(tank)};
  float h = std::fmod(eng::EntityYaw(tank), 360.0f);
  if (h < 0) h += 360;
  const int facing_dir = static_cast<int>(std::lround(h / 90)) % 4;
  const bool square = std::fabs(h - facing_dir * 90.0f) < 1.0f ||
                      std::fabs(h - facing_dir * 90.0f) > 359.0f;

  // Stuck: no progress for a while although a direction is held.
  if (std::fabs(at.x - me.last_x) + std::fabs(at.z - me.last_z) > 0.6f || me.held_dir < 0) {
    me.last_x = at.x;
    me.last_z = at.z;
    me.last_move_tick = g.ticks_run;
  }
  const std::int64_t stuck_for = g.ticks_run - me.last_move_tick;

  // Fire whenever something worth a shell lies ahead and the base does not.
  bool shoot = false;
  if (square && !base_ahead(at, facing_dir)) {
    for (const TankT* t : g.tank_list.records()) {
      if (!t->Entity || t->Life <= 0) continue;
      float along, across;
      ray(at, facing_dir, {eng::EntityX(t->Entity), eng::EntityZ(t->Entity)}, along, across);
      if (along > 0 && across < 4.5f && !concrete_between(g, at, facing_dir, along)) shoot = true;
    }
    for (const EFire* e : g.efire_list.records()) {  // meet an incoming shell head on
      float along, across;
      ray(at, facing_dir, {eng::EntityX(e->entity), eng::EntityZ(e->entity)}, along, across);
      if (along > 0 && along < 40 && across < 1.5f) shoot = true;
    }
    if (stuck_for > 25 && me.held_dir == facing_dir) shoot = true;  // bricks in the way
  }
  fire(shoot);

  // A detour after being stuck for long.
  if (stuck_for > 120 && me.detour_until < g.ticks_run) {
    me.detour_dir = (me.held_dir < 0 ? 0 : me.held_dir + 1 + 2 * static_cast<int>(next() % 2)) % 4;
    me.detour_until = g.ticks_run + 60 + next() % 60;
    me.last_move_tick = g.ticks_run;
  }
  if (me.detour_until > g.ticks_run) {
    hold(me.detour_dir);
    return;
  }

  // A bonus close by is worth the trip.
  Spot goal{0, 0};
  bool have_goal = false;
  for (Handle Game::*m : {&Game::bonus_life_model, &Game::bonus_god_model, &Game::bonus_star_model,
                          &Game::bonus_bomb_model, &Game::bonus_time_model, &Game::bonus_stab_model}) {
    const Handle b = g.*m;
    if (!b || eng::EntityHidden(b)) continue;
    const Spot s{eng::EntityX(b), eng::EntityZ(b)};
    if (std::fabs(s.x - at.x) + std::fabs(s.z - at.z) < 50) {
      goal = s;
      have_goal = true;
      break;
    }
  }
  if (have_goal) {
    const float gx = snap5(goal.x), gz = snap5(goal.z);
    if (std::fabs(at.x - gx) > 2.5f)
      hold(gx < at.x ? 1 : 3);
    else if (std::fabs(at.z - gz) > 2.5f)
      hold(gz < at.z ? 2 : 0);
    else
      hold(-1);
    return;
  }

  // The enemy easiest to line up with; those near the base first.
  int best_dir = -1, best_move = -1;
  float best_cost = 1e9f;
  for (const TankT* t : g.tank_list.records()) {
    if (!t->Entity || t->Life <= 0) continue;
    const Spot e{eng::EntityX(t->Entity), eng::EntityZ(t->Entity)};
    const float gx = snap5(e.x), gz = snap5(e.z);
    // Tanks near the base, or in its column, first.
    const float to_base = std::hypot(e.x, e.z + 60);
    float urgency = std::max(0.0f, 90.0f - to_base);
    if (std::fabs(e.x) < 10 && e.z < 25) urgency += 40;
    // On its column, firing up or down.
    {
      const int d = e.z > at.z ? 0 : 2;
      float cost = std::fabs(gx - at.x) - urgency + 0.2f * std::fabs(e.z - at.z);
      const bool safe = !base_ahead({gx, at.z}, d) && !concrete_between(g, {gx, at.z}, d, std::fabs(e.z - at.z));
      if (!safe) cost += 200;
      int move = std::fabs(at.x - gx) < 1.5f ? d : (gx < at.x ? 1 : 3);
      if (move != d && at.z < -47) move = 0;  // leave the bottom row before crossing
      if (cost < best_cost) best_cost = cost, best_dir = d, best_move = move;
    }
    // In the base's column and below the tank: get under it, to fire up.
    if (std::fabs(gx) < 10 && e.z > -45 && at.z > e.z - 8) {
      const float below = std::max(e.z - 15, -35.0f);
      float cost = std::fabs(gx - at.x) + std::fabs(at.z - below) - urgency + 20;
      int move;
      if (std::fabs(at.x - gx) < 10)
        move = at.x < gx ? 1 : 3;  // step out of its column first
      else
        move = 2;                  // then down past it
      if (cost < best_cost) best_cost = cost, best_dir = 0, best_move = move;
    }
    // On its row, firing left or right.
    {
      const int d = e.x > at.x ? 3 : 1;
      float cost = std::fabs(gz - at.z) - urgency + 0.2f * std::fabs(e.x - at.x);
      const bool safe = !base_ahead({at.x, gz}, d) && !concrete_between(g, {at.x, gz}, d, std::fabs(e.x - at.x));
      if (!safe) cost += 200;
      const int move = std::fabs(at.z - gz) < 1.5f ? d : (gz < at.z ? 2 : 0);
      if (cost < best_cost) best_cost = cost, best_dir = d, best_move = move;
    }
  }
  // An enemy shell about to hit: step aside (unless the gun meets it head on).
  if (!shoot) {
    for (const EFire* e : g.efire_list.records()) {
      const float yaw = eng::EntityYaw(e->entity) * 3.14159265f / 180.0f;
      const float fx = -std::sin(yaw), fz = std::cos(yaw);
      const float dx = at.x - eng::EntityX(e->entity), dz = at.z - eng::EntityZ(e->entity);
      const float along = dx * fx + dz * fz;
      const float across = std::fabs(dx * fz - dz * fx);
      if (along > 0 && along < 30 && across < 6) {
        const bool vertical = std::fabs(fz) > 0.5f;
        int side = vertical ? (dx * fz - dz * fx > 0 ? 1 : 3) : (dz > 0 ? 0 : 2);
        if (side == 2 && at.z < -50) side = 0;
        hold(side);
        return;
      }
    }
  }
  if (best_dir >= 0 && best_cost > hunt_limit_) best_dir = -1;
  if (best_dir < 0) {
    // Wait below the column of the next arrival, facing up.
    // With two players, player 2 keeps the middle of the field instead,
    // over the base's column.
    float cx = float(g.spawn_x), cz = home_z_;
    if (p == 1 && g.player_count == 2) cx = 0, cz = 0;
    if (std::fabs(at.z - cz) > 2.5f && std::fabs(at.x - cx) > 12)
      hold(cz < at.z ? 2 : 0);
    else if (std::fabs(at.x - cx) > 2.5f)
      hold(cx < at.x ? 1 : 3);
    else if (std::fabs(at.z - cz) > 2.5f)
      hold(cz < at.z ? 2 : 0);
    else
      hold(square && facing_dir == 0 ? -1 : 0);
    return;
  }
  // Lined up and facing it: stand and fire.
  if (best_move == best_dir && square && facing_dir == best_dir && shoot) {
    hold(-1);
    return;
  }
  hold(best_move);
}

}  // namespace ifold::harness
