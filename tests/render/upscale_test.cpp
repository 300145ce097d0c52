// The CPU scale-up against a plain reading of GL's bilinear filter (pixel
// centres, clamped edges), worked out in double precision.
#include "engine/render/upscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::uint8_t channel(std::uint32_t p, int c) { return static_cast<std::uint8_t>(p >> (8 * c)); }

std::vector<std::uint32_t> reference(const std::vector<std::uint32_t>& src, int sw, int sh, int dw, int dh) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh);
  const auto at = [&](int x, int y) {
    return src[static_cast<std::size_t>(std::clamp(y, 0, sh - 1)) * sw + std::clamp(x, 0, sw - 1)];
  };
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const double u = (x + 0.5) * sw / dw - 0.5, v = (y + 0.5) * sh / dh - 0.5;
      const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      std::uint32_t p = 0;
      for (int c = 0; c < 4; ++c) {
        const double top = channel(at(x0, y0), c) * (1 - fx) + channel(at(x0 + 1, y0), c) * fx;
        const double bottom = channel(at(x0, y0 + 1), c) * (1 - fx) + channel(at(x0 + 1, y0 + 1), c) * fx;
        p |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << (8 * c);
      }
      out[static_cast<std::size_t>(y) * dw + x] = p;
    }
  return out;
}

TEST(Upscale, MatchesBilinearFilteringWithinOneStep) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Odd sizes, the render scale's steps, the same size, a single pixel, and a
  // picture large enough to be split between two threads.
  const Case cases[] = {{5, 3, 11, 7}, {96, 60, 192, 120}, {7, 7, 10, 10}, {1, 1, 4, 4},
                        {64, 48, 64, 48}, {576, 360, 640, 400}, {160, 100, 320, 201}};
  std::mt19937 rng(7);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh);
    std::vector<std::uint32_t> src(static_cast<std::size_t>(k.sw) * k.sh), dst;
    for (auto& p : src) p = rng();
    eng::render::upscale(src, k.sw, k.sh, dst, k.dw, k.dh);
    const auto want = reference(src, k.sw, k.sh, k.dw, k.dh);
    ASSERT_EQ(dst.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < dst.size(); ++i)
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(channel(dst[i], c) - channel(want[i], c)));
    EXPECT_LE(worst, 1);
    if (k.sw == k.dw && k.sh == k.dh) {
      EXPECT_EQ(dst, src);
    }
    // Rows stored the other way round (a window's order): the same rows.
    std::vector<std::uint32_t> flipped;
    eng::render::upscale(src, k.sw, k.sh, flipped, k.dw, k.dh, true);
    ASSERT_EQ(flipped.size(), dst.size());
    for (int y = 0; y < k.dh; ++y)
      ASSERT_TRUE(std::equal(dst.begin() + static_cast<std::ptrdiff_t>(y) * k.dw,
                             dst.begin() + static_cast<std::ptrdiff_t>(y + 1) * k.dw,
                             flipped.begin() + static_cast<std::ptrdiff_t>(k.dh - 1 - y) * k.dw))
          << "row " << y;
  }
}

TEST(Upscale, AnEdgeBecomesARampAtDoubleSize) {
  // 0 | 255 across, doubled: the outer pixels keep their colour, the two
  // beside the edge get a quarter and three quarters of the step.
  const std::vector<std::uint32_t> src = {0x00000000u, 0xFFFFFFFFu};
  std::vector<std::uint32_t> dst;
  eng::render::upscale(src, 2, 1, dst, 4, 2);
  const std::uint32_t row[4] = {0x00000000u, 0x40404040u, 0xBFBFBFBFu, 0xFFFFFFFFu};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(dst[static_cast<std::size_t>(y) * 4 + x], row[x]) << x << "," << y;
    }
}

}  // namespace

namespace {

TEST(Upscale, BandsArriveInOrderEachWrittenWhenHandedOn) {
  // 7 bands of 201 rows (uneven), flipped and not, and a picture too small to
  // be split: every band is handed on once, in order, already holding the
  // rows the whole scale-up gives.
  struct Case {
    int sw, sh, dw, dh, bands;
  };
  const Case cases[] = {{160, 100, 320, 201, 7}, {400, 300, 401, 300, 1}, {20, 10, 40, 20, 8}};
  std::mt19937 rng(11);
  for (const Case& k : cases)
    for (bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << k.dw << "x" << k.dh << " in " << k.bands << (flip ? " flipped" : ""));
      std::vector<std::uint32_t> src(static_cast<std::size_t>(k.sw) * k.sh), whole, banded;
      for (auto& p : src) p = rng();
      eng::render::upscale(src, k.sw, k.sh, whole, k.dw, k.dh, flip);
      int next = 0, calls = 0;
      eng::render::upscale_bands(src, k.sw, k.sh, banded, k.dw, k.dh, flip, k.bands, [&](int first, int rows) {
        ++calls;
        EXPECT_EQ(first, next);
        EXPECT_GT(rows, 0);
        const auto begin = static_cast<std::ptrdiff_t>(first) * k.dw, end = begin + static_cast<std::ptrdiff_t>(rows) * k.dw;
        EXPECT_TRUE(std::equal(banded.begin() + begin, banded.begin() + end, whole.begin() + begin));
        next = first + rows;
      });
      EXPECT_EQ(next, k.dh);
      EXPECT_LE(calls, k.bands);
      EXPECT_EQ(banded, whole);
    }
}

}  // namespace
