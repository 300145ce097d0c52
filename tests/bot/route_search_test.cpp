// The bot's route search against a plain search over the whole field: the same
// spot (the first listed of the cheapest), the same time to it, the same
// arrival and the same first step, on random fields, with one search object
// reused from field to field as the bot does.
#include "route_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

namespace {

using ifold::harness::RouteSearch;
constexpr int N = RouteSearch::kSide;
constexpr int kWallFlag = 4;

struct Field {
  std::vector<std::uint8_t> flags = std::vector<std::uint8_t>(N * N, 0);
  std::vector<std::uint8_t> danger = std::vector<std::uint8_t>(N * N, 0);
  int table[512];
  int start = 0, facing = -1;
  struct Spot {
    int cell, turn_face, face, cost, limit;
  };
  std::vector<Spot> spots;
};

int turns(int from, int to) { return from < 0 || from == to ? 0 : (from + 2) % 4 == to ? 2 : 1; }

// What the plain search finds: the index of the spot, its time, arrival and
// the first step to it; index -1 when none is in reach.
struct Answer {
  int spot = -1, time = 0, arrival = 0, first_step = -1;
  std::vector<int> times, arrivals;  // by cell; the route search gives kInf for a cell it did not take
};

// Dijkstra over the whole field, cells taken by time and then in the order
// they were reached; a cell keeps the first way that reaches it at its best time.
Answer plain_search(const Field& f) {
  constexpr int kDi[4] = {0, -1, 0, 1}, kDj[4] = {1, 0, -1, 0};
  std::vector<int> dist(N * N, RouteSearch::kInf), arrive(N * N, -1), from(N * N, -1);
  using Entry = std::tuple<int, long, int>;  // time, order reached, cell
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  long order = 0;
  dist[f.start] = 0;
  arrive[f.start] = f.facing;
  queue.emplace(0, order++, f.start);
  while (!queue.empty()) {
    const auto [c, o, cell] = queue.top();
    queue.pop();
    if (c != dist[cell]) continue;
    for (int d = 0; d < 4; ++d) {
      const int i = cell % N + kDi[d], j = cell / N + kDj[d];
      if (i < 0 || j < 0 || i >= N || j >= N) continue;
      const int n = j * N + i;
      const int enter = f.table[f.flags[n] | f.danger[n] << 8];
      if (enter >= RouteSearch::kWall) continue;
      const int nc = c + enter + RouteSearch::kTurn[turns(arrive[cell], d)];
      if (nc < dist[n]) {
        dist[n] = nc;
        arrive[n] = d;
        from[n] = cell;
        queue.emplace(nc, order++, n);
      }
    }
  }
  Answer a;
  int best = RouteSearch::kInf;
  for (int k = 0; k < static_cast<int>(f.spots.size()); ++k) {
    const Field::Spot& s = f.spots[k];
    const int d = dist[s.cell];
    if (d >= RouteSearch::kInf) continue;
    const int t = s.turn_face >= 0 ? RouteSearch::kTurn[turns(arrive[s.cell], s.turn_face)] : 0;
    if (d + t > s.limit) continue;
    if (d + t + s.cost < best) best = d + t + s.cost, a.spot = k;
  }
  a.times = dist;
  a.arrivals = arrive;
  if (a.spot >= 0) {
    const int goal = f.spots[a.spot].cell;
    a.time = dist[goal];
    a.arrival = arrive[goal];
    if (goal != f.start) {
      int cell = goal;
      while (from[cell] != f.start) cell = from[cell];
      a.first_step = arrive[cell];
    }
  }
  return a;
}

Answer route_search(RouteSearch& rs, const Field& f) {
  rs.set_costs(f.table, kWallFlag);
  rs.set_field(f.flags.data(), f.danger.data());
  rs.clear_spots();
  for (int k = 0; k < static_cast<int>(f.spots.size()); ++k) {
    const Field::Spot& s = f.spots[k];
    rs.add_spot(s.cell % N, s.cell / N, s.turn_face, s.face, s.cost, k, s.limit);
  }
  rs.run(f.start, f.facing);
  Answer a;
  for (int n = 0; n < N * N; ++n) {
    a.times.push_back(rs.time_to(n));
    a.arrivals.push_back(rs.arrival(n));
  }
  const RouteSearch::Spot* s = rs.best_spot();
  if (!s) return a;
  a.spot = s->target;
  a.time = rs.time_to(s->cell);
  a.arrival = rs.arrival(s->cell);
  a.first_step = rs.first_step(s->cell);
  return a;
}

// A random field: walls (some fields walled off into pockets), bricks, the
// other player, danger lanes; steps that cost alike (many ties) or up to the
// most a step can cost (times far past the bucket span); spots with costs that
// range past the field's times, and some with limits.
Field random_field(std::mt19937& rng, bool alike) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Field f;
  const int step = alike ? 20 : pick(1, 40);
  for (int k = 0; k < 512; ++k) {
    const int flags = k & 255;
    f.table[k] = (flags & kWallFlag) ? RouteSearch::kWall
                                     : step + (flags & 1 ? 45 : 0) + (flags & 64 ? 30 : 0) + (k >> 8 ? 25 : 0);
  }
  const int walls = pick(0, 40), others = alike ? 0 : pick(0, 40);
  for (int n = 0; n < N * N; ++n) {
    const int r = pick(0, 99);
    if (r < walls) f.flags[n] = kWallFlag;
    else if (r < walls + others) f.flags[n] = static_cast<std::uint8_t>(pick(0, 1) ? 1 : 64);
    if (!alike && pick(0, 9) == 0) f.danger[n] = 1;
  }
  f.start = pick(0, N * N - 1);
  f.facing = pick(-1, 3);
  const int spots = pick(0, 80);
  for (int k = 0; k < spots; ++k) {
    const int turn_face = pick(-1, 3);
    const int cost = alike ? 20 * pick(-40, 40) : pick(-1500, 1500);
    const int limit = pick(0, 3) == 0 ? pick(0, 800) : RouteSearch::kNoLimit;
    f.spots.push_back({pick(0, N * N - 1), turn_face, turn_face, cost, limit});
  }
  if (pick(0, 4) == 0 && !f.spots.empty()) f.spots.push_back(f.spots[pick(0, spots - 1)]);  // a listed twin
  return f;
}

TEST(RouteSearch, FindsWhatAPlainSearchOverTheWholeFieldFinds) {
  auto rs = std::make_unique<RouteSearch>();
  std::mt19937 rng(20261213);
  for (int round = 0; round < 3000; ++round) {
    Field f = random_field(rng, round % 3 == 0);
    // Now and then a search that stops at once first, from elsewhere: what it
    // leaves waiting must not reach the next search.
    if (round % 2 == 1) {
      Field decoy = f;
      decoy.start = std::uniform_int_distribution<int>(0, N * N - 1)(rng);
      decoy.spots = {{decoy.start, -1, -1, -5000, RouteSearch::kNoLimit}};
      ASSERT_EQ(route_search(*rs, decoy).spot, 0);
    }
    const Answer want = plain_search(f);
    const Answer got = route_search(*rs, f);
    ASSERT_EQ(got.spot, want.spot) << "round " << round;
    // Every cell it took has the time and the arrival of the plain search.
    for (int n = 0; n < N * N; ++n) {
      if (got.times[n] >= RouteSearch::kInf) continue;
      ASSERT_EQ(got.times[n], want.times[n]) << "round " << round << " cell " << n;
      ASSERT_EQ(got.arrivals[n], want.arrivals[n]) << "round " << round << " cell " << n;
    }
    if (want.spot < 0) continue;
    EXPECT_EQ(got.time, want.time) << "round " << round;
    EXPECT_EQ(got.arrival, want.arrival) << "round " << round;
    EXPECT_EQ(got.first_step, want.first_step) << "round " << round;
  }
}

TEST(RouteSearch, StartCellAndWalledInStart) {
  auto rs = std::make_unique<RouteSearch>();
  Field f;
  for (int k = 0; k < 512; ++k) f.table[k] = (k & kWallFlag) ? RouteSearch::kWall : 20;
  f.start = 12 * N + 12;
  f.facing = 0;
  // Nothing listed: no spot.
  EXPECT_EQ(route_search(*rs, f).spot, -1);
  // The start cell itself: no step to take.
  f.spots = {{f.start, 1, 1, 0, RouteSearch::kNoLimit}, {f.start + 1, -1, -1, -100, RouteSearch::kNoLimit}};
  f.flags[f.start + 1] = f.flags[f.start - 1] = f.flags[f.start + N] = f.flags[f.start - N] = kWallFlag;
  const Answer a = route_search(*rs, f);
  EXPECT_EQ(a.spot, 0);  // the cheaper spot lies beyond the walls
  EXPECT_EQ(a.time, 0);
  EXPECT_EQ(a.first_step, -1);
  // Past its limit a spot is out of reach: turning to face left costs 29.
  f.spots[0].limit = 28;
  EXPECT_EQ(route_search(*rs, f).spot, -1);
}

}  // namespace
