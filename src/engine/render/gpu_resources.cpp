// Textures and surfaces on the GPU: made or refreshed lazily while drawing,
// tracked for the teardown, and dropped when the scene reports them gone.
#include <algorithm>
#include <cmath>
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

void put3(float* d, const Vec3& v) {
  d[0] = v.x;
  d[1] = v.y;
  d[2] = v.z;
}

// Per vertex, the surface gradients of both texture coordinate sets: for each
// triangle the in-plane vectors g with g.e1 = du1 and g.e2 = du2, summed over
// the triangles around the vertex (a flat face with one mapping gives every
// one of its vertices that face's exact gradient).
void add_uv_gradients(const Surface& s, std::vector<GpuVertex>& buf) {
  std::vector<Vec3> acc(s.verts.size() * 4);
  for (std::size_t i = 0; i + 2 < s.idx.size(); i += 3) {
    const auto& a = s.verts[s.idx[i]];
    const auto& b = s.verts[s.idx[i + 1]];
    const auto& c = s.verts[s.idx[i + 2]];
    const Vec3 e1 = b.p - a.p, e2 = c.p - a.p;
    const float g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
    const float det = g11 * g22 - g12 * g12;
    if (!(det > 1e-30f)) continue;
    const auto grad = [&](float d1, float d2) {
      const float x = (d1 * g22 - d2 * g12) / det, y = (d2 * g11 - d1 * g12) / det;
      return e1 * x + e2 * y;
    };
    const Vec3 g[4] = {grad(b.u - a.u, c.u - a.u), grad(b.v - a.v, c.v - a.v), grad(b.u2 - a.u2, c.u2 - a.u2),
                       grad(b.v2 - a.v2, c.v2 - a.v2)};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 4; ++j) acc[s.idx[i + k] * 4 + j] += g[j];
  }
  for (std::size_t i = 0; i < buf.size(); ++i) {
    put3(buf[i].gu0, acc[i * 4]);
    put3(buf[i].gv0, acc[i * 4 + 1]);
    put3(buf[i].gu1, acc[i * 4 + 2]);
    put3(buf[i].gv1, acc[i * 4 + 3]);
  }
}

// A flat surface whose triangles exactly tile a convex outline of three or
// four corners, with every attribute an affine function of the position (a
// subdivided plane, as the ground, the HUD plates and the menu boards use),
// draws the same picture as two triangles over its corners: the only
// difference is the rounding where the inner edges were. A software renderer
// pays per triangle and shades the blocks an inner edge cuts twice, so those
// two are drawn instead. Fills `out` with their six indices, in the winding
// of the surface's own triangles.
bool flat_outline(const Surface& s, const std::vector<GpuVertex>& buf, std::uint32_t out[6]) {
  if (s.idx.size() <= 6 || s.idx.size() % 3 != 0) return false;
  const auto pos = [&](std::uint32_t i) { return Vec3{buf[i].p[0], buf[i].p[1], buf[i].p[2]}; };
  std::vector<std::uint32_t> used(s.idx.begin(), s.idx.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (std::uint32_t i : used)
    if (std::memcmp(buf[i].n, buf[used[0]].n, sizeof buf[i].n) != 0) return false;
  // The plane and two axes in it, from the first triangle with an area.
  Vec3 o, ax, ay, fn;
  float extent = 0;
  for (std::uint32_t i : used) extent = std::max(extent, length(pos(i) - pos(used[0])));
  bool found = false;
  for (std::size_t t = 0; t < s.idx.size() && !found; t += 3) {
    o = pos(s.idx[t]);
    const Vec3 e1 = pos(s.idx[t + 1]) - o, e2 = pos(s.idx[t + 2]) - o;
    const Vec3 c = cross(e1, e2);
    if (length(c) > 1e-6f * extent * extent) {
      fn = normalize(c);
      ax = normalize(e1);
      ay = cross(fn, ax);
      found = true;
    }
  }
  if (!found) return false;
  struct P2 {
    double x, y;
    std::uint32_t i;
  };
  std::vector<P2> pts;
  for (std::uint32_t i : used) {
    const Vec3 d = pos(i) - o;
    if (std::fabs(dot(d, fn)) > 1e-5f * extent) return false;
    pts.push_back({dot(d, ax), dot(d, ay), i});
  }
  const auto cross2 = [](const P2& a, const P2& b, const P2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  // Convex hull, counter-clockwise, without points on its edges.
  std::sort(pts.begin(), pts.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  const double eps = 1e-9 * static_cast<double>(extent) * extent;
  std::vector<P2> hull(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross2(hull[k - 2], hull[k - 1], pts[i]) <= eps) --k;
    hull[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, lo = k + 1; i-- > 0;) {
    while (k >= lo && cross2(hull[k - 2], hull[k - 1], pts[i]) <= eps) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  if (hull.size() != 3 && hull.size() != 4) return false;
  double hull_area = 0;
  for (std::size_t i = 1; i + 1 < hull.size(); ++i) hull_area += cross2(hull[0], hull[i], hull[i + 1]);
  // Every triangle wound the same way, together covering the outline once.
  std::vector<P2> at(buf.size());
  for (const P2& p : pts) at[p.i] = p;
  double sum = 0;
  int sign = 0;
  for (std::size_t t = 0; t < s.idx.size(); t += 3) {
    const double a = cross2(at[s.idx[t]], at[s.idx[t + 1]], at[s.idx[t + 2]]);
    if (std::fabs(a) <= eps) continue;
    const int sg = a > 0 ? 1 : -1;
    if (sign != 0 && sg != sign) return false;
    sign = sg;
    sum += std::fabs(a);
  }
  if (sign == 0 || std::fabs(sum - hull_area) > 1e-5 * hull_area) return false;
  // Every attribute affine in the position: predicted from three corners.
  const P2 &h0 = hull[0], &h1 = hull[1], &h2 = hull[2];
  const double det = cross2(h0, h1, h2);
  for (const P2& p : pts) {
    const double b1 = cross2(h0, p, h2) / det, b2 = cross2(h0, h1, p) / det, b0 = 1 - b1 - b2;
    const auto check = [&](const float* a0, const float* a1, const float* a2, const float* v, int n) {
      for (int c = 0; c < n; ++c) {
        const double want = b0 * a0[c] + b1 * a1[c] + b2 * a2[c];
        if (std::fabs(want - v[c]) > 1e-5 * (1 + std::fabs(want))) return false;
      }
      return true;
    };
    const GpuVertex &v0 = buf[h0.i], &v1 = buf[h1.i], &v2 = buf[h2.i], &v = buf[p.i];
    if (!check(v0.uv0, v1.uv0, v2.uv0, v.uv0, 2) || !check(v0.uv1, v1.uv1, v2.uv1, v.uv1, 2) ||
        !check(v0.c, v1.c, v2.c, v.c, 4))
      return false;
  }
  const std::size_t last = hull.size() - 1;
  const std::uint32_t q[4] = {hull[0].i, hull[1].i, hull[2].i, hull[last].i};
  // Counter-clockwise corners; the surface's own winding may be the other.
  const std::uint32_t tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
  for (int i = 0; i < 6; ++i) out[i] = tri[sign > 0 ? i : (i / 3) * 3 + 2 - i % 3];
  if (hull.size() == 3) out[3] = out[4] = out[5] = q[0];  // a second, empty triangle
  return true;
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
  t.gl_mips_stale = false;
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
  for (GLuint k = 0; k < 4; ++k) {
    glEnableVertexAttribArray(kGradientAttrib + k);
    glVertexAttribPointer(kGradientAttrib + k, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(GpuVertex, gu0) + k * 3 * sizeof(float)));
  }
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
      buf[i] = {{v.p.x, v.p.y, v.p.z}, {n.x, n.y, n.z}, {v.u, v.v}, {v.u2, v.v2}, {v.r, v.g, v.b, v.a}, {}, {}, {}, {}};
    }
    add_uv_gradients(s, buf);
    s.gl_flat = true;
    for (std::size_t i = 0; i + 2 < s.idx.size() && s.gl_flat; i += 3) {
      const float* n0 = buf[s.idx[i]].n;
      for (int k = 1; k < 3; ++k)
        if (std::memcmp(n0, buf[s.idx[i + k]].n, sizeof buf[0].n) != 0) s.gl_flat = false;
    }
    // Normals this close within every triangle are lit as well per vertex
    // as per pixel: the light interpolated from the corners is the per-pixel
    // one times the length of the interpolated normal, at least
    // cos(0.15 / sqrt(3)) (under 1/255 apart).
    s.gl_smooth = !s.gl_flat;
    constexpr float kSmoothCos = 0.98877f;  // cos 0.15
    for (std::size_t i = 0; i + 2 < s.idx.size() && s.gl_smooth; i += 3) {
      Vec3 n[3];
      for (int k = 0; k < 3; ++k) {
        const float* f = buf[s.idx[i + k]].n;
        n[k] = normalize(Vec3{f[0], f[1], f[2]});
      }
      if (dot(n[0], n[1]) < kSmoothCos || dot(n[1], n[2]) < kSmoothCos || dot(n[0], n[2]) < kSmoothCos)
        s.gl_smooth = false;
    }
    // The index buffer holds the surface's own triangles, then (for a flat
    // outline) the two triangles the current path draws instead.
    std::uint32_t outline[6];
    std::vector<std::uint32_t> idx_buf;
    const std::vector<std::uint32_t>* indices = &s.idx;
    s.gl_outline = 0;
    if (flat_outline(s, buf, outline)) {
      idx_buf = s.idx;
      idx_buf.insert(idx_buf.end(), outline, outline + 6);
      indices = &idx_buf;
      s.gl_outline = s.idx.size();
      std::copy(outline, outline + 6, s.gl_outline_tri);
    }
    glBindVertexArray(s.gl_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.gl_vbo);
    const std::size_t vbytes = buf.size() * sizeof(GpuVertex), ibytes = indices->size() * 4;
    if (vbytes > s.gl_vcap) {
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbytes), buf.data(), GL_DYNAMIC_DRAW);
      s.gl_vcap = vbytes;
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), buf.data());
    }
    if (ibytes > s.gl_icap) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), indices->data(), GL_DYNAMIC_DRAW);
      s.gl_icap = ibytes;
    } else {
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), indices->data());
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
