#include "sight.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/engine.h"

namespace ifold::harness::bot {

namespace {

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

// Travel direction of an enemy from its heading (enemies drive along their -z),
// -1 while it turns.
int enemy_dir(float yaw) {
  const float h = heading_of(yaw);
  constexpr int kByQuarter[4] = {2, 3, 0, 1};
  const int q = round_int(h / 90) % 4;
  return squared_to(h, q) ? kByQuarter[q] : -1;
}

}  // namespace

void Sight::look(const Game& g) {
  read_fixed(g);
  std::copy(std::begin(fixed_), std::end(fixed_), cells_);
  tank_marks_.clear();
  tanks_marked_ = 0;
  read_enemies(g);
  shells_.clear();
  for (const EFire* s : g.efire_list.records())
    shells_.push_back({s->entity, eng::EntityX(s->entity), eng::EntityZ(s->entity)});
  danger_ready_ = false;
}

// The bricks, concrete, blocks, wrecks and the base, read again when a list
// changed size and at least every 100 ticks.
void Sight::read_fixed(const Game& g) {
  const std::size_t key[4] = {g.brick_list.size(), g.concrete_list.size(), g.block_list.size(),
                              g.wreck_list.size()};
  if (std::equal(key, key + 4, fixed_key_) && g.ticks_run - fixed_tick_ <= 100 && g.ticks_run >= fixed_tick_)
    return;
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

// The enemy tanks alive (at most 32), each also noted as a tank in the way.
void Sight::read_enemies(const Game& g) {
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
    note_tank(e.x, e.z, kEnemy);
    if (e.life > 0) ++enemy_count_;
  }
}

// Where the enemies' next shells would fly, up to the first bricks or concrete.
void Sight::find_danger() {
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
      if (!in_field(i, j)) break;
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

void Sight::mark_tanks() {
  for (; tanks_marked_ < tank_marks_.size(); ++tanks_marked_) {
    const TankMark& m = tank_marks_[tanks_marked_];
    mark(cells_, m.x, m.z, 8.9f, m.flag);
  }
}

}  // namespace ifold::harness::bot
