// Scene (a) drawn by hand in plain OpenGL 3.3, as a lean program would draw
// it: the yardstick the engine's frame rate is measured against.
//
// It does the same GPU work as the engine's RenderWorld on this scene: the
// same cube and quad geometry (indexed), the same texels and filtering, one
// instanced draw call for the 500 cubes and one for the 300 sprites, the
// per-instance data streamed into one buffer every frame (objects may move),
// the cubes lit once per triangle (their faces are flat: the engine does the
// same), the sprites unlit and blended back to front. What it leaves out is
// the engine's own bookkeeping (walking the scene, culling, materials,
// sorting, state tracking), which is what the comparison measures.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/media/image.h"
#include "engine/scene/math.h"
#include "scene_a.h"

namespace bench_scene {

class BareLoop {
 public:
  static constexpr int kDrawCalls = 2;

  // Needs a current GL 3.3 core context. False when a shader does not build
  // or the framebuffer is incomplete.
  bool init() {
    ok_ = true;
    cube_prog_ = program(kCubeVs, kCubeFs);
    sprite_prog_ = program(kSpriteVs, kSpriteFs);
    if (!ok_) return false;
    glGenBuffers(1, &inst_buf_);
    build_cube();
    build_quad();
    tex_brick_ = upload_texture(make_texture(false));
    tex_glow_ = upload_texture(make_texture(true));
    build_framebuffer();
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    build_instances();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }

  // One frame into the loop's own framebuffer.
  void draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindBuffer(GL_ARRAY_BUFFER, inst_buf_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(inst_.size() * sizeof(float)), inst_.data(),
                 GL_STREAM_DRAW);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glActiveTexture(GL_TEXTURE0);

    glUseProgram(cube_prog_);
    glBindTexture(GL_TEXTURE_2D, tex_brick_);
    glBindVertexArray(cube_vao_);
    glDrawElementsInstanced(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr, kCubes);

    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glUseProgram(sprite_prog_);
    glBindTexture(GL_TEXTURE_2D, tex_glow_);
    glBindVertexArray(quad_vao_);
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr, kSprites);

    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
  }

  // The last frame, top row first, opaque (as the engine saves its frames).
  Image read() const {
    Image img;
    img.width = kW;
    img.height = kH;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kW) * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    img.rgba.resize(raw.size());
    const std::size_t row = static_cast<std::size_t>(kW) * 4;
    for (int y = 0; y < kH; ++y)
      std::memcpy(&img.rgba[static_cast<std::size_t>(y) * row], &raw[static_cast<std::size_t>(kH - 1 - y) * row], row);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
  }

  void release() {
    for (GLuint* p : {&cube_prog_, &sprite_prog_})
      if (*p) glDeleteProgram(*p), *p = 0;
    for (GLuint* b : {&inst_buf_, &cube_vbo_, &cube_ibo_, &quad_vbo_, &quad_ibo_})
      if (*b) glDeleteBuffers(1, b), *b = 0;
    for (GLuint* v : {&cube_vao_, &quad_vao_})
      if (*v) glDeleteVertexArrays(1, v), *v = 0;
    for (GLuint* t : {&tex_brick_, &tex_glow_})
      if (*t) glDeleteTextures(1, t), *t = 0;
    for (GLuint* r : {&color_, &depth_})
      if (*r) glDeleteRenderbuffers(1, r), *r = 0;
    if (fbo_) glDeleteFramebuffers(1, &fbo_), fbo_ = 0;
  }

 private:
  static constexpr int kInstFloats = 16;  // three matrix rows and a colour

  // Cubes: the world position from the instance's matrix rows, the light of
  // the (flat) face worked out once per vertex from the transformed normal.
  static constexpr const char* kCubeVs = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_nrm;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 i_row0;
layout(location = 4) in vec4 i_row1;
layout(location = 5) in vec4 i_row2;
layout(location = 6) in vec4 i_color;
uniform mat4 u_viewproj;
uniform vec3 u_ambient;
uniform vec3 u_ldir;
uniform vec3 u_lcol;
flat out vec3 v_light;
out vec2 v_uv;
out vec4 v_col;
void main() {
  vec4 p = vec4(a_pos, 1.0);
  gl_Position = u_viewproj * vec4(dot(i_row0, p), dot(i_row1, p), dot(i_row2, p), 1.0);
  vec3 n = normalize(vec3(dot(i_row0.xyz, a_nrm), dot(i_row1.xyz, a_nrm), dot(i_row2.xyz, a_nrm)));
  v_light = u_ambient + u_lcol * max(dot(n, -u_ldir), 0.0);
  v_uv = a_uv;
  v_col = i_color;
})";
  static constexpr const char* kCubeFs = R"(#version 330 core
flat in vec3 v_light;
in vec2 v_uv;
in vec4 v_col;
uniform sampler2D u_tex;
out vec4 o_color;
void main() {
  o_color = clamp(vec4(v_col.rgb * v_light, v_col.a) * texture(u_tex, v_uv), 0.0, 1.0);
})";
  static constexpr const char* kSpriteVs = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 i_row0;
layout(location = 4) in vec4 i_row1;
layout(location = 5) in vec4 i_row2;
layout(location = 6) in vec4 i_color;
uniform mat4 u_viewproj;
out vec2 v_uv;
out vec4 v_col;
void main() {
  vec4 p = vec4(a_pos, 1.0);
  gl_Position = u_viewproj * vec4(dot(i_row0, p), dot(i_row1, p), dot(i_row2, p), 1.0);
  v_uv = a_uv;
  v_col = i_color;
})";
  static constexpr const char* kSpriteFs = R"(#version 330 core
in vec2 v_uv;
in vec4 v_col;
uniform sampler2D u_tex;
out vec4 o_color;
void main() {
  o_color = clamp(v_col * texture(u_tex, v_uv), 0.0, 1.0);
})";

  GLuint shader(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint good = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &good);
    if (!good) ok_ = false;
    return s;
  }

  GLuint program(const char* vs, const char* fs) {
    GLuint p = glCreateProgram();
    GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint good = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &good);
    if (!good) ok_ = false;
    // The camera and the light never change: set once.
    const Mat4 view = affine_inverse(mat_translate({0, kCameraHeight, 0}) * mat_rotate(kCameraPitch, 0, 0));
    Mat4 proj;
    const float n = 1, f_ = 1000, sx = 1, sy = static_cast<float>(kW) / kH;  // the engine's default range and zoom
    proj.m[0] = sx;
    proj.m[5] = sy;
    proj.m[10] = (f_ + n) / (f_ - n);
    proj.m[11] = 1;
    proj.m[14] = -2 * f_ * n / (f_ - n);
    proj.m[15] = 0;
    const Mat4 viewproj = proj * view;
    const Vec3 ld = normalize(mat_rotate(kLightPitch, kLightYaw, 0).transform_dir({0, 0, 1}));
    const float ambient = kAmbient / 255.0f;
    glUseProgram(p);
    glUniformMatrix4fv(glGetUniformLocation(p, "u_viewproj"), 1, GL_FALSE, viewproj.m);
    glUniform3f(glGetUniformLocation(p, "u_ambient"), ambient, ambient, ambient);
    glUniform3f(glGetUniformLocation(p, "u_ldir"), ld.x, ld.y, ld.z);
    glUniform3f(glGetUniformLocation(p, "u_lcol"), 1, 1, 1);
    glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
    return p;
  }

  static GLuint upload_texture(const Image& img) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);  // as the engine samples
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return t;
  }

  // Position, normal, texture coordinate; then the instance attributes read
  // from inst_buf_ starting at instance `first`.
  void vertex_array(GLuint& vao, GLuint& vbo, GLuint& ibo, const std::vector<float>& v,
                    const std::vector<std::uint32_t>& idx, int first) {
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * 4), v.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    glBindBuffer(GL_ARRAY_BUFFER, inst_buf_);
    for (GLuint k = 0; k < 4; ++k) {
      glEnableVertexAttribArray(3 + k);
      glVertexAttribPointer(3 + k, 4, GL_FLOAT, GL_FALSE, kInstFloats * 4,
                            reinterpret_cast<void*>(static_cast<std::size_t>(first * kInstFloats + 4 * k) * 4));
      glVertexAttribDivisor(3 + k, 1);
    }
    glBindVertexArray(0);
  }

  // The engine's cube: six faces of four corners, clockwise from outside.
  void build_cube() {
    const Vec3 faces[6][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                              {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                              {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const float cu[4] = {-1, 1, 1, -1}, cv[4] = {1, 1, -1, -1}, tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
    std::vector<float> v;
    std::vector<std::uint32_t> idx;
    for (const auto& f : faces) {
      const auto base = static_cast<std::uint32_t>(v.size() / 8);
      for (int k = 0; k < 4; ++k) {
        const Vec3 p = f[0] + f[1] * cu[k] + f[2] * cv[k];
        for (float x : {p.x, p.y, p.z, f[0].x, f[0].y, f[0].z, tu[k], tv[k]}) v.push_back(x);
      }
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
    }
    vertex_array(cube_vao_, cube_vbo_, cube_ibo_, v, idx, 0);
  }

  // The engine's sprite quad: half-size 1 in the xy plane, seen from -z.
  void build_quad() {
    const std::vector<float> v = {-1, 1,  0, 0, 0, -1, 0, 0, 1, 1,  0, 0, 0, -1, 1, 0,
                                  1,  -1, 0, 0, 0, -1, 1, 1, -1, -1, 0, 0, 0, -1, 0, 1};
    vertex_array(quad_vao_, quad_vbo_, quad_ibo_, v, {0, 1, 2, 0, 2, 3}, kCubes);
  }

  void build_framebuffer() {
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }

  // Cubes, then the sprites back to front as seen from above (lowest first),
  // each facing the camera.
  void build_instances() {
    inst_.clear();
    const auto put = [this](const Mat4& m, float alpha) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) inst_.push_back(m.at(r, c));
      for (float x : {1.0f, 1.0f, 1.0f, alpha}) inst_.push_back(x);
    };
    for (int i = 0; i < kCubes; ++i)
      put(mat_translate(cube_pos(i)) * mat_scale({kCubeScale, kCubeScale, kCubeScale}), 1);
    std::vector<int> order(kSprites);
    for (int i = 0; i < kSprites; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return sprite_pos(a).y < sprite_pos(b).y; });
    const Mat4 face_camera = mat_rotate(kCameraPitch, 0, 0) * mat_scale({kSpriteScale, kSpriteScale, 1});
    for (int i : order) put(mat_translate(sprite_pos(i)) * face_camera, kSpriteAlpha);
  }

  bool ok_ = true;
  GLuint cube_prog_ = 0, sprite_prog_ = 0, inst_buf_ = 0;
  GLuint cube_vao_ = 0, cube_vbo_ = 0, cube_ibo_ = 0, quad_vao_ = 0, quad_vbo_ = 0, quad_ibo_ = 0;
  GLuint tex_brick_ = 0, tex_glow_ = 0, fbo_ = 0, color_ = 0, depth_ = 0;
  std::vector<float> inst_;
};

}  // namespace bench_scene
