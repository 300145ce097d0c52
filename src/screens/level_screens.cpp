// States 4 and 5: the mission screen (level set) and the players screen, with
// the hidden start-level shortcut (Left Alt shows it, L raises it).
#include "engine/engine.h"
#include "engine/system.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace ifold {
namespace {

void leave_screen(Board& board, Banner& banner) {
  board.free_all();
  free_banner(banner);
  eng::ClearWorld(true, true);
  blank_frame(1);
}

}  // namespace

void mission_menu(Game& g) {
  static constexpr float kCursorZ[4] = {0, 3.8f, 1, -7};
  eng::FlushKeys();
  Board board;
  const Handle marks = board.image("gui\\perc.png", 32, 32, 3);
  const Handle emblem = board.image("gui\\serp128.png");
  const Handle sets = board.image("gui\\miss.png", 256, 32, 3);
  const Handle words = board.image("gui\\3d2.png", 96, 35, 8);
  const Handle cursor_plane = board.plane(marks, 2, 0.019f, 0.019f, -8.7f, kCursorZ[1]);
  board.plane(emblem, 0, 0.07f, 0.07f, -14, 14);
  board.plane(sets, 0, 0.16f, 0.02f, 3, 4);
  board.plane(sets, 1, 0.16f, 0.02f, 3, 1);
  board.plane(words, 3, 0.06f, 0.02f, -3.3f, -7);
  Banner banner = build_banner(true);
  int cursor = 1;
  bool done = false;

  while (!done) {
    follow_focus_with_music(g);
    board_pass(banner, board);
    wave_step(banner, eng::MilliSecs());
    eng::ShowEntity(banner.mesh);
    if (eng::KeyHit(eng::KEY_ESC)) {
      done = true;
      stop_menu_music(g);
      g.game_state = kStateMainMenu;
      eng::FlushKeys();
    }
    if (eng::CloseRequested()) eng::End();
    cursor = cursor_keys(cursor, 3);
    if (cursor_plane) eng::PositionEntity(cursor_plane, -8.7f, -20, kCursorZ[cursor]);
    if (eng::KeyHit(eng::KEY_ENTER)) {
      done = true;
      if (cursor == 3) {
        stop_menu_music(g);
        g.game_state = kStateMainMenu;
      } else {
        g.level_set = cursor;
        g.game_state = kStatePlayers;
      }
    }
    eng::UpdateWorld(1);
    eng::RenderWorld();
    eng::Flip(-1);
  }
  leave_screen(board, banner);
}

void players_menu(Game& g) {
  static constexpr float kCursorZ[4] = {0, 4, 1.1f, -5};
  eng::FlushKeys();
  g.players_menu_done = 0;
  Board board;
  const Handle marks = board.image("gui\\perc.png", 32, 32, 3);
  const Handle emblem = board.image("gui\\serp128.png");
  const Handle labels = board.image("gui\\main2.png", 192, 36, 6);
  const Handle words = board.image("gui\\3d2.png", 96, 35, 8);
  const Handle cursor_plane = board.plane(marks, 2, 0.019f, 0.019f, -6.1f, kCursorZ[1]);
  board.plane(emblem, 0, 0.07f, 0.07f, -14, 14);
  board.plane(labels, 4, 0.107f, 0.02f, 2, 4);
  board.plane(labels, 5, 0.107f, 0.02f, 2, 1);
  board.plane(words, 3, 0.06f, 0.02f, -1, -5);
  Banner banner = build_banner(true);
  int cursor = 1;

  while (g.players_menu_done == 0) {
    follow_focus_with_music(g);
    board_pass(banner, board);
    wave_step(banner, eng::MilliSecs());
    eng::ShowEntity(banner.mesh);
    if (eng::KeyHit(eng::KEY_ESC)) {
      g.players_menu_done = 1;
      g.game_state = kStateMission;
    }
    if (eng::CloseRequested()) eng::End();
    cursor = cursor_keys(cursor, 3);
    if (cursor_plane) eng::PositionEntity(cursor_plane, -6.1f, -20, kCursorZ[cursor]);
    if (eng::KeyHit(eng::KEY_ENTER)) {
      g.players_menu_done = 1;
      if (cursor == 3) {
        g.game_state = kStateMission;
      } else {
        g.player_count = cursor;
        if (cursor == 1) g.p2_lives = 0;
        stop_menu_music(g);
        g.game_state = kStateLevelLoad;
      }
    }
    eng::UpdateWorld(1);
    eng::RenderWorld();
    if (eng::KeyDown(eng::KEY_LALT)) {
      eng::Text(10, 10, "level: " + eng::Str(g.level_number));
      if (eng::KeyHit('L')) g.level_number += 1;
    }
    eng::Flip(-1);
  }
  leave_screen(board, banner);
  g.players_menu_done = 0;
}

}  // namespace ifold
