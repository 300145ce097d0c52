/*
 * Read-only queries for tests and tools: a snapshot of one entity's place, scale, alpha, sprite
 * size, textures and mesh, a walk over every entity handle, the scene's structure version and
 * ambient light, and the renderer's readiness, live GL object count and one texture's GL name,
 * pending upload and copy count.
 */
#include "engine/inspect.h"

#include "engine/render/render.h"
#include "engine/scene/scene_internal.h"

namespace eng {

EntityLook LookAt(Handle h) {
  EntityLook l;
  scene::Entity* e = scene::find(h);
  // An unknown handle returns the look as default-built, before exists is set.
  if (!e) return l;
  l.exists = true;
  l.mesh = e->kind == scene::Kind::Mesh;
  l.shown = scene::shown(e);
  l.x = e->pos.x, l.y = e->pos.y, l.z = e->pos.z;
  l.sx = e->scale.x, l.sy = e->scale.y, l.sz = e->scale.z;
  l.alpha = e->alpha;
  l.sprite_sx = e->sprite_sx, l.sprite_sy = e->sprite_sy;
  for (int i = 0; i < 2; ++i) {
    if (e->tex[i]) {
      l.texture[i] = e->tex[i]->handle;
      l.texture_name[i] = e->tex[i]->name;
    }
    l.frame[i] = e->frame[i];
  }
  if (e->mesh) {
    // The mesh data's address serves as its identity, so entities sharing one mesh object report
    // the same id, and mesh_version tells whether its contents changed.
    l.mesh_id = reinterpret_cast<std::uintptr_t>(e->mesh.get());
    l.mesh_version = e->mesh->version;
  }
  return l;
}

void ForEachEntity(const std::function<void(Handle)>& f) {
  for (const auto& [h, e] : scene::world().entities) f(h);
}

std::uint64_t SceneStructureVersion() { return scene::world().structure_version; }

void AmbientLightNow(float& r, float& g, float& b) {
  const auto& w = scene::world();
  r = w.ambient[0], g = w.ambient[1], b = w.ambient[2];
}

bool GpuReady() { return render::gl_ready(); }

int LiveGpuObjects() { return render::live_gl_objects(); }

unsigned TextureGpuName(Handle tex) {
  const scene::Texture* t = scene::find_texture(tex);
  // Unknown textures report 0 here, false and 0 in the two queries below.
  return t ? t->gl_name : 0;
}

bool TextureUploadPending(Handle tex) {
  const scene::Texture* t = scene::find_texture(tex);
  return t && t->gl_dirty;
}

unsigned TextureCopiesIn(Handle tex) {
  const scene::Texture* t = scene::find_texture(tex);
  return t ? t->gl_copies : 0;
}

}  // namespace eng
