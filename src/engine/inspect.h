// Reading back what the scene holds, for tests and tools: what an entity
// looks like, which entities there are, and what the renderer keeps on the
// GPU. Nothing here changes the scene.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine.h"

namespace eng {

struct EntityLook {
  bool exists = false;
  bool mesh = false;   // a mesh (not a pivot, sprite, camera or light)
  bool shown = false;  // neither it nor an ancestor hidden
  float x = 0, y = 0, z = 0;     // position relative to the parent
  float sx = 1, sy = 1, sz = 1;  // scale
  float alpha = 1;
  float sprite_sx = 1, sprite_sy = 1;  // a sprite's own scale
  Handle texture[2] = {0, 0};          // each layer's texture (0: none, or one without a handle)
  std::string texture_name[2];         // the file each layer's texture came from
  int frame[2] = {0, 0};               // each layer's animation frame
  std::uintptr_t mesh_id = 0;          // the same for entities sharing one mesh (0: none)
  std::uint64_t mesh_version = 0;      // grows with every change to that mesh
};
EntityLook LookAt(Handle e);
// Every live entity, in creation order.
void ForEachEntity(const std::function<void(Handle)>& f);
// Grows whenever an entity is created or freed.
std::uint64_t SceneStructureVersion();
// The ambient light in force, each channel 0..1.
void AmbientLightNow(float& r, float& g, float& b);

// The GPU side: the renderer's live GL objects, and a texture's GL name (0
// before its first draw) and whether it waits for an upload.
bool GpuReady();  // a display with the GL the renderer needs
int LiveGpuObjects();
unsigned TextureGpuName(Handle tex);
bool TextureUploadPending(Handle tex);
// Pictures copied into the texture on the GPU so far (BackBufferToTex).
unsigned TextureCopiesIn(Handle tex);

}  // namespace eng
