// The main menu rendered by the harness at every display size the options
// offer, at 800x600, and at sizes below the board's 512 pixels (a damaged
// "config.cfg" can open those): the banner is centred, and the board reads
// upright on it (the emblem top left, plain cloth below it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/display_mode.h"
#include "engine/media/image.h"

namespace fs = std::filesystem;

namespace {

// Strongly red pixels: red above 80, green and blue below 50. This test is used both to find the
// banner and to measure how much cloth a region holds.
bool red(const std::uint8_t* p) { return p[0] > 80 && p[1] < 50 && p[2] < 50; }

// Starts inverted (x0 huge, x1 -1), so the first red pixel sets both ends; if no pixel is red it
// stays inverted.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// Share of red pixels in a sub-rectangle given as fractions of the box; for example, with x0 50
// and width 100, fx0 0.08 and fx1 0.22 cover x 58 to 71. An empty region gives 0.
double red_share(const eng::Image& img, const Box& b, double fx0, double fy0, double fx1,
                 double fy1) {
  const int w = b.x1 - b.x0, h = b.y1 - b.y0;
  int n = 0, r = 0;
  for (int y = b.y0 + int(fy0 * h); y < b.y0 + int(fy1 * h); ++y)
    for (int x = b.x0 + int(fx0 * w); x < b.x0 + int(fx1 * w); ++x, ++n) r += red(img.pixel(x, y));
  return n ? double(r) / n : 0;
}

TEST(BoardCapture, BannerIsCentredAndUprightAtEverySize) {
  const std::string harness = std::string(IFOLD_BIN_DIR) + "/ironfold-harness";
  if (!fs::exists(harness) || !fs::exists(std::string(IFOLD_DATA_DIR) + "/gui/main2.png"))
    GTEST_SKIP() << "build ironfold-harness and the data tree first";
  // 800x600, two sizes below the board's 512 pixels in one dimension, then resolutions 1 to 9 from
  // the options table.
  std::vector<std::pair<int, int>> sizes = {{800, 600}, {400, 300}, {300, 700}};
  for (int i = 1; i <= 9; ++i) sizes.push_back({ifold::kResolutions[i].width, ifold::kResolutions[i].height});
  // The process id keeps concurrent runs from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("ifold_board_" + std::to_string(::getpid()));
  for (auto [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Cleared before each size so that a frame left from the previous size can never be loaded.
    fs::remove_all(dir);
    const std::string cmd = harness + " --data " IFOLD_DATA_DIR " --size " + size +
                            " --frames 16 --shots " + dir.string() + " --shot-frames 15 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << size;
    eng::Image img;
    std::string error;
    ASSERT_TRUE(eng::load_image_file((dir / "frame_000015.png").string(), img, error)) << size << error;
    // The capture must match the requested size, including sizes smaller than the board.
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    Box b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (red(img.pixel(x, y))) {
          b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
          b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    // An assert, so a missing banner (an inverted box) stops the case before the centring checks
    // run.
    ASSERT_GT(b.x1 - b.x0, w / 2) << size << ": the banner spans most of the width";
    // Centred when x0 + x1 is within 3% of w; for example, w 800 with x0 100 and x1 700 gives 800.
    EXPECT_NEAR(b.x0 + b.x1, w, w * 0.03) << size << ": centred across";
    EXPECT_NEAR(b.y0 + b.y1, h, h * 0.03) << size << ": centred up and down";
    // These four regions detect flips: upside down or mirrored, the non-red emblem and the solid
    // cloth would trade places.
    EXPECT_LT(red_share(img, b, 0.08, 0.08, 0.22, 0.22), 0.5) << size << ": emblem top left";
    EXPECT_GT(red_share(img, b, 0.08, 0.75, 0.22, 0.88), 0.85) << size << ": cloth below it";
    EXPECT_GT(red_share(img, b, 0.45, 0.30, 0.55, 0.36), 0.6) << size << ": cloth above the items";
    EXPECT_LT(red_share(img, b, 0.45, 0.38, 0.65, 0.42), 0.3) << size << ": the first item's label";
  }
  fs::remove_all(dir);
}

}  // namespace

// The pause menu's banner over play is shaded like the main menu's: its cloth
// (pure, strongly red pixels) is neither flat nor saturated, and its mean red
// comes within reach of the main menu's.
TEST(BoardCapture, ThePauseBannerIsShadedLikeTheMainMenus) {
  const std::string harness = std::string(IFOLD_BIN_DIR) + "/ironfold-harness";
  if (!fs::exists(harness) || !fs::exists(std::string(IFOLD_DATA_DIR) + "/gui/main2.png"))
    GTEST_SKIP() << "build ironfold-harness and the data tree first";
  // Process id in the folder name, as in the test above.
  const fs::path dir = fs::temp_directory_path() / ("ifold_pause_" + std::to_string(::getpid()));
  // Minimum, maximum and mean of the red channel over cloth pixels; min starts at 255 and max at 0
  // so the first pixel sets both.
  struct Cloth {
    int min = 255, max = 0;
    double mean = 0;
  };
  // Captures the named screen at 1024x768 and measures its cloth.
  auto cloth = [&](const std::string& screen) {
    fs::remove_all(dir);
    const std::string cmd = harness + " --data " IFOLD_DATA_DIR " --size 1024x768 --screen " +
                            screen + " --shots " + dir.string() + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << screen;
    eng::Image img;
    std::string error;
    EXPECT_TRUE(eng::load_image_file((dir / ("screen_" + screen + ".png")).string(), img, error))
        << screen << error;
    Cloth c;
    long n = 0, sum = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t* p = img.pixel(x, y);
        // A stricter filter than red(): red at least 100, green and blue at most 30.
        if (p[0] < 100 || p[1] > 30 || p[2] > 30) continue;  // cloth only
        c.min = std::min<int>(c.min, p[0]), c.max = std::max<int>(c.max, p[0]);
        sum += p[0], ++n;
      }
    c.mean = n ? double(sum) / n : 0;
    // Fewer pixels than this would mean no banner was drawn, which would make the comparisons
    // below meaningless.
    EXPECT_GT(n, 20000) << screen << ": a banner's worth of cloth";
    return c;
  };
  const Cloth menu = cloth("main"), pause = cloth("pause");
  EXPECT_LT(pause.max, 250) << "not saturated";
  // A spread of more than 25 levels of red shows the ripples are shaded.
  EXPECT_GT(pause.max - pause.min, 25) << "ripples shaded, not flat";
  EXPECT_NEAR(pause.mean, menu.mean, 30) << "about the main menu's red";
  fs::remove_all(dir);
}
