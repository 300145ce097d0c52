// Esc during play: the banner floats in front of the play camera with four
// items (continue, options, quit to the main menu, exit). The world stands
// still while it is open, and the play clock is re-timed when it closes.
#include "core/channels.h"
#include "engine/engine.h"
#include "engine/system.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace ifold {

namespace {

class PauseMenu : public Screen {
 public:
  void enter(Game& g) override {
    pause_channel(g.p1_engine_channel);
    pause_channel(g.p2_engine_channel);
    pause_channel(g.rumble_channel);
    pause_channel(g.level_music_channel);
    // Arrow hits made while driving would otherwise move the cursor on the first
    // frame (three Up hits put it on "exit game").
    eng::FlushKeys();

    const Handle emblem = board_.image("gui\\serp128.png");
    const Handle marks = board_.image("gui\\perc.png", 32, 32, 3);
    const Handle labels = board_.image("gui\\menu21.png", 192, 34, 4);
    board_.plane(emblem, 0, 0.05f, 0.05f, -15, 15);
    cursor_plane_ = board_.plane(marks, 2, 0.019f, 0.019f, -7, kItemZ[1]);
    for (int item = 1; item <= 4; ++item)
      board_.plane(labels, item - 1, 0.12f, 0.025f, 2, kItemZ[item]);
    banner_ = build_ingame_banner(g);
    hide_help_plates(g);
  }

  bool done(const Game& g) const override { return g.pause_done != 0; }

  void frame(Game& g) override {
    if (eng::CloseRequested()) eng::End();
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = ingame_banner_step(g, banner_, board_, board_stamp_, cursor_);
    if (eng::KeyHit(eng::KEY_ESC)) g.pause_done = 1;
    cursor_ = cursor_keys(cursor_, 4);
    if (cursor_plane_) eng::PositionEntity(cursor_plane_, -7, -20, kItemZ[cursor_]);
    if (eng::KeyHit(eng::KEY_ENTER)) choose(g);
    if (seen) backdrop_.render(g, banner_);
    fps_.frame(g, seen);
  }

  void leave(Game& g) override {
    blank_frame(1);
    eng::HideEntity(banner_.mesh);
    board_.free_all();
    backdrop_.free();
    free_banner(banner_);
    retime_play_clock(g);
    g.pause_done = 0;
    eng::FlushKeys();
    resume_channel(g.level_music_channel);
  }

  bool options_chosen() const { return options_chosen_; }

 private:
  static constexpr float kItemZ[5] = {0, 6, 2, -2, -6};

  void choose(Game& g) {
    switch (cursor_) {
      case 1:
        g.pause_done = 1;
        resume_channel(g.rumble_channel);
        break;
      case 2:
        g.pause_done = 1;
        options_chosen_ = true;
        break;
      case 3:
        g.level.play_done = 1;
        g.tally_done = 1;
        g.pause_done = 1;
        break;
      default:
        eng::End();
    }
  }

  Board board_;
  Handle cursor_plane_ = 0;
  Banner banner_;
  BoardStamp board_stamp_;
  IngameBackdrop backdrop_;
  int cursor_ = 1;
  bool options_chosen_ = false;
  FpsCounter fps_;
};

}  // namespace

void pause_menu(Game& g) {
  PauseMenu screen;
  run_screen(g, screen);
  if (screen.options_chosen()) ingame_options(g);
}

}  // namespace ifold
