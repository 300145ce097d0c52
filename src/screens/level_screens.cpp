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

// State 4: the level set.
class MissionMenu : public Screen {
 public:
  void enter(Game&) override {
    eng::FlushKeys();
    const Handle marks = board_.image("gui\\perc.png", 32, 32, 3);
    const Handle emblem = board_.image("gui\\serp128.png");
    const Handle sets = board_.image("gui\\miss.png", 256, 32, 3);
    const Handle words = board_.image("gui\\3d2.png", 96, 35, 8);
    cursor_plane_ = board_.plane(marks, 2, 0.019f, 0.019f, -8.7f, kCursorZ[1]);
    board_.plane(emblem, 0, 0.07f, 0.07f, -14, 14);
    board_.plane(sets, 0, 0.16f, 0.02f, 3, 4);
    board_.plane(sets, 1, 0.16f, 0.02f, 3, 1);
    board_.plane(words, 3, 0.06f, 0.02f, -3.3f, -7);
    banner_ = build_banner(true);
  }

  bool done(const Game&) const override { return done_; }

  void frame(Game& g) override {
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = menu_banner_step(g, banner_, board_, board_stamp_, cursor_);
    if (eng::KeyHit(eng::KEY_ESC)) {
      done_ = true;
      stop_menu_music(g);
      g.game_state = kStateMainMenu;
      eng::FlushKeys();
    }
    if (eng::CloseRequested()) eng::End();
    cursor_ = cursor_keys(cursor_, 3);
    if (cursor_plane_) eng::PositionEntity(cursor_plane_, -8.7f, -20, kCursorZ[cursor_]);
    if (eng::KeyHit(eng::KEY_ENTER)) {
      done_ = true;
      if (cursor_ == 3) {
        stop_menu_music(g);
        g.game_state = kStateMainMenu;
      } else {
        g.level_set = cursor_;
        g.game_state = kStatePlayers;
      }
    }
    eng::UpdateWorld(1);
    if (seen) eng::RenderWorld();
  }

  void leave(Game&) override { leave_screen(board_, banner_); }

 private:
  static constexpr float kCursorZ[4] = {0, 3.8f, 1, -7};
  Board board_;
  Handle cursor_plane_ = 0;
  Banner banner_;
  BoardStamp board_stamp_;
  int cursor_ = 1;
  bool done_ = false;
};

// State 5: one or two players, and the hidden start-level shortcut.
class PlayersMenu : public Screen {
 public:
  void enter(Game& g) override {
    eng::FlushKeys();
    g.players_menu_done = 0;
    const Handle marks = board_.image("gui\\perc.png", 32, 32, 3);
    const Handle emblem = board_.image("gui\\serp128.png");
    const Handle labels = board_.image("gui\\main2.png", 192, 36, 6);
    const Handle words = board_.image("gui\\3d2.png", 96, 35, 8);
    cursor_plane_ = board_.plane(marks, 2, 0.019f, 0.019f, -6.1f, kCursorZ[1]);
    board_.plane(emblem, 0, 0.07f, 0.07f, -14, 14);
    board_.plane(labels, 4, 0.107f, 0.02f, 2, 4);
    board_.plane(labels, 5, 0.107f, 0.02f, 2, 1);
    board_.plane(words, 3, 0.06f, 0.02f, -1, -5);
    banner_ = build_banner(true);
  }

  bool done(const Game& g) const override { return g.players_menu_done != 0; }

  void frame(Game& g) override {
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = menu_banner_step(g, banner_, board_, board_stamp_, cursor_);
    if (eng::KeyHit(eng::KEY_ESC)) {
      g.players_menu_done = 1;
      back(g);
    }
    if (eng::CloseRequested()) eng::End();
    cursor_ = cursor_keys(cursor_, 3);
    if (cursor_plane_) eng::PositionEntity(cursor_plane_, -6.1f, -20, kCursorZ[cursor_]);
    if (eng::KeyHit(eng::KEY_ENTER)) {
      g.players_menu_done = 1;
      if (cursor_ == 3) {
        back(g);
      } else {
        g.player_count = cursor_;
        if (cursor_ == 1) g.p2_lives = 0;
        stop_menu_music(g);
        g.game_state = kStateLevelLoad;
      }
    }
    eng::UpdateWorld(1);
    if (seen) eng::RenderWorld();
    if (eng::KeyDown(eng::KEY_LALT)) {
      eng::Text(10, 10, "level: " + eng::Str(g.level_number));
      if (eng::KeyHit('L')) g.level_number += 1;
    }
    if (!g.level_files.empty()) eng::Text(10, eng::GraphicsHeight() - 50, own_levels_caption(g));
  }

  void leave(Game& g) override {
    leave_screen(board_, banner_);
    g.players_menu_done = 0;
  }

 private:
  // Back to the set, or, in a campaign of the player's own (which skipped it),
  // to the main menu, which starts its music afresh.
  static void back(Game& g) {
    if (g.level_files.empty()) {
      g.game_state = kStateMission;
      return;
    }
    stop_menu_music(g);
    g.game_state = kStateMainMenu;
  }

  static constexpr float kCursorZ[4] = {0, 4, 1.1f, -5};
  Board board_;
  Handle cursor_plane_ = 0;
  Banner banner_;
  BoardStamp board_stamp_;
  int cursor_ = 1;
};

}  // namespace

void mission_menu(Game& g) {
  run_screen<MissionMenu>(g);
}

void players_menu(Game& g) {
  run_screen<PlayersMenu>(g);
}

}  // namespace ifold
