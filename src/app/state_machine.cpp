#include "app/state_machine.h"

#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/display_mode.h"
#include "core/frame.h"
#include "app/level_load.h"
#include "app/level_play.h"
#include "app/online.h"
#include "app/online_play.h"
#include "app/teardown.h"
#include "app/replay.h"
#include "screens/menus.h"
#include "world/own_levels.h"
#include "engine/engine.h"
#include "engine/system.h"

namespace ifold {

void startup(Game& g) {
  eng::AppTitle(kWindowTitle);
  eng::SeedRnd(static_cast<std::uint32_t>(eng::MilliSecs()));
  eng::HidePointer();
  // A folder of the player's own maps is checked whole before the window opens.
  if (!g.launch.levels_dir.empty()) open_own_levels(g, g.launch.levels_dir);
  g.game_state = kStateDisplayOpen;
}

void level_result(Game& g) {
  if (g.level_won > 0) {
    g.game_state = kStateLevelLoad;
    g.level_won = 0;
    return;
  }
  // A lost level (or a quit) ends an online game for both, as at one keyboard.
  end_online_game(g, true);
  g.game_state = kStateMainMenu;
  g.level_won = 0;
  g.level_number = 1;
  g.p1_lives = 3;
  g.p2_lives = 3;
  g.p1_score = 0;
  g.p2_score = 0;
}

void close_display(Game& g) {
  eng::EndGraphics();
  g.game_state = kStateDisplayOpen;
}

void open_display(Game& g) {
  read_config(g);
  derive_display_mode(g);
  if (!eng::Graphics3D(g.screen_width, g.screen_height, g.color_depth, g.fullscreen_mode, 60)) {
    std::fprintf(stderr, "Ironfold: no display could be opened.\n");
    throw eng::ProgramEnd{1};  // a failure: status 1
  }
  g.game_state = kStateMainMenu;
  eng::AntiAlias(g.antialias);
  // An online game asked for on the command line starts once, with the
  // first display (a later reopening, after the options, goes to the menu).
  OnlineRequest online;
  online.host_port = g.launch.online_host_port;
  online.join_address = g.launch.online_join_address;
  online.join_port = std::uint16_t(g.launch.online_join_port);
  g.launch.online_host_port = -1;
  g.launch.online_join_address.clear();
  if (online.wanted()) start_online_game(g, online);
}

namespace {

// Play; an online game that ends in the middle of a level (the partner left
// or fell silent, the games went apart) leaves the level without its tally,
// says why, and goes back to the main menu.
void play_state(Game& g) {
  if (!g.online) {
    play_level(g);
    return;
  }
  try {
    play_level(g);
  } catch (const OnlineEnded& e) {
    end_online_game(g, false);
    teardown_world(g);
    show_online_message(g, e.message);
    g.level_won = 0;
    level_result(g);
  }
}

// The outermost screen: a state's handler each frame, for as long as the
// program runs. The screens with frames of their own run inside a handler.
class StateMachine : public Screen {
 public:
  bool done(const Game&) const override { return false; }
  void frame(Game& g) override {
    switch (g.game_state) {
      case kStateMainMenu: main_menu(g); break;
      case kStateLevelLoad: load_level(g); break;
      case kStatePlay: play_state(g); break;
      case kStateResult: level_result(g); break;
      case kStateMission: mission_menu(g); break;
      case kStatePlayers: players_menu(g); break;
      case kStateOptions: options_menu(g); break;
      case kStateDisplayClose: close_display(g); break;
      case kStateDisplayOpen: open_display(g); break;
      default: break;
    }
    eng::Delay(1);
  }
  int sync() const override { return 1; }
};

}  // namespace

void run_state(Game& g) {
  StateMachine machine;
  run_frame(g, machine);
}

void run_states(Game& g) {
  run_screen<StateMachine>(g);
  std::abort();  // never reached: the machine is never done
}

void run_game(Game& g) {
  if (!g.launch.replay_file.empty()) run_replay(g, g.launch.replay_file);
  // Every level played goes to a replay in the player's folder.
  ReplayRecorder recorder;
  recorder.attach(g);
  startup(g);
  run_states(g);
}

}  // namespace ifold
