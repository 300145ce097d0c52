#include "plan.h"

#include <cmath>
#include <cstdlib>

#include "engine/engine.h"

namespace ifold::harness::bot {

namespace {

static_assert(RouteSearch::kSide == N);
constexpr int kNoLimit = RouteSearch::kNoLimit;
constexpr int kBrickCost = 45;  // shooting bricks or a wreck out of the way, per cell
constexpr int kBrickSpot = 35;  // a spot's cost per cell of bricks its shell must clear
// How an enemy threatens the base: lined up on it, with a floor however many
// runs of bricks lie between, less for each run; and the pull of a tank low
// outside the base's walls.
constexpr int kThreatFloor = 150, kPerRun = 40, kLowThreat = 150;
// A crossing tank is met up to this many cells ahead of it, with a bonus.
constexpr int kLeadCells = 8, kLeadCost = -80;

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

// One plan's list of spots, handed to the search as they are found.
class SpotList {
 public:
  SpotList(const Game& g, Sight& sight, const PlanAsk& ask, RouteSearch& s)
      : g_(g),
        sight_(sight),
        danger_(sight.danger()),
        ask_(ask),
        s_(s),
        two_(g.player_count == 2),
        star_(ask.player == 0 ? g.p1_star_level : g.p2_star_level),
        flight_of_(kPlan.flight[star_ >= 1]) {}

  void enemy_spots(const Sight::Enemy& e);
  void bonus_spots();
  void waiting_spots();

 private:
  struct Threat {
    int urgency;  // taken off the cost of every spot that fires at it
    bool low;     // low outside the base's walls (one player): a shorter leash
  };
  Threat threat_of(const Sight::Enemy& e) const;
  bool low_outside(const Sight::Enemy& e) const;
  int runs_to_base(int i, int j, int di, int dj) const;
  void line_spots(const Sight::Enemy& e, int urgency, bool short_leash);
  void lead_spots(const Sight::Enemy& e, int urgency, bool short_leash);
  template <class Visit>
  void walk_back(int i, int j, int fd, int max_n, Visit&& visit) const;
  void consider(int i, int j, int face, int extra, Handle target, bool braves = false, bool short_leash = false,
                int limit = kNoLimit);

  const Game& g_;
  const Sight& sight_;
  const std::uint8_t* danger_;
  const PlanAsk& ask_;
  RouteSearch& s_;
  const bool two_;
  const int star_;
  const int* flight_of_;  // a shell's flight in ticks over n cells
};

// Lists a spot with its cost: danger unless it braves it, player 2's pull to
// the base's row, the guard's pull to the base's column, less for keeping to
// the last plan's target.
void SpotList::consider(int i, int j, int face, int extra, Handle target, bool braves, bool short_leash,
                        int limit) {
  const int p = ask_.player;
  int c = extra + (braves ? 0 : danger_[j * N + i] * 90);
  if (two_ && p == 1) c += kPlan.row_leash[j];
  if ((!two_ || p == 1) && !g_.level.enemies_frozen) c += kPlan.column_leash[short_leash][i];
  if (target && target == ask_.target) c -= 40;  // keep to a plan
  s_.add_spot(i, j, face, face, c, target, limit);
}

// Walks from cell (i, j) away from direction fd, up to max_n cells, to the
// spots that would fire along fd back at it: stops at concrete the gun cannot
// break and at the base, counts bricks and wrecks on the way, and hands each
// spot from the second cell on to visit(i, j, n, bricks).
template <class Visit>
void SpotList::walk_back(int i, int j, int fd, int max_n, Visit&& visit) const {
  int bricks = 0;
  for (int n = 1; n <= max_n; ++n) {
    i -= kDi[fd];
    j -= kDj[fd];
    if (!in_field(i, j)) break;
    const std::uint8_t f = sight_.at(i, j);
    if ((f & kConcrete) && star_ < 2) break;
    if (f & kBase) break;
    if (f & (kBrick | kWreck)) ++bricks;
    if (n >= 2) visit(i, j, n, bricks);
  }
}

// The runs of bricks from cell (i, j), not counting it, to the base or the
// field's edge: a shell clears each run, so they only buy time.
int SpotList::runs_to_base(int i, int j, int di, int dj) const {
  int runs = 0;
  bool in_run = false;
  for (i += di, j += dj; in_field(i, j) && !(sight_.at(i, j) & kBase); i += di, j += dj) {
    const bool brick = (sight_.at(i, j) & kBrick) != 0;
    runs += brick && !in_run;
    in_run = brick;
  }
  return runs;
}

// Outside the base's walls and low, or driving down to there with nothing
// hard on the way: from a bottom corner the base's row is one turn away.
// Only alone does the guard go after such a tank.
bool SpotList::low_outside(const Sight::Enemy& e) const {
  if (two_ || !(std::fabs(e.x) >= 33)) return false;
  if (e.z <= -43) return true;
  if (e.dir != 2 && e.next_dir != 2) return false;
  const int ei = cell_of(e.x), ej = cell_of(e.z);
  bool low = true;
  for (int j = ej - 1; j >= cell_of(-60) && low; --j) low = !(sight_.at(ei, j) & (kHard | kConcrete));
  return low;
}

// How badly an enemy threatens the base: close to it, lined up on it (more
// when heading for it), or low outside its walls.
SpotList::Threat SpotList::threat_of(const Sight::Enemy& e) const {
  const int ei = cell_of(e.x), ej = cell_of(e.z);
  int urgency = std::max(0, 120 - static_cast<int>(std::hypot(e.x, e.z + 60)));
  if (std::fabs(e.x) < 6 && e.z > -55)
    urgency += std::max(kThreatFloor, 320 - kPerRun * runs_to_base(ei, ej, 0, -1)) /
               (e.dir == 2 || e.next_dir == 2 ? 1 : 2);
  if (std::fabs(e.z + 60) < 6 && e.x != 0) {
    const bool toward = (e.x < 0 && (e.dir == 3 || e.next_dir == 3)) || (e.x > 0 && (e.dir == 1 || e.next_dir == 1));
    urgency += std::max(kThreatFloor, 320 - kPerRun * runs_to_base(ei, ej, e.x < 0 ? 1 : -1, 0)) / (toward ? 1 : 2);
  }
  const bool low = low_outside(e);
  if (low) urgency += kLowThreat;
  urgency = urgency * 3 / 2;
  if (e.h == ask_.mate_target && ask_.player == 1) urgency -= 150;
  return {urgency, low};
}

void SpotList::enemy_spots(const Sight::Enemy& e) {
  const Threat t = threat_of(e);
  const bool short_leash = t.low;  // a quarter of the pull to the base's column
  line_spots(e, t.urgency, short_leash);
  // Alone, a moving tank is also met ahead of it.
  if (!two_ && e.dir >= 0 && e.speed > 0) lead_spots(e, t.urgency, short_leash);
}

// Spots in line with an enemy, along its row and column, walking out from it;
// a tank crossing the line is only worth it from close by.
void SpotList::line_spots(const Sight::Enemy& e, int urgency, bool short_leash) {
  const int ei = cell_of(e.x), ej = cell_of(e.z);
  const float off_x = std::fabs(e.x - line_of(ei)), off_z = std::fabs(e.z - line_of(ej));
  for (int fd = 0; fd < 4; ++fd) {
    // Standing on the enemy's line, on the side opposite fd, and firing in direction fd.
    const bool vertical_line = fd == 0 || fd == 2;
    const float off = vertical_line ? off_x : off_z;
    const bool along_its_way = e.dir >= 0 && (e.dir % 2 == fd % 2);
    if (off > 2.0f && !(e.speed == 0 && off < 3)) continue;
    if (!along_its_way && e.speed > 0 && e.dir >= 0 &&
        std::fabs(vertical_line ? e.z - ask_.z : e.x - ask_.x) > 25)
      continue;
    const bool facing_us = e.dir == (fd + 2) % 4;  // it drives (and fires) toward the spot
    walk_back(ei, ej, fd, N, [&](int i, int j, int n, int bricks) {
      if (kPlan.base_ahead[fd][j * N + i] && (n > 8 || off > 1 || e.dir == fd)) return;
      // Facing a tank that comes on, the gun answers its shells.
      consider(i, j, fd, bricks * kBrickSpot + flight_of_[n] + (facing_us ? 25 : 0) - urgency, e.h, facing_us,
               short_leash);
    });
  }
}

// A spot beside a moving tank's way, facing across it, that can be reached
// before the tank gets there, so that it drives into the shot instead of being
// chased along its way.
void SpotList::lead_spots(const Sight::Enemy& e, int urgency, bool short_leash) {
  int ai = cell_of(e.x), aj = cell_of(e.z);
  for (int k = 1; k <= kLeadCells; ++k) {
    ai += kDi[e.dir];
    aj += kDj[e.dir];
    if (!in_field(ai, aj) || (sight_.at(ai, aj) & (kHard | kBrick | kWreck))) break;
    const int there = static_cast<int>(k * 5 / e.speed);  // ticks until it reaches the cell
    for (const int fd : {(e.dir + 1) % 4, (e.dir + 3) % 4}) {  // either side of its way
      walk_back(ai, aj, fd, 6, [&](int i, int j, int n, int bricks) {
        if (kPlan.base_ahead[fd][j * N + i]) return;
        // Only where it can be in time: the way there, the turn and the shell's flight.
        consider(i, j, fd, bricks * kBrickSpot + flight_of_[n] + kLeadCost - urgency, e.h, false, short_leash,
                 there - flight_of_[n]);
      });
    }
  }
}

// Bonuses close enough are worth the trip: the grid points around one.
void SpotList::bonus_spots() {
  for (Handle Game::*m : {&Game::bonus_life_model, &Game::bonus_god_model, &Game::bonus_star_model,
                          &Game::bonus_bomb_model, &Game::bonus_time_model, &Game::bonus_stab_model}) {
    const Handle b = g_.*m;
    if (!b || eng::EntityHidden(b)) continue;
    const float bx = eng::EntityX(b), bz = eng::EntityZ(b);
    const int bi = cell_of(bx), bj = cell_of(bz);
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di) {
        const int i = bi + di, j = bj + dj;
        if (!in_field(i, j)) continue;
        if (std::hypot(line_of(i) - bx, line_of(j) - bz) < 7) consider(i, j, -1, -220, 0);
      }
  }
}

// Nothing worth it: wait below the column of the next arrival, facing up.
// The guard (alone, or player 2 of two) waits over the base, and meets the next
// tank to come down the base's column as it arrives; with that column open to
// the base the tank would fire on it at once, so it is there early.
void SpotList::waiting_spots() {
  const bool guard = !two_ || ask_.player == 1;
  const bool column_open = runs_to_base(cell_of(0), N - 1, 0, -1) <= 1;
  const bool middle_due = g_.level.spawn_x == 0 && g_.level.enemy_spawn_timer > (column_open ? 0 : 120) &&
                          g_.level.enemies_spawned < 20 && g_.level.enemies_on_field < 4;
  const int col = guard ? cell_of(0) : cell_of(float(g_.level.spawn_x));
  const int prefer = guard && !middle_due ? cell_of(-5) : cell_of(35);
  const int bonus = guard && middle_due ? (column_open ? -900 : -350) : 0;
  for (int j = 0; j < N - 2; ++j) {
    if (kPlan.base_ahead[0][j * N + col]) continue;
    s_.add_spot(col, j, -1, 0, 6 * std::abs(j - prefer) + 300 + bonus, 0, kNoLimit);
  }
}

}  // namespace

// What entering a cell costs on top of the turn, by its flags and danger.
void Planner::set_costs(int step) {
  costs_step_ = step;
  constexpr std::uint8_t wall = kHard | kEnemy | kGuard;
  int table[512];
  for (int k = 0; k < 512; ++k) {
    const int f = k & 255;
    table[k] = (f & wall) ? RouteSearch::kWall
                          : step + ((f & (kBrick | kWreck)) ? kBrickCost : 0) + ((f & kMate) ? 30 : 0) +
                                (k >> 8 ? 25 : 0);
  }
  search_.set_costs(table, kHard);
}

// Lists the spots worth standing on, each with what it costs on top of the
// time to get there (and the turn to its face); the search then stops as soon
// as no spot still unreached could beat the best one reached.
Plan Planner::plan(const Game& g, Sight& sight, const PlanAsk& ask) {
  search_.clear_spots();
  SpotList spots(g, sight, ask, search_);
  for (int k = 0; k < sight.enemy_count(); ++k) spots.enemy_spots(sight.enemies()[k]);
  spots.bonus_spots();
  spots.waiting_spots();

  // Quickest time to every cell, with the direction it arrives in, until the
  // cheapest spot is known; a step takes longer on slow ground.
  sight.mark_tanks();
  const int step = static_cast<int>(20 / std::max(0.5f, g.ground_speed));
  if (step != costs_step_) set_costs(step);
  search_.set_field(sight.cells(), sight.danger());
  // The cell it got stuck on is a wall for a while.
  if (ask.avoid_cell >= 0) search_.set_flags(ask.avoid_cell, kHard);
  const int start = cell_of(ask.z) * N + cell_of(ask.x);
  search_.run(start, ask.facing);
  const RouteSearch::Spot* spot = search_.best_spot();
  Plan out;
  out.target = spot ? spot->target : 0;
  out.goal = spot ? spot->cell : start;
  out.face = spot ? spot->face : -1;
  out.dir = spot ? search_.first_step(spot->cell) : -1;
  return out;
}

}  // namespace ifold::harness::bot
