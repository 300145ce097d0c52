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

void clear_to_picture(const Entity* cam, const int vp[4]) {
  if (!cam->cls_tex || cam->cls_tex->freed || !can_copy_pictures()) return;
  Texture& t = *cam->cls_tex;
  if (!ensure_texture(t)) return;
  // BackBufferToTex stores a region bottom row first at the texture's top
  // (GL) rows: the same rows go back unflipped, the top-left at the viewport's.
  const int w = std::min(t.width, vp[2]), h = std::min(t.height, vp[3]);
  if (w <= 0 || h <= 0) return;
  GLuint fbo = gen_fbo();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t.gl_name, 0, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_target());
  if (draw_target() == 0) glDrawBuffer(GL_BACK);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glDisable(GL_SCISSOR_TEST);  // blits are clipped by it
    const int top = vp[1] + vp[3];
    glBlitFramebuffer(0, t.height - h, w, t.height, vp[0], top - h, vp[0] + w, top, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
  }
  del_fbo(fbo);
  bind_draw_target();
}

}  // namespace render

}  // namespace eng
