// The seam between the scene graph and the modules built on it (collisions,
// renderer): what they read from the scene, and the hooks through which the
// scene tells them about frees, copies and clears. The scene calls nothing
// above it in any other way. Internal to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/math.h"

namespace eng::scene {

struct Texture;
struct Surface;

bool exists(Handle e);

// The scene's own record of a live entity (null when there is none), for a
// module that visits the same entities every update and keeps the record
// until the free hook reports the entity gone: the calls below taking it skip
// the handle lookup and answer exactly as their handle forms do.
struct Entity;
Entity* lookup(Handle e);
bool visible(Entity* e);
Mat4 world_matrix(Entity* e);
Vec3 global_position(Entity* e);
std::uint64_t geometry_version(Entity* e);
// Brings the world matrix up to date and tells how many times it was worked
// out: while this stays the same, so does the matrix.
std::uint64_t world_stamp(Entity* e);
// visible(e), and when it is, world_stamp(e) and geometry_version(e): one call
// for what a collision target asks every update.
bool visible_stamps(Entity* e, std::uint64_t& world_stamp, std::uint64_t& geometry);
// Watching an entity puts it on a list whenever its world matrix, its shown
// state (or an ancestor's) or its place in the tree may have changed;
// take_touched hands over that list (handles, in the order they were put on
// it; a freed one may be among them) and starts a new one. Geometry changes
// are not listed: geometry_counter grows with every change to any mesh.
void watch(Entity* e);
void take_touched(std::vector<Handle>& out);
std::uint64_t geometry_counter();
// False when the entity or any ancestor is hidden.
bool visible(Handle e);
// Local-to-world transform including scale and rotation of every ancestor.
Mat4 world_matrix(Handle e);
Vec3 global_position(Handle e);
// Moves the entity so that its global position becomes p (parents unchanged).
void set_global_position(Handle e, const Vec3& p);
// Calls f(a, b, c) for every triangle of the entity's own mesh, in the
// entity's local space (before world_matrix). Nothing for pivots, sprites etc.
void for_each_triangle(Handle e, const std::function<void(const Vec3&, const Vec3&, const Vec3&)>& f);
// Grows whenever the entity's mesh geometry changes (for caching).
std::uint64_t geometry_version(Handle e);
// Every live entity handle, in creation order.
void for_each_entity(const std::function<void(Handle)>& f);

// Whether loaded textures keep their pixels (the default). A run that can never
// draw (the harness without rendering) turns this off: image files are still
// read and checked in full, so a missing or broken one fails with the same
// message, and texture sizes and frame counts stay the same, but the decoded
// pixels, which only the renderer reads, are not kept.
void set_keep_pixels(bool keep);
bool keep_pixels();

// What the scene reports upward. Each module fills in its own entries when the
// program starts (the collision module the entity ones, the renderer the GPU
// ones); an empty entry is skipped, so a program without that module linked
// in simply has nobody to tell.
struct Hooks {
  // An entity is freed (children are reported first).
  void (*entity_freed)(Handle e) = nullptr;
  // An entity was copied; the copy keeps its type and radius.
  void (*entity_copied)(Handle src, Handle dst) = nullptr;
  // Every entity is gone at once.
  void (*world_cleared)() = nullptr;
  // A texture or surface is going away or was freed: drop its GPU copy (a
  // no-op when it has none or no context is current).
  void (*texture_released)(Texture& t) = nullptr;
  void (*surface_released)(Surface& s) = nullptr;
};
Hooks& hooks();

}  // namespace eng::scene
