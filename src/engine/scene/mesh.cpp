// Meshes and surfaces: building by hand, the cube, whole-mesh transforms,
// normals, deep copies and .b3d loading.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/media/model.h"
#include "engine/media/prefetch.h"
#include "engine/scene/scene_internal.h"

namespace eng::scene {

// Registers the new surface in the world's surface table under a fresh handle, so `find_surface`
// can turn that handle back into this object. The table holds a plain pointer; the owning mesh's
// surface list holds the object itself.
Surface::Surface() {
  handle = new_handle();
  world().surfaces.emplace(handle, this);
}

// The GPU copy is dropped through the hook first, then the handle is taken out of the table, so
// the handle stops resolving as soon as the surface is destroyed.
Surface::~Surface() {
  release_gpu(*this);
  world().surfaces.erase(handle);
}

// The mesh takes the next value of the one world-wide geometry counter. Versions therefore only
// grow, and no two meshes share one.
void MeshData::touch() { version = ++world().geometry_counter; }

// Works in two passes: the axis-aligned box of all vertices gives the centre, and the greatest
// distance from that centre gives the radius. For example, vertices (0,0,0) and (2,0,0) give
// centre (1,0,0) and radius 1. The result is cached until `touch` changes `version`. A mesh with
// no vertices gets centre zero and radius 0.
void MeshData::update_bounds() {
  if (bounds_version == version) return;
  bounds_version = version;
  // These start values are beaten by any real vertex; `any` records whether one was seen at all.
  Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  bool any = false;
  for (const auto& s : surfaces)
    for (const auto& v : s->verts) {
      lo = {std::min(lo.x, v.p.x), std::min(lo.y, v.p.y), std::min(lo.z, v.p.z)};
      hi = {std::max(hi.x, v.p.x), std::max(hi.y, v.p.y), std::max(hi.z, v.p.z)};
      any = true;
    }
  if (!any) {
    center = {};
    radius = 0;
    return;
  }
  // The centre is the middle of the box, not the average of the vertices. The radius is that of
  // the sphere around it holding every vertex.
  center = (lo + hi) * 0.5f;
  radius = 0;
  for (const auto& s : surfaces)
    for (const auto& v : s->verts) radius = std::max(radius, length(v.p - center));
}

// Each surface is rebuilt as a new `Surface` with its own handle, owner and version 1. Vertices,
// indices and brush are assigned over from the source. The new mesh is touched so that it gets a
// version of its own.
std::shared_ptr<MeshData> MeshData::deep_copy() const {
  auto m = std::make_shared<MeshData>();
  for (const auto& s : surfaces) {
    auto c = std::make_unique<Surface>();
    c->verts = s->verts;
    c->idx = s->idx;
    c->brush = s->brush;
    c->version = 1;
    c->owner = m.get();
    m->surfaces.push_back(std::move(c));
  }
  m->touch();
  return m;
}

namespace {

// Handles at or below zero never name a surface. An unknown handle also gives null.
Surface* find_surface(Handle h) {
  if (h <= 0) return nullptr;
  auto& ss = world().surfaces;
  auto it = ss.find(h);
  return it == ss.end() ? nullptr : it->second;
}

// Bumps both the surface's own version and its owning mesh's version. A surface without an owner
// only bumps its own.
void surface_changed(Surface* s) {
  ++s->version;
  if (s->owner) s->owner->touch();
}

// Null unless the handle names a live entity of the mesh kind.
MeshData* mesh_of(Handle h) {
  Entity* e = find(h);
  return (e && e->kind == Kind::Mesh) ? e->mesh.get() : nullptr;
}

// Zeroes every normal, adds each triangle's unnormalised cross product to its three corners, then
// normalises. Larger triangles therefore weigh more. A trailing group of fewer than three indices
// is ignored, and every index must be below `verts.size()`.
void compute_normals(Surface& s) {
  for (auto& v : s.verts) v.n = {};
  for (std::size_t i = 0; i + 2 < s.idx.size(); i += 3) {
    Vertex& a = s.verts[s.idx[i]];
    Vertex& b = s.verts[s.idx[i + 1]];
    Vertex& c = s.verts[s.idx[i + 2]];
    // Area-weighted face normal, pointing to the side from which the triangle is clockwise.
    const Vec3 n = cross(b.p - a.p, c.p - a.p);
    a.n += n;
    b.n += n;
    c.n += n;
  }
  for (auto& v : s.verts) v.n = normalize(v.n);
}

// Builds translate × rotate × scale, so a vertex is scaled first, then rotated, then moved. The
// quaternion is stored w, x, y, z.
Mat4 node_matrix(const ModelNode& n) {
  const float w = n.rotation[0], x = n.rotation[1], y = n.rotation[2], z = n.rotation[3];
  // The file's quaternion sense: the textbook matrix of (w, -x, -y, -z).
  Mat4 r;
  r.at(0, 0) = 1 - 2 * (y * y + z * z);
  r.at(0, 1) = 2 * (x * y + w * z);
  r.at(0, 2) = 2 * (x * z - w * y);
  r.at(1, 0) = 2 * (x * y - w * z);
  r.at(1, 1) = 1 - 2 * (x * x + z * z);
  r.at(1, 2) = 2 * (y * z + w * x);
  r.at(2, 0) = 2 * (x * z + w * y);
  r.at(2, 1) = 2 * (y * z - w * x);
  r.at(2, 2) = 1 - 2 * (x * x + y * y);
  return mat_translate({n.position[0], n.position[1], n.position[2]}) * r *
         mat_scale({n.scale[0], n.scale[1], n.scale[2]});
}

// Keeps the trailing slash, so "models/ship.b3d" gives "models/" and a bare "ship.b3d" gives an
// empty string.
std::string folder_of(const std::string& path) {
  const auto p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// Turns every backslash into '/', so `folder_of`, which only looks for '/', also splits paths
// written as "a\b.b3d".
std::string native(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// State shared by every recursive `add_node` call during one load.
struct LoadContext {
  const Model* model = nullptr;
  std::string folder;
  std::map<int, TexRef> textures;  // by TEXS index; null when missing
  MeshData* mesh = nullptr;
};

// An index outside the model's texture list gives null and is not cached. Otherwise the first call
// for an index does the lookup and stores the result, even a null one, so each texture entry is
// tried at most once per load.
TexRef model_texture(LoadContext& ctx, int index) {
  if (index < 0 || index >= static_cast<int>(ctx.model->textures.size())) return nullptr;
  auto it = ctx.textures.find(index);
  if (it != ctx.textures.end()) return it->second;
  const ModelTexture& mt = ctx.model->textures[index];
  TexRef t;
  // Beside the model first, then by the bare file name beside the model.
  for (const std::string& cand : prefetch::texture_candidates(ctx.folder, mt.file)) {
    // Opening the file is only a check that it exists, so a missing candidate is skipped before
    // the loader is called.
    FILE* f = std::fopen(cand.c_str(), "rb");
    if (!f) continue;
    std::fclose(f);
    // Only the low 16 bits of the flags reach the loader. Bit 65536 is read separately in
    // `add_node` to pick the UV set.
    t = load_texture_ref(cand, mt.flags & 0xffff);
    if (t) break;
  }
  if (t) {
    t->blend = mt.blend;
    // A zero scale in the file is treated as 1.
    t->scale_u = mt.scale_u != 0 ? mt.scale_u : 1;
    t->scale_v = mt.scale_v != 0 ? mt.scale_v : 1;
  }
  ctx.textures[index] = t;
  return t;
}

// Walks the node tree depth first, carrying the accumulated matrix. Each surface of a node's mesh
// is baked into model space as its own `Surface` in `ctx.mesh`.
void add_node(LoadContext& ctx, const ModelNode& node, const Mat4& parent) {
  const Mat4 m = parent * node_matrix(node);
  if (node.has_mesh) {
    const ModelMesh& mm = node.mesh;
    // The inverse transpose keeps normals perpendicular to their faces under non-uniform scale.
    const Mat4 nm = mat_transpose(affine_inverse(m));
    std::vector<std::uint32_t> remap;
    for (const ModelSurface& ms : mm.surfaces) {
      auto s = std::make_unique<Surface>();
      // The surface's own brush wins; a negative value falls back to the mesh's brush, and a
      // negative mesh brush means no brush.
      const int bi = ms.brush >= 0 ? ms.brush : mm.brush;
      // Set to 1 for a layer whose texture has flag 65536; that layer then reads the second UV
      // set.
      int tex_set[2] = {0, 0};
      if (bi >= 0 && bi < static_cast<int>(ctx.model->brushes.size())) {
        const ModelBrush& b = ctx.model->brushes[bi];
        s->brush.r = b.red;
        s->brush.g = b.green;
        s->brush.b = b.blue;
        s->brush.a = b.alpha;
        s->brush.blend = b.blend;
        s->brush.fx = b.fx;
        s->brush.shininess = std::clamp(b.shininess, 0.0f, 1.0f);
        // At most two texture layers are taken from a brush.
        for (int layer = 0; layer < 2 && layer < static_cast<int>(b.textures.size()); ++layer) {
          s->brush.tex[layer] = model_texture(ctx, b.textures[layer]);
          const int ti = b.textures[layer];
          if (ti >= 0 && ti < static_cast<int>(ctx.model->textures.size()) &&
              (ctx.model->textures[ti].flags & 65536))
            tex_set[layer] = 1;
        }
      }
      // Copy only the vertices this surface uses, renumbered in order of first
      // use (a table by vertex number: a model has thousands of them).
      constexpr std::uint32_t kUnused = ~0u;
      // Refilled for every surface, so numbering starts again at 0 for each one.
      remap.assign(mm.vertices.size(), kUnused);
      const int nverts = static_cast<int>(mm.vertices.size());
      for (const auto& tri : ms.triangles)
        for (int k = 0; k < 3; ++k) {
          const int vi = tri[k];
          // Out-of-range indices are skipped, and so are vertices already copied for this surface.
          if (vi < 0 || vi >= nverts || remap[vi] != kUnused) continue;
          const ModelVertex& mv = mm.vertices[vi];
          Vertex v;
          v.p = m.transform_point({mv.x, mv.y, mv.z});
          // Without normals in the file they stay zero here and are computed at the end of this
          // surface.
          v.n = mm.has_normals ? normalize(nm.transform_dir({mv.nx, mv.ny, mv.nz})) : Vec3{};
          // For example, with flag 65536 on layer 0's texture, the first UV pair of the vertex
          // takes (u2, v2) from the file.
          v.u = tex_set[0] ? mv.u2 : mv.u;
          v.v = tex_set[0] ? mv.v2 : mv.v;
          v.u2 = tex_set[1] ? mv.u2 : mv.u;
          v.v2 = tex_set[1] ? mv.v2 : mv.v;
          if (mm.has_colors) {
            v.r = mv.r;
            v.g = mv.g;
            v.b = mv.b;
            v.a = mv.a;
          }
          // The new number is the vertex's place in `verts`. For example, triangles (7,3,9) then
          // (3,9,4) renumber 7→0, 3→1, 9→2, 4→3.
          remap[vi] = static_cast<std::uint32_t>(s->verts.size());
          s->verts.push_back(v);
        }
      s->idx.reserve(ms.triangles.size() * 3);
      for (const auto& tri : ms.triangles) {
        bool ok = true;
        // A triangle with any bad index is dropped whole, so the index list stays a multiple of
        // three.
        for (int k = 0; k < 3; ++k) ok = ok && tri[k] >= 0 && tri[k] < nverts && remap[tri[k]] != kUnused;
        if (!ok) continue;
        for (int k = 0; k < 3; ++k) s->idx.push_back(remap[tri[k]]);
      }
      // Normals are computed here from the already transformed positions.
      if (!mm.has_normals) compute_normals(*s);
      // These are the columns of the upper 3×3. Their triple product is its determinant, and a
      // negative value means the transform mirrors.
      const Vec3 c0{m.at(0, 0), m.at(1, 0), m.at(2, 0)}, c1{m.at(0, 1), m.at(1, 1), m.at(2, 1)},
          c2{m.at(0, 2), m.at(1, 2), m.at(2, 2)};
      if (dot(c0, cross(c1, c2)) < 0) {
        // A mirroring node transform turns the winding over: restore clockwise fronts.
        for (std::size_t i = 0; i + 2 < s->idx.size(); i += 3) std::swap(s->idx[i + 1], s->idx[i + 2]);
      }
      s->version = 1;
      s->owner = ctx.mesh;
      ctx.mesh->surfaces.push_back(std::move(s));
    }
  }
  // Children are built with this node's full matrix as their parent matrix.
  for (const ModelNode& c : node.children) add_node(ctx, c, m);
}

}  // namespace

}  // namespace eng::scene

namespace eng {

using scene::Entity;
using scene::find;
using scene::Kind;
using scene::Surface;
using scene::Vertex;

// Builds one surface spanning −1..1 on each axis. It has 24 vertices (four per face, so each face
// keeps its own flat normal and UVs) and 36 indices.
Handle CreateCube(Handle parent) {
  Handle h = CreateMesh(parent);
  scene::MeshData* m = scene::mesh_of(h);
  auto s = std::make_unique<Surface>();
  // Six faces, each seen clockwise from outside: (normal, right, up) per face.
  struct Face {
    Vec3 n, r, u;
  };
  const Face faces[6] = {
      {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // front (-z)
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // right (+x)
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},   // back (+z)
      {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // left (-x)
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // top (+y)
      {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // bottom (-y)
  };
  for (const Face& f : faces) {
    const auto base = static_cast<std::uint32_t>(s->verts.size());
    // top-left, top-right, bottom-right, bottom-left as seen from outside
    const float cu[4] = {-1, 1, 1, -1}, cv[4] = {1, 1, -1, -1};
    // `tv` runs 0 at the top edge to 1 at the bottom, so the texture appears upright.
    const float tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      // For example, the front face at k=0 gives (0,0,−1) − (1,0,0) + (0,1,0) = (−1,1,−1), its
      // top-left corner.
      v.p = f.n + f.r * cu[k] + f.u * cv[k];
      v.n = f.n;
      v.u = v.u2 = tu[k];
      v.v = v.v2 = tv[k];
      s->verts.push_back(v);
    }
    // Splits each face into two triangles: top-left, top-right, bottom-right, then top-left,
    // bottom-right, bottom-left.
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) s->idx.push_back(base + i);
  }
  s->version = 1;
  s->owner = m;
  m->surfaces.push_back(std::move(s));
  m->touch();
  return h;
}

// Returns 0 when the handle is not a mesh. The new surface starts empty, and its handle is read
// before the pointer moves into the list.
Handle CreateSurface(Handle mesh) {
  scene::MeshData* m = scene::mesh_of(mesh);
  if (!m) return 0;
  auto s = std::make_unique<Surface>();
  s->owner = m;
  const Handle h = s->handle;
  m->surfaces.push_back(std::move(s));
  m->touch();
  return h;
}

int CountSurfaces(Handle mesh) {
  scene::MeshData* m = scene::mesh_of(mesh);
  return m ? static_cast<int>(m->surfaces.size()) : 0;
}

// Surfaces are numbered from 1 here. Index 0 or one past the count gives 0.
Handle GetSurface(Handle mesh, int index) {
  scene::MeshData* m = scene::mesh_of(mesh);
  if (!m || index < 1 || index > static_cast<int>(m->surfaces.size())) return 0;
  return m->surfaces[index - 1]->handle;
}

// Returns the new vertex's 0-based index, or −1 for an unknown surface. Both UV sets get the same
// (u, v), and the normal keeps the `Vertex` default.
int AddVertex(Handle surface, float x, float y, float z, float u, float v, float w) {
  Surface* s = scene::find_surface(surface);
  if (!s) return -1;
  Vertex vx;
  vx.p = {x, y, z};
  vx.u = vx.u2 = u;
  vx.v = vx.v2 = v;
  vx.w = w;
  s->verts.push_back(vx);
  scene::surface_changed(s);
  return static_cast<int>(s->verts.size()) - 1;
}

// Each index must name a vertex already added, so vertices must come first. Returns the 0-based
// triangle number, or −1 on any failure.
int AddTriangle(Handle surface, int v0, int v1, int v2) {
  Surface* s = scene::find_surface(surface);
  if (!s) return -1;
  const int n = static_cast<int>(s->verts.size());
  if (v0 < 0 || v1 < 0 || v2 < 0 || v0 >= n || v1 >= n || v2 >= n) return -1;
  s->idx.push_back(static_cast<std::uint32_t>(v0));
  s->idx.push_back(static_cast<std::uint32_t>(v1));
  s->idx.push_back(static_cast<std::uint32_t>(v2));
  scene::surface_changed(s);
  return static_cast<int>(s->idx.size() / 3) - 1;
}

int CountVertices(Handle surface) {
  Surface* s = scene::find_surface(surface);
  return s ? static_cast<int>(s->verts.size()) : 0;
}

int CountTriangles(Handle surface) {
  Surface* s = scene::find_surface(surface);
  return s ? static_cast<int>(s->idx.size() / 3) : 0;
}

// Gives null for an unknown surface or an index out of range. The getters below then return 0, the
// same as a real coordinate of 0.
static const Vertex* vertex_at(Handle surface, int i) {
  Surface* s = scene::find_surface(surface);
  if (!s || i < 0 || i >= static_cast<int>(s->verts.size())) return nullptr;
  return &s->verts[i];
}
float VertexX(Handle surface, int i) {
  const Vertex* v = vertex_at(surface, i);
  return v ? v->p.x : 0;
}
float VertexY(Handle surface, int i) {
  const Vertex* v = vertex_at(surface, i);
  return v ? v->p.y : 0;
}
float VertexZ(Handle surface, int i) {
  const Vertex* v = vertex_at(surface, i);
  return v ? v->p.z : 0;
}

void VertexCoords(Handle surface, int i, float x, float y, float z) {
  Surface* s = scene::find_surface(surface);
  if (!s || i < 0 || i >= static_cast<int>(s->verts.size())) return;
  s->verts[i].p = {x, y, z};
  scene::surface_changed(s);
}

// Bakes `m` into every vertex of every surface, leaving the entity's own transform alone. Normals
// use the inverse transpose and are renormalised, and a mirroring `m` reverses every triangle's
// winding.
static void transform_mesh(Handle mesh, const Mat4& m) {
  scene::MeshData* md = scene::mesh_of(mesh);
  if (!md) return;
  const Mat4 nm = mat_transpose(affine_inverse(m));
  const Vec3 c0{m.at(0, 0), m.at(1, 0), m.at(2, 0)}, c1{m.at(0, 1), m.at(1, 1), m.at(2, 1)},
      c2{m.at(0, 2), m.at(1, 2), m.at(2, 2)};
  // For example, `ScaleMesh(mesh, -1, 1, 1)` has determinant −1 and so counts as a mirror.
  const bool mirror = dot(c0, cross(c1, c2)) < 0;
  for (auto& s : md->surfaces) {
    for (auto& v : s->verts) {
      v.p = m.transform_point(v.p);
      v.n = normalize(nm.transform_dir(v.n));
    }
    if (mirror)
      for (std::size_t i = 0; i + 2 < s->idx.size(); i += 3) std::swap(s->idx[i + 1], s->idx[i + 2]);
    ++s->version;
  }
  md->touch();
}

void ScaleMesh(Handle mesh, float x, float y, float z) { transform_mesh(mesh, mat_scale({x, y, z})); }
void RotateMesh(Handle mesh, float pitch, float yaw, float roll) {
  transform_mesh(mesh, mat_rotate(pitch, yaw, roll));
}
void PositionMesh(Handle mesh, float x, float y, float z) { transform_mesh(mesh, mat_translate({x, y, z})); }

// Replaces every normal, including any loaded from a file, with ones computed from the current
// triangles.
void UpdateNormals(Handle mesh) {
  scene::MeshData* md = scene::mesh_of(mesh);
  if (!md) return;
  for (auto& s : md->surfaces) {
    scene::compute_normals(*s);
    ++s->version;
  }
  md->touch();
}

// Creates a new mesh entity under `parent` whose geometry is a deep copy of the source mesh. Later
// edits to either mesh leave the other alone. Returns 0 when `mesh` is not a mesh entity with
// data.
Handle CopyMesh(Handle mesh, Handle parent) {
  Entity* src = find(mesh);
  if (!src || src->kind != Kind::Mesh || !src->mesh) return 0;
  const Handle h = CreateMesh(parent);
  find(h)->mesh = src->mesh->deep_copy();
  return h;
}

// On a failed load, prints the error and returns 0 without creating an entity. Otherwise the whole
// node tree is flattened into the surfaces of one new mesh entity.
Handle LoadMesh(const std::string& file, Handle parent) {
  const std::string path = scene::native(file);
  Model model;
  std::string error;
  if (!load_b3d_file(path, model, error)) {
    std::fprintf(stderr, "Ironfold: cannot load model \"%s\": %s\n", path.c_str(), error.c_str());
    return 0;
  }
  const Handle h = CreateMesh(parent);
  scene::LoadContext ctx;
  ctx.model = &model;
  ctx.folder = scene::folder_of(path);
  ctx.mesh = find(h)->mesh.get();
  // The root gets the default matrix, the same one `parent_world` gives an entity without a
  // parent.
  scene::add_node(ctx, model.root, Mat4{});
  // `add_node` never touches the mesh, so the version is bumped once here after all surfaces are
  // in.
  ctx.mesh->touch();
  return h;
}

}  // namespace eng
