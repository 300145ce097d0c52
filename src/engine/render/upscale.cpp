#include "engine/render/upscale.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace eng::render {

namespace {

// Where a destination pixel's centre falls between two source pixels: the
// left (or lower) one and the weight of the other, 0..256.
struct Tap {
  int i0, i1, w;
};

std::vector<Tap> taps(int src, int dst) {
  std::vector<Tap> t(static_cast<std::size_t>(dst));
  const double ratio = static_cast<double>(src) / dst;
  for (int x = 0; x < dst; ++x) {
    const double u = (x + 0.5) * ratio - 0.5;
    int i0 = static_cast<int>(std::floor(u));
    int w = static_cast<int>(std::lround((u - i0) * 256));
    if (w == 256) {
      ++i0;
      w = 0;
    }
    if (i0 < 0) {
      i0 = 0;
      w = 0;
    }
    if (i0 >= src - 1) {
      i0 = src - 1;
      w = 0;
    }
    t[static_cast<std::size_t>(x)] = {i0, std::min(i0 + 1, src - 1), w};
  }
  return t;
}

// a + (b - a) * w / 256 on all four bytes at once, two at a time in 16-bit lanes.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
  return rb | ag;
}

// lerp over a whole row with one weight, four pixels at a time (SSE2 is part
// of every x86-64 processor).
void blend_rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t w, std::uint32_t* out, int n) {
  int x = 0;
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w)), wa = _mm_set1_epi16(static_cast<short>(256 - w));
  for (; x + 4 <= n; x += 4) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)),
                      round),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)),
                      round),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  for (; x < n; ++x) out[x] = lerp(a[x], b[x], w);
}

// The taps across, for scaling a row with SSE2: each destination pixel
// blends the two neighbouring source pixels from `pair` (one 8-byte load)
// with 16-bit weights (1 - w four times, w four times). The clamped right
// edge takes the pair before it with all the weight on its second pixel, so
// no load goes past the row.
struct Weights {
  __m128i v;
};

struct RowTaps {
  std::vector<int> pair;
  std::vector<Weights> weights;
};

RowTaps row_taps(const std::vector<Tap>& tx, int src) {
  RowTaps r;
  r.pair.resize(tx.size());
  r.weights.resize(tx.size());
  for (std::size_t x = 0; x < tx.size(); ++x) {
    int i = tx[x].i0, w = tx[x].w;
    if (i >= src - 1) {
      i = src - 2;
      w = 256;
    }
    const short a = static_cast<short>(256 - w), b = static_cast<short>(w);
    r.pair[x] = i;
    r.weights[x].v = _mm_setr_epi16(a, a, a, a, b, b, b, b);
  }
  return r;
}

// One source row scaled across: a + (b - a) * w / 256 per channel, rounded
// as lerp rounds.
void scale_row(const std::uint32_t* src, int sw, const std::vector<Tap>& tx, const RowTaps& rt, std::uint32_t* out) {
  const int n = static_cast<int>(tx.size());
  int x = 0;
  if (sw >= 2) {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
    const auto two = [&](int k) {
      const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + rt.pair[k]));
      const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + rt.pair[k + 1]));
      const __m128i m0 = _mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), rt.weights[k].v);
      const __m128i m1 = _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), rt.weights[k + 1].v);
      const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1));
      return _mm_srli_epi16(_mm_add_epi16(sum, round), 8);
    };
    for (; x + 4 <= n; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(two(x), two(x + 2)));
  }
  for (; x < n; ++x) {
    const Tap& t = tx[static_cast<std::size_t>(x)];
    out[x] = lerp(src[t.i0], src[t.i1], static_cast<std::uint32_t>(t.w));
  }
}

}  // namespace

void upscale_rows(const std::uint32_t* src, int sw, int sh, std::uint32_t* dst, int dw, int dh, int row_begin,
                  int row_end, bool flip) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const std::vector<Tap> tx = taps(sw, dw), ty = taps(sh, dh);
  const RowTaps rt = row_taps(tx, sw);
  // The two source rows in use, scaled across; reused while they last.
  std::vector<std::uint32_t> rows[2] = {std::vector<std::uint32_t>(static_cast<std::size_t>(dw)),
                                        std::vector<std::uint32_t>(static_cast<std::size_t>(dw))};
  int have[2] = {-1, -1};
  const auto row = [&](int i) -> const std::uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (have[k] == i) return rows[k].data();
    // Replace the row that is not the other one wanted now (the older one).
    const int k = have[0] < have[1] ? 0 : 1;
    scale_row(src + static_cast<std::size_t>(i) * static_cast<std::size_t>(sw), sw, tx, rt, rows[k].data());
    have[k] = i;
    return rows[k].data();
  };
  for (int y = std::max(0, row_begin); y < std::min(dh, row_end); ++y) {
    const Tap& t = ty[static_cast<std::size_t>(y)];
    std::uint32_t* out = dst + static_cast<std::size_t>(flip ? dh - 1 - y : y) * static_cast<std::size_t>(dw);
    const std::uint32_t* a = row(t.i0);
    if (t.w == 0) {
      std::copy(a, a + dw, out);
      continue;
    }
    const std::uint32_t* b = row(t.i1);
    a = row(t.i0);  // still there: the older of the two was replaced
    blend_rows(a, b, static_cast<std::uint32_t>(t.w), out, dw);
  }
}

void upscale(const std::vector<std::uint32_t>& src, int sw, int sh, std::vector<std::uint32_t>& dst, int dw, int dh,
             bool flip) {
  dst.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
  if (static_cast<long>(dw) * dh < 256 * 256) {
    upscale_rows(src.data(), sw, sh, dst.data(), dw, dh, 0, dh, flip);
    return;
  }
  const int half = dh / 2;
  std::thread other([&] { upscale_rows(src.data(), sw, sh, dst.data(), dw, dh, half, dh, flip); });
  upscale_rows(src.data(), sw, sh, dst.data(), dw, dh, 0, half, flip);
  other.join();
}

}  // namespace eng::render

namespace eng::render {

void upscale_bands(const std::vector<std::uint32_t>& src, int sw, int sh, std::vector<std::uint32_t>& dst, int dw,
                   int dh, bool flip, int bands, const std::function<void(int, int)>& done) {
  dst.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
  if (dw <= 0 || dh <= 0) return;
  if (static_cast<long>(dw) * dh < 256 * 256) {
    upscale_rows(src.data(), sw, sh, dst.data(), dw, dh, 0, dh, flip);
    done(0, dh);
    return;
  }
  bands = std::clamp(bands, 1, dh);
  const auto first = [&](int b) { return static_cast<int>(static_cast<long>(b) * dh / bands); };
  std::atomic<int> next{0};
  const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[static_cast<std::size_t>(bands)]);
  for (int b = 0; b < bands; ++b) ready[static_cast<std::size_t>(b)] = false;
  // Band b holds stored rows [first(b), first(b + 1)): picture rows counted
  // from the other end when flipped.
  const auto work = [&](int b) {
    const int s0 = first(b), s1 = first(b + 1);
    upscale_rows(src.data(), sw, sh, dst.data(), dw, dh, flip ? dh - s1 : s0, flip ? dh - s0 : s1, flip);
    ready[static_cast<std::size_t>(b)].store(true, std::memory_order_release);
  };
  std::thread other([&] {
    for (int b; (b = next.fetch_add(1)) < bands;) work(b);
  });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{other};
  for (int handed = 0; handed < bands;) {
    if (ready[static_cast<std::size_t>(handed)].load(std::memory_order_acquire)) {
      done(first(handed), first(handed + 1) - first(handed));
      ++handed;
    } else if (const int b = next.fetch_add(1); b < bands) {
      work(b);
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace eng::render
