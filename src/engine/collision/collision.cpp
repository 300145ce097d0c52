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

std::uint64_t g_geometry_seen = ~0ull;  // the scene's geometry counter at the last UpdateWorld

void UpdateWorld(float) {
  ++g_update;
  // What the scene says may have changed since the last update. Any mesh
  // change, or a new pair table, and every entry is looked at again.
  static std::vector<Handle> touched;
  scene::take_touched(touched);
  for (Handle h : touched)
    if (State* s = find(h)) s->check = true;
  const std::uint64_t geometry = scene::geometry_counter();
  const bool check_all = g_pairs_changed || geometry != g_geometry_seen;
  g_geometry_seen = geometry;
  // One walk over the ordered table; the passes below use this snapshot.
  // Scratch kept between updates (cleared here), so a tick allocates nothing.
  // (Map entries stay where they are, so the snapshot is taken again only
  // when an entry came or went.)
  static std::vector<std::pair<Handle, State*>> all;
  if (g_state_changed) {
    g_state_changed = false;
    all.clear();
    all.reserve(g_state.size());
    for (auto& [e, s] : g_state) all.emplace_back(e, &s);
  }

  // Which types move and which are collided with, from the pair table.
  // (Worked out again only when the pair table changed.)
  static std::vector<int> mover_types, target_types;
  auto has = [](const std::vector<int>& v, int t) { return std::find(v.begin(), v.end(), t) != v.end(); };
  // The pair table by small type numbers (others look it up as before).
  constexpr int kTypes = 32;
  static const Pair* pair_of[kTypes][kTypes];
  static bool is_mover[kTypes], is_target[kTypes];
  if (g_pairs_changed) {
    g_pairs_changed = false;
    mover_types.clear();
    target_types.clear();
    for (const Pair& p : g_pairs) {
      mover_types.push_back(p.src);
      target_types.push_back(p.dst);
    }
    for (auto* v : {&mover_types, &target_types}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (int a = 0; a < kTypes; ++a) {
      is_mover[a] = has(mover_types, a);
      is_target[a] = has(target_types, a);
      for (int b = 0; b < kTypes; ++b) pair_of[a][b] = nullptr;
    }
    for (const Pair& p : g_pairs)
      if (p.src >= 0 && p.src < kTypes && p.dst >= 0 && p.dst < kTypes && !pair_of[p.src][p.dst])
        pair_of[p.src][p.dst] = &p;
  }
  auto small = [](int t) { return t >= 0 && t < kTypes; };
  auto moves_as = [&](int t) { return small(t) ? is_mover[t] : has(mover_types, t); };
  auto collided_as = [&](int t) { return small(t) ? is_target[t] : has(target_types, t); };
  auto pair_between = [&](int a, int b) { return small(a) && small(b) ? pair_of[a][b] : pair_for(a, b); };

  // 1. Contacts live for one update only.
  for (State* s : g_with_contacts) s->contacts.clear();
  g_with_contacts.clear();

  // 2. Targets: shown entities of any type that something collides with.
  struct Target {
    Handle e;
    State* s;
  };
  static std::vector<Target> targets;
  targets.clear();
  static std::vector<std::pair<Handle, State*>> moving;  // this update's movers, in table order
  moving.clear();
  g_grid.begin();
  for (auto& [e, sp] : all) {
    State& s = *sp;
    const int was_slot = s.slot;
    s.slot = -1;
    s.moving = false;
    const bool check = s.check || check_all;
    s.check = false;
    if (s.type == 0) continue;
    const bool target = collided_as(s.type);
    const bool mover = moves_as(s.type);
    if (target && !mover && !check) {
      // Untouched since the last update, so shown (or not) as it was then,
      // with the same world matrix and geometry: only its slot may change.
      if (was_slot < 0) continue;
      s.slot = int(targets.size());
      targets.push_back({e, &s});
      if (s.slot != was_slot || !g_grid.holds_still(s.slot)) g_grid.set(s.slot, s.lo, s.hi, false);
      continue;
    }
    std::uint64_t stamp = 0, gv = 0;
    // Hidden (or an ancestor is), or no longer there: not in this update.
    if (target ? !scene::visible_stamps(s.ent, stamp, gv) : !scene::visible(s.ent)) continue;
    if (target) {
      const bool changed = refresh(e, s, stamp, gv);
      s.slot = int(targets.size());
      targets.push_back({e, &s});
      // A standing target with the same box in the same slot as last update is
      // already in the grid as it is (most of a field of bricks).
      if (changed || mover || s.slot != was_slot || !g_grid.holds_still(s.slot))
        g_grid.set(s.slot, s.lo, s.hi, mover);
    }
    if (mover && usable_radius(s)) {
      D3 cur = to_d(scene::global_position(s.ent));
      s.moving = geom::len(cur - s.prev) >= 1e-9;
      if (s.moving) moving.emplace_back(e, &s);
    }
  }
  g_grid.end(int(targets.size()));
  collision::BroadPhase& grid = g_grid;

  // 3. Movers, one at a time in creation order.
  static std::vector<geom::Tri> tris;
  static std::vector<geom::Blob> blobs;
  static std::vector<int> owners;     // candidate index -> target index
  static std::vector<int> responses;  // candidate index -> response
  static std::vector<int> found;
  static std::vector<geom::Touch> touches;
  static std::vector<int> near_tris;  // a gridded target's triangles near the mover
  for (auto& [e, sp] : moving) {
    State& s = *sp;
    D3 cur = to_d(scene::global_position(s.ent));
    D3 d = cur - s.prev;
    D3 r{s.rx, s.ry, s.rx};
    double reach = geom::len(d) + 2 * std::max(s.rx, s.ry) + 0.01;
    D3 lo = s.prev - D3{reach, reach, reach}, hi = s.prev + D3{reach, reach, reach};

    grid.query(lo, hi, found);
    // The candidates of the targets found: their triangles whose world box
    // meets [clo, chi] (inside [lo, hi]), and the ellipsoids of those without.
    auto gather = [&](const D3& clo, const D3& chi) {
      tris.clear();
      blobs.clear();
      owners.clear();
      responses.clear();
      for (int ti : found) {
        Target& t = targets[ti];
        if (t.e == e) continue;  // never against its own mesh
        const Pair* p = pair_between(s.type, t.s->type);
        if (!p) continue;
        int owner = int(owners.size());
        bool added = false;
        if (!t.s->local_tris.empty() && p->method != 1) {
          State& ts = *t.s;
          // Its world box holds all its triangles: out of the box, none is near.
          if (geom::apart(ts.lo, ts.hi, clo, chi)) continue;
          prepare_world(ts);
          const size_t count = ts.world_tris.size();
          State::Scaled* sc = nullptr;
          for (State::Scaled& set : ts.scaled)
            if (set.valid && set.r.x == r.x && set.r.y == r.y && set.r.z == r.z) sc = &set;
          if (!sc) {
            for (State::Scaled& set : ts.scaled)
              if (!set.valid && !sc) sc = &set;
            if (!sc && ts.scaled.size() < kScaledSets) sc = &ts.scaled.emplace_back();
            if (!sc) sc = &ts.scaled[ts.scaled_next++ % kScaledSets];
            sc->tris.resize(count);
            sc->done.assign(count, 0);
            sc->r = r;
            sc->valid = true;
          }
          auto take = [&](size_t k) {  // triangle k, when its world box meets the box
            if (geom::apart(ts.world_boxes[2 * k], ts.world_boxes[2 * k + 1], clo, chi)) return;
            if (!sc->done[k]) {
              const geom::Tri& wt = ts.world_tris[k];
              sc->tris[k] = {geom::div(wt.a, r), geom::div(wt.b, r), geom::div(wt.c, r), 0, wt.index};
              geom::prepare(sc->tris[k]);
              sc->done[k] = 1;
            }
            tris.push_back(sc->tris[k]);
            tris.back().owner = owner;
            added = true;
          };
          // A standing target (not one that moves by type) kept in place
          // since an earlier update: worth a grid.
          if (!ts.grid_valid && count >= kGridMin && ts.world_update < g_update && !moves_as(ts.type))
            build_grid(ts);
          if (ts.grid_valid) {
            grid_query(ts, clo, chi, near_tris);
            for (int k : near_tris) take(size_t(k));
          } else {
            for (size_t kb = 0; kb * kBlock < count; ++kb) {
              const D3* box = run_box(ts, kb);
              if (geom::apart(box[0], box[1], clo, chi)) continue;  // no triangle of this run reaches the box
              if (!ts.block_done[kb]) fill_run(ts, kb);
              for (size_t k = kb * kBlock; k < std::min(count, (kb + 1) * kBlock); ++k)
                if (ts.tri_ok[k]) take(k);
            }
          }
        } else if (usable_radius(*t.s)) {
          // No triangles (or the ellipsoid method): the target is its own ellipsoid.
          D3 tr{t.s->rx, t.s->ry, t.s->rx};
          blobs.push_back({geom::div(t.s->centre, r), geom::div(tr + r, r), owner});
          added = true;
        }
        if (added) {
          owners.push_back(ti);
          responses.push_back(p->response);
        }
      }
    };

    // Unless the mover starts overlapping something (and is pushed out), its
    // centre in ellipsoid space stays within |v| of where it starts, and every
    // sweep looks only at triangles whose box comes within the unit radius
    // (plus rounding) of its segment. So the triangles farther than |v| + 1
    // from the start are first left out: the sweeps meet the same ones in the
    // same order. Should the push-out find an overlap, everything is done
    // again with the whole box.
    const double vlen = geom::len(geom::div(d, r));
    const double ext = vlen + 1 + 1e-3 + 1e-4 * (1 + vlen + std::max({std::fabs(s.prev.x / r.x),
                                                                          std::fabs(s.prev.y / r.y),
                                                                          std::fabs(s.prev.z / r.z)}));
    const D3 near_lo{std::max(lo.x, s.prev.x - ext * r.x), std::max(lo.y, s.prev.y - ext * r.y),
                     std::max(lo.z, s.prev.z - ext * r.z)};
    const D3 near_hi{std::min(hi.x, s.prev.x + ext * r.x), std::min(hi.y, s.prev.y + ext * r.y),
                     std::min(hi.z, s.prev.z + ext * r.z)};
    const bool narrowed = std::isfinite(ext) && (near_lo.x > lo.x || near_lo.y > lo.y || near_lo.z > lo.z ||
                                                 near_hi.x < hi.x || near_hi.y < hi.y || near_hi.z < hi.z);
    if (narrowed)
      gather(near_lo, near_hi);
    else
      gather(lo, hi);
    // Nothing near enough: no overlap to push out of either, so nothing to meet.
    if (owners.empty()) continue;

    Handle self = e;
    auto pushable = [&](int owner) {
      const Target& t = targets[owners[owner]];
      return !(t.s->moving && t.e > self);  // never out of a mover still to be resolved
    };
    auto stops = [&](int owner) { return responses[owner] == 1; };

    touches.clear();
    const D3 start = geom::div(s.prev, r), v = geom::div(d, r);
    D3 b = geom::push_out(start, tris, blobs, pushable, 1.0, touches);
    if (narrowed && !touches.empty()) {
      gather(lo, hi);  // pushed out: the push may carry it farther
      touches.clear();
      b = geom::push_out(start, tris, blobs, pushable, 1.0, touches);
    }
    D3 end = geom::move(b, v, tris, blobs, stops, touches);
    if (touches.empty()) continue;

    D3 world_end = geom::mul(end, r);
    scene::set_global_position(e, to_f(world_end));
    for (const geom::Touch& tc : touches) {
      Target& t = targets[owners[tc.owner]];
      D3 p = geom::mul(tc.point, r);
      D3 n = geom::div(tc.normal, r);
      double nl = geom::len(n);
      n = nl > 0 ? n * (1 / nl) : D3{};
      add_contact(s, t.e, p, n);
      add_contact(*t.s, e, p, -n);
    }
    // Later movers meet this one where it really ended.
    if (s.slot >= 0) {
      refresh(e, s, scene::world_stamp(s.ent), scene::geometry_version(s.ent));
      grid.update(s.slot, s.lo, s.hi);
    }
  }

  // 4. Every tracked entity starts its next sweep from where it is now.
  // (A target's cached centre is its current position: the cache was refreshed
  // this update and again after any move made here.)
  for (auto& [e, s] : all) {
    if (s->slot >= 0)
      s->prev = s->centre;
    else if (s->ent)
      s->prev = to_d(scene::global_position(s->ent));
  }
}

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
