// The renderer's faster path draws the picture its reference path draws: the
// three themes (levels 1, 5 and 8) in the three view modes, with both players,
// enemies, a burning wreck and its sprites, the HUD and the normal-map layer,
// each frame drawn once by each path and compared pixel by pixel; and the
// main menu's rippled, lit banner with the board copied onto it.
//
// Tolerance. Software GL gives the same pixels for the same program and
// input; the paths differ only in arithmetic: the normal-map frame comes from
// per-vertex uv gradients instead of per-pixel derivatives (the same frame on
// flat faces, a slightly different one on curved ones), a flat subdivided
// plane is drawn as two triangles (interpolation rounds differently), and the
// colour is no longer clamped before the 8-bit store (which clamps anyway).
// Each of these moves a colour channel by a rounding step or two, except that
// a pixel exactly on a plane's outer edge may change hands with what lies
// beside it (the edge's inner vertices snapped to the sub-pixel grid are gone):
// measured, at most 4 such pixels of 576000 in a frame. A smooth surface whose
// normals differ by under 0.15 rad within a triangle (the banner) is lit per
// vertex, off by at most 1 - cos(0.15 / sqrt 3) of the light (under one level). A real fault (a wrong
// normal, a missing layer, a wrong texture frame, a hole in an outline) moves
// tens of levels over whole areas, thousands of pixels. So: at most kMaxShare
// of the pixels (57) differ by more than kSmall levels of 255. Set IFOLD_SHOTS
// to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/level_load.h"
#include "app/level_play.h"
#include "app/teardown.h"
#include "core/display_mode.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"
#include "hud/hud.h"
#include "screens/banner.h"
#include "world/creators.h"

namespace fs = std::filesystem;

namespace ifold {
namespace {

constexpr int kW = 960, kH = 600;  // the 16:10 layout, a quarter of 1920x1200
constexpr int kSmall = 2;          // levels of 255: a rounding step or two
constexpr double kMaxShare = 0.0001;

struct Difference {
  int max_channel = 0;
  long over_small = 0;
  long differ = 0;
};

Difference compare(const eng::Image& a, const eng::Image& b) {
  Difference d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]));
      d.max_channel = std::max(d.max_channel, worst);
      d.over_small += worst > kSmall;
      d.differ += worst > 0;
    }
  return d;
}

class RenderPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(IFOLD_DATA_DIR) / "level")) GTEST_SKIP() << "no data tree at " << IFOLD_DATA_DIR;
    old_dir_ = fs::current_path();
    fs::current_path(IFOLD_DATA_DIR);
    eng::VirtualConfig cfg;
    cfg.render = true;
    eng::UsePlatform(std::make_unique<eng::VirtualPlatform>(cfg));
    if (!eng::Graphics3D(kW, kH, 0, 2, 60) || !eng::render::gl_ready()) GTEST_SKIP() << "no GL 3.3";
    shots_ = std::getenv("IFOLD_SHOTS") ? fs::path(std::getenv("IFOLD_SHOTS"))
                                        : fs::temp_directory_path() / ("ifold_shots_" + std::to_string(::getpid()));
    fs::create_directories(shots_);
  }
  void TearDown() override {
    eng::render::set_reference_path(false);
    eng::ClearWorld(true, true);
    eng::EndGraphics();
    if (!std::getenv("IFOLD_SHOTS") && !shots_.empty()) fs::remove_all(shots_);
    if (!old_dir_.empty()) fs::current_path(old_dir_);
  }
  eng::Image shot(bool reference, const std::string& name) {
    eng::render::set_reference_path(reference);
    eng::RenderWorld();
    const std::string path = (shots_ / (name + (reference ? "_reference.png" : "_current.png"))).string();
    EXPECT_TRUE(eng::SaveBackBuffer(path));
    eng::Image img;
    std::string error;
    EXPECT_TRUE(eng::load_image_file(path, img, error)) << error;
    return img;
  }
  fs::path old_dir_, shots_;
};

TEST_F(RenderPaths, BothPathsDrawTheSamePictureInEveryThemeAndViewMode) {
  for (int level : {1, 5, 8}) {  // standard, sand and snow
    SCOPED_TRACE("level " + std::to_string(level));
    eng::SeedRnd(7);
    auto game = std::make_unique<Game>();
    Game& g = *game;
    g.screen_width = kW;
    g.screen_height = kH;
    derive_display_mode(g);
    g.dot3_enabled = 1;
    g.level_set = 1;
    g.level_number = level;
    g.player_count = 2;
    g.view_mode = 2;
    load_level(g);
    start_level_play(g);
    // A burning wreck near the middle, enemies arriving, both players firing.
    TankT t = CreateTank(g, 4, 1, 0, 0, 0);
    eng::PositionEntity(t.Entity, 10, 1.5f, 10);
    g.wreck_list.add(Create_ostov(g, t));
    free_handle(t.Entity);
    auto& in = eng::CurrentPlatform().input();
    in.press(eng::KEY_RCTRL);
    in.press(eng::KEY_LCTRL);
    for (int i = 0; i < 120; ++i) run_tick(g);
    in.release(eng::KEY_RCTRL);
    in.release(eng::KEY_LCTRL);
    for (int mode = 1; mode <= 3; ++mode) {
      SCOPED_TRACE("view mode " + std::to_string(mode));
      g.view_mode = mode;
      place_game_camera(g);
      update_hud(g);
      const std::string name = "level" + std::to_string(level) + "_view" + std::to_string(mode);
      const eng::Image ref = shot(true, name), cur = shot(false, name);
      ASSERT_EQ(ref.width, kW);
      ASSERT_EQ(cur.width, kW);
      const Difference d = compare(ref, cur);
      const double share = static_cast<double>(d.over_small) / (kW * kH);
      std::printf("level %d view %d: %ld pixels differ, %ld by more than %d, largest channel difference %d\n",
                  level, mode, d.differ, d.over_small, kSmall, d.max_channel);
      EXPECT_LE(share, kMaxShare);
    }
    g.tally_done = 1;
    finish_level_play(g);
  }
}

TEST_F(RenderPaths, BothPathsDrawTheSameMenuBanner) {
  MainBoard m;
  build_main_board(m);
  Banner banner = build_banner(true);
  for (int at : {0, 700, 1900}) {  // three phases of the ripple
    SCOPED_TRACE("ripple at " + std::to_string(at) + " ms");
    eng::Image img[2];
    for (int path = 0; path < 2; ++path) {
      eng::render::set_reference_path(path == 0);
      board_pass(banner, m.board);
      wave_step(banner, at);
      img[path] = shot(path == 0, "menu_" + std::to_string(at));
    }
    const Difference d = compare(img[0], img[1]);
    std::printf("menu banner at %d ms: %ld pixels differ, %ld by more than %d, largest channel difference %d\n", at,
                d.differ, d.over_small, kSmall, d.max_channel);
    EXPECT_LE(static_cast<double>(d.over_small) / (kW * kH), kMaxShare);
  }
  m.board.free_all();
  free_banner(banner);
}

// A textured square facing the camera or tilted away: the current path
// samples level 0 without mip levels only where every pixel shows the picture
// at least at full size (rho under 1.25), and draws what the reference path
// draws in every case.
TEST_F(RenderPaths, LevelZeroSamplerOnlyWhereEveryPixelWouldPickLevelZero) {
  const Handle cam = eng::CreateCamera();
  eng::CameraClsColor(cam, 20, 40, 60);
  const Handle light = eng::CreateLight(1);
  eng::RotateEntity(light, 30, 20, 0);
  const Handle tex = eng::LoadTexture("tex\\wall64.tga", 1);  // 256 x 256, fine detail
  ASSERT_NE(tex, 0);
  const Handle mesh = eng::CreateMesh();
  const Handle surf = eng::CreateSurface(mesh);
  eng::AddVertex(surf, -1, 1, 0, 0, 0);
  eng::AddVertex(surf, 1, 1, 0, 1, 0);
  eng::AddVertex(surf, 1, -1, 0, 1, 1);
  eng::AddVertex(surf, -1, -1, 0, 0, 1);
  eng::AddTriangle(surf, 0, 1, 2);
  eng::AddTriangle(surf, 0, 2, 3);
  eng::UpdateNormals(mesh);
  eng::EntityTexture(mesh, tex);
  struct Case {
    float z, pitch;
    bool level0;
  };
  // 960 pixels across: the square is 960 / z pixels wide for 256 texels.
  const Case cases[] = {
      {1.5f, 0, true},    // about 2.5 pixels a texel
      {3.5f, 0, true},    // about 1.07
      {5, 0, false},      // 0.75: level 0 for most pixels, but not provably all
      {20, 0, false},     // a quarter: level 2
      {2, 70, false},     // tilted: the far edge is squeezed below full size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("z " + std::to_string(c.z) + ", pitch " + std::to_string(c.pitch));
    eng::PositionEntity(mesh, 0, 0, c.z);
    eng::RotateEntity(mesh, c.pitch, 0, 0);
    const std::string name = "square_" + std::to_string(static_cast<int>(c.z * 10)) + "_" + std::to_string(static_cast<int>(c.pitch));
    const eng::Image ref = shot(true, name);
    EXPECT_EQ(eng::render::level0_draws(), 0);  // never on the reference path
    const eng::Image cur = shot(false, name);
    EXPECT_EQ(eng::render::level0_draws() > 0, c.level0);
    const Difference d = compare(ref, cur);
    EXPECT_EQ(d.differ, 0) << d.differ << " pixels differ, largest channel difference " << d.max_channel;
  }
  eng::FreeEntity(mesh);
  eng::FreeEntity(light);
  eng::FreeEntity(cam);
  eng::FreeTexture(tex);
}

}  // namespace
}  // namespace ifold
