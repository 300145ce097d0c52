#include "bot.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "engine/engine.h"
#include "route_search.h"

namespace ifold::harness {

namespace {

// Directions by the player's heading: 0 up (+z), 1 left (-x), 2 down (-z), 3 right (+x).
constexpr float kDx[4] = {0, -1, 0, 1};
constexpr float kDz[4] = {1, 0, -1, 0};
constexpr int kDi[4] = {0, -1, 0, 1};
constexpr int kDj[4] = {1, 0, -1, 0};
constexpr int kKeys[2][4] = {{38, 37, 40, 39}, {87, 65, 83, 68}};  // Up, Left, Down, Right
constexpr int kFire[2] = {163, 162};                                // Right Ctrl, Left Ctrl

constexpr int N = Bot::kCells;

// Cell flags: what stands where a tank centred on the cell would be.
enum : std::uint8_t {
  kBrick = 1,     // bricks: a shell clears them
  kConcrete = 2,  // stops shells too
  kHard = 4,      // no tank passes: concrete, blocks, the base
  kBase = 8,
  kWreck = 16,    // a burning wreck: stops tanks, a shell clears it
  kEnemy = 32,
  kMate = 64,     // the other player
  kGuard = 128,   // bricks that shield the base: never shot away on the way somewhere
};

// std::lround without the library call, for the small values it gets here:
// a float less its whole part is exact, and so is the halfway test.
int round_int(float v) {
  if (!(std::fabs(v) < 1e6f)) return static_cast<int>(std::lround(v));  // never here in play
  const int t = static_cast<int>(v);
  const float frac = v - static_cast<float>(t);
  return t + (frac >= 0.5f) - (frac <= -0.5f);
}

int cell_of(float v) { return std::clamp(round_int((v + 60) / 5), 0, N - 1); }
float line_of(int i) { return float(i * 5 - 60); }

constexpr int kBrickCost = 45;  // shooting bricks or a wreck out of the way
constexpr int kNoLimit = RouteSearch::kNoLimit;
static_assert(RouteSearch::kSide == N);

// The grid lines along one axis within reach of v: the first one to look at
// and a bit for each from there. Remembered by v and reach, as the bricks and
// blocks are marked again and again at the same places.
struct AxisSpan {
  std::uint32_t v = 0, reach = 0;  // bits; no reach is +0
  int first = 0;
  std::uint32_t lines = 0;
};
AxisSpan axis_span(float v, float reach) {
  static AxisSpan memo[256];
  const auto vb = std::bit_cast<std::uint32_t>(v), rb = std::bit_cast<std::uint32_t>(reach);
  AxisSpan& m = memo[((vb * 2654435761u) ^ rb) >> 24];
  if (m.v == vb && m.reach == rb) return m;
  // floor and ceil by truncation: the clamps to the field make them agree.
  const float lo = (v - reach + 60) / 5, hi = (v + reach + 60) / 5;
  const int first = std::max(0, static_cast<int>(lo));
  const int t = static_cast<int>(hi);
  const int last = std::min(N - 1, t + (static_cast<float>(t) < hi));
  std::uint32_t lines = 0;
  for (int k = first; k <= last; ++k)
    if (std::fabs(line_of(k) - v) < reach) lines |= std::uint32_t{1} << (k - first);
  m = {vb, rb, first, lines};
  return m;
}

// Marks the cells whose tank would overlap a square of half size `reach` - 4.5 at (x, z).
void mark(std::uint8_t* cells, float x, float z, float reach, std::uint8_t flag) {
  const AxisSpan rows = axis_span(z, reach);
  if (!rows.lines) return;
  const AxisSpan cols = axis_span(x, reach);
  for (std::uint32_t c = cols.lines; c; c &= c - 1) {
    const int i = cols.first + __builtin_ctz(c);
    for (std::uint32_t r = rows.lines; r; r &= r - 1) cells[(rows.first + __builtin_ctz(r)) * N + i] |= flag;
  }
}

// True when a shell fired from (x, z) in direction d could reach the base.
bool base_ahead(float x, float z, int d) {
  const float dx = 0 - x, dz = -60 - z;
  const float along = dx * kDx[d] + dz * kDz[d];
  const float across = std::fabs(dx * kDz[d] - dz * kDx[d]);
  return along > -3 && across < 6.5f;
}

// The plans' sums that depend on a grid point alone, worked out once with the
// very same float operations.
struct PlanTables {
  bool base_ahead[4][N * N];  // base_ahead from grid point (i, j), by direction
  int row_leash[N];           // player 2's pull back to the base's row, by row
  int column_leash[2][N];     // the guard's pull to the base's column, by column; [1]: a quarter of it
  int flight[2][N + 1];       // a shell's flight over n cells, [1] with a star
};
const PlanTables kPlan = [] {
  PlanTables t{};
  for (int d = 0; d < 4; ++d)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) t.base_ahead[d][j * N + i] = base_ahead(line_of(i), line_of(j), d);
  constexpr float leash = 2;  // the base's guard stays near its column unless enemies are frozen
  for (int k = 0; k < N; ++k) {
    t.row_leash[k] = static_cast<int>(std::fabs(line_of(k) + 60) * 0.6f);
    t.column_leash[0][k] = static_cast<int>(std::fabs(line_of(k)) * leash * 1.0f);
    t.column_leash[1][k] = static_cast<int>(std::fabs(line_of(k)) * leash * 0.25f);
  }
  for (int n = 0; n <= N; ++n) {
    t.flight[0][n] = static_cast<int>(n * 5 / 1.0f);
    t.flight[1][n] = static_cast<int>(n * 5 / 1.3f);
  }
  return t;
}();

// Travel direction of an enemy from its heading (enemies drive along their -z).
int enemy_dir(float yaw) {
  float h = std::fmod(yaw, 360.0f);
  if (h < 0) h += 360;
  constexpr int kByQuarter[4] = {2, 3, 0, 1};
  const int q = round_int(h / 90) % 4;
  return std::fabs(h - q * 90.0f) < 1.0f || std::fabs(h - q * 90.0f) > 359.0f ? kByQuarter[q] : -1;
}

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

}  // namespace

void Bot::drive(const Game& g, eng::InputState& input) {
  // Between ticks nothing it reads changes, and the keys it holds stay held.
  if (g.ticks_run == seen_tick_ && g.game_state == seen_state_) return;
  seen_tick_ = g.ticks_run;
  seen_state_ = g.game_state;
  const bool in_play = g.game_state == kStatePlay && g.level.over == 0 && g.level.play_done == 0;
  if (in_play) look(g);
  for (int p = 0; p < 2; ++p) play(g, input, p);
}

// The field as the players see it this tick.
void Bot::look(const Game& g) {
  const std::size_t key[4] = {g.brick_list.size(), g.concrete_list.size(), g.block_list.size(),
                              g.wreck_list.size()};
  if (!std::equal(key, key + 4, fixed_key_) || g.ticks_run - fixed_tick_ > 100 ||
      g.ticks_run < fixed_tick_) {
    std::copy(key, key + 4, fixed_key_);
    fixed_tick_ = g.ticks_run;
    std::fill(std::begin(fixed_), std::end(fixed_), 0);
    for (const kirp_box* b : g.brick_list.records())
      mark(fixed_, eng::EntityX(b->entity), eng::EntityZ(b->entity), 6.9f, kBrick);
    for (const bbox* b : g.concrete_list.records())
      mark(fixed_, eng::EntityX(b->entity), eng::EntityZ(b->entity), 9.4f, kConcrete | kHard);
    for (const Tblock* b : g.block_list.records())
      mark(fixed_, eng::EntityX(b->entity), eng::EntityZ(b->entity), 9.4f, kHard);
    for (const ostov* w : g.wreck_list.records())
      mark(fixed_, eng::EntityX(w->entity), eng::EntityZ(w->entity), 8.9f, kWreck);
    mark(fixed_, 0, -60, 9.4f, kHard | kBase);
    // The bricks of the base's column (and the one on each side) and of the bottom rows.
    const int mid = cell_of(0), low = cell_of(-55);
    for (int j = 0; j < N; ++j) {
      const int i0 = j <= low ? 0 : std::max(0, mid - 1), i1 = j <= low ? N - 1 : std::min(N - 1, mid + 1);
      for (int i = i0; i <= i1; ++i)
        if (fixed_[j * N + i] & kBrick) fixed_[j * N + i] |= kGuard;
    }
  }
  std::copy(std::begin(fixed_), std::end(fixed_), cells_);
  // The tanks are marked on it only when a plan or a sidestep asks.
  tank_marks_.clear();
  tanks_marked_ = 0;
  enemy_count_ = 0;
  for (const TankT* t : g.tank_list.records()) {
    if (!t->Entity || enemy_count_ == 32) continue;
    Enemy& e = enemies_[enemy_count_];
    e.h = t->Entity;
    e.x = eng::EntityX(t->Entity);
    e.z = eng::EntityZ(t->Entity);
    e.dir = enemy_dir(eng::EntityYaw(t->Entity));
    e.speed = g.level.enemies_frozen ? 0 : t->Speed * 0.15f * g.ground_speed;
    e.life = t->Life;
    // A pending turn tells where it will drive (and fire) next.
    constexpr int kByTurn[5] = {-1, 2, 0, 3, 1};
    e.next_dir = t->terot >= 1 && t->terot <= 4 ? kByTurn[t->terot] : e.dir;
    tank_marks_.push_back({e.x, e.z, kEnemy});
    if (e.life > 0) ++enemy_count_;
  }
  shells_.clear();
  for (const EFire* s : g.efire_list.records())
    shells_.push_back({s->entity, eng::EntityX(s->entity), eng::EntityZ(s->entity)});
  danger_ready_ = false;
}

// Where the enemies' next shells would fly, up to the first bricks or
// concrete; worked out for the plans only, once a tick.
void Bot::find_danger() {
  danger_ready_ = true;
  std::fill(std::begin(danger_), std::end(danger_), 0);
  for (int k = 0; k < enemy_count_; ++k) {
    const Enemy& e = enemies_[k];
    const int d = e.next_dir;
    if (d < 0) continue;
    int i = cell_of(e.x), j = cell_of(e.z);
    for (int n = 0; n < 16; ++n) {
      i += kDi[d];
      j += kDj[d];
      if (i < 0 || j < 0 || i >= N || j >= N) break;
      const std::uint8_t f = cells_[j * N + i];
      if (f & kConcrete) break;
      // The cell and its two neighbours across the shell's way.
      danger_[j * N + i] = 1;
      if (d % 2 == 0) {
        if (i > 0) danger_[j * N + i - 1] = 1;
        if (i < N - 1) danger_[j * N + i + 1] = 1;
      } else {
        if (j > 0) danger_[(j - 1) * N + i] = 1;
        if (j < N - 1) danger_[(j + 1) * N + i] = 1;
      }
      if (f & (kBrick | kWreck)) break;
    }
  }
}

void Bot::mark_tanks() {
  for (; tanks_marked_ < tank_marks_.size(); ++tanks_marked_) {
    const TankMark& m = tank_marks_[tanks_marked_];
    mark(cells_, m.x, m.z, 8.9f, m.flag);
  }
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

  const bool in_play = g.game_state == kStatePlay && g.level.over == 0 && g.level.play_done == 0;
  const Handle tank = p == 0 ? g.p1_tank : g.p2_tank;
  const int lives = p == 0 ? g.p1_lives : g.p2_lives;
  const int guard = p == 0 ? g.level.p1_spawn_guard : g.level.p2_spawn_guard;
  const int dying = p == 0 ? g.level.p1_dying : g.level.p2_dying;
  const bool playing = p == 0 || g.player_count == 2;
  if (!in_play || !playing || !tank || lives <= 0 || dying || guard <= 150) {
    hold(-1);
    fire(false);
    me.last_move_tick = g.ticks_run;
    me.plan_tick = -1000;
    return;
  }

  const float x = eng::EntityX(tank), z = eng::EntityZ(tank);
  float h = std::fmod(eng::EntityYaw(tank), 360.0f);
  if (h < 0) h += 360;
  constexpr int kByQuarter[4] = {0, 1, 2, 3};
  const int facing = kByQuarter[round_int(h / 90) % 4];
  const bool square = std::fabs(h - facing * 90.0f) < 1.0f || std::fabs(h - facing * 90.0f) > 359.0f;
  const int star = p == 0 ? g.p1_star_level : g.p2_star_level;
  const float shell_speed = star >= 1 ? 1.3f : 1.0f;
  const int reload = p == 0 ? g.level.p1_reload : g.level.p2_reload;
  const int shield = p == 0 ? g.level.p1_shield : g.level.p2_shield;

  // The other player's tank is in the way, not a wall.
  if (g.player_count == 2) {
    const Handle mate = p == 0 ? g.p2_tank : g.p1_tank;
    const int mate_lives = p == 0 ? g.p2_lives : g.p1_lives;
    if (mate && mate_lives > 0 && !eng::EntityHidden(mate))
      tank_marks_.push_back({eng::EntityX(mate), eng::EntityZ(mate), kMate});
  }

  // Turning is headway too: a half turn takes 60 ticks in place, and counted
  // as stuck it would shut the way ahead and start a turn back, for ever.
  if (std::fabs(x - me.last_x) + std::fabs(z - me.last_z) > 0.5f || me.held_dir < 0 || !square) {
    me.last_x = x;
    me.last_z = z;
    me.last_move_tick = g.ticks_run;
  }
  const std::int64_t stuck_for = g.ticks_run - me.last_move_tick;
  const int here = cell_of(z) * N + cell_of(x);

  // Fire whenever a shell from here would meet something worth it.
  bool shoot = false;
  const bool base_in_line = square && base_ahead(x, z, facing);
  if (square) {
    const float fx = kDx[facing], fz = kDz[facing];
    const float base_along = (0 - x) * fx + (-60 - z) * fz;
    for (int k = 0; k < enemy_count_ && !shoot; ++k) {
      const Enemy& e = enemies_[k];
      const float dx = e.x - x, dz = e.z - z;
      const float along = dx * fx + dz * fz;
      if (along <= 2) continue;
      // Toward the base only at a tank squarely in between and too close to get away.
      if (base_in_line && !(along < 42 && along < base_along - 8 &&
                            std::fabs(dx * fz - dz * fx) < 1.5f && e.dir != facing))
        continue;
      float across = dx * fz - dz * fx;  // signed, to the right of the shell's path
      if (e.dir >= 0 && e.speed > 0) {
        // Where it will be when the shell gets there.
        const float t = along / (shell_speed + (e.dir == (facing + 2) % 4 ? e.speed : 0));
        across += t * e.speed * (kDx[e.dir] * fz - kDz[e.dir] * fx);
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
        if (c < 0 || r < 0 || c >= N || r >= N) break;
        const std::uint8_t f = cells_[r * N + c];
        if (((f & kConcrete) && star < 2) || ((f & kGuard) && !in_its_line)) {
          blocked = true;
          break;
        }
      }
      if (!blocked) shoot = true;
    }
    for (const Shell& s : shells_) {  // meet an incoming shell head on
      if (base_in_line) break;
      const float dx = s.x - x, dz = s.z - z;
      const float along = dx * fx + dz * fz, across = std::fabs(dx * fz - dz * fx);
      if (along > 0 && along < 45 && across < 1.5f) shoot = true;
    }
  }

  // Plan: every few ticks, or at once when it reaches a new cell.
  if (g.ticks_run - me.plan_tick >= 10 || here != me.plan_from) {
    if (stuck_for > 40 && me.held_dir >= 0) {
      me.avoid_cell = (cell_of(z) + kDj[me.held_dir]) * N + cell_of(x) + kDi[me.held_dir];
      me.avoid_until = g.ticks_run + 150;
      me.last_move_tick = g.ticks_run;
    }
    // Mid-turn it plans from the heading it is turning to: a turn once begun is
    // finished, so a new plan that undoes it pays for the whole turn back.
    plan(g, p, x, z, square ? facing : me.held_dir);
    me.plan_tick = g.ticks_run;
    me.plan_from = here;
  }

  int want = me.plan_dir;
  if (want < 0) {
    // There: turn to face the line and stand.
    want = me.plan_face >= 0 && (!square || facing != me.plan_face) ? me.plan_face : -1;
  } else if (square && facing == want) {
    // Bricks or a wreck in the next cell: shoot them away.
    const int c = cell_of(x) + kDi[want], r = cell_of(z) + kDj[want];
    if (c >= 0 && r >= 0 && c < N && r < N && (cells_[r * N + c] & (kBrick | kWreck)) &&
        !(cells_[r * N + c] & kGuard) && !base_ahead(x, z, want))
      shoot = true;
  }
  if (stuck_for > 30 && me.held_dir >= 0 && square && facing == me.held_dir && !base_ahead(x, z, facing)) {
    const int c = cell_of(x) + kDi[facing], r = cell_of(z) + kDj[facing];
    if (!(c >= 0 && r >= 0 && c < N && r < N && (cells_[r * N + c] & kGuard))) shoot = true;
  }

  // An enemy shell about to hit: sidestep if there is time, else meet it.
  bool dodging = false;
  if (!shield) {
    for (const Shell& s : shells_) {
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
        mark_tanks();
        const int c = cell_of(x) + kDi[d], r = cell_of(z) + kDj[d];
        return c >= 0 && r >= 0 && c < N && r < N &&
               !(cells_[r * N + c] & (kHard | kBrick | kWreck | kEnemy | kMate));
      };
      const float gs = std::max(0.1f, g.ground_speed) * 0.25f;
      if (square && (facing == away || facing == other) && free_way(facing)) {
        const float need = (facing == away ? 6.2f - std::fabs(across) : 6.2f + std::fabs(across)) / gs;
        if (need < time) {
          want = facing;
          dodging = true;
          break;
        }
      }
      if (square && facing == (vertical ? (fz > 0 ? 2 : 0) : (fx > 0 ? 1 : 3)) && reload < time * 0.5f &&
          std::fabs(across) < 2.5f) {
        if (!base_ahead(x, z, facing)) shoot = reload == 0 || shoot;
        break;  // facing it: the gun meets it
      }
      if (time > 29 + (6.2f - std::fabs(across)) / gs + 4) {
        if (free_way(away))
          want = away, dodging = true;
        else if (free_way(other))
          want = other, dodging = true;
      }
      break;
    }
  }
  // Turn across the way only on a grid line: the key snaps the tank to the
  // nearest line, which just past halfway is the cell it came from, and the
  // plan made for the cell ahead would then be undone over and over.
  if (!dodging && square && want >= 0 && me.held_dir == facing && want % 2 != facing % 2 && stuck_for < 20) {
    const float v = facing % 2 == 0 ? z : x;
    if (std::fabs(v - 5 * std::round(v / 5)) > 0.8f) want = facing;
  }
  // Finish a turn once begun, unless a shell is coming; never break one off
  // for a direction the tank would spin away from.
  if (!square && !dodging && me.held_dir >= 0 && want != me.held_dir) want = me.held_dir;
  if (want >= 0 && want != me.held_dir) {
    const float raw = eng::EntityYaw(tank);
    if (turn_ticks(raw, want) > 65) {
      if (me.held_dir >= 0 && turn_ticks(raw, me.held_dir) <= 65) {
        want = me.held_dir;
      } else {
        int quickest = want;
        for (int d = 0; d < 4; ++d)
          if (turn_ticks(raw, d) < turn_ticks(raw, quickest)) quickest = d;
        want = quickest;
      }
    }
  }
  fire(shoot);
  hold(want);
}

// Finds the quickest way to a spot worth standing on and keeps its first move.
void Bot::plan(const Game& g, int p, float x, float z, int facing) {
  Player& me = players_[p];
  const float gs = std::max(0.5f, g.ground_speed);
  const int step = static_cast<int>(20 / gs);
  const int star = p == 0 ? g.p1_star_level : g.p2_star_level;

  if (!danger_ready_) find_danger();
  const bool two = g.player_count == 2;
  const Handle mate_target = two ? players_[1 - p].target : 0;
  // The spots worth standing on are listed first, each with what it costs on
  // top of the time to get there (and the turn to its face); the search then
  // stops as soon as no spot still unreached could beat the best one reached.
  static RouteSearch s;
  s.clear_spots();
  auto consider = [&](int i, int j, int face, int extra, Handle target, bool braves = false,
                      bool short_leash = false, int limit = kNoLimit) {
    int c = extra + (braves ? 0 : danger_[j * N + i] * 90);
    if (two && p == 1) c += kPlan.row_leash[j];
    if ((!two || p == 1) && !g.level.enemies_frozen) c += kPlan.column_leash[short_leash][i];
    if (target && target == me.target) c -= 40;  // keep to a plan
    s.add_spot(i, j, face, face, c, target, limit);
  };

  constexpr int kThreatFloor = 150, kPerRun = 40, kLowThreat = 150;
  // Shell flight in ticks over n cells.
  const int* flight_of = kPlan.flight[star >= 1];
  // Walks from cell (i, j) away from direction fd, up to max_n cells, to the
  // spots that would fire along fd back at it: stops at concrete the gun cannot
  // break and at the base, counts bricks and wrecks on the way, and hands each
  // spot from the second cell on to visit(i, j, n, bricks).
  auto walk_back = [&](int i, int j, int fd, int max_n, auto&& visit) {
    int bricks = 0;
    for (int n = 1; n <= max_n; ++n) {
      i -= kDi[fd];
      j -= kDj[fd];
      if (i < 0 || j < 0 || i >= N || j >= N) break;
      const std::uint8_t f = cells_[j * N + i];
      if ((f & kConcrete) && star < 2) break;
      if (f & kBase) break;
      if (f & (kBrick | kWreck)) ++bricks;
      if (n >= 2) visit(i, j, n, bricks);
    }
  };
  constexpr int kLeadCells = 8, kLeadCost = -80;
  // Spots in line with an enemy, along its row and column, walking out from it.
  for (int k = 0; k < enemy_count_; ++k) {
    const Enemy& e = enemies_[k];
    const int ei = cell_of(e.x), ej = cell_of(e.z);
    const float off_x = std::fabs(e.x - line_of(ei)), off_z = std::fabs(e.z - line_of(ej));
    // How badly it threatens the base: lined up on it and heading for it, or just close.
    int urgency = std::max(0, 120 - static_cast<int>(std::hypot(e.x, e.z + 60)));
    // Bricks in between only buy time: a shell clears each run of them.
    auto runs_to_base = [&](int i, int j, int di, int dj) {
      int runs = 0;
      bool in_run = false;
      for (i += di, j += dj; i >= 0 && j >= 0 && i < N && j < N && !(cells_[j * N + i] & kBase); i += di, j += dj) {
        const bool brick = (cells_[j * N + i] & kBrick) != 0;
        runs += brick && !in_run;
        in_run = brick;
      }
      return runs;
    };
    if (std::fabs(e.x) < 6 && e.z > -55)
      urgency += std::max(kThreatFloor, 320 - kPerRun * runs_to_base(ei, ej, 0, -1)) /
                 (e.dir == 2 || e.next_dir == 2 ? 1 : 2);
    if (std::fabs(e.z + 60) < 6 && e.x != 0) {
      const bool toward = (e.x < 0 && (e.dir == 3 || e.next_dir == 3)) || (e.x > 0 && (e.dir == 1 || e.next_dir == 1));
      urgency += std::max(kThreatFloor, 320 - kPerRun * runs_to_base(ei, ej, e.x < 0 ? 1 : -1, 0)) / (toward ? 1 : 2);
    }
    // Outside the base's walls and low, or driving down to there with nothing
    // hard on the way: from a bottom corner the base's row is one turn away.
    // Alone, the guard goes after such a tank and lets it stray from the base's column.
    bool low = false;
    if (!two && std::fabs(e.x) >= 33) {
      low = e.z <= -43;
      if (!low && (e.dir == 2 || e.next_dir == 2)) {
        low = true;
        for (int j = ej - 1; j >= cell_of(-60) && low; --j) low = !(cells_[j * N + ei] & (kHard | kConcrete));
      }
    }
    if (low) urgency += kLowThreat;
    const bool short_leash = low;  // a quarter of the pull to the base's column
    urgency = urgency * 3 / 2;
    if (e.h == mate_target && p == 1) urgency -= 150;
    for (int fd = 0; fd < 4; ++fd) {
      // Standing on the enemy's line, on the side opposite fd, and firing in direction fd.
      const bool vertical_line = fd == 0 || fd == 2;
      const float off = vertical_line ? off_x : off_z;
      const bool along_its_way = e.dir >= 0 && (e.dir % 2 == fd % 2);
      if (off > 2.0f && !(e.speed == 0 && off < 3)) continue;
      if (!along_its_way && e.speed > 0 && e.dir >= 0) {
        // Crossing the line: only worth it from close by.
        if (std::fabs(vertical_line ? e.z - z : e.x - x) > 25) continue;
      }
      const bool facing_us = e.dir == (fd + 2) % 4;  // it drives (and fires) toward the spot
      walk_back(ei, ej, fd, N, [&](int i, int j, int n, int bricks) {
        if (kPlan.base_ahead[fd][j * N + i] && (n > 8 || off > 1 || e.dir == fd)) return;
        // Facing a tank that comes on, the gun answers its shells.
        consider(i, j, fd, bricks * 35 + flight_of[n] + (facing_us ? 25 : 0) - urgency, e.h, facing_us,
                 short_leash);
      });
    }
    // Alone, a moving tank is also met ahead of it: a spot beside its way, facing
    // across it, that can be reached before the tank gets there, so that it
    // drives into the shot instead of being chased along its way.
    if (!two && e.dir >= 0 && e.speed > 0) {
      int ai = ei, aj = ej;
      for (int k = 1; k <= kLeadCells; ++k) {
        ai += kDi[e.dir];
        aj += kDj[e.dir];
        if (ai < 0 || aj < 0 || ai >= N || aj >= N || (cells_[aj * N + ai] & (kHard | kBrick | kWreck))) break;
        const int there = static_cast<int>(k * 5 / e.speed);  // ticks until it reaches the cell
        for (const int fd : {(e.dir + 1) % 4, (e.dir + 3) % 4}) {  // either side of its way
          walk_back(ai, aj, fd, 6, [&](int i, int j, int n, int bricks) {
            if (kPlan.base_ahead[fd][j * N + i]) return;
            // Only where it can be in time: the way there, the turn and the shell's flight.
            consider(i, j, fd, bricks * 35 + flight_of[n] + kLeadCost - urgency, e.h, false, short_leash,
                     there - flight_of[n]);
          });
        }
      }
    }
  }

  // Bonuses close enough are worth the trip.
  for (Handle Game::*m : {&Game::bonus_life_model, &Game::bonus_god_model, &Game::bonus_star_model,
                          &Game::bonus_bomb_model, &Game::bonus_time_model, &Game::bonus_stab_model}) {
    const Handle b = g.*m;
    if (!b || eng::EntityHidden(b)) continue;
    const float bx = eng::EntityX(b), bz = eng::EntityZ(b);
    const int bi = cell_of(bx), bj = cell_of(bz);
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di) {
        const int i = bi + di, j = bj + dj;
        if (i < 0 || j < 0 || i >= N || j >= N) continue;
        if (std::hypot(line_of(i) - bx, line_of(j) - bz) < 7) consider(i, j, -1, -220, 0);
      }
  }

  // Nothing worth it: wait below the column of the next arrival, facing up
  // (player 2 of two keeps the middle of the field).
  {
    const bool guard = !two || p == 1;  // alone, or player 2 of two: over the base
    // The next tank to come down the base's column is met as it arrives.
    // With the column open to the base that tank would fire on it at once: be there early.
    int open_runs = 0;
    {
      bool in_run = false;
      for (int j = N - 2; j >= 0 && !(cells_[j * N + cell_of(0)] & kBase); --j) {
        const bool brick = (cells_[j * N + cell_of(0)] & kBrick) != 0;
        open_runs += brick && !in_run;
        in_run = brick;
      }
    }
    const bool column_open = open_runs <= 1;
    const bool middle_due = g.level.spawn_x == 0 && g.level.enemy_spawn_timer > (column_open ? 0 : 120) &&
                            g.level.enemies_spawned < 20 && g.level.enemies_on_field < 4;
    const int col = guard ? cell_of(0) : cell_of(float(g.level.spawn_x));
    const int prefer = guard && !middle_due ? cell_of(-5) : cell_of(35);
    const int bonus = guard && middle_due ? (column_open ? -900 : -350) : 0;
    for (int j = 0; j < N - 2; ++j) {
      if (kPlan.base_ahead[0][j * N + col]) continue;
      s.add_spot(col, j, -1, 0, 6 * std::abs(j - prefer) + 300 + bonus, 0, kNoLimit);
    }
  }

  // Quickest time to every cell, with the direction it arrives in, until
  // the cheapest spot is known.
  mark_tanks();
  static int costs_step = -1;
  if (step != costs_step) {
    // What entering a cell costs on top of the turn, by its flags and danger.
    costs_step = step;
    constexpr std::uint8_t wall = kHard | kEnemy | kGuard;
    int table[512];
    for (int k = 0; k < 512; ++k) {
      const int f = k & 255;
      table[k] = (f & wall) ? RouteSearch::kWall
                            : step + ((f & (kBrick | kWreck)) ? kBrickCost : 0) + ((f & kMate) ? 30 : 0) +
                                  (k >> 8 ? 25 : 0);
    }
    s.set_costs(table, kHard);
  }
  s.set_field(cells_, danger_);
  // The cell it got stuck on is a wall for a while.
  if (me.avoid_until > g.ticks_run && me.avoid_cell >= 0 && me.avoid_cell < N * N) s.set_flags(me.avoid_cell, kHard);
  const int start = cell_of(z) * N + cell_of(x);
  s.run(start, facing);
  const RouteSearch::Spot* spot = s.best_spot();
  me.target = spot ? spot->target : 0;
  me.plan_goal = spot ? spot->cell : start;
  me.plan_face = spot ? spot->face : -1;
  me.plan_dir = spot ? s.first_step(spot->cell) : -1;
}

}  // namespace ifold::harness
