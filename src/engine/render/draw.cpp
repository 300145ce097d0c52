// One RenderWorld: gather the scene's meshes, sprites, cameras and lights,
// then for every camera set up the projection, collect the visible items,
// order them (opaque grouped by state, then blended back to front), upload
// their instance data and draw them in instanced batches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/render_internal.h"

namespace eng::render {

namespace {

struct Item {
  const Surface* surf = nullptr;  // null: the sprite quad
  Texture* tex[2] = {nullptr, nullptr};
  float frame[2] = {0, 0};
  std::uint32_t variant = 0;
  bool blended = false;
  bool mirrored = false;
  bool two_sided = false;
  bool level0 = false;  // every pixel samples the textures' level 0 (see samples_level0)
  GLuint pool = 0;      // layer 0's picture is drawn from this sprite pool (frame[0] counts its layers)
  float depth = 0;
  float m[12];
  float col[4];
};

struct LightInfo {
  float dir[3];
  float col[3];
};

int blend_mode(const Texture* t) {
  const int b = std::clamp(t->blend, 0, 5);
  return b + 1;
}

// Fills an item's material from the entity and a brush; false when nothing is drawn.
void set_material(Item& it, const Entity* e, const scene::Brush* brush, bool lit) {
  float r = e->r, g = e->g, b = e->b, a = e->alpha;
  int fx = 0;
  if (brush) {
    r *= brush->r;
    g *= brush->g;
    b *= brush->b;
    a *= brush->a;
    fx = brush->fx;
  }
  it.col[0] = r;
  it.col[1] = g;
  it.col[2] = b;
  it.col[3] = a;
  std::uint32_t v = 0;
  bool blended = a < 0.999f, masked = false;
  for (int layer = 0; layer < 2; ++layer) {
    Texture* t = e->tex[layer].get();
    int frame = e->frame[layer];
    if ((!t || t->freed) && brush) {
      t = brush->tex[layer].get();
      frame = brush->frame[layer];
    }
    if (t && t->freed) t = nullptr;
    if (!t) continue;
    it.tex[layer] = t;
    it.frame[layer] = static_cast<float>(std::clamp(frame, 0, t->frames - 1));
    v |= static_cast<std::uint32_t>(blend_mode(t)) << (3 * layer);
    if (t->alpha_blend()) blended = true;
    if (t->masked()) masked = true;
  }
  if (lit && !(fx & 1)) v |= kLit;
  if (fx & 2) v |= kVertexColor;
  if (fx & 32) {
    v |= kVertexAlpha;
    blended = true;
  }
  if (masked) v |= kAlphaTest;
  it.two_sided = (fx & 16) != 0;
  if (it.two_sided && (v & kLit)) v |= kTwoSided;
  if (brush && brush->shininess > 0 && (v & kLit)) v |= kSpecular;
  it.variant = v;
  it.blended = blended;
}

// How a lit surface is lit: flat triangles once per triangle; smooth ones
// (normals nearly equal within each triangle, kept so by a near-uniform
// scale) with each light's angle per vertex, as long as nothing per pixel
// (normal map, highlight, back faces) needs the normal.
void set_light_variant(Item& it, const Surface& s, const Mat4& world, std::size_t lights) {
  if (!(it.variant & kLit)) return;
  if (s.gl_flat) {
    it.variant |= kFlat;
  } else if (s.gl_smooth && lights <= kMaxSmoothLights && !(it.variant & (kSpecular | kTwoSided)) &&
             (it.variant & 7) != 5 && ((it.variant >> 3) & 7) != 5 && !reference_flag()) {
    const Vec3 sc = mat_scale_of(world);
    const float lo = std::min(sc.x, std::min(sc.y, sc.z)), hi = std::max(sc.x, std::max(sc.y, sc.z));
    if (hi <= lo * 1.1f) it.variant |= kSmoothLight;
  }
  it.variant |= static_cast<std::uint32_t>(lights) << kLightShift;
}

void put_matrix(Item& it, const Mat4& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) it.m[r * 4 + c] = m.at(r, c);
}

// The same first picture: the same texture, or two in one sprite pool
// with the same scale (a uniform of the draw).
bool same_tex0(const Item& a, const Item& b) {
  if (a.tex[0] == b.tex[0]) return true;
  return a.pool && a.pool == b.pool && a.tex[0]->scale_u == b.tex[0]->scale_u &&
         a.tex[0]->scale_v == b.tex[0]->scale_v;
}

bool same_batch(const Item& a, const Item& b) {
  return a.surf == b.surf && a.variant == b.variant && same_tex0(a, b) && a.tex[1] == b.tex[1] &&
         a.mirrored == b.mirrored && a.two_sided == b.two_sided && a.blended == b.blended;
}

struct Frustum {
  Mat4 view;
  float sx, sy, near_z, far_z;
  // sphere test in view space
  bool visible(const Vec3& wc, float r) const {
    const Vec3 c = view.transform_point(wc);
    if (c.z + r < near_z || c.z - r > far_z) return false;
    // side planes x = +-z / sx (normalised)
    const float nx = 1.0f / std::sqrt(1 + 1.0f / (sx * sx)), ny = 1.0f / std::sqrt(1 + 1.0f / (sy * sy));
    if ((c.x - c.z / sx) * nx > r || (-c.x - c.z / sx) * nx > r) return false;
    if ((c.y - c.z / sy) * ny > r || (-c.y - c.z / sy) * ny > r) return false;
    return true;
  }
};

struct FrameScene {
  std::vector<Entity*> meshes;
  std::vector<Entity*> sprites;
  std::vector<Entity*> cameras;
  std::vector<LightInfo> lights;
};

void gather(FrameScene& fs) {
  for (auto& kv : scene::world().entities) {
    Entity* e = kv.second.get();
    switch (e->kind) {
      case Kind::Mesh:
        if (e->mesh && !e->mesh->surfaces.empty() && e->alpha > 0 && scene::shown(e)) fs.meshes.push_back(e);
        break;
      case Kind::Sprite:
        if (e->alpha > 0 && scene::shown(e)) fs.sprites.push_back(e);
        break;
      case Kind::Camera:
        if (scene::shown(e)) fs.cameras.push_back(e);
        break;
      case Kind::Light:
        if (scene::shown(e) && static_cast<int>(fs.lights.size()) < kMaxLights) {
          const Vec3 d = normalize(scene::world_of(e).transform_dir({0, 0, 1}));
          fs.lights.push_back({{d.x, d.y, d.z}, {e->light_r, e->light_g, e->light_b}});
        }
        break;
      default:
        break;
    }
  }
}

// ---- one camera's view, step by step ------------------------------------------------------

// What a camera sees with: its viewport in window pixels, its transforms and
// the clip-space projection, and the frustum for culling.
struct CameraView {
  int vp[4];      // viewport in GL coordinates of its target
  Mat4 rot;       // the camera's world rotation
  Vec3 pos, fwd;  // world position and viewing direction
  Mat4 viewproj;
  Frustum frustum;
};

// Clears the camera's viewport to its colour and the far depth.
void clear_view(const Entity* cam, const CameraView& v) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(v.vp[0], v.vp[1], v.vp[2], v.vp[3]);
  glClearColor(cam->cls_r, cam->cls_g, cam->cls_b, 1);
  glDepthMask(GL_TRUE);
  // Our offscreen and multisampled depth buffers carry stencil bits. Clearing
  // the depth alone has to keep them, which the software renderer does value
  // by value; clearing both together is a plain fill, about half the time.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (reference_flag() ? 0 : GL_STENCIL_BUFFER_BIT));
  clear_to_picture(cam, v.vp);
}

// Projection: sets the camera's viewport and scissor, clears them to its
// colour, and works out its view and projection. False for an empty viewport.
bool set_up_view(const Entity* cam, CameraView& v) {
  GlState& g = gl();
  int vx = cam->vp_x, vy = cam->vp_y, vw = cam->vp_w, vh = cam->vp_h;
  if (vw < 0 || vh < 0) {
    vx = vy = 0;
    vw = g.width;
    vh = g.height;
  }
  if (vw <= 0 || vh <= 0) return false;
  // A camera that fills the window draws into the scaled target when the
  // frame's scale is under 1; one over a part of it (a board copied into a
  // texture) draws at full size over the finished picture, and so does one
  // that clears to a picture (its picture is the window's size).
  int gl_x = vx, gl_y = g.height - vy - vh, gl_w = vw, gl_h = vh;
  const bool fills = vx == 0 && vy == 0 && vw == g.width && vh == g.height && !cam->cls_tex;
  if (fills && g.frame_scale < 1 && bind_scaled_target(gl_w, gl_h)) {
    gl_x = gl_y = 0;
  } else {
    gl_w = vw;
    gl_h = vh;
    bind_draw_target();
  }
  glViewport(gl_x, gl_y, gl_w, gl_h);
  v.vp[0] = gl_x;
  v.vp[1] = gl_y;
  v.vp[2] = gl_w;
  v.vp[3] = gl_h;
  clear_view(cam, v);

  const Mat4 cam_world = scene::world_of(const_cast<Entity*>(cam));
  v.rot = mat_rotation_of(cam_world);
  Mat4 cam_rigid = v.rot;
  cam_rigid.at(0, 3) = cam_world.at(0, 3);
  cam_rigid.at(1, 3) = cam_world.at(1, 3);
  cam_rigid.at(2, 3) = cam_world.at(2, 3);
  const Mat4 view = affine_inverse(cam_rigid);
  const float n = cam->near_z, f = cam->far_z;
  const float sx = cam->zoom, sy = cam->zoom * static_cast<float>(vw) / static_cast<float>(vh);
  Mat4 proj;
  proj.m[0] = sx;
  proj.m[5] = sy;
  proj.m[10] = (f + n) / (f - n);
  proj.m[11] = 1;
  proj.m[14] = -2 * f * n / (f - n);
  proj.m[15] = 0;
  v.viewproj = proj * view;
  v.frustum = Frustum{view, sx, sy, n, f};
  v.pos = cam_world.translation();
  v.fwd = v.rot.transform_dir({0, 0, 1});
  return true;
}

// Whether every pixel the item draws samples level 0 of its textures. The
// texture level is picked per pixel from how many texels one pixel step
// covers (rho): level 0 below rho = sqrt 2. On each triangle u / w and 1 / w
// are affine in window coordinates, so du/dx = N / (1/w)^2 with N affine
// too: over the triangle's window rectangle widened by two pixels (the
// neighbours the differences are taken with) |N| is largest and 1/w smallest
// at a corner. When that bound stays under 1.25 texels per pixel for every
// layer and triangle, a sampler without mip levels gives the same texels and
// spares the software renderer the level choice at every pixel: the menu
// banner and the HUD plates, shown larger than their pictures.
bool samples_level0(const Item& it, const CameraView& v) {
  if (!it.tex[0] && !it.tex[1]) return false;
  struct Corner {
    float p[3], uv[2][2];
  };
  static const Corner kQuad[4] = {{{-1, 1, 0}, {{0, 0}, {0, 0}}},
                                  {{1, 1, 0}, {{1, 0}, {1, 0}}},
                                  {{1, -1, 0}, {{1, 1}, {1, 1}}},
                                  {{-1, -1, 0}, {{0, 1}, {0, 1}}}};
  static const std::uint32_t kQuadIdx[6] = {0, 1, 2, 0, 2, 3};
  constexpr std::size_t kMaxTriangles = 128;  // beyond this the check costs more than it saves
  const std::uint32_t* idx = kQuadIdx;
  std::size_t n_idx = 6;
  const Surface* s = it.surf;
  if (s) {
    if (s->gl_outline) {
      idx = s->gl_outline_tri;
    } else {
      if (s->idx.size() > kMaxTriangles * 3) return false;
      idx = s->idx.data();
      n_idx = s->idx.size();
    }
  }
  const auto corner = [&](std::uint32_t i) {
    if (!s) return kQuad[i];
    const scene::Vertex& vx = s->verts[i];
    return Corner{{vx.p.x, vx.p.y, vx.p.z}, {{vx.u, vx.v}, {vx.u2, vx.v2}}};
  };
  const float* vp = v.viewproj.m;
  const double vw = v.vp[2], vh = v.vp[3];
  for (std::size_t t = 0; t + 2 < n_idx; t += 3) {
    double x[3], y[3], q[3], st[2][2][3];
    for (int k = 0; k < 3; ++k) {
      const Corner c = corner(idx[t + k]);
      float w[3];
      for (int r = 0; r < 3; ++r) w[r] = it.m[r * 4] * c.p[0] + it.m[r * 4 + 1] * c.p[1] + it.m[r * 4 + 2] * c.p[2] + it.m[r * 4 + 3];
      const double cx = vp[0] * w[0] + vp[4] * w[1] + vp[8] * w[2] + vp[12];
      const double cy = vp[1] * w[0] + vp[5] * w[1] + vp[9] * w[2] + vp[13];
      const double cw = vp[3] * w[0] + vp[7] * w[1] + vp[11] * w[2] + vp[15];
      if (!(cw > 1e-3)) return false;  // at or behind the eye: no bound
      q[k] = 1 / cw;
      x[k] = (cx * q[k] * 0.5 + 0.5) * vw;
      y[k] = (cy * q[k] * 0.5 + 0.5) * vh;
      for (int l = 0; l < 2; ++l) {
        const Texture* tex = it.tex[l];
        if (!tex) continue;
        st[l][0][k] = c.uv[l][0] / tex->scale_u * tex->width * q[k];
        st[l][1][k] = c.uv[l][1] / tex->scale_v * tex->height * q[k];
      }
    }
    const double ex1 = x[1] - x[0], ey1 = y[1] - y[0], ex2 = x[2] - x[0], ey2 = y[2] - y[0];
    const double det = ex1 * ey2 - ex2 * ey1;
    if (!(std::fabs(det) > 1e-3)) return false;  // a sliver: its gradients are unbounded
    // The window gradient of an attribute given at the three corners.
    const auto grad = [&](const double* f, double& fx, double& fy) {
      const double d1 = f[1] - f[0], d2 = f[2] - f[0];
      fx = (d1 * ey2 - d2 * ey1) / det;
      fy = (ex1 * d2 - ex2 * d1) / det;
    };
    double qx, qy;
    grad(q, qx, qy);
    const double x0 = std::max(std::min({x[0], x[1], x[2]}) - 2, -2.0), x1 = std::min(std::max({x[0], x[1], x[2]}) + 2, vw + 2);
    const double y0 = std::max(std::min({y[0], y[1], y[2]}) - 2, -2.0), y1 = std::min(std::max({y[0], y[1], y[2]}) + 2, vh + 2);
    if (x0 > x1 || y0 > y1) continue;  // wholly outside the viewport
    const double cxs[4] = {x0, x1, x0, x1}, cys[4] = {y0, y0, y1, y1};
    double qcs[4], qmin = 1e300;  // 1 / w at the rectangle's corners
    for (int c = 0; c < 4; ++c) {
      qcs[c] = q[0] + qx * (cxs[c] - x[0]) + qy * (cys[c] - y[0]);
      qmin = std::min(qmin, qcs[c]);
    }
    if (!(qmin > 0)) return false;
    // rho^2 along x and along y: (ds/dx)^2 + (dt/dx)^2 and the same in y
    for (int l = 0; l < 2; ++l) {
      if (!it.tex[l]) continue;
      double along[2] = {0, 0};
      for (int a = 0; a < 2; ++a) {
        double px, py;
        grad(st[l][a], px, py);
        double nx = 0, ny = 0;
        for (int c = 0; c < 4; ++c) {
          const double qc = qcs[c];
          const double pc = st[l][a][0] + px * (cxs[c] - x[0]) + py * (cys[c] - y[0]);
          nx = std::max(nx, std::fabs(px * qc - pc * qx));
          ny = std::max(ny, std::fabs(py * qc - pc * qy));
        }
        along[0] += (nx / (qmin * qmin)) * (nx / (qmin * qmin));
        along[1] += (ny / (qmin * qmin)) * (ny / (qmin * qmin));
      }
      if (!(std::max(along[0], along[1]) <= 1.25 * 1.25)) return false;
    }
  }
  return true;
}

// Collect: one item per visible mesh surface and sprite, with its material,
// world matrix and depth along the view.
void collect_items(const CameraView& v, const FrameScene& fs, std::vector<Item>& items) {
  items.clear();
  for (Entity* e : fs.meshes) {
    const Mat4& w = scene::world_of(e);
    scene::MeshData& md = *e->mesh;
    md.update_bounds();
    const Vec3 sc = mat_scale_of(w);
    const float r = md.radius * std::max(sc.x, std::max(sc.y, sc.z));
    const Vec3 wc = w.transform_point(md.center);
    if (!v.frustum.visible(wc, r)) continue;
    const Vec3 c0{w.at(0, 0), w.at(1, 0), w.at(2, 0)}, c1{w.at(0, 1), w.at(1, 1), w.at(2, 1)},
        c2{w.at(0, 2), w.at(1, 2), w.at(2, 2)};
    const bool mirrored = dot(c0, cross(c1, c2)) < 0;
    const float depth = dot(wc - v.pos, v.fwd);
    for (const auto& sp : md.surfaces) {
      if (sp->idx.empty()) continue;
      Item it;
      it.surf = sp.get();
      set_material(it, e, &sp->brush, true);
      if (it.col[3] <= 0) continue;
      if (!ensure_surface(*sp)) continue;
      set_light_variant(it, *sp, w, fs.lights.size());
      it.mirrored = mirrored;
      it.depth = depth;
      put_matrix(it, w);
      it.level0 = !reference_flag() && samples_level0(it, v);
      items.push_back(it);
    }
  }
  for (Entity* e : fs.sprites) {
    const Mat4& w = scene::world_of(e);
    const Vec3 pos = w.translation();
    const Vec3 sc = mat_scale_of(w);
    const float hx = e->sprite_sx * sc.x, hy = e->sprite_sy * sc.y;
    if (!v.frustum.visible(pos, 1.5f * std::max(std::fabs(hx), std::fabs(hy)))) continue;
    Mat4 m;
    switch (e->view_mode) {
      case 2:  // free: its own orientation
        m = w * mat_scale({e->sprite_sx, e->sprite_sy, 1});
        break;
      case 4: {  // upright, turned toward the camera's position
        const Vec3 d = v.pos - pos;
        const float yaw = std::atan2(d.x, -d.z) * kRadToDeg;
        m = mat_translate(pos) * mat_rotate(0, yaw, 0) * mat_scale({hx, hy, 1});
        break;
      }
      default:  // 1 and 3: parallel to the view, rolled by its own roll
        m = mat_translate(pos) * v.rot * mat_rotate(0, 0, e->rot.z) * mat_scale({hx, hy, 1});
        break;
    }
    Item it;
    it.surf = nullptr;
    set_material(it, e, nullptr, false);
    it.two_sided = true;
    it.depth = dot(pos - v.pos, v.fwd);
    put_matrix(it, m);
    it.level0 = !reference_flag() && samples_level0(it, v);
    items.push_back(it);
  }
}

// Sprite pools. Blended sprites with one picture draw in runs of neighbours
// in depth order; smoke and fire of two pictures interleave, and every
// switch of texture costs the software renderer a draw. Pictures of one size
// used by two or more such sprites are copied, every level of every frame,
// into layers of one array texture (made again each frame, so nothing can go
// stale), and the sprites sample their picture's layers there: the same
// texels, filtered the same way, so the same picture in fewer draws.
void pool_sprites(std::vector<Item>& items) {
  GlState& g = gl();
  if (!g.copy_image || reference_flag()) return;
  const auto eligible = [](const Item& it) {
    return !it.surf && it.blended && it.tex[0] && !it.tex[1] && it.tex[0]->frames <= 64;
  };
  // The distinct pictures, by size, in order of first use.
  std::vector<Texture*> pics;
  for (const Item& it : items)
    if (eligible(it) && std::find(pics.begin(), pics.end(), it.tex[0]) == pics.end() && ensure_texture(*it.tex[0]))
      pics.push_back(it.tex[0]);
  // Per picture: its pool and first layer there (none: drawn from its own texture).
  std::vector<GLuint> pool_of(pics.size(), 0);
  std::vector<int> first_layer(pics.size(), -1);
  constexpr int kMaxLayers = 256;  // what every GL 3.3 context allows in an array
  std::size_t pool_no = 0;
  for (std::size_t a = 0; a < pics.size(); ++a) {
    if (first_layer[a] >= 0) continue;
    const int w = pics[a]->width, h = pics[a]->height;
    std::vector<std::size_t> members;
    int layers = 0;
    for (std::size_t b = a; b < pics.size(); ++b)
      if (first_layer[b] < 0 && pics[b]->width == w && pics[b]->height == h && layers + pics[b]->frames <= kMaxLayers) {
        members.push_back(b);
        first_layer[b] = layers;
        layers += pics[b]->frames;
      }
    if (members.size() < 2) continue;  // one picture: nothing to join
    if (pool_no >= g.sprite_pools.size()) g.sprite_pools.emplace_back();
    SpritePool& sp = g.sprite_pools[pool_no++];
    int levels = 1;
    while ((std::max(w, h) >> levels) > 0) ++levels;
    if (!sp.tex || sp.w != w || sp.h != h || sp.layers < layers) {
      if (!sp.tex) sp.tex = gen_texture();
      sp.w = w;
      sp.h = h;
      sp.levels = levels;
      sp.layers = std::min(kMaxLayers, std::max(layers, 2 * sp.layers));
      glActiveTexture(GL_TEXTURE3);
      glBindTexture(GL_TEXTURE_2D_ARRAY, sp.tex);
      for (int l = 0; l < levels; ++l)
        glTexImage3D(GL_TEXTURE_2D_ARRAY, l, GL_RGBA8, std::max(1, w >> l), std::max(1, h >> l), sp.layers, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
      // sampled as every texture is (gpu_resources.cpp)
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, levels - 1);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    for (std::size_t b : members) {
      Texture* t = pics[b];
      if (t->gl_mips_stale) {  // drawn into since: its smaller levels first, as a draw would
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D_ARRAY, t->gl_name);
        glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
        t->gl_mips_stale = false;
      }
      for (int l = 0; l < levels; ++l)
        glCopyImageSubData(t->gl_name, GL_TEXTURE_2D_ARRAY, l, 0, 0, 0, sp.tex, GL_TEXTURE_2D_ARRAY, l, 0, 0,
                           first_layer[b], std::max(1, w >> l), std::max(1, h >> l), t->frames);
      pool_of[b] = sp.tex;
    }
  }
  for (Item& it : items) {
    if (!eligible(it)) continue;
    const auto k = static_cast<std::size_t>(std::find(pics.begin(), pics.end(), it.tex[0]) - pics.begin());
    if (k >= pics.size() || !pool_of[k]) continue;
    it.pool = pool_of[k];
    it.frame[0] += static_cast<float>(first_layer[k]);
  }
}

// Order: opaque first, grouped to share state; then blended ones back to front.
void order_items(const std::vector<Item>& items, std::vector<const Item*>& order) {
  order.clear();
  for (const Item& it : items) order.push_back(&it);
  const auto opaque_end = std::stable_partition(order.begin(), order.end(), [](const Item* i) { return !i->blended; });
  // Keys that do not depend on memory addresses, so that the same scene is
  // drawn in the same order (and gives the same pixels) in every build.
  const auto tex_key = [](const Texture* t) { return t ? t->serial : 0; };
  const auto surf_key = [](const Surface* s) { return s ? s->handle : 0; };
  // The bit that only picks a cheaper way to light the same thing does not
  // count first, so both paths draw coplanar things in one order.
  const auto order_key = [](const Item* i) { return i->variant & ~kSmoothLight; };
  std::sort(order.begin(), opaque_end, [&](const Item* a, const Item* b) {
    if (order_key(a) != order_key(b)) return order_key(a) < order_key(b);
    if (a->tex[0] != b->tex[0]) return tex_key(a->tex[0]) < tex_key(b->tex[0]);
    if (a->tex[1] != b->tex[1]) return tex_key(a->tex[1]) < tex_key(b->tex[1]);
    if (a->surf != b->surf) return surf_key(a->surf) < surf_key(b->surf);
    if (a->mirrored != b->mirrored) return a->mirrored < b->mirrored;
    if (a->two_sided != b->two_sided) return a->two_sided < b->two_sided;
    if (a->variant != b->variant) return a->variant < b->variant;
    return a->depth < b->depth;
  });
  // Opaque batches nearest first (each already front to back inside), so the
  // depth test rejects hidden pixels before they are shaded: the ground, whose
  // centre lies beyond what stands on it, comes after. Alpha-tested batches
  // come last, as discarding shaders cannot test depth early.
  struct Group {
    bool alpha_test;
    float depth;
    std::size_t begin, end;
  };
  static std::vector<Group> groups;
  static std::vector<const Item*> grouped;
  groups.clear();
  const std::size_t n_opaque = static_cast<std::size_t>(opaque_end - order.begin());
  for (std::size_t i = 0; i < n_opaque;) {
    std::size_t j = i + 1;
    while (j < n_opaque && same_batch(*order[i], *order[j])) ++j;
    groups.push_back({(order[i]->variant & kAlphaTest) != 0, order[i]->depth, i, j});
    i = j;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.alpha_test != b.alpha_test) return b.alpha_test;
    return a.depth < b.depth;
  });
  grouped.clear();
  for (const Group& gr : groups) grouped.insert(grouped.end(), order.begin() + gr.begin, order.begin() + gr.end);
  std::copy(grouped.begin(), grouped.end(), order.begin());
  std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(n_opaque), order.end(),
                   [](const Item* a, const Item* b) { return a->depth > b->depth; });
}

// Upload: the GPU copies of everything drawn, then every item's instance
// attributes (matrix rows, colour, frames) in drawing order, in one buffer.
void upload_instances(const std::vector<const Item*>& order, std::vector<float>& inst) {
  for (const Item* it : order) {
    if (it->surf) ensure_surface(*const_cast<Surface*>(it->surf));
    for (Texture* t : it->tex)
      if (t) ensure_texture(*t);
  }
  inst.resize(order.size() * kInstanceVec4s * 4);
  for (std::size_t i = 0; i < order.size(); ++i) {
    float* d = &inst[i * kInstanceVec4s * 4];
    const Item& it = *order[i];
    std::memcpy(d, it.m, sizeof it.m);
    std::memcpy(d + 12, it.col, sizeof it.col);
    d[16] = it.frame[0];
    d[17] = it.frame[1];
    d[18] = d[19] = 0;
  }
  glBindBuffer(GL_ARRAY_BUFFER, gl().inst_buf);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(inst.size() * sizeof(float)), inst.data(), GL_STREAM_DRAW);
}

// Points the bound vertex array's instance attributes at item `first` of the
// instance buffer.
void set_instance_pointers(std::size_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, gl().inst_buf);
  for (GLuint k = 0; k < kInstanceVec4s; ++k)
    glVertexAttribPointer(kInstanceAttrib + k, 4, GL_FLOAT, GL_FALSE, kInstanceVec4s * 16,
                          reinterpret_cast<void*>((first * kInstanceVec4s + k) * 16));
}

// Draw: runs of neighbouring items that share everything become one
// instanced draw call; program, render state, textures and vertex array
// change only between runs.
void draw_batches(const CameraView& v, const FrameScene& fs, const std::vector<const Item*>& order) {
  GlState& g = gl();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);

  float ambient[3] = {scene::world().ambient[0], scene::world().ambient[1], scene::world().ambient[2]};
  float ldir[kMaxLights * 3], lcol[kMaxLights * 3];
  for (std::size_t i = 0; i < fs.lights.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      ldir[i * 3 + k] = fs.lights[i].dir[k];
      lcol[i * 3 + k] = fs.lights[i].col[k];
    }

  const Program* cur_prog = nullptr;
  int cur_state = -1;  // blended/mirrored/two-sided combination
  GLuint cur_vao = ~0u, cur_t0 = ~0u, cur_t1 = ~0u;
  int cur_level0 = -1;
  const std::size_t end = order.size();
  for (std::size_t i = 0; i < end;) {
    const Item& first = *order[i];
    std::size_t j = i + 1;
    // Blended items batch only with their neighbours in depth order.
    while (j < end && same_batch(first, *order[j])) ++j;
    // The level-0 sampler when every instance allows it (a batch is not split for it).
    bool level0 = true;
    for (std::size_t k = i; k < j && level0; ++k) level0 = order[k]->level0;
    const int count = static_cast<int>(j - i);

    const Program& p = program(first.variant | (reference_flag() ? kReferenceKey : 0));
    if (&p != cur_prog) {
      glUseProgram(p.id);
      glUniformMatrix4fv(p.u_viewproj, 1, GL_FALSE, v.viewproj.m);
      glUniform3fv(p.u_ambient, 1, ambient);
      glUniform3f(p.u_eye, v.pos.x, v.pos.y, v.pos.z);
      if (!fs.lights.empty() && (first.variant & kLit)) {
        glUniform3fv(p.u_ldir, static_cast<GLsizei>(fs.lights.size()), ldir);
        glUniform3fv(p.u_lcol, static_cast<GLsizei>(fs.lights.size()), lcol);
      }
      cur_prog = &p;
    }
    const int state = (first.blended ? 1 : 0) | (first.mirrored ? 2 : 0) | (first.two_sided ? 4 : 0);
    if (state != cur_state) {
      if (first.blended) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
      } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
      }
      if (first.two_sided)
        glDisable(GL_CULL_FACE);
      else
        glEnable(GL_CULL_FACE);
      glFrontFace(first.mirrored ? GL_CCW : GL_CW);
      cur_state = state;
    }
    const GLuint t0 = first.pool ? first.pool : first.tex[0] ? first.tex[0]->gl_name : g.white_tex;
    const GLuint t1 = first.tex[1] ? first.tex[1]->gl_name : g.white_tex;
    if (t0 != cur_t0) {
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D_ARRAY, t0 ? t0 : g.white_tex);
      cur_t0 = t0;
    }
    if (t1 != cur_t1) {
      glActiveTexture(GL_TEXTURE2);
      glBindTexture(GL_TEXTURE_2D_ARRAY, t1 ? t1 : g.white_tex);
      cur_t1 = t1;
    }
    if (static_cast<int>(level0) != cur_level0) {
      glBindSampler(1, level0 ? g.level0_sampler : 0);
      glBindSampler(2, level0 ? g.level0_sampler : 0);
      cur_level0 = level0;
    }
    if (!level0) {
      for (int l = 0; l < 2; ++l) {
        Texture* t = first.tex[l];
        if (!t || !t->gl_mips_stale || !t->gl_name || (l == 0 && first.pool)) continue;
        glActiveTexture(l == 0 ? GL_TEXTURE1 : GL_TEXTURE2);
        glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
        t->gl_mips_stale = false;
      }
    }
    if (first.variant & kSpecular) glUniform1f(p.u_shininess, first.surf ? first.surf->brush.shininess : 0);
    glUniform2f(p.u_scale0, first.tex[0] ? first.tex[0]->scale_u : 1, first.tex[0] ? first.tex[0]->scale_v : 1);
    glUniform2f(p.u_scale1, first.tex[1] ? first.tex[1]->scale_u : 1, first.tex[1] ? first.tex[1]->scale_v : 1);
    const GLuint vao = first.surf ? first.surf->gl_vao : g.sprite_vao;
    // This batch's instances start at item i of the instance buffer: given
    // as the base instance where the context has it (the attributes then
    // point at the buffer's start, set once per vertex array switch),
    // otherwise by moving the attributes for every batch.
    const bool base_instance = g.base_instance && !reference_flag();
    if (vao != cur_vao) {
      glBindVertexArray(vao);
      cur_vao = vao;
      if (base_instance) set_instance_pointers(0);
    }
    if (!base_instance) set_instance_pointers(i);
    GLsizei nidx = first.surf ? static_cast<GLsizei>(first.surf->idx.size()) : 6;
    std::size_t idx_at = 0;
    if (first.surf && first.surf->gl_outline && !reference_flag()) {
      nidx = 6;
      idx_at = first.surf->gl_outline * 4;
    }
    if (vao) {
      if (base_instance)
        glDrawElementsInstancedBaseInstance(GL_TRIANGLES, nidx, GL_UNSIGNED_INT, reinterpret_cast<void*>(idx_at),
                                            count, static_cast<GLuint>(i));
      else
        glDrawElementsInstanced(GL_TRIANGLES, nidx, GL_UNSIGNED_INT, reinterpret_cast<void*>(idx_at), count);
      ++g.last_draw_calls;
      g.last_level0_draws += level0;
    }
    i = j;
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glBindSampler(1, 0);
  glBindSampler(2, 0);
}

// Shader warm-up. A software renderer compiles a program, and the machine
// code of each combination of program, render state and texture kind, only
// when it first draws with them: a level's first frame (or the first shell's
// smoke) would wait a tenth of a second and more. Whenever entities have been
// created since the last look, every mesh surface and sprite in the scene,
// hidden templates included, is drawn once in the state it would be drawn in,
// clipped to one pixel of the camera's viewport, which is then cleared again.
void warm_up(const Entity* cam, const CameraView& v, const FrameScene& fs) {
  GlState& g = gl();
  const Handle next = scene::world().next_handle;
  if (reference_flag() || (next == g.warm_handle && fs.lights.size() == g.warm_lights)) return;
  // Only the entities made since the last look, unless the lights changed.
  const bool all = fs.lights.size() != g.warm_lights || g.warm_handle < 0 || next < g.warm_handle;
  const Handle from = all ? 0 : g.warm_handle;
  g.warm_handle = next;
  g.warm_lights = fs.lights.size();
  static std::vector<Item> items;
  static std::vector<const Item*> order;
  static std::vector<float> inst;
  items.clear();
  const auto want = [&](const Item& it) {
    const auto serial = [](const Texture* t) { return t ? t->serial : std::uint64_t{0}; };
    if (g.warmed.emplace(it.variant, serial(it.tex[0]), serial(it.tex[1]),
                         (it.blended ? 1 : 0) | (it.two_sided ? 2 : 0)).second)
      items.push_back(it);
  };
  auto& entities = scene::world().entities;
  for (auto at = entities.lower_bound(from); at != entities.end(); ++at) {
    Entity* e = at->second.get();
    if (e->alpha <= 0) continue;
    if (e->kind == Kind::Mesh && e->mesh) {
      for (const auto& sp : e->mesh->surfaces) {
        if (sp->idx.empty() || !ensure_surface(*sp)) continue;
        Item it;
        it.surf = sp.get();
        set_material(it, e, &sp->brush, true);
        if (it.col[3] <= 0) continue;
        set_light_variant(it, *sp, scene::world_of(e), fs.lights.size());
        put_matrix(it, scene::world_of(e));
        want(it);
      }
    } else if (e->kind == Kind::Sprite) {
      Item it;
      set_material(it, e, nullptr, false);
      it.two_sided = true;
      put_matrix(it, scene::world_of(e));
      want(it);
    }
  }
  if (items.empty()) return;
  pool_sprites(items);
  order.clear();
  for (const Item& it : items) order.push_back(&it);
  upload_instances(order, inst);
  const int calls = g.last_draw_calls, level0_calls = g.last_level0_draws;
  glScissor(v.vp[0], v.vp[1], 1, 1);
  draw_batches(v, fs, order);
  // and once more with the level-0 sampler, a variant of its own
  bool textured = false;
  for (Item& it : items) {
    it.level0 = it.tex[0] || it.tex[1];
    textured = textured || it.level0;
  }
  if (textured) {
    glEnable(GL_SCISSOR_TEST);  // draw_batches leaves it off
    glScissor(v.vp[0], v.vp[1], 1, 1);
    draw_batches(v, fs, order);
  }
  g.last_draw_calls = calls;
  g.last_level0_draws = level0_calls;
  clear_view(cam, v);
}

void draw_camera(const Entity* cam, const FrameScene& fs) {
  static std::vector<Item> items;
  static std::vector<const Item*> order;
  static std::vector<float> inst;
  CameraView view;
  if (!set_up_view(cam, view)) return;
  warm_up(cam, view, fs);
  collect_items(view, fs, items);
  if (items.empty()) return;
  pool_sprites(items);
  order_items(items, order);
  upload_instances(order, inst);
  draw_batches(view, fs, order);
}

}  // namespace

void draw_world() {
  FrameScene fs;
  gather(fs);
  for (const Entity* cam : fs.cameras) draw_camera(cam, fs);
}

}  // namespace eng::render
