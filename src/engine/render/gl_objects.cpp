// GL object bookkeeping: every object the renderer makes or deletes goes
// through here, so the count of live objects shows leaks, and the context
// checks that guard every GL call.
#include <string>

#include "engine/render/render_internal.h"
#include "engine/render/render.h"
#include "engine/system.h"

namespace eng::render {

GLuint gen_buffer() {
  GLuint b = 0;
  glGenBuffers(1, &b);
  ++gl().live;
  return b;
}
GLuint gen_texture() {
  GLuint t = 0;
  glGenTextures(1, &t);
  ++gl().live;
  return t;
}
GLuint gen_vao() {
  GLuint v = 0;
  glGenVertexArrays(1, &v);
  ++gl().live;
  return v;
}
GLuint gen_fbo() {
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  ++gl().live;
  return f;
}
GLuint gen_rbo() {
  GLuint r = 0;
  glGenRenderbuffers(1, &r);
  ++gl().live;
  return r;
}
GLuint gen_sampler() {
  GLuint s = 0;
  glGenSamplers(1, &s);
  ++gl().live;
  return s;
}
void del_sampler(GLuint& s) {
  if (!s) return;
  glDeleteSamplers(1, &s);
  s = 0;
  --gl().live;
}
void del_buffer(GLuint& b) {
  if (!b) return;
  glDeleteBuffers(1, &b);
  b = 0;
  --gl().live;
}
void del_texture(GLuint& t) {
  if (!t) return;
  glDeleteTextures(1, &t);
  t = 0;
  --gl().live;
}
void del_vao(GLuint& v) {
  if (!v) return;
  glDeleteVertexArrays(1, &v);
  v = 0;
  --gl().live;
}
void del_fbo(GLuint& f) {
  if (!f) return;
  glDeleteFramebuffers(1, &f);
  f = 0;
  --gl().live;
}
void del_rbo(GLuint& r) {
  if (!r) return;
  glDeleteRenderbuffers(1, &r);
  r = 0;
  --gl().live;
}
void del_program(GLuint& p) {
  if (!p) return;
  glDeleteProgram(p);
  p = 0;
  --gl().live;
}

// The context we set up is still the current one and alive.
bool context_alive() {
  GlState& g = gl();
  if (!g.ready) return false;
  if (!HasPlatform() || &CurrentPlatform() != g.owner || !g.owner->display_open() || !g.owner->has_gl())
    return false;
  return true;
}


// Usable GL: set up, and the context was not closed behind our back.
bool usable() {
  GlState& g = gl();
  if (!g.ready) return false;
  if (!context_alive()) {
    forget_all();
    return false;
  }
  return true;
}

int live_gl_objects() { return gl().live; }
bool gl_ready() { return usable(); }
int multisample_samples() { return gl().samples; }
void set_reference_path(bool on) { reference_flag() = on; }
bool reference_path() { return reference_flag(); }
int level0_draws() { return gl().last_level0_draws; }

bool software_renderer() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string name = renderer ? renderer : "";
  return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
         name.find("Software") != std::string::npos;
}

}  // namespace eng::render
