// The bot's route search: the quickest way over the field's 25 x 25 grid to
// the cheapest of a list of spots.
//
// A step into a cell costs what the cell's flags and danger say (a table), plus
// a turn: none, a quarter or a half, by the direction the cell it leaves was
// entered in. Each spot has a cost on top of the time to reach it (and the turn
// to its face), and may be out of reach past a limit.
//
// It is Dial's search: every step costs less than kSpan ticks, so the cells
// waiting at times c .. c + kSpan - 1 sit in distinct buckets, and a bit per
// bucket tells which hold any, so empty times are skipped at once. Cells
// reached at the same time are taken in the order they were reached, and a cell
// keeps the first way that reaches it at its best time. Once no cell still to
// be taken could beat the best spot on a cell taken so far, it stops: the spot
// it picks, the first listed of the cheapest, and the way to it are those of a
// search over the whole field.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace ifold::harness {

namespace route_detail {
// Quarter turns from one direction to another (0..3), none from -1.
constexpr int turns(int from, int to) { return from < 0 || from == to ? 0 : (from + 2) % 4 == to ? 2 : 1; }
}  // namespace route_detail

class RouteSearch {
 public:
  static constexpr int kSide = 25;      // grid lines per side
  static constexpr int kInf = 1 << 29;  // no time: out of reach
  static constexpr int kNoLimit = kInf;
  static constexpr int kWall = 1 << 30;  // the cost of entering where no tank goes
  static constexpr int kTurn[3] = {0, 29, 59};
  static constexpr int kSpan = 256;  // every step costs less than this
  static constexpr int kMaxSpots = 6144;

  struct Spot {
    int cell;       // j * kSide + i
    int at;         // the padded cell
    int turn_face;  // the face whose turn it pays for, -1 none
    int face;       // where to face once there, -1 anywhere
    int cost;       // on top of the time to get there and the turn
    std::int32_t target;
    int limit;  // no spot unless the time there and the turn come within it
    int next;   // the next spot on the same cell, -1 none
  };

  RouteSearch() {
    std::fill(std::begin(flags_), std::end(flags_), std::uint8_t{0});
    std::fill(std::begin(danger_), std::end(danger_), std::uint8_t{0});
    std::fill(std::begin(first_spot_), std::end(first_spot_), -1);
    std::fill(std::begin(enter_of_), std::end(enter_of_), kWall);
  }

  // The cost of entering a cell by its flags (0..255) and danger (0 or 1):
  // table[flags | danger << 8], kWall where no tank goes. The border around the
  // field has flags `wall`, which the table must make kWall.
  void set_costs(const int (&table)[512], std::uint8_t wall) {
    std::copy(std::begin(table), std::end(table), enter_of_);
    for (int k = 0; k < kPadded; ++k) {
      const int i = k % P, j = k / P;
      if (i == 0 || j == 0 || i == P - 1 || j == P - 1) flags_[k] = wall;
    }
  }
  // The field's flags and danger by cell, j * kSide + i.
  void set_field(const std::uint8_t* flags, const std::uint8_t* danger) {
    for (int j = 0; j < kSide; ++j) {
      std::memcpy(flags_ + (j + 1) * P + 1, flags + j * kSide, kSide);
      std::memcpy(danger_ + (j + 1) * P + 1, danger + j * kSide, kSide);
    }
  }
  // Gives a cell new flags until the next set_field.
  void set_flags(int cell, std::uint8_t flags) { flags_[padded(cell)] = flags; }

  void clear_spots() {
    for (int k = 0; k < spot_count_; ++k) first_spot_[spots_[k].at] = -1;
    spot_count_ = 0;
    least_cost_ = kInf;
  }
  // Lists a spot at cell (i, j); more than kMaxSpots are dropped.
  void add_spot(int i, int j, int turn_face, int face, int cost, std::int32_t target, int limit) {
    if (spot_count_ == kMaxSpots) return;
    const int at = (j + 1) * P + i + 1;
    spots_[spot_count_] = {j * kSide + i, at, turn_face, face, cost, target, limit, first_spot_[at]};
    first_spot_[at] = spot_count_++;
    least_cost_ = std::min(least_cost_, cost);
  }

  // Searches from the start cell, entered facing `facing` (-1: no turn costs
  // from it), until the cheapest spot is known.
  void run(int start, int facing) {
    std::memset(dist_, kUnreachedByte, sizeof dist_);
    start_ = padded(start);
    dist_[start_] = 0;
    arrive_[start_] = static_cast<std::int8_t>(facing);
    from_[start_] = -1;
    std::fill(std::begin(count_), std::end(count_), 0);
    std::fill(std::begin(full_), std::end(full_), 0);
    taken_below_ = kInf;
    int found = kInf;  // the cheapest spot on a cell taken so far
    push(0, start_);
    for (int c = 0;;) {
      const int b = next_bucket(c);
      if (b < 0) break;
      c += (b - c) & (kSpan - 1);
      if (c + least_cost_ > found) {
        taken_below_ = c;
        break;
      }
      const std::int16_t* q = bucket_[b];
      for (int k = 0; k < count_[b]; ++k) {
        const int cell = q[k];
        if (dist_[cell] != c) continue;
        for (int i = first_spot_[cell]; i >= 0; i = spots_[i].next) found = std::min(found, cost_of(spots_[i], c));
        const std::array<int, 4>& tc = kTurnCost[arrive_[cell] + 1];
        const auto relax = [&](int d) {
          const int n = cell + kStep[d];
          const int nc = c + enter_of_[flags_[n] | danger_[n] << 8] + tc[d];
          if (nc < dist_[n]) {
            dist_[n] = nc;
            arrive_[n] = static_cast<std::int8_t>(d);
            from_[n] = static_cast<std::int16_t>(cell);
            push(nc, n);
          }
        };
        relax(0);
        relax(1);
        relax(2);
        relax(3);
      }
      count_[b] = 0;
      full_[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
    }
  }

  // The cheapest spot (the first listed of equals), null when none is in reach.
  const Spot* best_spot() const {
    const Spot* best = nullptr;
    int best_cost = kInf;
    for (int k = 0; k < spot_count_; ++k) {
      const Spot& s = spots_[k];
      const int d = dist_[s.at];
      if (d >= taken_below_) continue;
      const int c = cost_of(s, d);
      if (c < best_cost) best_cost = c, best = &s;
    }
    return best;
  }
  // The direction of the first step on the way to a cell the search took, -1
  // for the start cell.
  int first_step(int cell) const {
    int at = padded(cell);
    if (at == start_) return -1;
    while (from_[at] != start_ && from_[at] >= 0) at = from_[at];
    return arrive_[at];
  }
  // The time to a cell and the direction it is entered in, for a cell the
  // search took; kInf for any other.
  int time_to(int cell) const {
    const int d = dist_[padded(cell)];
    return d < taken_below_ ? d : kInf;
  }
  int arrival(int cell) const { return arrive_[padded(cell)]; }

 private:
  // The grid padded with a border of cells no tank enters, so a step needs no
  // bounds test: cell (i, j) is (j + 1) * P + i + 1.
  static constexpr int P = kSide + 2;
  static constexpr int kPadded = P * P;
  static constexpr int kStep[4] = {P, -1, -P, 1};  // 0 up (+j), 1 left (-i), 2 down (-j), 3 right (+i)
  // The time of a cell not reached yet: every byte kUnreachedByte, so a run
  // clears the times with memset; at least kInf, below any sum with kWall.
  static constexpr unsigned char kUnreachedByte = 0x3f;
  static_assert(0x3f3f3f3f >= kInf && 0x3f3f3f3f < kWall);
  // Turn cost by the arrival direction (-1: none) and the next direction.
  static constexpr auto kTurnCost = [] {
    std::array<std::array<int, 4>, 5> t{};
    for (int a = -1; a < 4; ++a)
      for (int d = 0; d < 4; ++d) t[a + 1][d] = kTurn[route_detail::turns(a, d)];
    return t;
  }();

  static int padded(int cell) { return cell + 2 * (cell / kSide) + P + 1; }

  // What the spot costs with its cell taken at time d, kInf past its limit.
  int cost_of(const Spot& s, int d) const {
    const int t = s.turn_face >= 0 ? kTurn[route_detail::turns(arrive_[s.at], s.turn_face)] : 0;
    return d + t > s.limit ? kInf : d + t + s.cost;
  }
  void push(int c, int cell) {
    const int b = c & (kSpan - 1);  // c >= 0
    bucket_[b][count_[b]++] = static_cast<std::int16_t>(cell);
    full_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  // The first non-empty bucket from time c on, -1 when none.
  int next_bucket(int c) const {
    int w = (c & (kSpan - 1)) >> 6;
    std::uint64_t m = full_[w] & (~std::uint64_t{0} << (c & 63));
    for (int k = 0; !m; ++k) {
      if (k == kSpan / 64) return -1;
      w = (w + 1) % (kSpan / 64);
      m = full_[w];
    }
    return w * 64 + __builtin_ctzll(m);
  }

  int dist_[kPadded];
  std::int8_t arrive_[kPadded];  // the direction it is entered in
  std::int16_t from_[kPadded];
  int start_ = -1;
  std::uint8_t flags_[kPadded];
  std::uint8_t danger_[kPadded];
  int enter_of_[512];
  // A cell is waiting at most once per time, so a bucket holds at most every cell.
  std::int16_t bucket_[kSpan][kSide * kSide];
  int count_[kSpan] = {};
  std::uint64_t full_[kSpan / 64] = {};
  Spot spots_[kMaxSpots];
  int spot_count_ = 0;
  int first_spot_[kPadded];  // by padded cell, -1 none
  int least_cost_ = kInf;    // no spot costs less than this on top of its time
  int taken_below_ = kInf;   // every cell of a time below this was taken
};

}  // namespace ifold::harness
