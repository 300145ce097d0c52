// The render scale: full-window cameras draw into a smaller target, which is
// scaled up into the back buffer (bilinear) before anything else is drawn over
// it, read from it or presented. Text and panels are drawn after that, at full
// resolution. At scale 1 nothing here runs: the frame is drawn exactly as
// without it. The automatic scale follows the busy time of the frames
// (ScaleController), menu frames' and play frames' each (FrameScales).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/render/render_internal.h"
#include "engine/render/render.h"
#include "engine/render/scale_control.h"
#include "engine/render/upscale.h"

namespace eng::render {

namespace {

// The setting and the controller outlive display restarts.
struct ScaleSetting {
  float setting = 1;  // 0: automatic
  FrameScales controller;
  double last_present = -1;  // steady ms
  double last_idle = 0;
  double scaleup_ms = 0;  // the scale-ups' time since the last present
};

ScaleSetting& scale_state() {
  static ScaleSetting s;
  return s;
}

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float wanted_scale() {
  const ScaleSetting& s = scale_state();
  return s.setting > 0 ? s.setting : s.controller.scale();
}

}  // namespace

void setup_upscale() {
  GlState& g = gl();
  g.upscale_vao = gen_vao();
  // One quad over the window, from the vertex number: no buffer needed.
  g.upscale_prog = link(R"(#version 330 core
out vec2 v_uv;
void main() {
  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)",
                        R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_src;
out vec4 o_color;
void main() { o_color = texture(u_src, v_uv); }
)");
  g.upscale_u_src = glGetUniformLocation(g.upscale_prog, "u_src");
  g.frame_scale = wanted_scale();
  g.cpu_upscale = software_renderer();
  g.upload_window_refused = false;
}

void set_cpu_upscale(bool on) { gl().cpu_upscale = on; }
bool cpu_upscale() { return gl().cpu_upscale; }

namespace {

// The full-size texture the scaled-up picture is put into, and its
// framebuffer, for a window's back buffer or for a framebuffer of ours. A
// window's back buffer on Mesa's software renderer lies in memory top row
// first, in BGRA order: a texture stored the same way (an unsized RGBA
// texture made from BGRA data takes that order) and blitted with its rows
// turned over is copied plainly, where any other blit into the window is a
// textured draw (about 13 ms of CPU at 1920x1200, against 1.4). Either way
// the picture is right; only the cost differs. False when it cannot be made.
bool make_upload(bool window) {
  GlState& g = gl();
  if (g.upload_fbo && g.upload_w == g.width && g.upload_h == g.height && g.upload_window == window) return true;
  drop_upload();
  if (!make_colour_target(g.upload_tex, g.upload_fbo, g.width, g.height, window)) return false;
  g.upload_w = g.width;
  g.upload_h = g.height;
  g.upload_window = window;
  return true;
}

// The scale-up on the CPU: false when it cannot be done (the draw does it).
bool upscale_on_cpu() {
  GlState& g = gl();
  if (g.msaa_fbo) return false;  // a multisampled buffer takes no plain copy
  const GLuint target = draw_target();
  bool window = target == 0 && !g.upload_window_refused;
  if (!make_upload(window)) {
    if (!window) return false;
    g.upload_window_refused = true;
    window = false;
    if (!make_upload(false)) return false;
  }
  static std::vector<std::uint32_t> small, big;
  small.resize(static_cast<std::size_t>(g.scaled_w) * static_cast<std::size_t>(g.scaled_h));
  const GLenum order = window ? GL_BGRA : GL_RGBA;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.scaled_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, g.scaled_w, g.scaled_h, order, GL_UNSIGNED_BYTE, small.data());
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, g.upload_tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.upload_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  if (target == 0) glDrawBuffer(GL_BACK);
  // In bands: each is put in and copied while the next ones are scaled.
  const int w = g.width, h = g.height;
  upscale_bands(small, g.scaled_w, g.scaled_h, big, w, h, window, 8, [&](int first, int rows) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, w, rows, order, GL_UNSIGNED_BYTE,
                    big.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(w));
    // The window's picture is stored top row first: turned over on the way.
    if (window)
      glBlitFramebuffer(0, first + rows, w, first, 0, h - first - rows, w, h - first, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    else
      glBlitFramebuffer(0, first, w, first + rows, 0, first, w, first + rows, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  });
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // as the font upload left it
  bind_raw_target();
  return true;
}

}  // namespace

bool make_colour_target(GLuint& tex, GLuint& fbo, int w, int h, bool window_order) {
  while (glGetError() != GL_NO_ERROR) {
  }
  tex = gen_texture();
  fbo = gen_fbo();
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, tex);
  if (window_order)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (glGetError() == GL_NO_ERROR && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    return true;
  del_fbo(fbo);
  del_texture(tex);
  return false;
}

void drop_upload() {
  GlState& g = gl();
  del_fbo(g.upload_fbo);
  del_texture(g.upload_tex);
  g.upload_w = g.upload_h = 0;
}

void drop_scaled() {
  GlState& g = gl();
  drop_upload();
  drop_cls_copy();  // the other full-size picture kept in the window's order
  del_fbo(g.scaled_fbo);
  del_texture(g.scaled_color);
  del_rbo(g.scaled_depth);
  g.scaled_w = g.scaled_h = 0;
  g.scaled_bgra = false;
  g.scaled_pending = false;
}

bool bind_scaled_target(int& w, int& h) {
  GlState& g = gl();
  w = std::max(1, static_cast<int>(std::lround(g.width * g.frame_scale)));
  h = std::max(1, static_cast<int>(std::lround(g.height * g.frame_scale)));
  // Read back for a window, the picture is wanted in BGRA order: a target
  // stored so gives it by a plain copy (an unsized RGBA texture made from
  // BGRA data takes that order on Mesa).
  bool bgra = g.cpu_upscale && !g.msaa_fbo && draw_target() == 0 && !g.upload_window_refused;
  if (!g.scaled_fbo || w != g.scaled_w || h != g.scaled_h || bgra != g.scaled_bgra) {
    drop_scaled();
    g.scaled_fbo = gen_fbo();
    g.scaled_color = gen_texture();
    g.scaled_depth = gen_rbo();
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, g.scaled_color);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (bgra) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (!bgra || glGetError() != GL_NO_ERROR) {
      bgra = false;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, g.scaled_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, g.scaled_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.scaled_color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, g.scaled_depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      drop_scaled();
      bind_raw_target();
      if (!bgra) return false;
      g.upload_window_refused = true;  // the plain kind, then
      return bind_scaled_target(w, h);
    }
    g.scaled_w = w;
    g.scaled_h = h;
    g.scaled_bgra = bgra;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, g.scaled_fbo);
  g.scaled_pending = true;
  return true;
}

void upscale_pending() {
  GlState& g = gl();
  if (!g.scaled_pending) return;
  g.scaled_pending = false;
  glDisable(GL_SCISSOR_TEST);  // blits are clipped by it
  if (g.cpu_upscale) {
    // The scene's drawing is finished first (the read-back would wait for it
    // anyway), so that the time taken is the scale-up's own.
    glFinish();
    const double t0 = steady_ms();
    const bool done = upscale_on_cpu();
    scale_state().scaleup_ms += steady_ms() - t0;
    if (done) return;
  }
  bind_raw_target();
  glViewport(0, 0, g.width, g.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(g.upscale_prog);
  glUniform1i(g.upscale_u_src, 5);
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, g.scaled_color);
  glBindVertexArray(g.upscale_vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

void after_present(int sync) {
  GlState& g = gl();
  ScaleSetting& s = scale_state();
  const double now = steady_ms();
  const double idle = g.owner ? g.owner->idle_ms() : 0;
  // Until it has been measured, the scale-up on the CPU is taken to cost
  // what it does here: about 1.4 ms per million pixels of the window.
  s.controller.set_scaleup_guess(g.cpu_upscale ? 1.4e-6 * g.width * g.height : 0);
  if (s.setting <= 0 && s.last_present >= 0)
    s.controller.frame(sync == -1, now, (now - s.last_present) - (idle - s.last_idle), s.scaleup_ms);
  s.scaleup_ms = 0;
  s.last_present = now;
  s.last_idle = idle;
  g.frame_scale = wanted_scale();
  // Back at full scale for good: give the memory back.
  if (g.frame_scale >= 1 && s.setting >= 1 && g.scaled_fbo) drop_scaled();
}

}  // namespace eng::render

namespace eng {

void RenderScale(float scale) {
  auto& s = render::scale_state();
  const float v = scale <= 0 ? 0.0f : std::clamp(scale, 0.5f, 1.0f);
  if (v != s.setting) {
    s.controller.reset();
    s.last_present = -1;
  }
  s.setting = v;
  // A frame already begun keeps its scale; one not yet begun takes the new one.
  if (!render::gl().scaled_pending) render::gl().frame_scale = render::wanted_scale();
}

float CurrentRenderScale() { return render::gl().frame_scale; }

bool ParseRenderScale(const std::string& text, float& scale) {
  if (text == "auto") {
    scale = 0;
    return true;
  }
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(v >= 0.5f && v <= 1.0f)) return false;
  scale = v;
  return true;
}

}  // namespace eng
