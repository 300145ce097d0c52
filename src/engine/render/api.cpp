// The renderer's public calls: opening and closing the display, anti-aliasing,
// RenderWorld, Text, the back-buffer copies (to a PNG, to a texture), and the
// presentation facilities (Flip, Cls, EndGraphics). The render scale's calls
// are in scaled.cpp.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/render/font_data.h"
#include "engine/render/render_internal.h"
#include "engine/system.h"

namespace eng {

using render::gl;

bool Graphics3D(int width, int height, int depth, int mode, int rate) {
  Platform& p = CurrentPlatform();
  // Drop what belongs to an earlier display (or forget it if that context is gone).
  render::release_all();
  if (p.display_open()) p.close_display();
  DisplayRequest req;
  req.width = width;
  req.height = height;
  req.depth = depth;
  req.mode = mode;
  req.rate = rate;
  int w = 0, h = 0;
  if (!p.open_display(req, w, h)) return false;
  if (w <= 0 || h <= 0) {
    w = width;
    h = height;
  }
  auto& g = gl();
  g.width = w;
  g.height = h;
  if (p.has_gl() && !render::init_gl(p, w, h)) {
    // The window is open but cannot be drawn into: it still has its size.
    g.width = w;
    g.height = h;
  }
  return true;
}

void AntiAlias(int enable) {
  auto& g = gl();
  g.want_aa = enable != 0;
  if (render::usable()) {
    if (g.want_aa && !g.msaa_fbo)
      render::setup_msaa();
    else if (!g.want_aa && g.msaa_fbo)
      render::drop_msaa();
    render::bind_draw_target();
  }
}

int GraphicsWidth() { return gl().width; }
int GraphicsHeight() { return gl().height; }

void RenderWorld() {
  auto& g = gl();
  g.last_draw_calls = 0;
  g.last_level0_draws = 0;
  if (!render::usable()) return;
  // Each camera binds its target: the back buffer, or the scaled one.
  render::draw_world();
  glViewport(0, 0, g.width, g.height);
}

void Text(int x, int y, const std::string& s) {
  auto& g = gl();
  if (s.empty() || !render::usable()) return;
  using namespace render::font;
  std::vector<float> v;
  v.reserve(s.size() * 24);
  const float aw = static_cast<float>(kAtlasW), ah = static_cast<float>(kAtlasH);
  int cx = x;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != ' ') {
      const int i = c - 32;
      const float u0 = static_cast<float>((i % kCols) * kCellW) / aw, v0 = static_cast<float>((i / kCols) * kCellH) / ah;
      const float u1 = u0 + kCellW / aw, v1 = v0 + kCellH / ah;
      const float x0 = static_cast<float>(cx), y0 = static_cast<float>(y), x1 = x0 + kCellW, y1 = y0 + kCellH;
      const float q[24] = {x0, y0, u0, v0, x1, y0, u1, v0, x1, y1, u1, v1,
                           x0, y0, u0, v0, x1, y1, u1, v1, x0, y1, u0, v1};
      v.insert(v.end(), q, q + 24);
    }
    cx += kCellW;
  }
  if (v.empty()) return;
  render::bind_draw_target();
  glViewport(0, 0, g.width, g.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g.text_prog);
  glUniform2f(g.text_u_screen, static_cast<float>(g.width), static_cast<float>(g.height));
  glUniform1i(g.text_u_font, 4);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, g.font_tex);
  glBindVertexArray(g.text_vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.text_vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 4));
  glBindVertexArray(0);
  glDisable(GL_BLEND);
}

int TextWidth(const std::string& s) { return static_cast<int>(s.size()) * render::font::kCellW; }

void PanelText(int x, int y, const std::string& s) {
  auto& g = gl();
  if (s.empty() || !render::usable()) return;
  constexpr int kPad = 3;
  const int w = TextWidth(s) + 2 * kPad;
  const int h = render::font::kCellH + 2 * kPad;
  const int left = x - kPad, top = y - kPad;
  render::bind_draw_target();
  glViewport(0, 0, g.width, g.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, g.height - top - h, w, h);  // GL counts rows from the bottom
  glClearColor(0.08f, 0.09f, 0.06f, 1);  // the dark olive of the HUD plates' wells
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  Text(x, y, s);
}

bool SaveBackBuffer(const std::string& png_path) {
  auto& g = gl();
  if (!render::usable() || g.width <= 0 || g.height <= 0) return false;
  const GLuint src = render::read_target();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
  if (src == 0) glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(g.width) * g.height * 4);
  glReadPixels(0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  render::bind_draw_target();
  Image img;
  img.width = g.width;
  img.height = g.height;
  img.has_alpha = false;
  img.rgba.resize(raw.size());
  const std::size_t row = static_cast<std::size_t>(g.width) * 4;
  for (int y = 0; y < g.height; ++y) {
    std::memcpy(&img.rgba[static_cast<std::size_t>(y) * row], &raw[static_cast<std::size_t>(g.height - 1 - y) * row], row);
  }
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  std::string path = png_path;
  std::replace(path.begin(), path.end(), '\\', '/');
  return write_png(path, img);
}

void BackBufferToTex(Handle tex, int x, int y) {
  auto& g = gl();
  scene::Texture* t = scene::find_texture(tex);
  if (!t || !render::usable()) return;
  if (!render::ensure_texture(*t)) return;
  // The region's top-left is (x, y) from the picture's top-left. GL rows
  // count from the bottom, so the texture's first row receives the region's
  // bottom row: the image is stored upside down, and a texture shown through
  // ScaleTexture(1, -1) reads upright.
  int w = std::min(t->width, g.width - x), h = std::min(t->height, g.height - y);
  if (x < 0 || y < 0 || w <= 0 || h <= 0) return;
  const GLuint src = render::read_target();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
  if (src == 0) glReadBuffer(GL_BACK);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D_ARRAY, t->gl_name);
  glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, t->height - h, 0, x, g.height - y - h, w, h);
  ++t->gl_copies;
  // The smaller levels are made when a draw first samples them (draw.cpp):
  // the menu banner shows the board larger than it is and never does.
  if (render::reference_flag())
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
  else
    t->gl_mips_stale = true;
  render::bind_draw_target();
}

int LastDrawCalls() { return gl().last_draw_calls; }

// ---- presentation (system facilities) ----------------------------------------------------------

void Flip(int sync) {
  auto& g = gl();
  Platform& p = CurrentPlatform();
  if (render::usable()) render::upscale_pending();
  if (render::usable() && g.msaa_fbo) {
    // Resolve into our own buffer of the same format first (a multisample
    // resolve needs matching formats), then copy plainly to the window.
    render::read_target();
    if (!g.offscreen) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, g.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDrawBuffer(GL_BACK);
      glBlitFramebuffer(0, 0, g.width, g.height, 0, 0, g.width, g.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  if (p.display_open()) p.present(sync);
  if (render::usable()) {
    render::after_present(sync);
    render::bind_draw_target();
  }
}

void Cls() {
  auto& g = gl();
  if (!render::usable()) return;
  // The whole picture is cleared: a scaled one not yet shown is dropped.
  g.scaled_pending = false;
  render::bind_raw_target();
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, g.width, g.height);
  glClearColor(0, 0, 0, 1);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);  // see clear_view
}

void EndGraphics() {
  render::release_all();
  if (HasPlatform() && CurrentPlatform().display_open()) CurrentPlatform().close_display();
}

bool GraphicsOpen() { return HasPlatform() && CurrentPlatform().display_open(); }

bool SetFullScreen(bool on) {
  return HasPlatform() && CurrentPlatform().display_open() && CurrentPlatform().set_fullscreen(on);
}

}  // namespace eng
