// Textures and surfaces on the GPU: made or refreshed lazily while drawing,
// tracked for the teardown, and dropped when the scene reports them gone.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/render_internal.h"
#include "engine/scene/scene_access.h"

namespace eng::render {

namespace {

void track(std::vector<Texture*>& v, Texture* t) { v.push_back(t); }
void untrack(std::vector<Texture*>& v, Texture* t) {
  auto it = std::find(v.begin(), v.end(), t);
  if (it != v.end()) {
    *it = v.back();
    v.pop_back();
  }
}
void untrack(std::vector<Surface*>& v, Surface* s) {
  auto it = std::find(v.begin(), v.end(), s);
  if (it != v.end()) {
    *it = v.back();
    v.pop_back();
  }
}

GLint max_texture_size() {
  GLint m = 4096;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
  return m;
}


}  // namespace

// Makes sure the texture has an up-to-date GL array texture; 0 when it cannot.
GLuint ensure_texture(Texture& t) {
  if (t.freed || t.width <= 0 || t.height <= 0) return 0;
  if (t.gl_name && !t.gl_dirty) return t.gl_name;
  static GLint max_size = 0;
  if (!max_size) max_size = max_texture_size();
  if (t.width > max_size || t.height > max_size) return 0;
  const bool fresh = t.gl_name == 0;
  if (fresh) {
    t.gl_name = gen_texture();
    track(gl().gl_textures, &t);
  }
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D_ARRAY, t.gl_name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fresh) {
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, t.width, t.height, t.frames, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.pixels.data());
    // Bilinear within the nearest mip level: on a software renderer this
    // shades almost twice as fast as trilinear, and seen from above the game
    // shows no visible seams between levels.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
  } else {
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, t.width, t.height, t.frames, GL_RGBA, GL_UNSIGNED_BYTE,
                    t.pixels.data());
  }
  glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
  t.gl_dirty = false;
  return t.gl_name;
}

void setup_vertex_layout() {
  const GLsizei stride = sizeof(GpuVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, p)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, n)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, uv0)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, uv1)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, c)));
  for (GLuint k = 0; k < kInstanceVec4s; ++k) {
    glEnableVertexAttribArray(kInstanceAttrib + k);
    glVertexAttribDivisor(kInstanceAttrib + k, 1);
  }
}

bool ensure_surface(Surface& s) {
  if (s.idx.empty() || s.verts.empty()) return false;
  GlState& g = gl();
  if (!s.gl_vao) {
    s.gl_vao = gen_vao();
    s.gl_vbo = gen_buffer();
    s.gl_ibo = gen_buffer();
    g.gl_surfaces.push_back(&s);
    glBindVertexArray(s.gl_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.gl_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gl_ibo);
    setup_vertex_layout();
    s.gl_version = 0;
  }
  if (s.gl_version != s.version || s.gl_version == 0) {
    // Vertices never given a normal (built by hand, no UpdateNormals) get one
    // from their triangles, so that they are lit rather than black.
    std::vector<Vec3> auto_n;
    bool need_auto = false;
    for (const auto& v : s.verts)
      if (v.n.x == 0 && v.n.y == 0 && v.n.z == 0) need_auto = true;
    if (need_auto) {
      auto_n.assign(s.verts.size(), Vec3{});
      for (std::size_t i = 0; i + 2 < s.idx.size(); i += 3) {
        const Vec3 n = cross(s.verts[s.idx[i + 1]].p - s.verts[s.idx[i]].p, s.verts[s.idx[i + 2]].p - s.verts[s.idx[i]].p);
        for (int k = 0; k < 3; ++k) auto_n[s.idx[i + k]] += n;
      }
    }
    std::vector<GpuVertex> buf(s.verts.size());
    for (std::size_t i = 0; i < s.verts.size(); ++i) {
      const auto& v = s.verts[i];
      Vec3 n = v.n;
      if (need_auto && n.x == 0 && n.y == 0 && n.z == 0) n = normalize(auto_n[i]);
      buf[i] = {{v.p.x, v.p.y, v.p.z}, {n.x, n.y, n.z}, {v.u, v.v}, {v.u2, v.v2}, {v.r, v.g, v.b, v.a}};
    }
    s.gl_flat = true;
    for (std::size_t i = 0; i + 2 < s.idx.size() && s.gl_flat; i += 3) {
      const float* n0 = buf[s.idx[i]].n;
      for (int k = 1; k < 3; ++k)
        if (std::memcmp(n0, buf[s.idx[i + k]].n, sizeof buf[0].n) != 0) s.gl_flat = false;
    }
    glBindVertexArray(s.gl_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.gl_vbo);
    const std::size_t vbytes = buf.size() * sizeof(GpuVertex), ibytes = s.idx.size() * 4;
    if (vbytes > s.gl_vcap) {
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbytes), buf.data(), GL_DYNAMIC_DRAW);
      s.gl_vcap = vbytes;
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), buf.data());
    }
    if (ibytes > s.gl_icap) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), s.idx.data(), GL_DYNAMIC_DRAW);
      s.gl_icap = ibytes;
    } else {
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), s.idx.data());
    }
    s.gl_version = s.version ? s.version : 1;
    if (s.version == 0) s.version = 1;
  }
  return true;
}

// ---- hooks from the scene ------------------------------------------------------------------

namespace {

void release_texture(scene::Texture& t) {
  if (!t.gl_name) return;
  if (usable()) {
    del_texture(t.gl_name);
  } else {
    t.gl_name = 0;
  }
  untrack(gl().gl_textures, &t);
  t.gl_dirty = true;
}

void release_surface(scene::Surface& s) {
  if (!s.gl_vao && !s.gl_vbo && !s.gl_ibo) return;
  if (usable()) {
    del_vao(s.gl_vao);
    del_buffer(s.gl_vbo);
    del_buffer(s.gl_ibo);
  } else {
    s.gl_vao = s.gl_vbo = s.gl_ibo = 0;
  }
  untrack(gl().gl_surfaces, &s);
  s.gl_version = 0;
}

// Filled in when the program starts; this file is linked in whenever GL
// objects can be made.
const bool g_hooks_installed = [] {
  scene::hooks().texture_released = release_texture;
  scene::hooks().surface_released = release_surface;
  return true;
}();

}  // namespace

}  // namespace eng::render
