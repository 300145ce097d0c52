// The options screen's four ways out, the display-size wrap, volume bounds
// and the preview sound; the in-game options saving at every change.
#include <algorithm>

#include "app/level_play.h"
#include "core/display_mode.h"
#include "engine/inspect.h"
#include "screens/banner.h"
#include "screens/fixture.h"
#include "screens/menus.h"

namespace ifold::screens_test {
namespace {

// Item order: 1 size, 2 display mode, 3 view mode, 4 sound, 5 music, 6 back, 7 apply.
TEST_F(ScreensTest, OptionsOutcomeTable) {
  NEED_DATA();
  struct Case {
    const char* name;
    const char* script;
    bool saved;
    int width, view_mode;  // after the display restart
  };
  // Every case changes the view mode 2 -> 3 on item 3 (f3..f7) before leaving.
  const Case cases[] = {
      {"apply", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit UP; f11 hit UP; f13 hit UP;"
                "f15 hit ENTER", true, 1024, 3},
      {"back", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit DOWN; f11 hit DOWN; f13 hit DOWN;"
               "f15 hit ENTER", false, 1024, 2},
      {"esc", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit ESC", false, 1024, 2},
      {"size changed, enter on item 1", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit UP;"
                                        "f11 hit UP; f13 hit RIGHT; f16 hit ENTER", true, 1280, 3},
      {"size unchanged, enter on item 1", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit UP;"
                                          "f11 hit UP; f13 hit ENTER", false, 1024, 2},
      // Full screen and back to a window still counts as a change.
      {"mode changed, enter on item 2", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit UP;"
                                        "f11 hit LEFT; f13 hit RIGHT; f15 hit ENTER", true, 1024, 3},
      {"mode unchanged, enter on item 2", "f3 hit DOWN; f5 hit DOWN; f7 hit RIGHT; f9 hit UP;"
                                          "f11 hit ENTER", false, 1024, 2},
  };
  for (const Case& c : cases) {
    open_with(1024, 768, 2);
    const std::string before = config_text();
    g.game_state = kStateOptions;
    start_menu_music(g);
    EXPECT_EQ(run(options_menu, c.script), Outcome::Returned) << c.name;
    EXPECT_EQ(g.game_state, kStateDisplayClose) << c.name;
    EXPECT_EQ(g.menu_music_channel, 0) << c.name << ": the main menu starts the music again";
    EXPECT_EQ(g.settings_changed, 0) << c.name;
    EXPECT_EQ(g.options_done, 0) << c.name;
    EXPECT_EQ(eng::LiveEntityCount(), 0) << c.name;
    if (!c.saved) {
      EXPECT_EQ(config_text(), before) << c.name;
    }
    run_state(g);  // 7: close
    run_state(g);  // 8: read the file and open again
    EXPECT_EQ(g.game_state, kStateMainMenu) << c.name;
    EXPECT_EQ(g.screen_width, c.width) << c.name;
    EXPECT_EQ(g.view_mode, c.view_mode) << c.name;
    EXPECT_EQ(g.fullscreen_mode, 2) << c.name;
    EXPECT_EQ(platform_->last_request().width, c.width) << c.name;
  }
}

TEST_F(ScreensTest, ResolutionWrapsOneFrameBeforeItAppliesAndAnUnlistedSizeStays) {
  NEED_DATA();
  open_with(1920, 1440);
  ASSERT_EQ(g.resolution_index, 9);
  std::vector<std::pair<int, int>> seen;  // (choice, width) at each present
  platform_->on_frame = [&](std::int64_t) { seen.push_back({g.resolution_choice, g.screen_width}); };
  EXPECT_EQ(run(options_menu, "f3 hit RIGHT; f6 hit ESC"), Outcome::Returned);
  platform_->on_frame = nullptr;
  // seen[k] is the loop's frame k + 1; f3's Right is handled in frame 4.
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[3], std::make_pair(1, 1920)) << "wrapped, size not yet taken";
  EXPECT_EQ(seen[4], std::make_pair(1, 1024)) << "one call later";

  // Enter in the very call of the wrap leaves with 1920x1440, and saves it.
  open_with(1920, 1440);
  EXPECT_EQ(run(options_menu, "f3 hit RIGHT; f3 hit ENTER"), Outcome::Returned);
  EXPECT_TRUE(config_has("WightScr=1920")) << config_text();
  EXPECT_TRUE(config_has("HighScr=1440")) << config_text();

  // A size outside the table is shown as it is, and Apply with only the
  // sound volume changed keeps it in the file.
  g = Game{};
  open_with(800, 600);
  ASSERT_EQ(g.resolution_index, 0);
  seen.clear();
  platform_->on_frame = [&](std::int64_t) {
    seen.push_back({g.resolution_choice, g.screen_width * 10 + g.settings_changed});
  };
  // Item 4 (sound) Right, then down to Apply (item 7) and Enter.
  EXPECT_EQ(run(options_menu,
                "f3 hit DOWN; f5 hit DOWN; f7 hit DOWN; f9 hit RIGHT; f11 hit DOWN; f13 hit DOWN;"
                "f15 hit DOWN; f17 hit ENTER"),
            Outcome::Returned);
  platform_->on_frame = nullptr;
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(0, 8000)) << "first frame: the size in force, no change";
  EXPECT_EQ(seen[1], std::make_pair(0, 8000));
  EXPECT_TRUE(config_has("WightScr=0800")) << config_text();
  EXPECT_TRUE(config_has("HighScr=0600")) << config_text();
  EXPECT_TRUE(config_has("Svol=30")) << config_text();
}

TEST_F(ScreensTest, VolumesStopAtTheirBoundsAndThePreviewStillPlays) {
  NEED_DATA();
  open_with(1024, 768, 2, 100, 0);
  const int sounds_before = static_cast<int>(platform_->sound_log()->size());
  // Item 4: Right twice at 100 (a preview each); item 5: Left at 0; apply.
  EXPECT_EQ(run(options_menu,
                "f3 hit DOWN; f5 hit DOWN; f7 hit DOWN; f9 hit RIGHT; f11 hit RIGHT; f13 hit DOWN;"
                "f15 hit LEFT; f17 hit DOWN; f19 hit DOWN; f21 hit ENTER"),
            Outcome::Returned);
  EXPECT_TRUE(config_has("Svol=100")) << config_text();
  EXPECT_TRUE(config_has("Mvol=0")) << config_text();
  int previews = 0;
  const auto& log = *platform_->sound_log();
  for (size_t i = static_cast<size_t>(sounds_before); i < log.size(); ++i)
    if (log[i].op == "play") ++previews;
  EXPECT_EQ(previews, 2) << "one preview for each hit on the sound volume, bound or not";
}

TEST_F(ScreensTest, IngameOptionsSaveEveryChangeAndWrapTheViewMode) {
  NEED_DATA();
  open_with(1024, 768, 1, 100, 20);
  g.level_music_channel = eng::AllocChannel();
  bool saved_while_open = false;
  platform_->on_frame = [&](std::int64_t) {
    if (config_has("Vmode=3") && config_has("Svol=100")) saved_while_open = true;
  };
  // Left on view mode 1, Right on 100 %, Left on the music, then Esc.
  EXPECT_EQ(run(ingame_options, "f2 hit LEFT; f4 hit DOWN; f6 hit RIGHT; f8 hit DOWN;"
                                "f10 hit LEFT; f12 hit ESC"),
            Outcome::Returned);
  platform_->on_frame = nullptr;
  EXPECT_TRUE(saved_while_open);
  EXPECT_EQ(g.view_mode, 3);
  EXPECT_TRUE(config_has("Vmode=3")) << config_text();
  EXPECT_TRUE(config_has("Svol=100")) << config_text();
  EXPECT_TRUE(config_has("Mvol=10")) << config_text();
  EXPECT_EQ(last_op_on(g.level_music_channel), "pause") << "the play loop resumes it";
  EXPECT_EQ(ticks_due(eng::MilliSecs() - g.frame_clock, g.frame_period), 1);
  EXPECT_EQ(eng::LiveEntityCount(), 0);
}

TEST_F(ScreensTest, IngameOptionsCloseAlikeByEscApplyAndBack) {
  NEED_DATA();
  for (const char* script : {"f2 hit ESC", "f2 hit UP; f4 hit ENTER",  // back
                             "f2 hit UP; f4 hit UP; f6 hit ENTER"}) {  // apply
    open_with(1024, 768, 2);
    EXPECT_EQ(run(ingame_options, script), Outcome::Returned) << script;
  }
}

TEST_F(ScreensTest, SizeDigitsAreEvenlySpacedAndClearOfTheCross) {
  NEED_DATA();
  // The size row (z 13): the four width digits, the cross, the four height
  // digits, as left and right edges of copies of the 140-unit plane.
  open_with(1920, 1200);
  std::vector<std::pair<float, float>> digits, cross;
  platform_->on_frame = [&](std::int64_t) {
    if (!digits.empty()) return;  // the first frame that shows the board
    eng::ForEachEntity([&](Handle h) {
      const eng::EntityLook e = eng::LookAt(h);
      if (!e.mesh || e.z != 13) return;
      const std::pair<float, float> span{e.x - 70 * e.sx, e.x + 70 * e.sx};
      if (e.texture_name[0].find("dig2.png") != std::string::npos) digits.push_back(span);
      if (e.texture_name[0].find("perc.png") != std::string::npos && e.frame[0] == 0) cross.push_back(span);
    });
  };
  EXPECT_EQ(run(options_menu, "f3 hit ESC"), Outcome::Returned);
  platform_->on_frame = nullptr;
  ASSERT_EQ(digits.size(), 8u);
  ASSERT_EQ(cross.size(), 1u);
  std::sort(digits.begin(), digits.end());
  for (int number = 0; number < 2; ++number)
    for (int i = 1; i < 4; ++i) {
      const int k = 4 * number + i;
      EXPECT_NEAR(digits[k].first - digits[k - 1].first, digits[1].first - digits[0].first, 1e-4f)
          << "digit " << k << " of the row";
    }
  EXPECT_GT(cross[0].first, digits[3].second) << "the last width digit reaches the cross";
  EXPECT_LT(cross[0].second, digits[4].first) << "the first height digit covers the cross";
}

}  // namespace
}  // namespace ifold::screens_test
