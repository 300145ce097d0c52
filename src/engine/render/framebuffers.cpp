// The back buffer the frame is drawn into: the window's own, a single-sample
// framebuffer when offscreen, and a 4x multisampled one with AntiAlias(1)
// (resolved into the single-sample one before reading or presenting). The
// scaled target of the render scale is in scaled.cpp.
#include <algorithm>

#include "engine/render/render_internal.h"

namespace eng::render {

void make_color_depth_fbo(GLuint& fbo, GLuint& color, GLuint& depth, int samples) {
  GlState& g = gl();
  fbo = gen_fbo();
  color = gen_rbo();
  depth = gen_rbo();
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, g.width, g.height);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, g.width, g.height);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, g.width, g.height);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, g.width, g.height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
}

void drop_msaa() {
  GlState& g = gl();
  del_fbo(g.msaa_fbo);
  del_rbo(g.msaa_color);
  del_rbo(g.msaa_depth);
  g.samples = 0;
}

void setup_msaa() {
  GlState& g = gl();
  drop_msaa();
  if (!g.want_aa) return;
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  const int samples = std::min(4, static_cast<int>(max_samples));
  if (samples < 2) return;
  make_color_depth_fbo(g.msaa_fbo, g.msaa_color, g.msaa_depth, samples);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    drop_msaa();
    return;
  }
  g.samples = samples;
  // The single-sample buffer receives the resolve (read-backs, and offscreen).
  if (!g.fbo) make_color_depth_fbo(g.fbo, g.fbo_color, g.fbo_depth, 0);
}

GLuint draw_target() {
  GlState& g = gl();
  if (g.msaa_fbo) return g.msaa_fbo;
  return g.offscreen ? g.fbo : 0;
}

// Framebuffer holding the finished picture for reading (resolving first).
GLuint read_target() {
  GlState& g = gl();
  upscale_pending();
  if (g.msaa_fbo) {
    glDisable(GL_SCISSOR_TEST);  // blits are clipped by it
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.msaa_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.fbo);
    glBlitFramebuffer(0, 0, g.width, g.height, 0, 0, g.width, g.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return g.fbo;
  }
  return g.offscreen ? g.fbo : 0;
}

void bind_draw_target() {
  upscale_pending();
  bind_raw_target();
}

void bind_raw_target() {
  const GLuint t = draw_target();
  glBindFramebuffer(GL_FRAMEBUFFER, t);
  if (t == 0) glDrawBuffer(GL_BACK);
}

}  // namespace eng::render
