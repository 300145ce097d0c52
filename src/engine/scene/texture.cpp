// Textures as CPU images (frames of RGBA8), their load flags, entity
// texturing and sprites.
#include <algorithm>
#include <cstdio>

#include "engine/media/image.h"
#include "engine/media/prefetch.h"
#include "engine/scene/scene_internal.h"

namespace eng::scene {

namespace {
// Whether loads keep decoded pixels in memory; when false, a loaded texture carries only its size,
// frame count, flags and name, with its pixel vector left empty.
bool g_keep_pixels = true;
}  // namespace

// Each load reads the setting when it runs, so textures loaded earlier keep whatever pixels they
// already have.
void set_keep_pixels(bool keep) {
  g_keep_pixels = keep;
  prefetch::set_image_pixels(keep);  // files read ahead are decoded the same way
}
bool keep_pixels() { return g_keep_pixels; }

std::uint64_t next_texture_serial() {
  static std::uint64_t n = 0;
  return ++n;
}

// Losing its last holder is enough to drop the GL copy, even for an unregistered texture that only
// a brush or sprite held.
Texture::~Texture() { release_gpu(*this); }

// Alpha is rewritten in place for every texel. With flag 2 or own_alpha, a file's own alpha stays,
// and without one the brightest channel becomes alpha; otherwise every texel is opaque. For
// example, (200,40,10) with flag 2 and no file alpha gets alpha 200, which makes the texture
// translucent.
void apply_texture_flags(Texture& t, bool image_has_alpha) {
  const bool alpha = (t.flags & 2) != 0 || t.own_alpha;
  const bool masked = (t.flags & 4) != 0;
  bool partial = false;
  // The i + 3 bound skips a trailing incomplete texel rather than reading past the end.
  for (std::size_t i = 0; i + 3 < t.pixels.size(); i += 4) {
    std::uint8_t* p = &t.pixels[i];
    if (alpha) {
      // No alpha channel: the brightest channel is the coverage, so a glow on
      // black fades out at its edges.
      if (!image_has_alpha) p[3] = std::max(p[0], std::max(p[1], p[2]));
    } else {
      p[3] = 255;
    }
    // Masking comes after the alpha choice, so it overrides even a file's own alpha: (5,5,5) goes
    // transparent, while (8,0,0) stays.
    if (masked && p[0] < 8 && p[1] < 8 && p[2] < 8) p[3] = 0;
    if (p[3] != 0 && p[3] != 255) partial = true;
  }
  // Only alpha strictly between 0 and 255 counts, so a masked but otherwise opaque texture is not
  // translucent.
  t.translucent = alpha && partial;
  t.gl_dirty = true;
}

TexRef load_texture_ref(const std::string& file, int flags, bool keep_alpha) {
  std::string path = file;
  std::replace(path.begin(), path.end(), '\\', '/');
  Image img;
  std::string error;
  if (!load_image_file(path, img, error, g_keep_pixels)) {
    std::fprintf(stderr, "Ironfold: cannot load texture \"%s\": %s\n", path.c_str(), error.c_str());
    return nullptr;
  }
  // When pixels are not kept, the buffer size is not checked, because the buffer is never used.
  if (img.width <= 0 || img.height <= 0 ||
      (g_keep_pixels && img.rgba.size() < static_cast<std::size_t>(img.width) * img.height * 4)) {
    std::fprintf(stderr, "Ironfold: cannot load texture \"%s\": empty image\n", path.c_str());
    return nullptr;
  }
  auto t = std::make_shared<Texture>();
  t->flags = flags;
  t->width = img.width;
  t->height = img.height;
  t->frames = 1;
  t->name = path;
  t->own_alpha = keep_alpha && img.has_alpha;
  // Without pixels, the flags are not applied, so translucent stays false.
  if (!g_keep_pixels) return t;
  t->pixels = std::move(img.rgba);
  // The earlier check guarantees at least this many bytes; the resize trims any surplus so that
  // pixels is exactly one frame.
  t->pixels.resize(static_cast<std::size_t>(t->width) * t->height * 4);
  apply_texture_flags(*t, img.has_alpha);
  return t;
}

namespace {
// Texture handles come from the same new_handle sequence as entities. The world's map holds a
// reference that keeps the texture alive until FreeTexture.
Handle register_texture(const TexRef& t) {
  t->handle = new_handle();
  world().textures.emplace(t->handle, t);
  return t->handle;
}
}  // namespace

}  // namespace eng::scene

namespace eng {

using scene::Entity;
using scene::find;
using scene::Kind;
using scene::TexRef;
using scene::Texture;

Handle LoadTexture(const std::string& file, int flags) {
  TexRef t = scene::load_texture_ref(file, flags);
  return t ? scene::register_texture(t) : 0;
}

Handle LoadAnimTexture(const std::string& file, int flags, int frame_w, int frame_h, int first, int count) {
  std::string path = file;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (frame_w <= 0 || frame_h <= 0 || first < 0 || count <= 0) {
    std::fprintf(stderr, "Ironfold: cannot load texture \"%s\": bad frame layout\n", path.c_str());
    return 0;
  }
  Image img;
  std::string error;
  const bool keep = scene::keep_pixels();
  if (!load_image_file(path, img, error, keep)) {
    std::fprintf(stderr, "Ironfold: cannot load texture \"%s\": %s\n", path.c_str(), error.c_str());
    return 0;
  }
  // Frames are read from a grid, left to right and then top to bottom, and partial cells at the
  // right or bottom edge are ignored. For a 100x64 image with 32x32 frames: cols 3, rows 2, so 6
  // cells; first 4 leaves available 2, and a count of 5 is cut to 2.
  const int cols = img.width / frame_w, rows = img.height / frame_h;
  const int available = cols * rows - first;
  if (cols <= 0 || rows <= 0 || available <= 0) {
    std::fprintf(stderr, "Ironfold: cannot load texture \"%s\": image %dx%d has no frame %d of %dx%d\n",
                 path.c_str(), img.width, img.height, first, frame_w, frame_h);
    return 0;
  }
  const int n = std::min(count, available);
  auto t = std::make_shared<Texture>();
  t->flags = flags;
  t->width = frame_w;
  t->height = frame_h;
  t->frames = n;
  t->name = path;
  if (!keep) return scene::register_texture(t);
  t->pixels.resize(static_cast<std::size_t>(frame_w) * frame_h * 4 * n);
  for (int f = 0; f < n; ++f) {
    const int idx = first + f;
    // For example, idx 4 with cols 3 gives fx 32 and fy 32: the second cell of the second row.
    const int fx = (idx % cols) * frame_w, fy = (idx / cols) * frame_h;
    for (int y = 0; y < frame_h; ++y)
      std::copy_n(img.pixel(fx, fy + y), frame_w * 4,
                  &t->pixels[((static_cast<std::size_t>(f) * frame_h + y) * frame_w) * 4]);
  }
  scene::apply_texture_flags(*t, img.has_alpha);
  return scene::register_texture(t);
}

Handle CreateTexture(int width, int height, int flags, int frames) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return 0;
  // A frame count of 0 or below becomes 1.
  frames = std::clamp(frames, 1, 256);
  auto t = std::make_shared<Texture>();
  t->flags = flags;
  t->width = width;
  t->height = height;
  t->frames = frames;
  t->name = "(created)";
  t->pixels.assign(static_cast<std::size_t>(width) * height * 4 * frames, 0);
  // The texture starts as opaque black. No flags are applied, so it is never translucent until
  // pixels are written and the flags are applied again.
  for (std::size_t i = 3; i < t->pixels.size(); i += 4) t->pixels[i] = 255;
  return scene::register_texture(t);
}

void EntityTexture(Handle h, Handle tex, int frame, int layer) {
  Entity* e = find(h);
  if (!e || layer < 0 || layer > 1) return;
  // The HUD and the concrete blocks set the texture they already hold every
  // tick: a live texture with that handle needs no lookup.
  if (const auto& held = e->tex[layer]; tex != 0 && held && held->handle == tex && !held->freed) {
    e->frame[layer] = std::clamp(frame, 0, held->frames - 1);
    return;
  }
  auto& texs = scene::world().textures;
  auto it = texs.find(tex);
  // An unknown or freed handle leaves the layer as it was; only 0 clears it.
  if (it == texs.end()) {
    if (tex == 0) e->tex[layer] = nullptr;  // 0 takes the layer's texture off
    return;
  }
  if (e->tex[layer] != it->second) e->tex[layer] = it->second;  // the HUD sets the same one every tick
  // For example, frame 9 on a 4-frame texture becomes 3, and a negative frame becomes 0.
  e->frame[layer] = std::clamp(frame, 0, it->second->frames - 1);
}

void TextureBlend(Handle tex, int blend) {
  if (Texture* t = scene::find_texture(tex)) t->blend = blend;
}

void ScaleTexture(Handle tex, float u, float v) {
  Texture* t = scene::find_texture(tex);
  if (!t) return;
  // A zero scale is taken as 1; negative values pass through unchanged.
  t->scale_u = u != 0 ? u : 1;
  t->scale_v = v != 0 ? v : 1;
}

void FreeTexture(Handle tex) {
  auto& texs = scene::world().textures;
  auto it = texs.find(tex);
  if (it == texs.end()) return;
  // Holders of the shared pointer keep the CPU object alive. Marking it freed and releasing the
  // GPU copy here does not wait for them.
  it->second->freed = true;
  scene::release_gpu(*it->second);
  texs.erase(it);
}

int TextureWidth(Handle tex) {
  Texture* t = scene::find_texture(tex);
  return t ? t->width : 0;
}
int TextureHeight(Handle tex) {
  Texture* t = scene::find_texture(tex);
  return t ? t->height : 0;
}

Handle LoadSprite(const std::string& file, int flags, Handle parent) {
  // A sprite is a cut-out picture: a file with its own alpha channel keeps it.
  TexRef t = scene::load_texture_ref(file, flags, true);
  if (!t) return 0;
  Handle h = CreatePivot(parent);
  Entity* e = find(h);
  e->kind = Kind::Sprite;
  e->tex[0] = t;
  return h;
}

}  // namespace eng
