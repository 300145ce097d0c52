// Set-up and teardown of a display's GL objects: the shared objects (instance
// buffer, sprite quad, white texel, text font and shader), and giving every
// object back while the context lives, or forgetting them once it is gone.
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/render/font_data.h"
#include "engine/render/render_internal.h"

namespace eng::render {

namespace {

// A software renderer takes memory for its vertex and binning buffers on every
// draw and frees it after. glibc then hands the top of the heap back to the
// system, and the next frame faults every page of it in again: a third of the
// drawing thread's time in the busiest frame at 1920x1200. The process keeps
// freed memory instead (its peak grows by about 10 MB there).
void keep_freed_memory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void setup_static_objects() {
  GlState& g = gl();
  // per-instance data, read as instanced vertex attributes
  g.inst_buf = gen_buffer();
  glBindBuffer(GL_ARRAY_BUFFER, g.inst_buf);
  glBufferData(GL_ARRAY_BUFFER, 64 * 1024, nullptr, GL_STREAM_DRAW);

  // the sprite quad: half-size 1, seen clockwise from -z
  const GpuVertex quad[4] = {{{-1, 1, 0}, {0, 0, -1}, {0, 0}, {0, 0}, {1, 1, 1, 1}},
                             {{1, 1, 0}, {0, 0, -1}, {1, 0}, {1, 0}, {1, 1, 1, 1}},
                             {{1, -1, 0}, {0, 0, -1}, {1, 1}, {1, 1}, {1, 1, 1, 1}},
                             {{-1, -1, 0}, {0, 0, -1}, {0, 1}, {0, 1}, {1, 1, 1, 1}}};
  const std::uint32_t qidx[6] = {0, 1, 2, 0, 2, 3};
  g.sprite_vao = gen_vao();
  g.sprite_vbo = gen_buffer();
  g.sprite_ibo = gen_buffer();
  glBindVertexArray(g.sprite_vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.sprite_vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.sprite_ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof qidx, qidx, GL_STATIC_DRAW);
  setup_vertex_layout();

  // a white texel for layers without a texture
  g.white_tex = gen_texture();
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D_ARRAY, g.white_tex);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  g.level0_sampler = gen_sampler();
  glSamplerParameteri(g.level0_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(g.level0_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(g.level0_sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glSamplerParameteri(g.level0_sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);

  // text: the font atlas and a streaming quad buffer
  g.font_tex = gen_texture();
  glBindTexture(GL_TEXTURE_2D, g.font_tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, font::kAtlasW, font::kAtlasH, 0, GL_RED, GL_UNSIGNED_BYTE, font::kAtlas);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  g.text_vao = gen_vao();
  g.text_vbo = gen_buffer();
  glBindVertexArray(g.text_vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.text_vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  g.text_prog = link(R"(#version 330 core
layout(location = 0) in vec4 a_xyuv;
uniform vec2 u_screen;
out vec2 v_uv;
void main() {
  v_uv = a_xyuv.zw;
  gl_Position = vec4(a_xyuv.x / u_screen.x * 2.0 - 1.0, 1.0 - a_xyuv.y / u_screen.y * 2.0, 0.0, 1.0);
}
)",
                     R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_font;
out vec4 o_color;
void main() {
  float a = texture(u_font, v_uv).r;
  if (a < 0.02) discard;
  o_color = vec4(1.0, 1.0, 1.0, a);
}
)");
  g.text_u_screen = glGetUniformLocation(g.text_prog, "u_screen");
  g.text_u_font = glGetUniformLocation(g.text_prog, "u_font");
  glBindVertexArray(0);
  setup_upscale();
}

}  // namespace

// Zeroes every GL name without deleting: the context they lived in is gone.
void forget_all() {
  GlState& g = gl();
  for (Texture* t : g.gl_textures) {
    t->gl_name = 0;
    t->gl_dirty = true;
  }
  for (Surface* s : g.gl_surfaces) {
    s->gl_vao = s->gl_vbo = s->gl_ibo = 0;
    s->gl_version = 0;
    s->gl_vcap = s->gl_icap = 0;
  }
  const bool want_aa = g.want_aa;
  g = GlState{};
  g.want_aa = want_aa;
}

// Deletes every GL object we own while the context is still current.
void release_all() {
  GlState& g = gl();
  if (!g.ready) return;
  if (!context_alive()) {
    forget_all();
    return;
  }
  for (Texture* t : g.gl_textures) {
    del_texture(t->gl_name);
    t->gl_dirty = true;
  }
  g.gl_textures.clear();
  for (Surface* s : g.gl_surfaces) {
    del_vao(s->gl_vao);
    del_buffer(s->gl_vbo);
    del_buffer(s->gl_ibo);
    s->gl_version = 0;
    s->gl_vcap = s->gl_icap = 0;
  }
  g.gl_surfaces.clear();
  for (auto& kv : g.programs) del_program(kv.second.id);
  g.programs.clear();
  del_program(g.text_prog);
  del_vao(g.text_vao);
  del_buffer(g.text_vbo);
  del_texture(g.font_tex);
  del_texture(g.white_tex);
  for (SpritePool& sp : g.sprite_pools) del_texture(sp.tex);
  g.sprite_pools.clear();
  glBindSampler(1, 0);
  glBindSampler(2, 0);
  del_sampler(g.level0_sampler);
  del_vao(g.sprite_vao);
  del_buffer(g.sprite_vbo);
  del_buffer(g.sprite_ibo);
  del_buffer(g.inst_buf);
  drop_msaa();
  drop_scaled();
  del_program(g.upscale_prog);
  del_vao(g.upscale_vao);
  del_fbo(g.fbo);
  del_rbo(g.fbo_color);
  del_rbo(g.fbo_depth);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFinish();
  if (g.live != 0) std::fprintf(stderr, "Ironfold: %d GL objects left at display close\n", g.live);
  forget_all();
}

bool init_gl(Platform& p, int w, int h) {
  GlState& g = gl();
  glewExperimental = GL_TRUE;
  const GLenum err = glewInit();
  // A GLEW built for GLX reports a missing GLX display under EGL; the core
  // entry points are still loaded then.
  if (err != GLEW_OK && !(err == GLEW_ERROR_NO_GLX_DISPLAY && glGenVertexArrays != nullptr)) {
    std::fprintf(stderr, "Ironfold: cannot initialise OpenGL: %s\n",
                 reinterpret_cast<const char*>(glewGetErrorString(err)));
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  if (software_renderer()) keep_freed_memory();
  g.owner = &p;
  g.width = w;
  g.height = h;
  g.offscreen = p.offscreen();
  g.ready = true;
  g.base_instance = glDrawElementsInstancedBaseInstance != nullptr && (GLEW_VERSION_4_2 || GLEW_ARB_base_instance);
  g.copy_image = glCopyImageSubData != nullptr && (GLEW_VERSION_4_3 || GLEW_ARB_copy_image);
  if (g.offscreen) {
    make_color_depth_fbo(g.fbo, g.fbo_color, g.fbo_depth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      std::fprintf(stderr, "Ironfold: cannot create the offscreen frame buffer\n");
      release_all();
      return false;
    }
  }
  setup_static_objects();
  setup_msaa();
  bind_draw_target();
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

}  // namespace eng::render
