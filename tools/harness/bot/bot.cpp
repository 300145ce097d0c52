// How the bot drives: each tick it reads its tank, fires when a shell from
// there would meet something worth it, plans now and then, sidesteps or meets
// incoming shells, and holds the direction key of its next move.
#include "bot.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/system.h"
#include "grid.h"

namespace ifold::harness {

using namespace bot;

namespace {

// The keys by player: up, left, down, right (the direction codes), and fire.
constexpr int kDirKeys[2][4] = {{eng::KEY_UP, eng::KEY_LEFT, eng::KEY_DOWN, eng::KEY_RIGHT}, {'W', 'A', 'S', 'D'}};
constexpr int kFireKey[2] = {eng::KEY_RCTRL, eng::KEY_LCTRL};

// A turn that would take longer than this is one the tank spins away from.
constexpr int kLongTurn = 65;

// Ticks a player tank holding direction d needs to square up from heading h,
// by the turn rule of the player pass; some headings left by a broken-off turn
// run away from a direction for good (then the result is large).
int turn_ticks(float h, int d) {
  constexpr float kTarget[4] = {0, 90, 180, 270};
  if (h == kTarget[d]) return 0;
  auto in = [](float v, float a, float b) { return v > a && v < b; };
  for (int n = 1; n <= 130; ++n) {
    switch (d) {
      case 1:
        h += in(h, 90, 271) ? -3.0f : 3.0f;
        if (in(h, 85, 95) || in(h, 445, 455)) return n;
        break;
      case 3:
        h += in(h, 90, 270) ? 3.0f : -3.0f;
        if (in(h, 265, 275) || in(h, -95, -85)) return n;
        break;
      case 0:
        h += in(h, 180, 360) || h < 0 ? 3.0f : -3.0f;
        if (in(h, -5, 5) || in(h, 355, 365)) return n;
        break;
      default:
        h += in(h, 0, 180) ? 3.0f : -3.0f;
        if (in(h, 175, 185) || in(h, -185, -175)) return n;
        break;
    }
  }
  return 1000;
}

// True while a level is being played (not over, no tally).
bool in_play(const Game& g) { return g.game_state == kStatePlay && g.level.over == 0 && g.level.play_done == 0; }

// True while player p has a tank in play that the bot should drive: alive, not
// dying, and past the first moments of its spawn guard.
bool drives(const Game& g, int p) {
  const Handle tank = p == 0 ? g.p1_tank : g.p2_tank;
  const int lives = p == 0 ? g.p1_lives : g.p2_lives;
  const int guard = p == 0 ? g.level.p1_spawn_guard : g.level.p2_spawn_guard;
  const int dying = p == 0 ? g.level.p1_dying : g.level.p2_dying;
  const bool playing = p == 0 || g.player_count == 2;
  return in_play(g) && playing && tank && lives > 0 && !dying && guard > 150;
}

}  // namespace

// One player's tank as the bot reads it this tick.
struct Bot::Tank {
  Handle h;
  float x, z;
  int facing;   // the quarter its heading is nearest to
  bool square;  // within a degree of it
  int star, reload, shield;
  float shell_speed;
  int here;  // its cell

  Tank(const Game& g, int p) : h(p == 0 ? g.p1_tank : g.p2_tank) {
    x = eng::EntityX(h);
    z = eng::EntityZ(h);
    const float heading = heading_of(eng::EntityYaw(h));
    facing = round_int(heading / 90) % 4;
    square = squared_to(heading, facing);
    star = p == 0 ? g.p1_star_level : g.p2_star_level;
    shell_speed = star >= 1 ? 1.3f : 1.0f;
    reload = p == 0 ? g.level.p1_reload : g.level.p2_reload;
    shield = p == 0 ? g.level.p1_shield : g.level.p2_shield;
    here = cell_of(z) * N + cell_of(x);
  }
};

void Bot::drive(const Game& g, BotKeys& keys) {
  // Between ticks nothing it reads changes, and the keys it holds stay held.
  if (g.ticks_run == seen_tick_ && g.game_state == seen_state_) return;
  seen_tick_ = g.ticks_run;
  seen_state_ = g.game_state;
  if (in_play(g)) sight_.look(g);
  for (int p = 0; p < 2; ++p) play(g, keys, p);
}

void Bot::hold(BotKeys& keys, int p, Player& me, int dir) {
  if (dir == me.held_dir) return;
  if (me.held_dir >= 0) keys.release(kDirKeys[p][me.held_dir]);
  if (dir >= 0) keys.press(kDirKeys[p][dir]);
  me.held_dir = dir;
}

void Bot::fire(BotKeys& keys, int p, Player& me, bool on) {
  if (on == me.firing) return;
  if (on)
    keys.press(kFireKey[p]);
  else
    keys.release(kFireKey[p]);
  me.firing = on;
}

void Bot::play(const Game& g, BotKeys& keys, int p) {
  Player& me = players_[p];
  if (!drives(g, p)) {
    hold(keys, p, me, -1);
    fire(keys, p, me, false);
    me.last_move_tick = g.ticks_run;
    me.plan_tick = -1000;
    return;
  }
  const Tank t(g, p);

  // The other player's tank is in the way, not a wall.
  if (g.player_count == 2) {
    const Handle mate = p == 0 ? g.p2_tank : g.p1_tank;
    const int mate_lives = p == 0 ? g.p2_lives : g.p1_lives;
    if (mate && mate_lives > 0 && !eng::EntityHidden(mate))
      sight_.note_tank(eng::EntityX(mate), eng::EntityZ(mate), kMate);
  }

  // Turning is headway too: a half turn takes 60 ticks in place, and counted
  // as stuck it would shut the way ahead and start a turn back, for ever.
  if (std::fabs(t.x - me.last_x) + std::fabs(t.z - me.last_z) > 0.5f || me.held_dir < 0 || !t.square) {
    me.last_x = t.x;
    me.last_z = t.z;
    me.last_move_tick = g.ticks_run;
  }
  const std::int64_t stuck_for = g.ticks_run - me.last_move_tick;

  bool shoot = aim(t);
  // Plan: every few ticks, or at once when it reaches a new cell.
  if (g.ticks_run - me.plan_tick >= 10 || t.here != me.plan_from) replan(g, p, t, stuck_for);

  int want = me.plan.dir;
  if (want < 0) {
    // There: turn to face the line and stand.
    want = me.plan.face >= 0 && (!t.square || t.facing != me.plan.face) ? me.plan.face : -1;
  } else if (t.square && t.facing == want) {
    // Bricks or a wreck in the next cell: shoot them away.
    const int c = cell_of(t.x) + kDi[want], r = cell_of(t.z) + kDj[want];
    if (in_field(c, r) && (sight_.at(c, r) & (kBrick | kWreck)) && !(sight_.at(c, r) & kGuard) &&
        !base_ahead(t.x, t.z, want))
      shoot = true;
  }
  // Stuck facing the way: shoot whatever is ahead, unless it shields the base.
  if (stuck_for > 30 && me.held_dir >= 0 && t.square && t.facing == me.held_dir && !base_ahead(t.x, t.z, t.facing)) {
    const int c = cell_of(t.x) + kDi[t.facing], r = cell_of(t.z) + kDj[t.facing];
    if (!(in_field(c, r) && (sight_.at(c, r) & kGuard))) shoot = true;
  }

  const bool dodging = !t.shield && dodge(g, t, want, shoot);
  want = steady(me, t, want, dodging, stuck_for);
  fire(keys, p, me, shoot);
  hold(keys, p, me, want);
}

// Fire whenever a shell from here would meet something worth it: an enemy
// where it will be when the shell gets there, or an enemy shell head on.
bool Bot::aim(const Tank& t) const {
  if (!t.square) return false;
  const float x = t.x, z = t.z;
  const int facing = t.facing;
  const bool base_in_line = base_ahead(x, z, facing);
  const float fx = kDx[facing], fz = kDz[facing];
  const float base_along = (0 - x) * fx + (-60 - z) * fz;
  for (int k = 0; k < sight_.enemy_count(); ++k) {
    const Sight::Enemy& e = sight_.enemies()[k];
    const float dx = e.x - x, dz = e.z - z;
    const float along = dx * fx + dz * fz;
    if (along <= 2) continue;
    // Toward the base only at a tank squarely in between and too close to get away.
    if (base_in_line &&
        !(along < 42 && along < base_along - 8 && std::fabs(dx * fz - dz * fx) < 1.5f && e.dir != facing))
      continue;
    float across = dx * fz - dz * fx;  // signed, to the right of the shell's path
    if (e.dir >= 0 && e.speed > 0) {
      // Where it will be when the shell gets there.
      const float time = along / (t.shell_speed + (e.dir == (facing + 2) % 4 ? e.speed : 0));
      across += time * e.speed * (kDx[e.dir] * fz - kDz[e.dir] * fx);
    }
    if (std::fabs(across) >= 4.2f) continue;
    // Concrete in the way wastes the shell; the bricks that shield the base
    // are spent only on a tank in their line.
    bool blocked = false;
    const bool in_its_line = std::fabs(dx * fz - dz * fx) < 2 && e.next_dir != (facing + 1) % 4 &&
                             e.next_dir != (facing + 3) % 4;
    for (int n = 1, c = cell_of(x), r = cell_of(z); n * 5 < along - 4; ++n) {
      c += kDi[facing];
      r += kDj[facing];
      if (!in_field(c, r)) break;
      const std::uint8_t f = sight_.at(c, r);
      if (((f & kConcrete) && t.star < 2) || ((f & kGuard) && !in_its_line)) {
        blocked = true;
        break;
      }
    }
    if (!blocked) return true;
  }
  if (base_in_line) return false;
  for (const Sight::Shell& s : sight_.shells()) {  // meet an incoming shell head on
    const float dx = s.x - x, dz = s.z - z;
    const float along = dx * fx + dz * fz, across = std::fabs(dx * fz - dz * fx);
    if (along > 0 && along < 45 && across < 1.5f) return true;
  }
  return false;
}

void Bot::replan(const Game& g, int p, const Tank& t, std::int64_t stuck_for) {
  Player& me = players_[p];
  if (stuck_for > 40 && me.held_dir >= 0) {
    me.avoid_cell = (cell_of(t.z) + kDj[me.held_dir]) * N + cell_of(t.x) + kDi[me.held_dir];
    me.avoid_until = g.ticks_run + 150;
    me.last_move_tick = g.ticks_run;
  }
  PlanAsk ask;
  ask.player = p;
  ask.x = t.x;
  ask.z = t.z;
  // Mid-turn it plans from the heading it is turning to: a turn once begun is
  // finished, so a new plan that undoes it pays for the whole turn back.
  ask.facing = t.square ? t.facing : me.held_dir;
  ask.target = me.plan.target;
  ask.mate_target = g.player_count == 2 ? players_[1 - p].plan.target : 0;
  const bool avoid = me.avoid_until > g.ticks_run && me.avoid_cell >= 0 && me.avoid_cell < N * N;
  ask.avoid_cell = avoid ? me.avoid_cell : -1;
  me.plan = planner_.plan(g, sight_, ask);
  me.plan_tick = g.ticks_run;
  me.plan_from = t.here;
}

// An enemy shell about to hit: sidestep if there is time, else meet it with
// the gun when facing it. Only the first shell close to the tank's way counts.
// True when it sidesteps (want is then the way out).
bool Bot::dodge(const Game& g, const Tank& t, int& want, bool& shoot) {
  const float x = t.x, z = t.z;
  const int facing = t.facing;
  for (const Sight::Shell& s : sight_.shells()) {
    const float yaw = eng::EntityYaw(s.h) * 3.14159265f / 180.0f;
    const float fx = -std::sin(yaw), fz = std::cos(yaw);
    const float dx = x - s.x, dz = z - s.z;
    const float along = dx * fx + dz * fz;
    const float across = dx * fz - dz * fx;
    if (!(along > -2 && along < 70 && std::fabs(across) < 6)) continue;
    const float time = along - 5;
    const bool vertical = std::fabs(fz) > 0.5f;
    // The two ways out, across the shell's path.
    const int away = vertical ? (across > 0 ? 3 : 1) : (across > 0 ? 2 : 0);
    const int other = (away + 2) % 4;
    auto free_way = [&](int d) {
      sight_.mark_tanks();
      const int c = cell_of(x) + kDi[d], r = cell_of(z) + kDj[d];
      return in_field(c, r) && !(sight_.at(c, r) & (kHard | kBrick | kWreck | kEnemy | kMate));
    };
    const float gs = std::max(0.1f, g.ground_speed) * 0.25f;
    if (t.square && (facing == away || facing == other) && free_way(facing)) {
      const float need = (facing == away ? 6.2f - std::fabs(across) : 6.2f + std::fabs(across)) / gs;
      if (need < time) {
        want = facing;
        return true;
      }
    }
    if (t.square && facing == (vertical ? (fz > 0 ? 2 : 0) : (fx > 0 ? 1 : 3)) && t.reload < time * 0.5f &&
        std::fabs(across) < 2.5f) {
      if (!base_ahead(x, z, facing)) shoot = t.reload == 0 || shoot;
      return false;  // facing it: the gun meets it
    }
    if (time > 29 + (6.2f - std::fabs(across)) / gs + 4) {
      if (free_way(away)) {
        want = away;
        return true;
      }
      if (free_way(other)) {
        want = other;
        return true;
      }
    }
    return false;
  }
  return false;
}

// The move it makes of the one it wants: it turns across its way only on a
// grid line, finishes a turn once begun unless dodging, and never starts a
// turn the tank would spin away from.
int Bot::steady(const Player& me, const Tank& t, int want, bool dodging, std::int64_t stuck_for) const {
  // The key snaps the tank to the nearest line, which just past halfway is the
  // cell it came from, and the plan made for the cell ahead would then be
  // undone over and over.
  if (!dodging && t.square && want >= 0 && me.held_dir == t.facing && want % 2 != t.facing % 2 && stuck_for < 20) {
    const float v = t.facing % 2 == 0 ? t.z : t.x;
    if (std::fabs(v - 5 * std::round(v / 5)) > 0.8f) want = t.facing;
  }
  if (!t.square && !dodging && me.held_dir >= 0 && want != me.held_dir) want = me.held_dir;
  if (want >= 0 && want != me.held_dir) {
    const float raw = eng::EntityYaw(t.h);
    if (turn_ticks(raw, want) > kLongTurn) {
      if (me.held_dir >= 0 && turn_ticks(raw, me.held_dir) <= kLongTurn) {
        want = me.held_dir;
      } else {
        int quickest = want;
        for (int d = 0; d < 4; ++d)
          if (turn_ticks(raw, d) < turn_ticks(raw, quickest)) quickest = d;
        want = quickest;
      }
    }
  }
  return want;
}

}  // namespace ifold::harness
