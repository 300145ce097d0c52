/*
 * Renders strings with FreeType into anti-aliased coverage masks and composites them onto a Canvas
 * with an optional shadow, outline and vertical gradient fill. Fonts is kept per thread: it opens
 * each face lazily once and resets the character size on every get, so a face always carries the
 * size of its most recent request. render_mask lays out pen positions first and then rasterises
 * each glyph into the mask. text_width and fit_size use it only to measure. draw_text dilates the
 * mask for the outline and blends shadow, outline and fill in that order, so the fill lands on
 * top.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace ag {
namespace {

// Maps a face to the file name that Fonts::get appends to its fixed font directory; an
// out-of-range enum value falls back to the bold file.
const char* face_file(Face f) {
  switch (f) {
    case Face::Bold: return "DejaVuSans-Bold.ttf";
    case Face::CondBold: return "DejaVuSansCondensed-Bold.ttf";
    case Face::Sans: return "DejaVuSans.ttf";
    case Face::MonoBold: return "DejaVuSansMono-Bold.ttf";
  }
  return "DejaVuSans-Bold.ttf";
}

// The Debian package that carries each face: the condensed faces are not in
// the core set.
const char* face_package(Face f) {
  return f == Face::CondBold ? "fonts-dejavu-extra" : "fonts-dejavu-core";
}

// One FreeType library and face set per thread: FreeType objects are not shared
// between threads.
struct Fonts {
  FT_Library lib = nullptr;
  // Cache of opened faces: each Face is opened at most once per thread and closed in the
  // destructor.
  std::map<Face, FT_Face> faces;
  Fonts() {
    // On failure the process exits with status 1, so a constructed Fonts always holds a live
    // library.
    if (FT_Init_FreeType(&lib)) {
      std::fprintf(stderr, "ironfold-assetgen: FreeType could not start\n");
      std::exit(1);
    }
  }
  ~Fonts() {
    for (auto& [k, f] : faces) FT_Done_Face(f);
    FT_Done_FreeType(lib);
  }
  // Returns the cached face, opening it on first use; a missing font file ends the process after
  // naming the package to install.
  FT_Face get(Face f, float size) {
    auto it = faces.find(f);
    FT_Face face;
    if (it == faces.end()) {
      std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + face_file(f);
      if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        std::fprintf(stderr, "ironfold-assetgen: cannot open font %s (install the package %s)\n",
                     path.c_str(), face_package(f));
        std::exit(1);
      }
      faces[f] = face;
    } else {
      face = it->second;
    }
    // The size is reapplied on every call because one cached face serves all sizes. Points become
    // 26.6 fixed point at 72 dpi, so one point is one pixel; e.g. size 24 gives 1536.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    return face;
  }
};

// thread_local gives each thread its own Fonts, built on the first call in that thread and torn
// down when the thread exits.
Fonts& fonts() {
  thread_local Fonts f;
  return f;
}

// Row-major coverage mask. get returns 0 outside the bounds, so dilate can sample past the edges.
struct Mask {
  int w = 0, h = 0;
  std::vector<float> a;
  float get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.f : a[static_cast<size_t>(y) * w + x]; }
};

// Renders the text into a coverage mask with `pad` pixels of margin; reports the
// pen origin (left of the first glyph, on the baseline) inside the mask.
Mask render_mask(const std::string& text, const TextStyle& st, int pad, float& origin_x, float& baseline,
                 float& cap_h, float& width) {
  FT_Face face = fonts().get(st.face, st.size);
  // FreeType metrics are 26.6 values, hence the division by 64; the descender is negative, so it
  // is negated into a positive depth.
  float ascent = face->size->metrics.ascender / 64.f;
  float descent = -face->size->metrics.descender / 64.f;
  // pen positions
  std::vector<float> pen;
  float x = 0;
  FT_UInt prev = 0;
  // First pass computes pen positions only. Each byte is looked up as a character code, and
  // kerning is applied only between two found glyphs, since index 0 means a missing glyph.
  for (unsigned char ch : text) {
    FT_UInt gi = FT_Get_Char_Index(face, ch);
    if (prev && gi && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
      x += k.x / 64.f;
    }
    pen.push_back(x);
    FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT);
    x += face->glyph->advance.x / 64.f + st.tracking;
    prev = gi;
  }
  // The trailing tracking after the last glyph is dropped; e.g. two glyphs advancing 10 each with
  // tracking 2 give x = 24 and width 22.
  width = text.empty() ? 0 : x - st.tracking;
  Mask m;
  // The extra columns and rows, and the origin at pad + 1, leave slack for glyph bitmaps that
  // overhang the pen position or the ascent.
  m.w = static_cast<int>(std::ceil(width)) + 2 * pad + 4;
  m.h = static_cast<int>(std::ceil(ascent + descent)) + 2 * pad + 2;
  m.a.assign(static_cast<size_t>(m.w) * m.h, 0.f);
  origin_x = static_cast<float>(pad + 1);
  baseline = pad + 1 + ascent;
  // The cap height comes from the outline height of 'H'; draw_text uses it to centre text
  // vertically.
  FT_Load_Char(face, 'H', FT_LOAD_DEFAULT);
  cap_h = face->glyph->metrics.height / 64.f;
  size_t i = 0;
  for (unsigned char ch : text) {
    float px = origin_x + pen[i++];
    int ipx = static_cast<int>(std::floor(px));
    FT_Load_Char(face, ch, FT_LOAD_DEFAULT);
    // The fractional pen offset is shifted into the outline in 26.6 units before rendering, so
    // subpixel placement survives while the bitmap lands on column ipx; e.g. px 7.25 gives ipx 7
    // and a delta of 16.
    FT_Vector delta{static_cast<FT_Pos>((px - ipx) * 64), 0};
    FT_Outline_Translate(&face->glyph->outline, delta.x, 0);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& bm = face->glyph->bitmap;
    int gx = ipx + face->glyph->bitmap_left;
    // bitmap_top is measured upward from the baseline, so it is subtracted from the rounded
    // baseline row.
    int gy = static_cast<int>(std::lround(baseline)) - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        int mx = gx + static_cast<int>(c), my = gy + static_cast<int>(r);
        if (mx < 0 || my < 0 || mx >= m.w || my >= m.h) continue;
        float v = bm.buffer[r * bm.pitch + c] / 255.f;
        float& d = m.a[static_cast<size_t>(my) * m.w + mx];
        // Overlapping glyph pixels combine by maximum, not sum, so the coverage stays within the
        // bitmap's 0..1 range.
        d = std::max(d, v);
      }
  }
  return m;
}

// Each output pixel is the largest input coverage within radius r, weighted by r + 0.5 - d through
// clamp01. For r = 2, a neighbour at distance 2 counts at 0.5 and one at 2.5 drops out. Cost grows
// with (2*ceil(r)+1)^2 per pixel.
Mask dilate(const Mask& m, float r) {
  Mask o = m;
  int ir = static_cast<int>(std::ceil(r));
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float best = 0;
      for (int dy = -ir; dy <= ir; ++dy)
        for (int dx = -ir; dx <= ir; ++dx) {
          float d = std::hypot(static_cast<float>(dx), static_cast<float>(dy));
          float w = clamp01(r + 0.5f - d);
          if (w > 0) best = std::max(best, m.get(x + dx, y + dy) * w);
        }
      o.a[static_cast<size_t>(y) * m.w + x] = best;
    }
  return o;
}

}  // namespace

// Renders a full unpadded mask just to read the width, so measuring costs as much as rasterising.
float text_width(const std::string& text, const TextStyle& st) {
  float ox, bl, ch, w;
  render_mask(text, st, 0, ox, bl, ch, w);
  return w;
}

// Shrinks in 0.5 steps until width plus outline on both sides plus shadow_dx fits max_w. It stops
// at size 6, so the returned size can still be too wide.
float fit_size(const std::string& text, TextStyle st, float max_w) {
  while (st.size > 6 && text_width(text, st) + 2 * st.outline_px + st.shadow_dx > max_w) st.size -= 0.5f;
  return st.size;
}

void draw_text(Canvas& c, const std::string& text, float x, float cy, Align align, const TextStyle& st) {
  // Padding covers the outline radius and the shadow offset, so neither is clipped at the mask
  // edge.
  const int pad = static_cast<int>(std::ceil(st.outline_px + std::fabs(st.shadow_dx) + std::fabs(st.shadow_dy))) + 2;
  float ox, baseline, cap_h, width;
  Mask m = render_mask(text, st, pad, ox, baseline, cap_h, width);
  float left = x;
  if (align == Align::Center) left = x - width / 2;
  if (align == Align::Right) left = x - width;
  // place so the cap height is centred on cy
  int dx = static_cast<int>(std::lround(left - ox));
  // Maps mask coordinates to canvas coordinates; e.g. cy 100, cap_h 20 and mask baseline 30 give
  // dy 80, putting the baseline at 110 and the cap top at 90.
  int dy = static_cast<int>(std::lround(cy + cap_h / 2 - baseline));
  // Without an outline the shadow uses the undilated glyph mask.
  Mask outl = st.outline_px > 0 ? dilate(m, st.outline_px) : m;
  // shadow
  if (st.shadow_dx != 0 || st.shadow_dy != 0) {
    int sx = static_cast<int>(std::lround(st.shadow_dx)), sy = static_cast<int>(std::lround(st.shadow_dy));
    for (int y = 0; y < m.h; ++y)
      for (int xx = 0; xx < m.w; ++xx) {
        float a = outl.get(xx, y);
        if (a > 0) c.blend(dx + xx + sx, dy + y + sy, st.shadow, a);
      }
  }
  if (st.outline_px > 0)
    for (int y = 0; y < m.h; ++y)
      for (int xx = 0; xx < m.w; ++xx) {
        float a = outl.get(xx, y);
        if (a > 0) c.blend(dx + xx, dy + y, st.outline, a);
      }
  float top = baseline - cap_h, bot = baseline;
  for (int y = 0; y < m.h; ++y) {
    // t runs from 0 at the cap top to 1 at the baseline and is clamped, so ascenders take the top
    // colour and descenders the bottom. The max with 1 avoids dividing by a cap height under one
    // pixel.
    float t = clamp01((y + 0.5f - top) / std::max(1.f, bot - top));
    Col fill = mix(st.top, st.bottom, t);
    for (int xx = 0; xx < m.w; ++xx) {
      float a = m.get(xx, y);
      if (a > 0) c.blend(dx + xx, dy + y, fill, a);
    }
  }
}

}  // namespace ag
