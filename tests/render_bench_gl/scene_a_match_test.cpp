// The renderer benchmark compares the engine with a bare OpenGL loop; that
// comparison is only fair if both draw the same picture. One frame of each,
// compared pixel by pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bare_scene_a.h"
#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"
#include "scene_a.h"

using namespace eng;
using namespace bench_scene;

namespace {

struct Difference {
  int max_channel = 0;  // largest difference of one channel anywhere
  long over = 0;        // pixels where some channel differs by more than the tolerance
};

Difference compare(const Image& a, const Image& b, int tolerance) {
  Difference d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]));
      d.max_channel = std::max(d.max_channel, worst);
      if (worst > tolerance) ++d.over;
    }
  return d;
}

TEST(SceneA, EngineAndBareLoopDrawTheSamePicture) {
  VirtualConfig cfg;
  cfg.render = true;
  UsePlatform(std::make_unique<VirtualPlatform>(cfg));
  ASSERT_TRUE(Graphics3D(kW, kH, 0, 2, 60));
  if (!render::gl_ready()) GTEST_SKIP() << "no GL 3.3 context here";

  build_engine_scene();
  RenderWorld();
  EXPECT_EQ(LastDrawCalls(), BareLoop::kDrawCalls) << "both sides draw instanced";
  const std::string shots = std::string(IFOLD_BIN_DIR) + "/render_bench_gl_shots/";
  std::filesystem::create_directories(shots);
  ASSERT_TRUE(SaveBackBuffer(shots + "engine.png"));
  Image engine;
  std::string err;
  ASSERT_TRUE(load_image_file(shots + "engine.png", engine, err)) << err;

  BareLoop bare;
  ASSERT_TRUE(bare.init());
  bare.draw();
  const Image loop = bare.read();
  write_png(shots + "bare_loop.png", loop);
  bare.release();
  ClearWorld(true, true);
  EndGraphics();
  ASSERT_EQ(engine.width, loop.width);
  ASSERT_EQ(engine.height, loop.height);

  // The picture holds what it should: a glow's centre is bright orange (an
  // opaque sprite texture would leave it a dark square), and a cube's top
  // face is brick-coloured.
  const auto pixel_of = [](const Vec3& p) {
    // the camera looks straight down: +x to the right, +z up the picture
    const float s = static_cast<float>(kW) / 2 / (kCameraHeight - p.y);
    return std::pair<int, int>{static_cast<int>(kW / 2 + p.x * s), static_cast<int>(kH / 2 - p.z * s)};
  };
  const auto [gx, gy] = pixel_of(sprite_pos(kSprites - 1));
  const std::uint8_t* glow = engine.pixel(gx, gy);
  EXPECT_GT(glow[0], 150) << "glow centre at " << gx << "," << gy;
  EXPECT_GT(glow[0], glow[2] + 60);
  const auto [cx, cy] = pixel_of({cube_pos(0).x + 1, cube_pos(0).y + kCubeScale, cube_pos(0).z + 1});
  const std::uint8_t* cube = loop.pixel(cx, cy);
  EXPECT_GT(cube[0], cube[2] + 30) << "cube top at " << cx << "," << cy;

  // Both sides compute the same values with the same expressions (instance
  // rows times the vertex, one light term per flat face, texture times
  // colour, the same blend), so they agree exactly on Mesa. A driver may
  // still round the two shaders' equal arithmetic differently: one step of
  // the light term and one of the blend, hence 2 levels a channel; and an
  // edge may cross a pixel centre on the other side, hence a few pixels
  // (0.02% of the frame, far less than one 30x30-pixel sprite) beyond that.
  const Difference d = compare(engine, loop, 2);
  EXPECT_LE(d.over, kW * kH / 5000) << "largest channel difference " << d.max_channel;
}

}  // namespace
