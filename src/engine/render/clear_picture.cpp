// Cameras that clear to a picture: a texture copied into the viewport after
// the colour clear, so that a still picture behind moving things (the world
// frozen behind the pause menu) is copied each frame instead of drawn.
#include <algorithm>

#include "engine/engine.h"
#include "engine/render/render_internal.h"

namespace eng {

namespace {

// A copy into the back buffer can only land in a single-sample one.
bool can_copy_pictures() { return render::usable() && !render::gl().msaa_fbo; }

}  // namespace

bool CameraClsTexture(Handle cam, Handle tex) {
  scene::Entity* e = scene::find(cam);
  if (!e || e->kind != scene::Kind::Camera) return false;
  e->cls_tex = nullptr;
  if (tex == 0) return true;
  const auto& texs = scene::world().textures;
  const auto it = texs.find(tex);
  if (it == texs.end() || it->second->freed || !can_copy_pictures()) return false;
  e->cls_tex = it->second;
  return true;
}

namespace render {

void drop_cls_copy() {
  GlState& g = gl();
  del_fbo(g.cls_copy_fbo);
  del_texture(g.cls_copy_tex);
  g.cls_copy_serial = 0;
  g.cls_copy_copies = 0;
  g.cls_copy_w = g.cls_copy_h = 0;
}

namespace {

// The picture's w x h region (from its top-left) kept in a window's order,
// BGRA with the top row first: on a software renderer a copy of that into
// the window's back buffer, rows turned over, is plain, where the picture
// itself (RGBA, bottom row first) takes a textured draw of the window's
// size every frame. Made again when the picture is copied into or the size
// changes. 0 when it cannot be had (the picture is copied as it is).
GLuint window_copy(const Texture& t, GLuint src_fbo, int w, int h) {
  GlState& g = gl();
  if (g.cls_copy_fbo && g.cls_copy_serial == t.serial && g.cls_copy_copies == t.gl_copies && g.cls_copy_w == w &&
      g.cls_copy_h == h)
    return g.cls_copy_fbo;
  drop_cls_copy();
  if (!make_colour_target(g.cls_copy_tex, g.cls_copy_fbo, w, h, true)) {
    g.upload_window_refused = true;
    return 0;
  }
  // Once per picture: the region turned over into the window's row order.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  glBlitFramebuffer(0, t.height - h, w, t.height, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g.cls_copy_serial = t.serial;
  g.cls_copy_copies = t.gl_copies;
  g.cls_copy_w = w;
  g.cls_copy_h = h;
  return g.cls_copy_fbo;
}

}  // namespace

void clear_to_picture(const Entity* cam, const int vp[4]) {
  if (!cam->cls_tex || cam->cls_tex->freed || !can_copy_pictures()) return;
  Texture& t = *cam->cls_tex;
  if (!ensure_texture(t)) return;
  // BackBufferToTex stores a region bottom row first at the texture's top
  // (GL) rows: the same rows go back unflipped, the top-left at the viewport's.
  const int w = std::min(t.width, vp[2]), h = std::min(t.height, vp[3]);
  if (w <= 0 || h <= 0) return;
  GlState& g = gl();
  GLuint fbo = gen_fbo();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t.gl_name, 0, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glDisable(GL_SCISSOR_TEST);  // blits are clipped by it
    const int top = vp[1] + vp[3];
    const GLuint kept =
        g.cpu_upscale && draw_target() == 0 && !g.upload_window_refused ? window_copy(t, fbo, w, h) : 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_target());
    if (draw_target() == 0) glDrawBuffer(GL_BACK);
    if (kept) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, kept);
      glBlitFramebuffer(0, h, w, 0, vp[0], top - h, vp[0] + w, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glBlitFramebuffer(0, t.height - h, w, t.height, vp[0], top - h, vp[0] + w, top, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
  }
  del_fbo(fbo);
  bind_draw_target();
}

}  // namespace render

}  // namespace eng
