// Either player's pad walks the menus and the pause menu: the D-pad or the
// stick moves the cursor, south confirms, east and Start go back.
#include "app/level_play.h"
#include "screens/banner.h"
#include "screens/fixture.h"
#include "screens/menus.h"

namespace ifold::screens_test {
namespace {

// "f3 pad @ hit A" with P the pad of the given player (pads 1 and 2 connect first).
std::string for_pad(const std::string& script, int player) {
  // The connect events go in front of the script, at f0, which run shifts to the frame the screen
  // is entered on.
  std::string out = "f0 pad 1 connect; f0 pad 2 connect;";
  // Each '@' becomes the player's number and every other character is copied, so "f3 pad @ hit A"
  // for player 2 reads "f3 pad 2 hit A".
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '@') {
      out += std::to_string(player);
    } else {
      out += script[i];
    }
  }
  return out;
}

TEST_F(ScreensTest, EitherPlayersPadWalksTheMenus) {
  NEED_DATA();
  open_with(800, 600);
  struct Case {
    void (*screen)(Game&);
    const char* script;
    Outcome outcome;
    int state, player_count;
  };
  const Case cases[] = {
      {main_menu, "f3 pad @ hit A", Outcome::Returned, kStateMission, 1},
      {main_menu, "f3 pad @ hit DDOWN; f5 pad @ hit A", Outcome::Returned, kStateOptions, 1},
      {main_menu, "f3 pad @ axis LY 32767; f4 pad @ axis LY 0; f6 pad @ hit A", Outcome::Returned,
       kStateOptions, 1},
      {main_menu, "f3 pad @ hit B", Outcome::Ended, kStateMainMenu, 1},  // Esc: quit the game
      {main_menu, "f3 pad @ hit START", Outcome::Ended, kStateMainMenu, 1},
      {mission_menu, "f3 pad @ hit B", Outcome::Returned, kStateMainMenu, 0},
      {mission_menu, "f3 pad @ hit DUP; f5 pad @ hit A", Outcome::Returned, kStateMainMenu, 0},
      {players_menu, "f3 pad @ hit DDOWN; f5 pad @ hit A", Outcome::Returned, kStateLevelLoad, 2},
      {players_menu, "f3 pad @ hit RB; f4 pad @ hit X; f5 pad @ hit A", Outcome::Returned, kStateLevelLoad, 1},
  };
  // The whole table runs once with player 1's pad and once with player 2's, on the same Game and
  // platform, so each case resets what it checks.
  for (int player = 1; player <= 2; ++player) {
    for (const Case& c : cases) {
      const std::string script = for_pad(c.script, player);
      // A case that ends through ProgramEnd leaves its scene behind; clearing the world keeps it
      // out of the next case.
      eng::ClearWorld();
      // The music is started before each case and stopped after it, so the screens that stop it on
      // the way out have a channel to stop.
      start_menu_music(g);
      g.game_state = kStateMainMenu;
      g.player_count = 0;
      EXPECT_EQ(run(c.screen, script), c.outcome) << script;
      EXPECT_EQ(g.game_state, c.state) << script;
      if (c.screen != main_menu) {
        EXPECT_EQ(g.player_count, c.player_count) << script;
      }
      stop_menu_music(g);
    }
  }
}

TEST_F(ScreensTest, EitherPlayersPadWorksThePauseMenu) {
  NEED_DATA();
  const struct {
    const char* script;
    int play_done;
  } cases[] = {
      {"f2 pad @ hit START", 0},
      {"f2 pad @ hit B", 0},
      {"f2 pad @ hit A", 0},
      {"f2 pad @ hit DDOWN; f4 pad @ hit DDOWN; f6 pad @ hit A", 1},  // quit to the main menu
  };
  for (int player = 1; player <= 2; ++player) {
    for (const auto& c : cases) {
      const std::string script = for_pad(c.script, player);
      eng::ClearWorld();
      // Each pause case writes config.cfg and opens the display again before setting up the play
      // state.
      open_with(1280, 800, 2);
      g.game_state = kStatePlay;
      g.rumble_channel = eng::AllocChannel();
      g.level_music_channel = eng::AllocChannel();
      g.p1_engine_channel = eng::AllocChannel();
      g.frame_clock = 0;
      g.level.play_done = 0;
      // Only the row that steps down twice and confirms sets play_done to 1; Start, B and A on the
      // first item all leave it at 0.
      EXPECT_EQ(run(pause_menu, script), Outcome::Returned) << script;
      EXPECT_EQ(g.level.play_done, c.play_done) << script;
    }
  }
}

}  // namespace
}  // namespace ifold::screens_test
