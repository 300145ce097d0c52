// Collision state and the collision block of the engine API: entity types and
// radii, the pair table, UpdateWorld (swept ellipsoids against target
// triangles, stop and slide) and the contacts it leaves behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/collision/broadphase.h"
#include "engine/collision/sweep.h"
#include "engine/engine.h"
#include "engine/scene/scene_access.h"

namespace eng {
namespace {

using collision::geom::D3;
namespace geom = collision::geom;

struct Contact {
  Handle other;
  Vec3 point, normal;
};

struct State {
  // What every update looks at for every entry comes first, together.
  scene::Entity* ent = nullptr;  // the scene's record, looked up once
  int type = 0;
  // Per-update scratch.
  int slot = -1;  // index in the update's target list
  bool moving = false;
  // Look at the entity again in the next update: it is new, its type or
  // radius was set, or the scene listed it as touched. A standing target
  // nothing touched is as it was in the last update.
  bool check = true;
  // Target cache. The mesh's own triangles are copied when its geometry
  // changes; their world-space form is rebuilt only when a mover comes near
  // after the world matrix (parents included) changed.
  bool cache_valid = false;
  bool have_local = false;
  float rx = 1, ry = 1;  // world units; the ellipsoid is (rx, ry, rx)
  std::uint64_t cache_stamp = 0;  // the scene's stamp of the world matrix below
  std::uint64_t cache_geometry = 0;
  D3 prev;    // world position at the last UpdateWorld / ResetEntity
  D3 centre;  // world position (for entities without triangles)
  D3 lo, hi;  // world box: of the triangles, or of the ellipsoid when there are none
  std::vector<Contact> contacts;

  float cache_key[16] = {};  // world matrix the box and world triangles belong to
  std::vector<Vec3> local_tris;  // 3 per triangle, mesh space
  Vec3 local_lo, local_hi;
  std::vector<D3> local_blocks;  // 2 per run of kBlock triangles: centre and half size of its mesh-space box
  // World triangles by triangle number, for the matrix of the last refresh. A
  // moving target is met by movers every update but only near a few of its
  // runs, so a run is transformed when a mover's box first reaches the run's
  // world box (worked out from its mesh-space box, so never smaller).
  bool world_valid = false;
  double xf[3][4] = {};
  bool mirrored = false;
  std::vector<geom::Tri> world_tris;
  std::vector<D3> world_boxes;  // 2 per triangle: its world box (lo, hi), built with it
  std::vector<char> tri_ok;     // the world triangle is finite (others are never swept)
  std::vector<char> block_done;
  std::vector<D3> block_boxes;  // 2 per run: a world box holding every triangle of the run
  std::vector<char> block_boxed;  // the run's world box is worked out (when first asked for)
  // A standing target with many triangles that keeps its matrix from one
  // update to the next also gets a grid over x/z of its world triangles
  // (built once every run is filled), so a mover looks only at the cells
  // near it.
  std::uint64_t world_update = 0;  // the update whose prepare_world set up the world triangles
  bool grid_valid = false;
  double grid_x0 = 0, grid_z0 = 0, grid_cell = 1;
  int grid_nx = 0, grid_nz = 0;
  std::vector<int> grid_start, grid_items;  // triangle numbers by cell
  std::vector<int> grid_wide;               // triangles over too many cells: always looked at
  std::vector<std::uint32_t> grid_seen;     // by triangle: the query that last listed it
  std::uint32_t grid_query = 0;
  // The world triangles in the ellipsoid space of each mover radii that met
  // them, normals prepared, filled as movers come near (static targets meet
  // the same few kinds of mover every update, so each keeps its own set).
  struct Scaled {
    bool valid = false;
    D3 r;
    std::vector<geom::Tri> tris;
    std::vector<char> done;
  };
  std::vector<Scaled> scaled;
  size_t scaled_next = 0;  // the set to reuse when every one is taken
};

struct Pair {
  int src, dst, method, response;
};

std::map<Handle, State> g_state;  // handles grow with creation, so this is creation order
bool g_state_changed = true;      // an entry came or went since the last UpdateWorld
std::vector<Pair> g_pairs;        // registration order
bool g_pairs_changed = true;      // the tables UpdateWorld derives from it need working out again
collision::BroadPhase g_grid;     // kept between updates: bricks rarely change

D3 to_d(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 to_f(const D3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// World triangles are culled a run at a time before one at a time.
constexpr size_t kBlock = 16;
// Ellipsoid-space copies kept per target (one per mover radii met).
constexpr size_t kScaledSets = 6;

// The same entries by handle, for the lookups the game makes every tick
// (EntityCollided, GetEntityType): a table of fixed pages indexed by the
// handle itself. Map entries never move, so the pointers stay good until the
// entry is erased.
class StateIndex {
 public:
  State* find(Handle e) const {
    if (e <= 0) return nullptr;
    const std::size_t p = static_cast<std::size_t>(e) >> kBits;
    return p < pages_.size() && pages_[p] ? pages_[p]->slot[e & kMask] : nullptr;
  }
  void set(Handle e, State* s) {
    if (e <= 0) return;
    const std::size_t p = static_cast<std::size_t>(e) >> kBits;
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<Page>();
    State*& slot = pages_[p]->slot[e & kMask];
    pages_[p]->live += (slot == nullptr) - (s == nullptr);
    slot = s;
    if (pages_[p]->live == 0) pages_[p].reset();
  }
  void clear() { pages_.clear(); }

 private:
  static constexpr int kBits = 12;
  static constexpr Handle kMask = (1 << kBits) - 1;
  struct Page {
    State* slot[1 << kBits] = {};
    int live = 0;
  };
  std::vector<std::unique_ptr<Page>> pages_;
};
StateIndex g_index;

State* find(Handle e) { return g_index.find(e); }

State& touch(Handle e) {
  auto [it, fresh] = g_state.try_emplace(e);
  g_state_changed |= fresh;
  if (fresh) {
    g_index.set(e, &it->second);
    it->second.ent = scene::lookup(e);
    scene::watch(it->second.ent);
    it->second.prev = to_d(scene::global_position(it->second.ent));
  }
  return it->second;
}

const Pair* pair_for(int src, int dst) {
  for (const Pair& p : g_pairs)
    if (p.src == src && p.dst == dst) return &p;
  return nullptr;
}

bool finite(const D3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Brings a target's world box up to date (its world triangles follow lazily).
// False when nothing changed since the last refresh (the box is the same).
// stamp and gv are the entity's world_stamp and geometry_version.
bool refresh_box(Handle e, State& s, std::uint64_t stamp, std::uint64_t gv);
inline bool refresh(Handle e, State& s, std::uint64_t stamp, std::uint64_t gv) {
  // An unchanged stamp means the very matrix of the last refresh.
  if (s.cache_valid && s.have_local && gv == s.cache_geometry && stamp == s.cache_stamp) return false;
  return refresh_box(e, s, stamp, gv);
}
bool refresh_box(Handle e, State& s, std::uint64_t stamp, std::uint64_t gv) {
  Mat4 m = scene::world_matrix(s.ent);
  s.cache_stamp = stamp;
  const bool same_matrix = std::memcmp(m.m, s.cache_key, sizeof s.cache_key) == 0;
  if (s.cache_valid && s.have_local && gv == s.cache_geometry && same_matrix) return false;
  if (!s.have_local || gv != s.cache_geometry) {
    s.local_tris.clear();
    scene::for_each_triangle(e, [&](const Vec3& p0, const Vec3& p1, const Vec3& p2) {
      s.local_tris.push_back(p0);
      s.local_tris.push_back(p1);
      s.local_tris.push_back(p2);
    });
    if (!s.local_tris.empty()) {
      s.local_lo = s.local_hi = s.local_tris[0];
      for (const Vec3& p : s.local_tris) {
        s.local_lo = {std::min(s.local_lo.x, p.x), std::min(s.local_lo.y, p.y), std::min(s.local_lo.z, p.z)};
        s.local_hi = {std::max(s.local_hi.x, p.x), std::max(s.local_hi.y, p.y), std::max(s.local_hi.z, p.z)};
      }
    }
    s.local_blocks.clear();
    for (size_t k = 0; k * 3 < s.local_tris.size(); k += kBlock) {
      const size_t end = std::min(s.local_tris.size(), (k + kBlock) * 3);
      D3 lo = to_d(s.local_tris[k * 3]), hi = lo;
      for (size_t i = k * 3; i < end; ++i) {
        const D3 p = to_d(s.local_tris[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
      s.local_blocks.push_back((lo + hi) * 0.5);
      s.local_blocks.push_back((hi - lo) * 0.5);
    }
    s.have_local = true;
    s.cache_geometry = gv;
    s.world_valid = false;
  }
  if (!same_matrix) s.world_valid = false;
  std::memcpy(s.cache_key, m.m, sizeof s.cache_key);
  s.cache_valid = true;

  s.centre = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
  if (!finite(s.centre)) {
    // A broken transform: nothing to collide with until it is sane again.
    s.lo = {1, 1, 1};
    s.hi = {-1, -1, -1};
  } else if (!s.local_tris.empty()) {
    // World box from the eight corners of the mesh box.
    for (int k = 0; k < 8; ++k) {
      Vec3 c{(k & 1) ? s.local_hi.x : s.local_lo.x, (k & 2) ? s.local_hi.y : s.local_lo.y,
             (k & 4) ? s.local_hi.z : s.local_lo.z};
      Vec3 w = m.transform_point(c);
      D3 p{w.x, w.y, w.z};
      if (k == 0) s.lo = s.hi = p;
      s.lo = {std::min(s.lo.x, p.x), std::min(s.lo.y, p.y), std::min(s.lo.z, p.z)};
      s.hi = {std::max(s.hi.x, p.x), std::max(s.hi.y, p.y), std::max(s.hi.z, p.z)};
    }
    // Float rounding of the corners against the double triangles below.
    const double pad = 1e-4 * (1 + std::max({std::fabs(s.lo.x), std::fabs(s.lo.z), std::fabs(s.hi.x),
                                             std::fabs(s.hi.z), std::fabs(s.lo.y), std::fabs(s.hi.y)}));
    s.lo = s.lo - D3{pad, pad, pad};
    s.hi = s.hi + D3{pad, pad, pad};
  } else {
    D3 r{std::max(0.f, s.rx), std::max(0.f, s.ry), std::max(0.f, s.rx)};
    s.lo = s.centre - r;
    s.hi = s.centre + r;
  }
  return true;
}

std::uint64_t g_update = 0;  // counts UpdateWorld calls

// Sets up the target's world triangles for the matrix of the last refresh;
// the world box of a run (run_box) and its triangles (fill_run) follow when
// first needed.
void prepare_world(State& s) {
  if (s.world_valid) return;
  s.world_valid = true;
  s.world_update = g_update;
  s.grid_valid = false;
  for (State::Scaled& set : s.scaled) set.valid = false;
  Mat4 m;
  std::memcpy(m.m, s.cache_key, sizeof m.m);
  double(&a)[3][4] = s.xf;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = m.at(r, c);
  double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  s.mirrored = det < 0;  // a mirror reverses winding: swap to keep the front side
  const size_t count = s.local_tris.size() / 3, runs = s.local_blocks.size() / 2;
  s.world_tris.resize(count);
  s.world_boxes.resize(2 * count);
  s.tri_ok.assign(count, 0);
  s.block_done.assign(runs, 0);
  s.block_boxes.resize(2 * runs);
  s.block_boxed.assign(runs, 0);
  if (!finite(s.centre)) {  // a broken transform has no triangles at all
    for (size_t k = 0; k < runs; ++k) {
      s.block_done[k] = s.block_boxed[k] = 1;
      s.block_boxes[2 * k] = {1, 1, 1};
      s.block_boxes[2 * k + 1] = {-1, -1, -1};
    }
  }
}

// The world box of run k (lo, hi), for the matrix of the last prepare_world.
const D3* run_box(State& s, size_t k) {
  D3* box = &s.block_boxes[2 * k];
  if (s.block_boxed[k]) return box;
  s.block_boxed[k] = 1;
  // The world image of the run's mesh box: centre and reach along each axis,
  // padded for the rounding of the triangles' own transform.
  const double(&a)[3][4] = s.xf;
  const D3 c = s.local_blocks[2 * k], h = s.local_blocks[2 * k + 1];
  double wc[3], wh[3], big = 0;
  for (int r = 0; r < 3; ++r) {
    wc[r] = a[r][0] * c.x + a[r][1] * c.y + a[r][2] * c.z + a[r][3];
    wh[r] = std::fabs(a[r][0]) * h.x + std::fabs(a[r][1]) * h.y + std::fabs(a[r][2]) * h.z;
    big = std::max(big, std::fabs(wc[r]) + wh[r] + std::fabs(a[r][3]));
  }
  const double pad = 1e-6 * (1 + big);
  box[0] = {wc[0] - wh[0] - pad, wc[1] - wh[1] - pad, wc[2] - wh[2] - pad};
  box[1] = {wc[0] + wh[0] + pad, wc[1] + wh[1] + pad, wc[2] + wh[2] + pad};
  return box;
}

// Transforms the triangles of run k into world space.
void fill_run(State& s, size_t k) {
  s.block_done[k] = 1;
  const double(&a)[3][4] = s.xf;
  auto xf = [&](const Vec3& p) {
    return D3{a[0][0] * p.x + a[0][1] * p.y + a[0][2] * p.z + a[0][3],
              a[1][0] * p.x + a[1][1] * p.y + a[1][2] * p.z + a[1][3],
              a[2][0] * p.x + a[2][1] * p.y + a[2][2] * p.z + a[2][3]};
  };
  const size_t end = std::min(s.world_tris.size(), (k + 1) * kBlock);
  for (size_t t_i = k * kBlock; t_i < end; ++t_i) {
    const size_t i = 3 * t_i;
    geom::Tri& t = s.world_tris[t_i];  // only its corners and index are read
    t.a = xf(s.local_tris[i]);
    t.b = xf(s.local_tris[s.mirrored ? i + 2 : i + 1]);
    t.c = xf(s.local_tris[s.mirrored ? i + 1 : i + 2]);
    t.index = int(t_i);
    if (finite(t.a) && finite(t.b) && finite(t.c)) {  // never poison a sweep
      s.tri_ok[t_i] = 1;
      s.world_boxes[2 * t_i] = {std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}),
                                std::min({t.a.z, t.b.z, t.c.z})};
      s.world_boxes[2 * t_i + 1] = {std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}),
                                    std::max({t.a.z, t.b.z, t.c.z})};
    }
  }
}

// Triangles a target needs before it gets a grid of them.
constexpr size_t kGridMin = 64;

// Fills every run of the target and sorts its finite triangles into cells.
void build_grid(State& s) {
  const size_t count = s.world_tris.size();
  for (size_t k = 0; k * kBlock < count; ++k)
    if (!s.block_done[k]) fill_run(s, k);
  s.grid_valid = true;
  s.grid_start.clear();
  s.grid_items.clear();
  s.grid_wide.clear();
  s.grid_seen.assign(count, 0);
  s.grid_query = 0;
  bool any = false;
  D3 lo, hi;
  for (size_t k = 0; k < count; ++k) {
    if (!s.tri_ok[k]) continue;
    const D3 &a = s.world_boxes[2 * k], &b = s.world_boxes[2 * k + 1];
    if (!any) lo = a, hi = b, any = true;
    lo = {std::min(lo.x, a.x), 0, std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), 0, std::max(hi.z, b.z)};
  }
  const int side = std::clamp(int(std::sqrt(double(count))), 1, 64);
  const double cell = std::max((hi.x - lo.x) / side, (hi.z - lo.z) / side);
  if (!any || !(cell > 0) || !std::isfinite(cell)) {
    // One cell or nonsense sizes: every finite triangle is looked at.
    s.grid_nx = s.grid_nz = 0;
    for (size_t k = 0; k < count; ++k)
      if (s.tri_ok[k]) s.grid_wide.push_back(int(k));
    return;
  }
  s.grid_x0 = lo.x;
  s.grid_z0 = lo.z;
  s.grid_cell = cell;
  s.grid_nx = s.grid_nz = side + 1;
  auto cx = [&](double x) { return std::clamp(int(std::floor((x - s.grid_x0) / cell)), 0, s.grid_nx - 1); };
  auto cz = [&](double z) { return std::clamp(int(std::floor((z - s.grid_z0) / cell)), 0, s.grid_nz - 1); };
  s.grid_start.assign(size_t(s.grid_nx) * s.grid_nz + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<int> fill;
    if (pass == 1) {
      for (size_t c = 1; c < s.grid_start.size(); ++c) s.grid_start[c] += s.grid_start[c - 1];
      s.grid_items.resize(s.grid_start.back());
      fill.assign(s.grid_start.begin(), s.grid_start.end() - 1);
    }
    for (size_t k = 0; k < count; ++k) {
      if (!s.tri_ok[k]) continue;
      const D3 &a = s.world_boxes[2 * k], &b = s.world_boxes[2 * k + 1];
      const int ax = cx(a.x), bx = cx(b.x), az = cz(a.z), bz = cz(b.z);
      // A long strip (a wall's face) goes into its row or column of cells;
      // one over a wide area is looked at by every query instead.
      if (long(bx - ax + 1) * (bz - az + 1) > 2L * (s.grid_nx + s.grid_nz)) {
        if (pass == 1) s.grid_wide.push_back(int(k));
        continue;
      }
      for (int z = az; z <= bz; ++z)
        for (int x = ax; x <= bx; ++x) {
          const int c = z * s.grid_nx + x;
          if (pass == 0)
            ++s.grid_start[c + 1];
          else
            s.grid_items[fill[c]++] = int(k);
        }
    }
  }
}

// The finite triangles of a gridded target whose cells meet [lo, hi] over
// x/z, in ascending order (the order the runs would give them in).
void grid_query(State& s, const D3& lo, const D3& hi, std::vector<int>& out) {
  out.clear();
  if (++s.grid_query == 0) {
    std::fill(s.grid_seen.begin(), s.grid_seen.end(), 0);
    s.grid_query = 1;
  }
  auto take = [&](int k) {
    if (s.grid_seen[k] == s.grid_query) return;
    s.grid_seen[k] = s.grid_query;
    out.push_back(k);
  };
  if (s.grid_nx > 0 && hi.x >= s.grid_x0 && hi.z >= s.grid_z0 &&
      lo.x <= s.grid_x0 + s.grid_nx * s.grid_cell && lo.z <= s.grid_z0 + s.grid_nz * s.grid_cell) {
    auto cx = [&](double x) { return std::clamp(int(std::floor((x - s.grid_x0) / s.grid_cell)), 0, s.grid_nx - 1); };
    auto cz = [&](double z) { return std::clamp(int(std::floor((z - s.grid_z0) / s.grid_cell)), 0, s.grid_nz - 1); };
    const int ax = cx(lo.x), bx = cx(hi.x), az = cz(lo.z), bz = cz(hi.z);
    for (int z = az; z <= bz; ++z)
      for (int x = ax; x <= bx; ++x) {
        const int c = z * s.grid_nx + x;
        for (int i = s.grid_start[c]; i < s.grid_start[c + 1]; ++i) take(s.grid_items[i]);
      }
  }
  for (int k : s.grid_wide) take(k);
  std::sort(out.begin(), out.end());
}

bool usable_radius(const State& s) { return s.rx > 0 && s.ry > 0 && std::isfinite(s.rx) && std::isfinite(s.ry); }

std::vector<State*> g_with_contacts;  // entries given contacts since the last update began

void add_contact(State& s, Handle other, const D3& point, const D3& normal) {
  if (s.contacts.empty()) g_with_contacts.push_back(&s);
  s.contacts.push_back({other, to_f(point), to_f(normal)});
}

// ---- one update of the world -------------------------------------------------------

// The pair table as an update reads it: which types move, which are collided
// with, and the pair of two types; small type numbers through arrays, others
// through the lists. Worked out again only when the table changed.
class PairIndex {
 public:
  void rebuild(const std::vector<Pair>& pairs) {
    movers_.clear();
    targets_.clear();
    for (const Pair& p : pairs) {
      movers_.push_back(p.src);
      targets_.push_back(p.dst);
    }
    for (auto* v : {&movers_, &targets_}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (int a = 0; a < kTypes; ++a) {
      is_mover_[a] = has(movers_, a);
      is_target_[a] = has(targets_, a);
      for (int b = 0; b < kTypes; ++b) pair_of_[a][b] = nullptr;
    }
    for (const Pair& p : pairs)
      if (small(p.src) && small(p.dst) && !pair_of_[p.src][p.dst]) pair_of_[p.src][p.dst] = &p;
  }
  bool moves(int t) const { return small(t) ? is_mover_[t] : has(movers_, t); }
  bool collided(int t) const { return small(t) ? is_target_[t] : has(targets_, t); }
  const Pair* between(int a, int b) const { return small(a) && small(b) ? pair_of_[a][b] : pair_for(a, b); }

 private:
  static constexpr int kTypes = 32;
  static bool small(int t) { return t >= 0 && t < kTypes; }
  static bool has(const std::vector<int>& v, int t) { return std::find(v.begin(), v.end(), t) != v.end(); }

  std::vector<int> movers_, targets_;
  const Pair* pair_of_[kTypes][kTypes] = {};
  bool is_mover_[kTypes] = {}, is_target_[kTypes] = {};
};

// UpdateWorld in its steps: take what the scene changed, list this update's
// targets and movers, sweep each mover in creation order against the
// candidates near it, and start every entry's next sweep where it is now.
// Its lists are kept from one update to the next (cleared, not freed), so a
// tick allocates nothing.
class WorldUpdate {
 public:
  void run() {
    ++g_update;
    const bool check_all = take_scene_changes();
    if (g_pairs_changed) {
      g_pairs_changed = false;
      pairs_.rebuild(g_pairs);
    }
    // Contacts live for one update only.
    for (State* s : g_with_contacts) s->contacts.clear();
    g_with_contacts.clear();
    list_targets(check_all);
    for (auto& [e, s] : moving_) sweep(e, *s);
    settle();
  }

 private:
  struct Target {
    Handle e;
    State* s;
  };
  // A mover being swept, in world units: its move since its last sweep, its
  // radii and the box the sweep can reach.
  struct Mover {
    Handle e;
    State* s;
    D3 d, r, lo, hi;
  };

  // What the scene says may have changed since the last update. True when
  // every entry is to be looked at again: any mesh changed, or the pair table.
  bool take_scene_changes() {
    scene::take_touched(touched_);
    for (Handle h : touched_)
      if (State* s = find(h)) s->check = true;
    const std::uint64_t geometry = scene::geometry_counter();
    const bool check_all = g_pairs_changed || geometry != geometry_seen_;
    geometry_seen_ = geometry;
    // One walk over the ordered table, kept while no entry comes or goes (map
    // entries stay where they are).
    if (g_state_changed) {
      g_state_changed = false;
      all_.clear();
      all_.reserve(g_state.size());
      for (auto& [e, s] : g_state) all_.emplace_back(e, &s);
    }
    return check_all;
  }

  // Targets (shown entities of any type something collides with) into the
  // broad phase, and the movers that moved since their last sweep.
  void list_targets(bool check_all) {
    targets_.clear();
    moving_.clear();
    g_grid.begin();
    for (auto& [e, s] : all_) enlist(e, *s, check_all);
    g_grid.end(int(targets_.size()));
  }

  // One entry of the table: its slot in the broad phase, if a target, and
  // whether it is a mover that moved.
  void enlist(Handle e, State& s, bool check_all) {
    const int was_slot = s.slot;
    s.slot = -1;
    s.moving = false;
    const bool check = s.check || check_all;
    s.check = false;
    if (s.type == 0) return;
    const bool target = pairs_.collided(s.type);
    const bool mover = pairs_.moves(s.type);
    if (target && !mover && !check) {
      // Untouched since the last update, so shown (or not) as it was then,
      // with the same world matrix and geometry: only its slot may change.
      if (was_slot < 0) return;
      s.slot = int(targets_.size());
      targets_.push_back({e, &s});
      if (s.slot != was_slot || !g_grid.holds_still(s.slot)) g_grid.set(s.slot, s.lo, s.hi, false);
      return;
    }
    std::uint64_t stamp = 0, gv = 0;
    // Hidden (or an ancestor is), or no longer there: not in this update.
    if (target ? !scene::visible_stamps(s.ent, stamp, gv) : !scene::visible(s.ent)) return;
    if (target) {
      const bool changed = refresh(e, s, stamp, gv);
      s.slot = int(targets_.size());
      targets_.push_back({e, &s});
      // A standing target with the same box in the same slot as last update is
      // already in the grid as it is (most of a field of bricks).
      if (changed || mover || s.slot != was_slot || !g_grid.holds_still(s.slot))
        g_grid.set(s.slot, s.lo, s.hi, mover);
    }
    if (mover && usable_radius(s)) {
      D3 cur = to_d(scene::global_position(s.ent));
      s.moving = geom::len(cur - s.prev) >= 1e-9;
      if (s.moving) moving_.emplace_back(e, &s);
    }
  }

  // One mover from where it was last swept to where it is now, stopping or
  // sliding at what it meets; both sides of every touch get a contact.
  void sweep(Handle e, State& s) {
    Mover m{e, &s, {}, {s.rx, s.ry, s.rx}, {}, {}};
    m.d = to_d(scene::global_position(s.ent)) - s.prev;
    const double reach = geom::len(m.d) + 2 * std::max(s.rx, s.ry) + 0.01;
    m.lo = s.prev - D3{reach, reach, reach};
    m.hi = s.prev + D3{reach, reach, reach};
    g_grid.query(m.lo, m.hi, found_);
    D3 near_lo, near_hi;
    const bool narrowed = near_box(m, near_lo, near_hi);
    if (narrowed)
      gather(m, near_lo, near_hi);
    else
      gather(m, m.lo, m.hi);
    // Nothing near enough: no overlap to push out of either, so nothing to meet.
    if (owners_.empty()) return;

    auto pushable = [&](int owner) {
      const Target& t = targets_[owners_[owner]];
      return !(t.s->moving && t.e > e);  // never out of a mover still to be resolved
    };
    auto stops = [&](int owner) { return responses_[owner] == 1; };
    touches_.clear();
    const D3 start = geom::div(s.prev, m.r), v = geom::div(m.d, m.r);
    D3 b = geom::push_out(start, tris_, blobs_, pushable, 1.0, touches_);
    if (narrowed && !touches_.empty()) {
      gather(m, m.lo, m.hi);  // pushed out: the push may carry it farther
      touches_.clear();
      b = geom::push_out(start, tris_, blobs_, pushable, 1.0, touches_);
    }
    const D3 end = geom::move(b, v, tris_, blobs_, stops, touches_);
    if (!touches_.empty()) settle_mover(m, end);
  }

  // Unless the mover starts overlapping something (and is pushed out), its
  // centre in ellipsoid space stays within |v| of where it starts, and every
  // sweep looks only at triangles whose box comes within the unit radius
  // (plus rounding) of its segment. So the triangles farther than |v| + 1
  // from the start are first left out: the sweeps meet the same ones in the
  // same order. Should the push-out find an overlap, everything is gathered
  // again with the whole box. False when that box is no smaller.
  static bool near_box(const Mover& m, D3& near_lo, D3& near_hi) {
    const D3 &p = m.s->prev, &r = m.r, &lo = m.lo, &hi = m.hi;
    const double vlen = geom::len(geom::div(m.d, r));
    const double ext = vlen + 1 + 1e-3 + 1e-4 * (1 + vlen + std::max({std::fabs(p.x / r.x),
                                                                          std::fabs(p.y / r.y),
                                                                          std::fabs(p.z / r.z)}));
    near_lo = {std::max(lo.x, p.x - ext * r.x), std::max(lo.y, p.y - ext * r.y),
               std::max(lo.z, p.z - ext * r.z)};
    near_hi = {std::min(hi.x, p.x + ext * r.x), std::min(hi.y, p.y + ext * r.y),
               std::min(hi.z, p.z + ext * r.z)};
    return std::isfinite(ext) && (near_lo.x > lo.x || near_lo.y > lo.y || near_lo.z > lo.z ||
                                  near_hi.x < hi.x || near_hi.y < hi.y || near_hi.z < hi.z);
  }

  // The candidates of the targets found: their triangles whose world box
  // meets [clo, chi] (inside the mover's box), and the ellipsoids of those
  // without, each with its owner (index in targets_) and response.
  void gather(const Mover& m, const D3& clo, const D3& chi) {
    tris_.clear();
    blobs_.clear();
    owners_.clear();
    responses_.clear();
    for (int ti : found_) {
      const Target& t = targets_[ti];
      if (t.e == m.e) continue;  // never against its own mesh
      const Pair* p = pairs_.between(m.s->type, t.s->type);
      if (!p) continue;
      const int owner = int(owners_.size());
      bool added = false;
      if (!t.s->local_tris.empty() && p->method != 1) {
        // Its world box holds all its triangles: out of the box, none is near.
        if (geom::apart(t.s->lo, t.s->hi, clo, chi)) continue;
        added = gather_triangles(*t.s, m.r, clo, chi, owner);
      } else if (usable_radius(*t.s)) {
        // No triangles (or the ellipsoid method): the target is its own ellipsoid.
        const D3 tr{t.s->rx, t.s->ry, t.s->rx};
        blobs_.push_back({geom::div(t.s->centre, m.r), geom::div(tr + m.r, m.r), owner});
        added = true;
      }
      if (added) {
        owners_.push_back(ti);
        responses_.push_back(p->response);
      }
    }
  }

  // A target's triangles whose world box meets [clo, chi], in the ellipsoid
  // space of radii r, onto tris_. True when any was added.
  bool gather_triangles(State& ts, const D3& r, const D3& clo, const D3& chi, int owner) {
    prepare_world(ts);
    const size_t count = ts.world_tris.size();
    State::Scaled& sc = scaled_set(ts, r, count);
    bool added = false;
    auto take = [&](size_t k) {  // triangle k, when its world box meets the box
      if (geom::apart(ts.world_boxes[2 * k], ts.world_boxes[2 * k + 1], clo, chi)) return;
      if (!sc.done[k]) {
        const geom::Tri& wt = ts.world_tris[k];
        sc.tris[k] = {geom::div(wt.a, r), geom::div(wt.b, r), geom::div(wt.c, r), 0, wt.index};
        geom::prepare(sc.tris[k]);
        sc.done[k] = 1;
      }
      tris_.push_back(sc.tris[k]);
      tris_.back().owner = owner;
      added = true;
    };
    // A standing target (not one that moves by type) kept in place since an
    // earlier update: worth a grid.
    if (!ts.grid_valid && count >= kGridMin && ts.world_update < g_update && !pairs_.moves(ts.type))
      build_grid(ts);
    if (ts.grid_valid) {
      grid_query(ts, clo, chi, near_tris_);
      for (int k : near_tris_) take(size_t(k));
      return added;
    }
    for (size_t kb = 0; kb * kBlock < count; ++kb) {
      const D3* box = run_box(ts, kb);
      if (geom::apart(box[0], box[1], clo, chi)) continue;  // no triangle of this run reaches the box
      if (!ts.block_done[kb]) fill_run(ts, kb);
      for (size_t k = kb * kBlock; k < std::min(count, (kb + 1) * kBlock); ++k)
        if (ts.tri_ok[k]) take(k);
    }
    return added;
  }

  // The target's set of ellipsoid-space triangles for radii r: the one made
  // for them, else a free one, a new one, or the oldest, emptied.
  static State::Scaled& scaled_set(State& ts, const D3& r, size_t count) {
    for (State::Scaled& set : ts.scaled)
      if (set.valid && set.r.x == r.x && set.r.y == r.y && set.r.z == r.z) return set;
    State::Scaled* sc = nullptr;
    for (State::Scaled& set : ts.scaled)
      if (!set.valid && !sc) sc = &set;
    if (!sc && ts.scaled.size() < kScaledSets) sc = &ts.scaled.emplace_back();
    if (!sc) sc = &ts.scaled[ts.scaled_next++ % kScaledSets];
    sc->tris.resize(count);
    sc->done.assign(count, 0);
    sc->r = r;
    sc->valid = true;
    return *sc;
  }

  // The mover put where its sweep ended (ellipsoid-space `end`), and a
  // contact for each touch on both sides.
  void settle_mover(const Mover& m, const D3& end) {
    State& s = *m.s;
    scene::set_global_position(m.e, to_f(geom::mul(end, m.r)));
    for (const geom::Touch& tc : touches_) {
      const Target& t = targets_[owners_[tc.owner]];
      const D3 p = geom::mul(tc.point, m.r);
      D3 n = geom::div(tc.normal, m.r);
      const double nl = geom::len(n);
      n = nl > 0 ? n * (1 / nl) : D3{};
      add_contact(s, t.e, p, n);
      add_contact(*t.s, m.e, p, -n);
    }
    // Later movers meet this one where it really ended.
    if (s.slot >= 0) {
      refresh(m.e, s, scene::world_stamp(s.ent), scene::geometry_version(s.ent));
      g_grid.update(s.slot, s.lo, s.hi);
    }
  }

  // Every tracked entity starts its next sweep from where it is now. (A
  // target's cached centre is its current position: the cache was refreshed
  // this update and again after any move made here.)
  void settle() {
    for (auto& [e, s] : all_) {
      if (s->slot >= 0)
        s->prev = s->centre;
      else if (s->ent)
        s->prev = to_d(scene::global_position(s->ent));
    }
  }

  std::uint64_t geometry_seen_ = ~0ull;  // the scene's geometry counter at the last update
  std::vector<Handle> touched_;
  std::vector<std::pair<Handle, State*>> all_;  // g_state in order, while no entry comes or goes
  PairIndex pairs_;
  std::vector<Target> targets_;                    // by broad-phase slot
  std::vector<std::pair<Handle, State*>> moving_;  // this update's movers, in table order
  // One mover's candidates and what its sweep met.
  std::vector<int> found_;  // target indices from the broad phase
  std::vector<geom::Tri> tris_;
  std::vector<geom::Blob> blobs_;
  std::vector<int> owners_;     // candidate owner -> target index
  std::vector<int> responses_;  // candidate owner -> response
  std::vector<int> near_tris_;  // a gridded target's triangles near the mover
  std::vector<geom::Touch> touches_;
};

WorldUpdate g_world_update;

}  // namespace

void EntityType(Handle e, int type) {
  if (!scene::exists(e)) return;
  State& s = touch(e);
  s.type = type;
  s.check = true;
}

int GetEntityType(Handle e) {
  State* s = find(e);
  return s ? s->type : 0;
}

void EntityRadius(Handle e, float rx, float ry) {
  if (!scene::exists(e)) return;
  State& s = touch(e);
  s.rx = rx;
  s.ry = ry == 0 ? rx : ry;
  s.cache_valid = false;  // the box of an entity without triangles follows its radius
  s.check = true;
}

void Collisions(int src_type, int dst_type, int method, int response) {
  if (src_type == 0 || dst_type == 0) return;  // type 0 means "no collisions"
  for (Pair& p : g_pairs)
    if (p.src == src_type && p.dst == dst_type) {
      p.method = method;
      p.response = response;
      return;
    }
  g_pairs.push_back({src_type, dst_type, method, response});
  g_pairs_changed = true;
}

void ClearCollisions() {
  g_pairs.clear();
  g_pairs_changed = true;
}

void UpdateWorld(float) { g_world_update.run(); }

Handle EntityCollided(Handle e, int type) {
  State* s = find(e);
  if (!s) return 0;
  for (const Contact& c : s->contacts)
    if (scene::exists(c.other) && GetEntityType(c.other) == type) return c.other;
  return 0;
}

void ResetEntity(Handle e) {
  if (!scene::exists(e)) return;
  State& s = touch(e);
  s.contacts.clear();
  s.prev = to_d(scene::global_position(e));
}

// ---- what the scene reports (its hooks) ----------------------------------------
namespace {

void on_free(Handle e) {
  State* s = find(e);
  if (!s) return;
  g_with_contacts.erase(std::remove(g_with_contacts.begin(), g_with_contacts.end(), s), g_with_contacts.end());
  g_state.erase(e);
  g_index.set(e, nullptr);
  g_state_changed = true;
}

void on_copy(Handle src, Handle dst) {
  State* s = find(src);
  if (!s) return;
  State& c = g_state[dst];
  g_index.set(dst, &c);
  g_state_changed = true;
  c = State{};
  c.ent = scene::lookup(dst);
  scene::watch(c.ent);
  c.type = s->type;
  c.rx = s->rx;
  c.ry = s->ry;
  c.prev = s->prev;  // the copy's first sweep starts where its source was last swept from
}

void on_clear() {
  g_state.clear();
  g_index.clear();
  g_with_contacts.clear();
  g_state_changed = true;
  g_grid = collision::BroadPhase{};
}

// Filled in when the program starts. This file is linked in whenever any
// collision state can exist, so the scene always has somebody to tell then.
const bool g_hooks_installed = [] {
  scene::Hooks& h = scene::hooks();
  h.entity_freed = on_free;
  h.entity_copied = on_copy;
  h.world_cleared = on_clear;
  return true;
}();

}  // namespace

}  // namespace eng
