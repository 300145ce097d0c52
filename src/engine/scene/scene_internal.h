// The scene graph's own data: entities, meshes, surfaces, brushes and
// textures as CPU objects. Shared by the scene code and the renderer; the GL
// names cached here are created by the renderer at draw time and dropped when
// the display closes, or when the scene reports the object gone (see Hooks in
// scene_access.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/math.h"

namespace eng::scene {

struct MeshData;

enum class Kind { Pivot, Mesh, Sprite, Camera, Light };

// Texture: one or more equal frames, RGBA8, rows top to bottom (v = 0 is the top row).
std::uint64_t next_texture_serial();

struct Texture {
  Handle handle = 0;  // 0 for a texture only a brush or sprite holds
  // Unique in the run, in creation order, for ordering by something that does
  // not depend on where the object happens to sit in memory.
  std::uint64_t serial = next_texture_serial();
  int flags = 1;
  int blend = 2;
  float scale_u = 1, scale_v = 1;
  int width = 0, height = 0;  // one frame
  int frames = 1;
  bool freed = false;
  bool translucent = false;  // some texel has partial alpha and flag 2 asks for blending
  bool own_alpha = false;    // a sprite's picture keeps its alpha channel whatever the flags
  std::vector<std::uint8_t> pixels;  // frames * width * height * 4
  std::string name;

  // renderer state
  unsigned gl_name = 0;
  bool gl_dirty = true;
  bool gl_mips_stale = false;  // level 0 was drawn into; the smaller levels wait until a draw needs them
  unsigned gl_copies = 0;      // pictures copied into it on the GPU (BackBufferToTex), for copies kept of it

  Texture() = default;
  ~Texture();
  Texture(const Texture&) = delete;  // one serial, one set of GL names per texture
  Texture& operator=(const Texture&) = delete;
  bool alpha_blend() const { return (flags & 2) != 0 || own_alpha; }
  bool masked() const { return (flags & 4) != 0; }
};
using TexRef = std::shared_ptr<Texture>;

struct Brush {
  float r = 1, g = 1, b = 1, a = 1;
  int blend = 1;
  int fx = 0;  // 1 full-bright, 2 vertex colours, 16 both sides, 32 vertex alpha
  float shininess = 0;  // 0..1: strength of the specular highlight
  TexRef tex[2];
  int frame[2] = {0, 0};
};

struct Vertex {
  Vec3 p;
  Vec3 n;
  float u = 0, v = 0, w = 0;
  float u2 = 0, v2 = 0;
  float r = 1, g = 1, b = 1, a = 1;
};

struct Surface {
  Handle handle = 0;
  std::vector<Vertex> verts;
  std::vector<std::uint32_t> idx;  // three per triangle
  Brush brush;
  std::uint64_t version = 0;
  MeshData* owner = nullptr;

  // renderer state
  unsigned gl_vao = 0, gl_vbo = 0, gl_ibo = 0;
  std::uint64_t gl_version = 0;
  std::size_t gl_vcap = 0, gl_icap = 0;
  bool gl_flat = false;  // every triangle's three normals are equal
  bool gl_smooth = false;  // every triangle's normals lie within a few degrees of each other
  std::size_t gl_outline = 0;  // > 0: a flat surface's two-triangle outline, at this index
  std::uint32_t gl_outline_tri[6] = {};  // ... and its six indices

  Surface();
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

struct MeshData {
  std::vector<std::unique_ptr<Surface>> surfaces;
  std::uint64_t version = 0;
  // bounding sphere in mesh space, recomputed lazily
  Vec3 center;
  float radius = 0;
  std::uint64_t bounds_version = ~0ull;

  void touch();  // geometry changed
  void update_bounds();
  std::shared_ptr<MeshData> deep_copy() const;
};

struct Entity {
  Handle handle = 0;
  Kind kind = Kind::Pivot;
  // What the collision module asks of every target every update (shown, the
  // world matrix's stamp, the mesh's version) sits together up front.
  bool hidden = false;
  bool dirty = true;  // `world` below needs working out again
  // The collision module keeps a record of this entity (watched), and it may
  // have changed since that module last looked (touched: it is on the
  // world's touched list).
  bool watched = false;
  bool touched = false;
  std::uint64_t world_stamp = 0;  // grows each time `world` is worked out again
  Entity* parent = nullptr;
  std::shared_ptr<MeshData> mesh;
  std::vector<Entity*> children;

  Vec3 pos;
  Vec3 rot;  // pitch, yaw, roll as given
  Vec3 scale{1, 1, 1};

  float r = 1, g = 1, b = 1, alpha = 1;
  TexRef tex[2];
  int frame[2] = {0, 0};

  // sprites
  float sprite_sx = 1, sprite_sy = 1;
  int view_mode = 1;

  // cameras
  int vp_x = 0, vp_y = 0, vp_w = -1, vp_h = -1;  // -1: whole window
  float cls_r = 0, cls_g = 0, cls_b = 0;
  TexRef cls_tex;  // a picture the viewport is cleared to, over the colour
  float near_z = 1, far_z = 1000;
  float zoom = 1;

  // lights
  int light_type = 1;
  float light_r = 1, light_g = 1, light_b = 1;

  // cached local-to-world transform (see dirty and world_stamp above)
  Mat4 world;
  // mat_rotate of `rot`, kept while `rot` stays the same (moves and world
  // matrices need it far more often than the rotation changes)
  Vec3 rot_key;
  Mat4 rot_matrix;
  bool rot_valid = false;
};

// Entities by handle. Handles only grow, so the handle itself indexes a table
// of fixed pages; a page goes once every entity in it is freed, so the table
// stays as small as the spread of live handles.
class HandleIndex {
 public:
  Entity* find(Handle h) const {
    const std::size_t p = static_cast<std::size_t>(h) >> kBits;
    return p < pages_.size() && pages_[p] ? pages_[p]->slot[h & kMask] : nullptr;
  }
  void emplace(Handle h, Entity* e) {
    const std::size_t p = static_cast<std::size_t>(h) >> kBits;
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<Page>();
    Entity*& slot = pages_[p]->slot[h & kMask];
    if (slot) return;
    slot = e;
    ++pages_[p]->live;
  }
  void erase(Handle h) {
    const std::size_t p = static_cast<std::size_t>(h) >> kBits;
    if (p >= pages_.size() || !pages_[p] || !pages_[p]->slot[h & kMask]) return;
    pages_[p]->slot[h & kMask] = nullptr;
    if (--pages_[p]->live == 0) pages_[p].reset();
  }
  void clear() { pages_.clear(); }

 private:
  static constexpr int kBits = 12;
  static constexpr Handle kMask = (1 << kBits) - 1;
  struct Page {
    Entity* slot[1 << kBits] = {};
    int live = 0;
  };
  std::vector<std::unique_ptr<Page>> pages_;
};

struct World {
  std::map<Handle, std::unique_ptr<Entity>> entities;  // ordered by handle = creation order
  HandleIndex by_handle;                                // constant-time lookup of the same
  std::unordered_map<Handle, TexRef> textures;
  std::unordered_map<Handle, Surface*> surfaces;
  float ambient[3] = {127.0f / 255.0f, 127.0f / 255.0f, 127.0f / 255.0f};
  Handle next_handle = 0;
  std::uint64_t geometry_counter = 0;
  std::uint64_t structure_version = 0;  // grows on create/free (render lists)
  // Watched entities whose world matrix, shown state or place in the tree
  // may have changed since the collision module last took this list.
  std::vector<Handle> touched;
};

// Never destroyed: entities freed during exit would call back into a renderer
// and a collision module that may already be gone. Inline, as are find() and
// the clean case of world_of(): every entity call goes through them.
inline World& world() {
  static World* w = new World;
  return *w;
}
Handle new_handle();
inline Entity* find(Handle e) { return e > 0 ? world().by_handle.find(e) : nullptr; }
// Puts a watched entity on the touched list (once until the list is taken).
inline void note(Entity* e) {
  if (e->watched && !e->touched) {
    e->touched = true;
    world().touched.push_back(e->handle);
  }
}
Texture* find_texture(Handle t);
void work_out_world(Entity* e);  // world_of() for a dirty entity
inline const Mat4& world_of(Entity* e) {
  if (e->dirty) work_out_world(e);
  return e->world;
}
bool shown(const Entity* e);  // neither it nor an ancestor hidden

// Applies the load flags to decoded RGBA frames (alpha from brightness, masking).
void apply_texture_flags(Texture& t, bool image_has_alpha);
// Loads a texture file (the path may use '\'); nullptr and a message on failure.
// keep_alpha: an alpha channel in the file is kept even without flag 2 (sprites).
TexRef load_texture_ref(const std::string& file, int flags, bool keep_alpha = false);

// Tell the renderer (through the hooks) to drop a texture's or surface's GPU copy.
void release_gpu(Texture& t);
void release_gpu(Surface& s);

}  // namespace eng::scene
