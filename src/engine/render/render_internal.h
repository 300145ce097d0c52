// What the renderer's files share, private to src/engine/render: the GL state,
// object bookkeeping, shader variants, GPU copies of textures and surfaces,
// the back-buffer framebuffers, set-up and teardown, and the frame's drawing.
//
//   gl_objects.cpp    GL state, making and deleting tracked objects, context checks
//   shaders.cpp       the shader sources and their compiled variants
//   gpu_resources.cpp textures and surfaces on the GPU, the scene's release hooks
//   framebuffers.cpp  offscreen and multisampled back buffers
//   setup.cpp         shared objects, set-up and teardown of a display
//   draw.cpp          one RenderWorld: gather, then per camera project, collect,
//                     order, upload and draw batches
//   api.cpp           the public display, drawing and presentation calls
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/scene/scene_internal.h"

namespace eng::render {

using scene::Entity;
using scene::Kind;
using scene::Surface;
using scene::Texture;

constexpr int kInstanceVec4s = 5;      // per instance: 3 matrix rows, colour, frames
constexpr GLuint kInstanceAttrib = 5;  // first of the per-instance vertex attributes
constexpr int kMaxLights = 8;

// ---- GL state and object bookkeeping (gl_objects.cpp) ----------------------------

struct Program {
  GLuint id = 0;
  GLint u_viewproj = -1, u_tex0 = -1, u_tex1 = -1, u_scale0 = -1, u_scale1 = -1,
        u_ambient = -1, u_ldir = -1, u_lcol = -1, u_eye = -1, u_shininess = -1;
};

// Sprite pictures of one size copied into one array texture each frame, so
// that neighbouring sprites of different pictures draw together (draw.cpp).
struct SpritePool {
  GLuint tex = 0;
  int w = 0, h = 0, levels = 0, layers = 0;
};

struct GlState {
  bool ready = false;
  Platform* owner = nullptr;
  int width = 0, height = 0;
  bool offscreen = false;
  bool want_aa = false;
  int samples = 0;
  int live = 0;  // GL objects we own
  int last_draw_calls = 0;
  int last_level0_draws = 0;  // of them, with the level-0 sampler
  bool base_instance = false;  // instanced draws can start at any instance
  bool copy_image = false;     // glCopyImageSubData (the sprite pools)

  GLuint fbo = 0, fbo_color = 0, fbo_depth = 0;      // single-sample back buffer (offscreen / resolve)
  GLuint msaa_fbo = 0, msaa_color = 0, msaa_depth = 0;
  // The scaled target full-window cameras draw into when the frame's scale is
  // under 1 (scaled.cpp): a colour texture of scaled_w x scaled_h and its
  // depth-stencil; scaled_pending while it holds a picture not yet scaled up
  // into the back buffer.
  GLuint scaled_fbo = 0, scaled_color = 0, scaled_depth = 0;
  int scaled_w = 0, scaled_h = 0;
  bool scaled_pending = false;
  bool scaled_bgra = false;  // stored in BGRA order (for the window's scale-up on the CPU)
  float frame_scale = 1;  // the scale of the frame being drawn
  GLuint upscale_prog = 0, upscale_vao = 0;
  GLint upscale_u_src = -1;
  // The scale-up on the CPU (software renderers): the scaled picture read
  // back, scaled, put into a full-size texture and copied plainly. For a
  // window's back buffer the texture holds BGRA rows top first
  // (upload_window); upload_window_refused when such a texture failed here.
  bool cpu_upscale = false;
  GLuint upload_fbo = 0, upload_tex = 0;
  int upload_w = 0, upload_h = 0;
  bool upload_window = false, upload_window_refused = false;
  // A camera's clear picture kept in the window's order, for the plain copy
  // into a window on a software renderer (clear_picture.cpp): the texture it
  // was made from (serial, copies into it) and the size copied.
  GLuint cls_copy_tex = 0, cls_copy_fbo = 0;
  std::uint64_t cls_copy_serial = 0;
  unsigned cls_copy_copies = 0;
  int cls_copy_w = 0, cls_copy_h = 0;
  GLuint inst_buf = 0;  // per-instance attributes, refilled for every camera
  GLuint sprite_vao = 0, sprite_vbo = 0, sprite_ibo = 0;
  GLuint white_tex = 0;
  // Bilinear on level 0 only, for draws whose every pixel would pick that level.
  GLuint level0_sampler = 0;
  std::vector<SpritePool> sprite_pools;
  GLuint font_tex = 0, text_vao = 0, text_vbo = 0, text_prog = 0;
  GLint text_u_screen = -1, text_u_font = -1;
  std::unordered_map<std::uint32_t, Program> programs;
  // shader warm-up (draw.cpp): the newest handle and light count looked at,
  // and the program, state and texture combinations already drawn with
  Handle warm_handle = -1;
  std::size_t warm_lights = 0;
  std::set<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, int>> warmed;
  // textures and surfaces that hold GL names, for the teardown
  std::vector<Texture*> gl_textures;
  std::vector<Surface*> gl_surfaces;
};

inline GlState& gl() {
  static GlState* s = new GlState;  // outlives every texture and surface
  return *s;
}

// The reference path (render.h): survives display restarts.
inline bool& reference_flag() {
  static bool on = false;
  return on;
}

GLuint gen_buffer();
GLuint gen_texture();
GLuint gen_vao();
GLuint gen_fbo();
GLuint gen_rbo();
GLuint gen_sampler();
void del_sampler(GLuint& s);
void del_buffer(GLuint& b);
void del_texture(GLuint& t);
void del_vao(GLuint& v);
void del_fbo(GLuint& f);
void del_rbo(GLuint& r);
void del_program(GLuint& p);

// The context we set up is still the current one and alive.
bool context_alive();
// Usable GL: set up, and the context was not closed behind our back (in
// which case everything is forgotten).
bool usable();
// The current context is Mesa's software renderer (llvmpipe or softpipe, as
// its renderer string says).
bool software_renderer();

// ---- shaders (shaders.cpp) --------------------------------------------------------

// Variant bits: layer modes (texture blend + 1, 0 = no layer) in bits 0-2 and
// 3-5; 64 lit; 128 vertex colours; 256 alpha test; 512 vertex alpha; 1024
// both sides lit; 2048 specular highlight; 4096 flat triangles (the normal is
// not interpolated, and without a normal map the light is worked out per
// vertex); 8192 smooth light (normals nearly equal within each triangle:
// each light's angle worked out per vertex, clamped per pixel); the number of
// directional lights from bit 14 (a constant loop bound is cheaper per pixel
// on software renderers).
enum : std::uint32_t {
  kLit = 64,
  kVertexColor = 128,
  kAlphaTest = 256,
  kVertexAlpha = 512,
  kTwoSided = 1024,
  kSpecular = 2048,
  kFlat = 4096,
  kSmoothLight = 8192
};
constexpr int kLightShift = 14;
constexpr int kMaxSmoothLights = 4;  // their angles travel in one vec4

// Program cache key of the reference path's variants (render.h).
constexpr std::uint32_t kReferenceKey = 1u << 31;

// Compiles and links a program (counted as one live object); a failure is
// reported on stderr.
GLuint link(const std::string& vs, const std::string& fs);
// The program of one variant (with kReferenceKey: of the reference path),
// built on first use.
Program& program(std::uint32_t variant);

// ---- textures and surfaces on the GPU (gpu_resources.cpp) -------------------------

struct GpuVertex {
  float p[3], n[3], uv0[2], uv1[2], c[4];
  // Surface gradients of u and v of each texture coordinate set, in mesh
  // space: the tangent frame of a normal-map layer, worked out once here
  // rather than from screen-space derivatives at every pixel.
  float gu0[3], gv0[3], gu1[3], gv1[3];
};
constexpr GLuint kGradientAttrib = 10;  // gu0, gv0, gu1, gv1

// Vertex attributes of GpuVertex on the bound buffer, and the per-instance
// attributes' divisors, for the bound vertex array.
void setup_vertex_layout();
// Makes sure the texture has an up-to-date GL array texture; 0 when it cannot.
GLuint ensure_texture(Texture& t);
// Makes sure the surface has up-to-date GL buffers; false when it has nothing to draw.
bool ensure_surface(Surface& s);

// ---- framebuffers (framebuffers.cpp) ------------------------------------------------

void make_color_depth_fbo(GLuint& fbo, GLuint& color, GLuint& depth, int samples);
void drop_msaa();
void setup_msaa();
// A camera that clears to a picture (CameraClsTexture): the picture copied
// into its viewport (GL window coordinates x, y, w, h) after the clear.
void clear_to_picture(const Entity* cam, const int vp[4]);
// Drops the kept copy of a clear picture.
void drop_cls_copy();
GLuint draw_target();
// Framebuffer holding the finished picture for reading (scaling up and
// resolving first).
GLuint read_target();
// Binds the back buffer for drawing, after scaling up what the scaled target
// holds: what is drawn next lands over the finished picture.
void bind_draw_target();
// Binds the back buffer as it is (a clear or a full-window camera follows).
void bind_raw_target();

// ---- the render scale (scaled.cpp) ----------------------------------------------------

// The scaled target's size for the frame's scale, made or remade as needed;
// false when it cannot be made (the camera then draws at full size).
bool bind_scaled_target(int& w, int& h);
// Scales the scaled target's picture up into the back buffer when it holds one.
void upscale_pending();
// Drops the scaled target (display closed, or the scale back at 1), and the
// full-size texture of the scale-up on the CPU.
void drop_scaled();
void drop_upload();
// A w x h colour texture (texture unit 5) and a framebuffer over it, sampled
// nearest at level 0, left bound for drawing: in a window's order when
// window_order (see make_upload in scaled.cpp), else plain RGBA8. False, with
// nothing made, when the driver refuses it.
bool make_colour_target(GLuint& tex, GLuint& fbo, int w, int h, bool window_order);
// The shader and vertex array of the upscale.
void setup_upscale();
// After each present (with the Flip's sync: -1 for a menu frame): measures
// the frame, lets the automatic scale choose, and sets the next frame's scale.
void after_present(int sync);

// ---- set-up and teardown (setup.cpp) ------------------------------------------------

// Zeroes every GL name without deleting: the context they lived in is gone.
void forget_all();
// Deletes every GL object we own while the context is still current.
void release_all();
bool init_gl(Platform& p, int w, int h);

// ---- drawing (draw.cpp) ---------------------------------------------------------------

// Draws every shown camera's view of the scene into the draw target.
void draw_world();

}  // namespace eng::render
