// Main menu, mission and players screens: cursor wraps, the poster, the
// ways out, the menu music and the hidden start-level shortcut.
#include <fstream>
#include <iterator>
#include <string>

#include "app/level_play.h"
#include "screens/banner.h"
#include "screens/fixture.h"
#include "screens/menus.h"

namespace ifold::screens_test {
namespace {

TEST_F(ScreensTest, MainMenuCursorWrapsAndEnterActsOnTheItem) {
  NEED_DATA();
  open_with(800, 600);
  struct Case {
    const char* script;
    Outcome outcome;
    int state;
  };
  const Case cases[] = {
      {"f3 hit ENTER", Outcome::Returned, kStateMission},
      {"f3 hit DOWN; f5 hit ENTER", Outcome::Returned, kStateOptions},
      {"f3 hit UP; f5 hit ENTER", Outcome::Ended, kStateMainMenu},  // item 1 up is item 4: exit
      {"f3 hit DOWN; f5 hit DOWN; f7 hit DOWN; f9 hit DOWN; f11 hit ENTER", Outcome::Returned,
       kStateMission},  // down on item 4 is item 1
      {"f3 hit ESC", Outcome::Ended, kStateMainMenu},
      {"f3 close", Outcome::Ended, kStateMainMenu},
  };
  for (const Case& c : cases) {
    eng::ClearWorld();  // what an ended case left behind
    g.game_state = kStateMainMenu;
    g.player_count = 2;
    EXPECT_EQ(run(main_menu, c.script), c.outcome) << c.script;
    EXPECT_EQ(g.game_state, c.state) << c.script;
    EXPECT_EQ(g.player_count, 1) << c.script;
    EXPECT_EQ(g.main_menu_done, 0) << c.script;
    if (c.outcome == Outcome::Returned) {
      EXPECT_EQ(eng::LiveEntityCount(), 0) << "the menu frees its scene: " << c.script;
    }
    stop_menu_music(g);
  }
}

TEST_F(ScreensTest, PosterIgnoresTheCursorKeysAndItsEscOnlyHidesIt) {
  NEED_DATA();
  open_with(800, 600);
  // Item 3 shows the poster; Down and Esc-to-quit are not heard while it is up;
  // the first Esc hides it; Up then goes to item 2 (options). Had Down moved the
  // cursor, Up would land on item 3 and the poster would come back instead.
  EXPECT_EQ(run(main_menu,
                "f3 hit DOWN; f5 hit DOWN; f7 hit ENTER; f9 hit DOWN; f11 hit ESC; f13 hit UP;"
                "f15 hit ENTER"),
            Outcome::Returned);
  EXPECT_EQ(g.game_state, kStateOptions);
}

TEST_F(ScreensTest, MenuMusicIsCuedThenFollowsTheFocus) {
  NEED_DATA();
  open_with(800, 600);
  platform_->max_frames = platform_->frames() + 40;
  EXPECT_EQ(run(main_menu, "f10 blur; f20 focus"), Outcome::FrameLimit);
  ASSERT_NE(g.menu_music_channel, 0);
  EXPECT_EQ(sound_ops("cue", g.menu_music_channel), 1);
  EXPECT_GT(sound_ops("pause", g.menu_music_channel), 5);
  EXPECT_EQ(last_op_on(g.menu_music_channel), "resume");
  EXPECT_TRUE(eng::ChannelPlaying(g.menu_music_channel));
}

// The message sends the player somewhere real: the README section it names
// exists, and the README is installed into the folder it names.
// The board pass is due on the first frame, after the screen's state changed,
// and after the display changed size; not while nothing changed.
TEST_F(ScreensTest, BoardStampAsksForABoardPassOnlyAfterAChange) {
  open_with(800, 600);
  struct Step {
    const char* what;
    int state, width, height;  // width 0: the display as it is
    bool due;
  };
  const Step steps[] = {
      {"first frame", 1, 0, 0, true},     {"nothing changed", 1, 0, 0, false},
      {"nothing again", 1, 0, 0, false},  {"cursor moved", 2, 0, 0, true},
      {"cursor stays", 2, 0, 0, false},   {"back to the first item", 1, 0, 0, true},
      {"display resized", 1, 1024, 768, true}, {"resized, then idle", 1, 0, 0, false},
  };
  BoardStamp stamp;
  for (const Step& s : steps) {
    if (s.width) {
      ASSERT_TRUE(eng::Graphics3D(s.width, s.height, 0, 2, 60)) << s.what;
    }
    EXPECT_EQ(stamp.changed(s.state), s.due) << s.what;
  }
}

TEST(ScrollMessage, NamesAReadmeSectionWhereThePackageInstallsIt) {
  const std::string address = kMessageAddress;
  const std::string folder = "/usr/share/doc/ironfold", mark = ", section ";
  ASSERT_EQ(address.rfind("README.md in " + folder + mark, 0), 0u) << address;
  const std::string section = address.substr(address.find(mark) + mark.size());
  std::ifstream readme(IFOLD_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md";
  bool found = false;
  for (std::string line; std::getline(readme, line);) found = found || line == "## " + section;
  EXPECT_TRUE(found) << "README.md has no section \"" << section << "\"";
  std::ifstream packaging(IFOLD_SOURCE_DIR "/packaging/CMakeLists.txt");
  const std::string rules((std::istreambuf_iterator<char>(packaging)), {});
  EXPECT_NE(rules.find("README.md DESTINATION share/doc/ironfold)"), std::string::npos)
      << "the package installs the README elsewhere";
}

TEST_F(ScreensTest, ScrollMessageRunsACycleOf2001Frames) {
  EXPECT_NE(scroll_message().find(kMessageAddress), std::string::npos);
  int offset = 0, frames = 0;
  offset = next_scroll_offset(offset);
  EXPECT_EQ(offset, -1);  // the first frame already draws one pixel left
  for (frames = 1; offset != 0; ++frames) offset = next_scroll_offset(offset);
  EXPECT_EQ(frames, 2001);
}

TEST_F(ScreensTest, MissionAndPlayersScreensWaysOut) {
  NEED_DATA();
  open_with(800, 600);
  struct Case {
    void (*screen)(Game&);
    const char* script;
    int state, level_set, player_count, p2_lives;
    bool music_stopped;
  };
  const Case cases[] = {
      {mission_menu, "f2 hit ENTER", kStatePlayers, 1, 0, 3, false},
      {mission_menu, "f2 hit DOWN; f4 hit ENTER", kStatePlayers, 2, 0, 3, false},
      {mission_menu, "f2 hit UP; f4 hit ENTER", kStateMainMenu, 9, 0, 3, true},  // back
      {mission_menu, "f2 hit DOWN; f4 hit DOWN; f6 hit DOWN; f8 hit ENTER", kStatePlayers, 1, 0,
       3, false},
      {mission_menu, "f2 hit ESC", kStateMainMenu, 9, 0, 3, true},
      {players_menu, "f2 hit ENTER", kStateLevelLoad, 9, 1, 0, true},
      {players_menu, "f2 hit DOWN; f4 hit ENTER", kStateLevelLoad, 9, 2, 3, true},
      {players_menu, "f2 hit UP; f4 hit ENTER", kStateMission, 9, 0, 3, false},  // back
      {players_menu, "f2 hit ESC", kStateMission, 9, 0, 3, false},
  };
  for (const Case& c : cases) {
    start_menu_music(g);
    const int channel = g.menu_music_channel;
    g.level_set = 9;
    g.player_count = 0;
    g.p2_lives = 3;
    EXPECT_EQ(run(c.screen, c.script), Outcome::Returned) << c.script;
    EXPECT_EQ(g.game_state, c.state) << c.script;
    EXPECT_EQ(g.level_set, c.level_set) << c.script;
    EXPECT_EQ(g.player_count, c.player_count) << c.script;
    EXPECT_EQ(g.p2_lives, c.p2_lives) << c.script;
    EXPECT_EQ(g.menu_music_channel == 0, c.music_stopped) << c.script;
    EXPECT_EQ(sound_ops("stop", channel), c.music_stopped ? 1 : 0) << c.script;
    EXPECT_EQ(g.players_menu_done, 0);
    EXPECT_EQ(eng::LiveEntityCount(), 0) << c.script;
    stop_menu_music(g);
  }
}

TEST_F(ScreensTest, LevelShortcutCountsLOnlyWhileLeftAltIsHeld) {
  NEED_DATA();
  open_with(800, 600);
  g.level_number = 1;
  // L before Alt is queried only once Alt is held, so it still counts then.
  EXPECT_EQ(run(players_menu,
                "f2 hit L; f4 down LALT; f6 hit L; f8 hit L; f10 up LALT; f12 hit L;"
                "f14 hit UP; f16 hit ENTER"),
            Outcome::Returned);
  EXPECT_EQ(g.level_number, 4);
  EXPECT_EQ(g.game_state, kStateMission);
}

}  // namespace
}  // namespace ifold::screens_test

namespace ifold::screens_test {
namespace {

TEST_F(ScreensTest, AltEnterTogglesFullScreenOnAnyScreenAndSavesItWithoutChoosingAnItem) {
  NEED_DATA();
  open_with(1024, 768);  // a window (FullScr=2)
  // Alt+Enter on the main menu: full screen, saved; the cursor's item (New
  // game) is not chosen. Esc then ends the program as usual.
  EXPECT_EQ(run(main_menu, "f3 down LALT; f4 hit ENTER; f5 up LALT; f8 hit ESC"), Outcome::Ended);
  EXPECT_EQ(g.fullscreen_mode, 1);
  EXPECT_TRUE(platform_->fullscreen());
  EXPECT_TRUE(config_has("FullScr=1")) << config_text();
  EXPECT_EQ(g.game_state, kStateMainMenu) << "no item chosen";
  // And back, with Right Alt, on the mission screen.
  EXPECT_EQ(run(mission_menu, "f3 down RALT; f4 hit ENTER; f5 up RALT; f8 hit ESC"), Outcome::Returned);
  EXPECT_EQ(g.fullscreen_mode, 2);
  EXPECT_FALSE(platform_->fullscreen());
  EXPECT_TRUE(config_has("FullScr=2")) << config_text();
  EXPECT_EQ(g.game_state, kStateMainMenu) << "Esc left; Enter chose nothing";
  // Enter alone still chooses.
  EXPECT_EQ(run(main_menu, "f3 hit ENTER"), Outcome::Returned);
  EXPECT_EQ(g.game_state, kStateMission);
  EXPECT_EQ(g.fullscreen_mode, 2);
}

}  // namespace
}  // namespace ifold::screens_test
