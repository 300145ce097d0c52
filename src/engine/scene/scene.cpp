// Entities and their transforms: creation, hierarchy, copies, freeing, and
// the scene side of the access header and its hooks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/scene_access.h"
#include "engine/scene/scene_internal.h"

namespace eng::scene {

// Each call gives a value larger than any before. Entities and surfaces draw from this same
// counter.
Handle new_handle() { return ++world().next_handle; }

Hooks& hooks() {
  static Hooks h;  // plain function pointers: nothing to destroy at exit
  return h;
}

// A no-op when no module has set the hook.
void release_gpu(Texture& t) {
  if (hooks().texture_released) hooks().texture_released(t);
}

void release_gpu(Surface& s) {
  if (hooks().surface_released) hooks().surface_released(s);
}

Texture* find_texture(Handle t) {
  if (t <= 0) return nullptr;
  auto& texs = world().textures;
  auto it = texs.find(t);
  return it == texs.end() ? nullptr : it->second.get();
}

namespace {

// The entity's own rotation matrix, worked out again only when its angles changed.
const Mat4& rotation(Entity* e) {
  // The angles are compared byte for byte against the ones the matrix was last built from.
  // `rot_valid` forces the first build.
  if (!e->rot_valid || std::memcmp(&e->rot_key, &e->rot, sizeof e->rot) != 0) {
    e->rot_matrix = mat_rotate(e->rot.x, e->rot.y, e->rot.z);
    e->rot_key = e->rot;
    e->rot_valid = true;
  }
  return e->rot_matrix;
}

Mat4 local_matrix(Entity* e) {
  return compose_trs(e->pos, rotation(e), e->scale);
}

// Marks e and everything under it for a fresh world matrix. A dirty entity
// always has dirty descendants, so an already dirty subtree is skipped.
void mark_dirty(Entity* e) {
  // The early return relies on the rule stated above. Breaking it, such as by clearing `dirty` on
  // a parent only, would leave children with stale matrices.
  if (e->dirty) return;
  e->dirty = true;
  note(e);
  for (Entity* c : e->children) mark_dirty(c);
}

// Unlike `mark_dirty`, this never stops early, so every entity in the subtree is noted even if it
// was already dirty.
void force_dirty(Entity* e) {
  e->dirty = true;
  note(e);
  for (Entity* c : e->children) force_dirty(c);
}

// Shown or hidden: the entity and everything under it may have changed.
void note_tree(Entity* e) {
  note(e);
  for (Entity* c : e->children) note_tree(c);
}

// `by_handle` gives lookup by handle, and `entities` owns the object. A `parent` handle that finds
// nothing makes the entity top level.
Entity* create(Kind kind, Handle parent) {
  auto ent = std::make_unique<Entity>();
  Entity* e = ent.get();
  e->handle = new_handle();
  e->kind = kind;
  if (Entity* p = find(parent)) {
    e->parent = p;
    p->children.push_back(e);
  }
  world().by_handle.emplace(e->handle, e);
  // The newest handle is the largest: it goes in at the end without a search.
  world().entities.emplace_hint(world().entities.end(), e->handle, std::move(ent));
  ++world().structure_version;
  return e;
}

Mat4 parent_world(const Entity* e) { return e->parent ? world_of(e->parent) : Mat4{}; }

// Takes `e` out of its parent's child list, keeping the siblings' order, and clears its parent
// link.
void detach(Entity* e) {
  if (!e->parent) return;
  auto& sib = e->parent->children;
  sib.erase(std::remove(sib.begin(), sib.end(), e), sib.end());
  e->parent = nullptr;
}

// Frees e and its subtree (children first), telling the modules above.
void free_tree(Entity* e) {
  // Each child is detached before it is freed, so `e->children` shrinks and the loop ends.
  // Children are therefore reported before their parent.
  while (!e->children.empty()) {
    Entity* c = e->children.back();
    detach(c);
    free_tree(c);
  }
  detach(e);
  const Handle h = e->handle;
  // The hook runs before the erase, so `find(h)` still resolves inside it. Erasing from `entities`
  // destroys the entity, so `e` must not be used after.
  if (hooks().entity_freed) hooks().entity_freed(h);
  world().by_handle.erase(h);
  world().entities.erase(h);
  ++world().structure_version;
}

// Copies every field of `src`, then gives the copy a new handle and no children. The copy is
// marked dirty so its world matrix is worked out afresh.
Entity* copy_tree(const Entity* src, Entity* parent) {
  auto ent = std::make_unique<Entity>(*src);
  Entity* e = ent.get();
  e->handle = new_handle();
  e->children.clear();
  e->parent = parent;
  e->dirty = true;
  e->watched = e->touched = false;  // the copy is its own entity
  if (parent) parent->children.push_back(e);
  world().by_handle.emplace(e->handle, e);
  // The newest handle is the largest: it goes in at the end without a search.
  world().entities.emplace_hint(world().entities.end(), e->handle, std::move(ent));
  ++world().structure_version;
  // The hook runs before the children are copied, so a parent is always reported before its copied
  // children.
  if (hooks().entity_copied) hooks().entity_copied(src->handle, e->handle);
  // The new children are appended to `e`, not `src`, so iterating `src->children` is unaffected.
  for (const Entity* c : src->children) copy_tree(c, e);
  return e;
}

// Turns a world rotation into local Euler angles by applying the parent's inverse world rotation,
// here its transpose. It does not mark the entity dirty; callers do.
void set_world_rotation(Entity* e, const Mat4& rot) {
  Mat4 local = rot;
  if (e->parent) local = mat_transpose(mat_rotation_of(world_of(e->parent))) * rot;
  e->rot = euler_from_rotation(local);
}

}  // namespace

// Composes the parent's world matrix, brought up to date by `world_of`, with the local one.
// `world_stamp` grows on each recompute.
void work_out_world(Entity* e) {
  Mat4 local = local_matrix(e);
  e->world = e->parent ? world_of(e->parent) * local : local;
  e->dirty = false;
  ++e->world_stamp;
}

// Walks up through every ancestor; any hidden one hides the entity.
bool shown(const Entity* e) {
  for (; e; e = e->parent)
    if (e->hidden) return false;
  return true;
}

// ---- access header -----------------------------------------------------------

bool exists(Handle e) { return find(e) != nullptr; }

Entity* lookup(Handle e) { return find(e); }
bool visible(Entity* e) { return e && shown(e); }
void watch(Entity* e) {
  if (e) e->watched = true;
}
void take_touched(std::vector<Handle>& out) {
  out.clear();
  // `out` is cleared first, so after the swap the world's list starts empty.
  out.swap(world().touched);
  for (Handle h : out)
    if (Entity* e = find(h)) e->touched = false;
}
std::uint64_t geometry_counter() { return world().geometry_counter; }
Mat4 world_matrix(Entity* e) { return e ? world_of(e) : Mat4{}; }
Vec3 global_position(Entity* e) { return e ? world_of(e).translation() : Vec3{}; }
std::uint64_t geometry_version(Entity* e) { return (e && e->mesh) ? e->mesh->version : 0; }
// The comma operator calls `world_of` only to bring the stamp up to date, then returns the stamp.
std::uint64_t world_stamp(Entity* e) { return e ? (world_of(e), e->world_stamp) : 0; }
bool visible_stamps(Entity* e, std::uint64_t& world_stamp, std::uint64_t& geometry) {
  if (!e || !shown(e)) return false;
  world_of(e);
  world_stamp = e->world_stamp;
  geometry = e->mesh ? e->mesh->version : 0;
  return true;
}

bool visible(Handle h) {
  Entity* e = find(h);
  return e && shown(e);
}

Mat4 world_matrix(Handle h) {
  Entity* e = find(h);
  return e ? world_of(e) : Mat4{};
}

Vec3 global_position(Handle h) {
  Entity* e = find(h);
  return e ? world_of(e).translation() : Vec3{};
}

void set_global_position(Handle h, const Vec3& p) {
  Entity* e = find(h);
  if (!e) return;
  // The parent's inverse world matrix maps the world point into the parent's space.
  e->pos = e->parent ? affine_inverse(world_of(e->parent)).transform_point(p) : p;
  mark_dirty(e);
}

void for_each_triangle(Handle h, const std::function<void(const Vec3&, const Vec3&, const Vec3&)>& f) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Mesh || !e->mesh) return;
  for (const auto& s : e->mesh->surfaces) {
    const auto& v = s->verts;
    for (std::size_t i = 0; i + 2 < s->idx.size(); i += 3) f(v[s->idx[i]].p, v[s->idx[i + 1]].p, v[s->idx[i + 2]].p);
  }
}

std::uint64_t geometry_version(Handle h) {
  Entity* e = find(h);
  return (e && e->mesh) ? e->mesh->version : 0;
}

void for_each_entity(const std::function<void(Handle)>& f) {
  // Collect first: the callback may create or free entities.
  std::vector<Handle> hs;
  hs.reserve(world().entities.size());
  // Map order is handle order, which is creation order since handles only grow.
  for (auto& kv : world().entities) hs.push_back(kv.first);
  for (Handle h : hs)
    if (find(h)) f(h);
}

}  // namespace eng::scene

namespace eng {

using scene::Entity;
using scene::find;
using scene::Kind;

Handle CreatePivot(Handle parent) { return scene::create(Kind::Pivot, parent)->handle; }

Handle CreateMesh(Handle parent) {
  Entity* e = scene::create(Kind::Mesh, parent);
  // Touching gives the empty mesh a version of its own from the start.
  e->mesh = std::make_shared<scene::MeshData>();
  e->mesh->touch();
  return e->handle;
}

Handle CreateCamera(Handle parent) { return scene::create(Kind::Camera, parent)->handle; }

Handle CreateLight(int type, Handle parent) {
  Entity* e = scene::create(Kind::Light, parent);
  e->light_type = type;
  return e->handle;
}

void AmbientLight(float r, float g, float b) {
  auto& a = scene::world().ambient;
  // Maps 0..255 to 0..1, clamping first, so 128 gives about 0.502 and 300 gives 1.
  a[0] = std::clamp(r, 0.0f, 255.0f) / 255.0f;
  a[1] = std::clamp(g, 0.0f, 255.0f) / 255.0f;
  a[2] = std::clamp(b, 0.0f, 255.0f) / 255.0f;
}

Handle CopyEntity(Handle h, Handle parent) {
  Entity* src = find(h);
  if (!src) return 0;
  // An unknown `parent` makes the copy top level. The copy is shown even when the source was
  // hidden, though a hidden new ancestor still hides it.
  Entity* e = scene::copy_tree(src, find(parent));
  e->hidden = false;
  return e->handle;
}

void PositionEntity(Handle h, float x, float y, float z, bool global) {
  Entity* e = find(h);
  if (!e) return;
  if (global) {
    scene::set_global_position(h, {x, y, z});
    return;
  }
  e->pos = {x, y, z};
  scene::mark_dirty(e);
}

void RotateEntity(Handle h, float pitch, float yaw, float roll, bool global) {
  Entity* e = find(h);
  if (!e) return;
  // For a top-level entity, local angles already are world angles.
  if (global && e->parent)
    scene::set_world_rotation(e, mat_rotate(pitch, yaw, roll));
  else
    e->rot = {pitch, yaw, roll};
  scene::mark_dirty(e);
}

void TurnEntity(Handle h, float pitch, float yaw, float roll, bool global) {
  Entity* e = find(h);
  if (!e) return;
  if (global && e->parent) {
    // Adds the turn to the entity's current world angles, then converts back to local angles.
    const Vec3 g = euler_from_rotation(mat_rotation_of(scene::world_of(e)));
    scene::set_world_rotation(e, mat_rotate(g.x + pitch, g.y + yaw, g.z + roll));
  } else {
    e->rot += Vec3{pitch, yaw, roll};
  }
  scene::mark_dirty(e);
}

// Moves along the entity's own axes. At top level only its rotation is applied, not its scale.
// Under a parent the world-space step is brought into the parent's space, which also undoes the
// parent's scale.
void MoveEntity(Handle h, float x, float y, float z) {
  Entity* e = find(h);
  if (!e) return;
  const Vec3 v{x, y, z};
  if (!e->parent) {
    e->pos += scene::rotation(e).transform_dir(v);
  } else {
    // One world unit along the entity's own (unscaled) axes, expressed in the parent's space.
    const Vec3 d = mat_rotation_of(scene::world_of(e)).transform_dir(v);
    e->pos += affine_inverse(scene::world_of(e->parent)).transform_dir(d);
  }
  scene::mark_dirty(e);
}

void TranslateEntity(Handle h, float x, float y, float z, bool global) {
  Entity* e = find(h);
  if (!e) return;
  const Vec3 v{x, y, z};
  if (global && e->parent)
    e->pos += affine_inverse(scene::world_of(e->parent)).transform_dir(v);
  else
    e->pos += v;
  scene::mark_dirty(e);
}

void ScaleEntity(Handle h, float x, float y, float z, bool global) {
  Entity* e = find(h);
  if (!e) return;
  Vec3 s{x, y, z};
  if (global && e->parent) {
    // Divides by the parent's world scale, so a parent at scale 2 and a global scale of 4 give a
    // local scale of 2. A zero or negative parent component is taken as is.
    const Vec3 ps = mat_scale_of(scene::world_of(e->parent));
    s = {ps.x > 0 ? x / ps.x : x, ps.y > 0 ? y / ps.y : y, ps.z > 0 ? z / ps.z : z};
  }
  e->scale = s;
  scene::mark_dirty(e);
}

void EntityParent(Handle h, Handle parent, bool global) {
  Entity* e = find(h);
  if (!e) return;
  Entity* p = find(parent);
  // Refuse to make an entity its own ancestor.
  for (Entity* a = p; a; a = a->parent)
    if (a == e) return;
  // Re-parenting to the current parent, including none to none, is a no-op.
  if (p == e->parent) return;
  // The world matrix is taken before detaching, so that `global` can keep it.
  const Mat4 w = scene::world_of(e);
  scene::detach(e);
  if (p) {
    e->parent = p;
    p->children.push_back(e);
  }
  if (global) {
    const Mat4 pw = scene::parent_world(e);
    // Sets local position, scale and rotation so the world transform, as far as these three
    // describe it, stays the same under the new parent.
    e->pos = affine_inverse(pw).transform_point(w.translation());
    const Vec3 ws = mat_scale_of(w), ps = mat_scale_of(pw);
    e->scale = {ps.x > 0 ? ws.x / ps.x : ws.x, ps.y > 0 ? ws.y / ps.y : ws.y, ps.z > 0 ? ws.z / ps.z : ws.z};
    scene::set_world_rotation(e, mat_rotation_of(w));
  }
  // Every entity below has a new world matrix, and watchers must hear of the move even where it
  // was already dirty.
  scene::force_dirty(e);
}

Handle GetParent(Handle h) {
  Entity* e = find(h);
  return (e && e->parent) ? e->parent->handle : 0;
}

float EntityX(Handle h, bool global) {
  Entity* e = find(h);
  if (!e) return 0;
  // The world position is the translation column of the world matrix.
  return global ? scene::world_of(e).at(0, 3) : e->pos.x;
}
float EntityY(Handle h, bool global) {
  Entity* e = find(h);
  if (!e) return 0;
  return global ? scene::world_of(e).at(1, 3) : e->pos.y;
}
float EntityZ(Handle h, bool global) {
  Entity* e = find(h);
  if (!e) return 0;
  return global ? scene::world_of(e).at(2, 3) : e->pos.z;
}

static Vec3 angles(Handle h, bool global) {
  Entity* e = find(h);
  if (!e) return {};
  if (!global || !e->parent) return e->rot;
  // The angles are derived from the world rotation, so they may differ in form from the angles
  // that were set.
  return euler_from_rotation(mat_rotation_of(scene::world_of(e)));
}
float EntityPitch(Handle h, bool global) { return angles(h, global).x; }
float EntityYaw(Handle h, bool global) { return angles(h, global).y; }
float EntityRoll(Handle h, bool global) { return angles(h, global).z; }

float EntityDistance(Handle a, Handle b) {
  Entity* ea = find(a);
  Entity* eb = find(b);
  // Also 0 when both entities sit at the same place.
  if (!ea || !eb) return 0;
  return length(scene::world_of(ea).translation() - scene::world_of(eb).translation());
}

void EntityColor(Handle h, float r, float g, float b) {
  Entity* e = find(h);
  if (!e) return;
  e->r = std::clamp(r, 0.0f, 255.0f) / 255.0f;
  e->g = std::clamp(g, 0.0f, 255.0f) / 255.0f;
  e->b = std::clamp(b, 0.0f, 255.0f) / 255.0f;
  // For a light, the same colour also becomes its light colour.
  if (e->kind == Kind::Light) {
    e->light_r = e->r;
    e->light_g = e->g;
    e->light_b = e->b;
  }
}

void EntityAlpha(Handle h, float alpha) {
  if (Entity* e = find(h)) e->alpha = std::clamp(alpha, 0.0f, 1.0f);
}

void HideEntity(Handle h) {
  Entity* e = find(h);
  // Nothing is noted when the state does not change.
  if (!e || e->hidden) return;
  e->hidden = true;
  scene::note_tree(e);
}
void ShowEntity(Handle h) {
  Entity* e = find(h);
  if (!e || !e->hidden) return;
  e->hidden = false;
  scene::note_tree(e);
}
bool EntityHidden(Handle h) {
  Entity* e = find(h);
  // An unknown handle counts as hidden, as does any entity under a hidden ancestor.
  return e ? !scene::shown(e) : true;
}

void FreeEntity(Handle h) {
  if (Entity* e = find(h)) scene::free_tree(e);
}

void ClearWorld(bool entities, bool textures) {
  auto& w = scene::world();
  if (entities) {
    // Free top-down so that child lists stay consistent while erasing.
    w.entities.clear();
    w.by_handle.clear();
    w.touched.clear();
    ++w.structure_version;
    if (scene::hooks().world_cleared) scene::hooks().world_cleared();
  }
  if (textures) {
    // Every texture is marked freed before any GPU copy is released.
    for (auto& kv : w.textures) kv.second->freed = true;
    for (auto& kv : w.textures) scene::release_gpu(*kv.second);
    w.textures.clear();
  }
}

int LiveEntityCount() { return static_cast<int>(scene::world().entities.size()); }
int LiveTextureCount() { return static_cast<int>(scene::world().textures.size()); }
bool EntityExists(Handle e) { return find(e) != nullptr; }

// ---- sprites and cameras ----------------------------------------------------------

void ScaleSprite(Handle h, float x, float y) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Sprite) return;
  e->sprite_sx = x;
  e->sprite_sy = y;
}

void SpriteViewMode(Handle h, int mode) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Sprite) return;
  // Only modes 1 to 4 are taken; any other value leaves the mode unchanged.
  if (mode >= 1 && mode <= 4) e->view_mode = mode;
}

void CameraViewport(Handle h, int x, int y, int w, int hgt) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Camera) return;
  e->vp_x = x;
  e->vp_y = y;
  // A negative width or height becomes 0.
  e->vp_w = std::max(0, w);
  e->vp_h = std::max(0, hgt);
}

void CameraClsColor(Handle h, float r, float g, float b) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Camera) return;
  e->cls_r = std::clamp(r, 0.0f, 255.0f) / 255.0f;
  e->cls_g = std::clamp(g, 0.0f, 255.0f) / 255.0f;
  e->cls_b = std::clamp(b, 0.0f, 255.0f) / 255.0f;
}

void CameraRange(Handle h, float near_z, float far_z) {
  Entity* e = find(h);
  if (!e || e->kind != Kind::Camera) return;
  if (near_z <= 0 || far_z <= near_z) return;  // keep a usable projection
  e->near_z = near_z;
  e->far_z = far_z;
}

void CameraZoom(Handle h, float zoom) {
  Entity* e = find(h);
  // `!(zoom > 0)` also rejects NaN, which a plain `zoom <= 0` would let through.
  if (!e || e->kind != Kind::Camera || !(zoom > 0)) return;
  e->zoom = zoom;
}

}  // namespace eng
