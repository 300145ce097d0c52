// The HUD drawn by the renderer: plates appear beside the field, and ticks of
// changing values re-texture them without uploading or creating anything.
#include <gtest/gtest.h>

#include "common/battle_fixture.h"
#include "engine/inspect.h"
#include "hud/hud.h"
#include "world/collisions.h"

namespace ifold {
namespace {

using testing_fixture::BattleTest;

class HudRender : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    eng::VirtualConfig cfg;
    cfg.render = true;
    eng::UsePlatform(std::make_unique<eng::VirtualPlatform>(cfg));
    if (!eng::Graphics3D(640, 480, 0, 2, 60) || !eng::GpuReady()) GTEST_SKIP() << "no GL 3.3";
    g.screen_width = 640;
    g.screen_height = 480;
    g.widescreen = 0;
    g.player_count = 2;
    // A plate of the real size (the fixture's models are small boxes).
    eng::Model plane;
    plane.root.name = "plane";
    plane.root.has_mesh = true;
    testing_fixture::add_box(plane.root.mesh, -70, -0.01f, -70, 70, 0.01f, 70);
    ASSERT_TRUE(eng::save_b3d_file((tree_->root() / "models/plane.b3d").string(), plane));
    load_level(g);
    setup_collisions(g);
  }
  void TearDown() override {
    eng::ClearWorld(true, true);
    eng::EndGraphics();
    BattleTest::TearDown();
  }
  // Lit pixels in a band at the right edge of the frame, where player 1's column stands.
  int lit_at_right_edge() {
    const std::string path = (tree_->root() / "shot.png").string();
    EXPECT_TRUE(eng::SaveBackBuffer(path));
    eng::Image img;
    std::string error;
    EXPECT_TRUE(eng::load_image_file(path, img, error)) << error;
    int lit = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = img.width - 40; x < img.width; ++x) lit += img.pixel(x, y)[0] > 40;
    return lit;
  }
};

TEST_F(HudRender, PlatesStandBesideTheFieldAndTicksUploadNothing) {
  g.view_mode = 1;
  eng::RenderWorld();
  const int without = lit_at_right_edge();
  for (int mode : {2, 1}) {  // every HUD texture drawn once
    g.view_mode = mode;
    update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  eng::RenderWorld();
  EXPECT_GT(lit_at_right_edge(), without + 500) << "player 1's column beside the field";

  const int gl_objects = eng::LiveGpuObjects();
  const Handle textures[] = {g.hud_atlas, g.digit_atlas, g.rank_atlas, g.lives_texture_3,
                             g.compass_texture};
  unsigned names[5];
  for (int i = 0; i < 5; ++i) {
    names[i] = eng::TextureGpuName(textures[i]);
    ASSERT_NE(names[i], 0u) << i;
  }
  for (int i = 0; i < 60; ++i) {
    g.level.p1_kills_t1 = i % 10;
    g.p2_star_level = i % 3;
    g.view_mode = 1 + i % 2;
    update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  EXPECT_EQ(eng::LiveGpuObjects(), gl_objects);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(eng::TextureGpuName(textures[i]), names[i]) << i;
    EXPECT_FALSE(eng::TextureUploadPending(textures[i])) << i;
  }
}

}  // namespace
}  // namespace ifold
