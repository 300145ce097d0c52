// The pause menu over play: its items, the channels it holds and resumes, the
// one-tick resume however long it was open; and leaving a level through it.
#include <cstdio>
#include <cstdlib>

#include "common/harness_run.h"
#include "app/level_play.h"
#include "screens/banner.h"
#include "screens/fixture.h"
#include "screens/menus.h"

namespace ifold::screens_test {
namespace {

// Fixture for the pause-menu tests; its open_play() puts the game into play with fresh sound
// channels, so each case calls it before running pause_menu.
class PauseTest : public ScreensTest {
 protected:
  // Opens a 1280x800 display, sets the play state and allocates the rumble, level-music and
  // player-one engine channels that the assertions then inspect.
  void open_play() {
    eng::ClearWorld();  // what an ended case left behind
    open_with(1280, 800, 2);
    g.game_state = kStatePlay;
    g.rumble_channel = eng::AllocChannel();
    g.level_music_channel = eng::AllocChannel();
    g.p1_engine_channel = eng::AllocChannel();
    // Zeroed so the one-tick test can compare MilliSecs() against it; if resuming left it at 0,
    // 1800 frames would leave many ticks due, not one.
    g.frame_clock = 0;
  }
};

TEST_F(PauseTest, ItemsAndTheChannelsTheyResume) {
  NEED_DATA();
  struct Case {
    const char* name;
    const char* script;
    Outcome outcome;
    bool rumble_resumed;
    // 1 only for "quit"; g.tally_done is expected to match it, so quitting sets both.
    int play_done;
    const char* music_last;  // the in-game options hold the music until the next tick
  };
  const Case cases[] = {
      {"continue", "f2 hit ENTER", Outcome::Returned, true, 0, "resume"},
      {"esc", "f2 hit ESC", Outcome::Returned, false, 0, "resume"},
      {"quit", "f2 hit DOWN; f4 hit DOWN; f6 hit ENTER", Outcome::Returned, false, 1, "resume"},
      {"exit (up from item 1)", "f2 hit UP; f4 hit ENTER", Outcome::Ended, false, 0, ""},
      {"options, then play", "f2 hit DOWN; f4 hit ENTER; f8 hit ESC", Outcome::Returned, false, 0,
       "pause"},
  };
  // Each case reopens play and clears both done flags, so nothing from an earlier case can satisfy
  // a later one.
  for (const Case& c : cases) {
    open_play();
    g.level.play_done = 0;
    g.tally_done = 0;
    EXPECT_EQ(run(pause_menu, c.script), c.outcome) << c.name;
    EXPECT_EQ(sound_ops("pause", g.rumble_channel), 1) << c.name;
    EXPECT_EQ(sound_ops("pause", g.p1_engine_channel), 1) << c.name;
    // Only "continue" resumes the rumble; Esc, quit and the options path leave it paused.
    EXPECT_EQ(last_op_on(g.rumble_channel), c.rumble_resumed ? "resume" : "pause") << c.name;
    EXPECT_EQ(last_op_on(g.p1_engine_channel), "pause") << c.name << ": driving resumes it";
    // The "exit" case ends the run, so the music, done flags and entity count are not checked for
    // it.
    if (c.outcome != Outcome::Returned) continue;
    EXPECT_EQ(last_op_on(g.level_music_channel), c.music_last) << c.name;
    EXPECT_EQ(g.level.play_done, c.play_done) << c.name;
    EXPECT_EQ(g.tally_done, c.play_done) << c.name;
    EXPECT_EQ(g.pause_done, 0) << c.name;
    // Once the menu has returned, no entity it created may still be live.
    EXPECT_EQ(eng::LiveEntityCount(), 0) << c.name;
  }
}

TEST_F(PauseTest, ArrowsHitDuringPlayDoNotMoveTheCursor) {
  NEED_DATA();
  open_play();
  g.level.play_done = 0;
  // A player who drove up before Esc must still find the cursor on "continue".
  for (int i = 0; i < 3; ++i) {
    // Each press is released before the menu opens, so it is already over when the menu first
    // reads input; the test then expects Enter on frame 2 to act on "continue" and leave play_done
    // at 0.
    eng::CurrentPlatform().input().press(eng::KEY_UP);
    eng::CurrentPlatform().input().release(eng::KEY_UP);
  }
  EXPECT_EQ(run(pause_menu, "f2 hit ENTER"), Outcome::Returned);
  EXPECT_EQ(g.level.play_done, 0);
}

TEST_F(PauseTest, PlayResumesWithOneTickDueHoweverLongItWasOpen) {
  NEED_DATA();
  // 2 frames, one second and half a minute at about 60 frames a second.
  for (int frames : {2, 60, 1800}) {
    open_play();
    // For example, 1800 gives "f1800 hit ESC": the menu stays open for 1800 frames before Esc.
    const std::string script = "f" + std::to_string(frames) + " hit ESC";
    EXPECT_EQ(run(pause_menu, script), Outcome::Returned);
    // This proves the menu really waited: for 1800 frames the clock must pass 28800 ms.
    EXPECT_GT(eng::MilliSecs(), frames * 16);
    // Only one tick is due after resuming, so play does not try to catch up on the time spent
    // paused.
    EXPECT_EQ(ticks_due(eng::MilliSecs() - g.frame_clock, g.frame_period), 1) << frames;
  }
}

// Expected banner y, z and pitch for each display-shape flag and view mode; for example, not wide
// in view mode 1 gives y 96, z 0 and pitch 90.
TEST_F(PauseTest, BannerStandsByViewModeAndDisplayShape) {
  const struct {
    int wide, view;
    float y, z, pitch;
  } cases[] = {{1, 2, 99, -41.5f, 73}, {0, 1, 96, 0, 90}, {0, 3, 83.5f, -54.75f, 60},
               {1, 3, 103.5f, -62.75f, 60}};
  for (const auto& c : cases) {
    const BannerPlacement p = ingame_banner_placement(c.wide, c.view);
    EXPECT_FLOAT_EQ(p.y, c.y);
    EXPECT_FLOAT_EQ(p.z, c.z);
    EXPECT_FLOAT_EQ(p.pitch, c.pitch);
  }
}

// Whole levels through the harness (the real program loop, headless).
std::string run_harness(const std::string& args) { return test_common::harness_output(args); }

// Reads the integer after "name": in the harness summary; for example, "level_number": 2 gives 2,
// and a missing key gives -99999 so that no expectation can pass by chance.
int field(const std::string& summary, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const size_t at = summary.find(key);
  return at == std::string::npos ? -99999 : std::atoi(summary.c_str() + at + key.size());
}

TEST(PauseQuit, LeavingAWonLevelGoesOnToTheNextOneAndAnUndecidedOneToTheMenu) {
  if (!fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness"))
    GTEST_SKIP() << "build ironfold-harness first";
  // Esc, Down, Down, Enter, 200 ms apart: the same path as the "quit" case above.
  const std::string quit =
      " --event 't5600 hit ESC' --event 't5800 hit DOWN' --event 't6000 hit DOWN'"
      " --event 't6200 hit ENTER'";
  // Play starts after the level card's 2.5 s. Won with Left Alt+V at 5.1 s, quit
  // 0.5 s into the 250-tick end sequence.
  const std::string won = run_harness(
      "--data " IFOLD_DATA_DIR " --state 1 --level 1 --players 1 --frames 0 --time 9000"
      " --event 't5000 down LALT' --event 't5100 hit V' --event 't5200 up LALT'" + quit);
  // After a win, quitting continues play on level 2 with player one's lives carried over.
  EXPECT_EQ(field(won, "game_state"), kStatePlay) << won;
  EXPECT_EQ(field(won, "level_number"), 2) << won;
  EXPECT_NE(won.find("\"lives\": [3, 0]"), std::string::npos) << "lives carry over: " << won;

  // The same run without the win shortcut: quitting goes back to the main menu and stays on level
  // 1.
  const std::string undecided = run_harness(
      "--data " IFOLD_DATA_DIR " --state 1 --level 1 --players 1 --frames 0 --time 9000" + quit);
  EXPECT_EQ(field(undecided, "game_state"), kStateMainMenu) << undecided;
  EXPECT_EQ(field(undecided, "level_number"), 1) << undecided;
}

}  // namespace
}  // namespace ifold::screens_test
