// What the menus keep instead of drawing again gives the frame they drew
// before, pixel for pixel: the pause menu's still play scene kept in a texture
// with the banner drawn over it, in every view mode, at three phases of the
// ripple, with the cursor moved in between; and a camera that clears to a
// picture shows exactly the picture it was given where nothing covers it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/level_load.h"
#include "app/level_play.h"
#include "core/display_mode.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"
#include "hud/hud.h"
#include "screens/banner.h"

namespace fs = std::filesystem;

namespace ifold {
namespace {

constexpr int kW = 800, kH = 600;

class KeptPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(IFOLD_DATA_DIR) / "level")) GTEST_SKIP() << "no data tree at " << IFOLD_DATA_DIR;
    old_dir_ = fs::current_path();
    fs::current_path(IFOLD_DATA_DIR);
    eng::VirtualConfig cfg;
    cfg.render = true;
    eng::UsePlatform(std::make_unique<eng::VirtualPlatform>(cfg));
    if (!eng::Graphics3D(kW, kH, 0, 2, 60) || !eng::CurrentPlatform().has_gl()) GTEST_SKIP() << "no GL 3.3";
    dir_ = fs::temp_directory_path() / ("ifold_kept_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    eng::ClearWorld(true, true);
    eng::EndGraphics();
    if (!dir_.empty()) fs::remove_all(dir_);
    if (!old_dir_.empty()) fs::current_path(old_dir_);
  }
  eng::Image back_buffer(const std::string& name) {
    const std::string path = (dir_ / (name + ".png")).string();
    EXPECT_TRUE(eng::SaveBackBuffer(path));
    eng::Image img;
    std::string error;
    EXPECT_TRUE(eng::load_image_file(path, img, error)) << error;
    return img;
  }
  fs::path old_dir_, dir_;
};

long differing_pixels(const eng::Image& a, const eng::Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += !std::equal(a.pixel(x, y), a.pixel(x, y) + 3, b.pixel(x, y));
  return n;
}

TEST_F(KeptPictures, PauseMenuOverAKeptSceneIsTheFrameDrawnWhole) {
  eng::SeedRnd(7);
  auto game = std::make_unique<Game>();
  Game& g = *game;
  g.screen_width = kW;
  g.screen_height = kH;
  derive_display_mode(g);
  g.dot3_enabled = 1;
  g.level_set = 1;
  g.level_number = 5;
  g.player_count = 2;
  g.view_mode = 2;
  load_level(g);
  start_level_play(g);
  // Shells and smoke in the air, as when Esc is pressed in a fight.
  auto& in = eng::CurrentPlatform().input();
  in.press(eng::KEY_RCTRL);
  in.press(eng::KEY_LCTRL);
  for (int i = 0; i < 90; ++i) run_tick(g);
  in.release(eng::KEY_RCTRL);
  in.release(eng::KEY_LCTRL);

  for (int mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE("view mode " + std::to_string(mode));
    g.view_mode = mode;
    place_game_camera(g);
    update_hud(g);
    Board board;
    const Handle marks = board.image("gui\\perc.png", 32, 32, 3);
    const Handle labels = board.image("gui\\menu21.png", 192, 34, 4);
    const Handle cursor = board.plane(marks, 2, 0.019f, 0.019f, -7, 6);
    for (int item = 1; item <= 4; ++item) board.plane(labels, item - 1, 0.12f, 0.025f, 2, 10.0f - 4 * item);
    Banner banner = build_ingame_banner(g);
    IngameBackdrop backdrop;
    for (int at : {0, 700, 1900}) {  // three phases of the ripple, the cursor moved in between
      SCOPED_TRACE("ripple at " + std::to_string(at) + " ms");
      eng::PositionEntity(cursor, -7, -20, 6.0f - 4 * (at / 700));
      ingame_board_pass(g, banner, board);
      wave_step(banner, at);
      render_ingame_banner_frame(g, banner);
      const eng::Image whole = back_buffer("whole");
      eng::Cls();  // nothing of the whole frame may show through
      backdrop.render(g, banner);
      ASSERT_TRUE(backdrop.keeps_picture()) << "drawn whole, not over a kept picture";
      const eng::Image kept = back_buffer("kept");
      ASSERT_EQ(kept.width, kW);
      EXPECT_EQ(differing_pixels(whole, kept), 0);
    }
    backdrop.free();
    board.free_all();
    free_banner(banner);
  }
}

TEST_F(KeptPictures, CameraClearsToTheGivenPictureAndOnlyToALiveOne) {
  // A picture: a red board camera's square in the corner of a blue frame.
  const Handle painter = eng::CreateCamera();
  eng::CameraClsColor(painter, 0, 0, 255);
  eng::RenderWorld();
  eng::CameraViewport(painter, 0, 0, 64, 48);
  eng::CameraClsColor(painter, 255, 0, 0);
  eng::RenderWorld();
  const eng::Image picture = back_buffer("picture");
  const Handle tex = eng::CreateTexture(kW, kH, 1, 1);
  eng::BackBufferToTex(tex, 0, 0);
  eng::FreeEntity(painter);

  const Handle cam = eng::CreateCamera();
  eng::CameraClsColor(cam, 0, 255, 0);
  const Handle freed = eng::CreateTexture(16, 16, 1, 1);
  eng::FreeTexture(freed);
  struct Case {
    const char* what;
    Handle cam, tex;
    bool accepted;
  };
  const Case cases[] = {
      {"a freed texture", cam, freed, false},
      {"a texture that never was", cam, 99999, false},
      {"not a camera", tex, tex, false},
      {"a live texture", cam, tex, true},
  };
  for (const Case& c : cases) EXPECT_EQ(eng::CameraClsTexture(c.cam, c.tex), c.accepted) << c.what;

  eng::Cls();
  eng::RenderWorld();
  EXPECT_EQ(differing_pixels(picture, back_buffer("cleared")), 0);

  // Taken back (0), and a texture freed while held: the clear colour alone.
  for (const char* step : {"taken back", "freed while held"}) {
    SCOPED_TRACE(step);
    if (std::string(step) == "taken back") {
      EXPECT_TRUE(eng::CameraClsTexture(cam, 0));
    } else {
      ASSERT_TRUE(eng::CameraClsTexture(cam, tex));
      eng::FreeTexture(tex);
    }
    eng::RenderWorld();
    const eng::Image img = back_buffer("green");
    long green = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) green += img.pixel(x, y)[1] == 255 && img.pixel(x, y)[0] == 0;
    EXPECT_EQ(green, static_cast<long>(kW) * kH);
  }
  eng::FreeEntity(cam);
}

}  // namespace
}  // namespace ifold
