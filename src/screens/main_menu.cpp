// State 0: the main menu on the banner, with the menu music, the poster, the
// scrolling message and the version.
#include <string>

#include "engine/engine.h"
#include "core/frame.h"
#include "engine/system.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace ifold {

std::string scroll_message() {
  return std::string(
             "Your donation would greatly support the further development and improvement of "
             "this game.  Go to ") +
         kMessageAddress + " to read more...";
}

std::string own_levels_caption(const Game& g) {
  const std::size_t n = g.level_files.size();
  return "Your levels: " + g.level_files_title + " (" + std::to_string(n) + (n == 1 ? " map)" : " maps)");
}

int next_scroll_offset(int offset) {
  offset -= 1;
  return offset < -2000 ? 0 : offset;
}

namespace {
constexpr float kItemZ[5] = {0, 4, 1, -2, -5};
}  // namespace

void build_main_board(MainBoard& m) {
  Board& b = m.board;
  const Handle labels = b.image("gui\\main2.png", 192, 36, 6);
  const Handle marks = b.image("gui\\perc.png", 32, 32, 3);
  const Handle emblem = b.image("gui\\serp128.png");
  const Handle captions = b.image("gui\\eag.png", 96, 22, 7);
  const Handle logo = b.image("gui\\ifd.png");
  const Handle poster = b.image("gui\\7e.jpg");
  for (int item = 1; item <= 4; ++item)
    b.plane(labels, item - 1, 0.107f, 0.02f, 1, kItemZ[item]);
  b.plane(emblem, 0, 0.07f, 0.07f, -14, 14);
  b.plane(captions, 4, 0.06f, 0.012f, -15.5f, -18);
  b.plane(captions, 3, 0.06f, 0.012f, -7.8f, -18.1f);
  b.plane(logo, 0, 0.12f, 0.04f, 11, 16);
  b.plane(captions, 5, 0.06f, 0.012f, 7, 12);
  b.plane(captions, 6, 0.06f, 0.012f, 14.75f, 12.1f);
  m.cursor = b.plane(marks, 2, 0.019f, 0.019f, -7.2f, kItemZ[1]);
  // The poster faces the view camera in place of the banner. It is no board
  // element: the board pass leaves it as it is.
  m.picture = eng::CopyMesh(b.planes().empty() ? 0 : b.planes().front());
  if (m.picture) {
    eng::EntityTexture(m.picture, poster, 0);
    eng::ScaleEntity(m.picture, 0.024f, 0.001f, 0.018f);
    eng::RotateEntity(m.picture, 0, 0, 0);
    eng::TurnEntity(m.picture, -90, 90, 90);
    eng::PositionEntity(m.picture, 0, -0.001f, 0);
    eng::HideEntity(m.picture);
  }
}

namespace {

class MainMenu : public Screen {
 public:
  void enter(Game& g) override {
    eng::FlushKeys();
    blank_frame(-1);
    start_menu_music(g);
    build_main_board(m_);
    banner_ = build_banner(true);
    g.player_count = 1;
  }

  bool done(const Game& g) const override { return g.main_menu_done != 0; }

  void frame(Game& g) override {
    follow_focus_with_music(g);
    // Nothing is drawn while nobody sees the window; the keys still count.
    const bool seen = !eng::FramesUnseen();
    if (seen && board_stamp_.changed(cursor_)) board_pass(banner_, m_.board);
    if (seen) wave_step(banner_, eng::MilliSecs());
    if (eng::CloseRequested()) eng::End();
    if (!picture_shown_) {
      if (eng::KeyHit(eng::KEY_ESC)) eng::End();
      if (eng::KeyHit(eng::KEY_DOWN)) {
        cursor_ += 1;
        eng::FlushKeys();
      }
      if (eng::KeyHit(eng::KEY_UP)) {
        cursor_ -= 1;
        eng::FlushKeys();
      }
    } else {
      // Arrows pressed while the poster is up do nothing, then or later.
      eng::KeyHit(eng::KEY_DOWN);
      eng::KeyHit(eng::KEY_UP);
    }
    cursor_ = wrap_cursor(cursor_, 4);
    if (m_.cursor) eng::PositionEntity(m_.cursor, -7.2f, -20, kItemZ[cursor_]);
    if (eng::KeyHit(eng::KEY_ENTER)) choose(g);
    eng::UpdateWorld(1);
    if (seen) eng::RenderWorld();
    if (picture_shown_ && eng::KeyHit(eng::KEY_ESC)) {
      if (m_.picture) eng::HideEntity(m_.picture);
      eng::ShowEntity(banner_.mesh);
      picture_shown_ = false;
    }
    // Drawn by the window's own size, which a display fallback may have changed.
    const int w = eng::GraphicsWidth(), h = eng::GraphicsHeight();
    // A pixel per sixtieth of a second, also when an untouched menu is drawn
    // less often.
    for (int step = eng::PacedSteps(); step > 0; --step) scroll_ = next_scroll_offset(scroll_);
    if (seen) eng::Text(w - 50 + scroll_, h - 25, scroll_message());
    fps_.frame(g, seen);
    if (seen) eng::Text(w - 80, 20, "ver 1.10");
    if (seen && !g.level_files.empty()) eng::Text(10, h - 50, own_levels_caption(g));
  }

  void leave(Game& g) override {
    for (Handle e : {banner_.view_camera, banner_.board_camera, banner_.light}) eng::HideEntity(e);
    m_.board.free_all();
    free_banner(banner_);
    eng::ClearWorld(true, true);
    blank_frame(1);
    g.main_menu_done = 0;
  }

 private:
  void choose(Game& g) {
    switch (cursor_) {
      case 1:
        g.main_menu_done = 1;
        // A campaign of the player's own has no set to choose.
        g.game_state = g.level_files.empty() ? kStateMission : kStatePlayers;
        break;
      case 2:
        g.main_menu_done = 1;
        g.game_state = kStateOptions;
        break;
      case 3:
        picture_shown_ = true;
        if (m_.picture) eng::ShowEntity(m_.picture);
        eng::HideEntity(banner_.mesh);
        break;
      default:
        eng::End();
    }
  }

  MainBoard m_;
  Banner banner_;
  BoardStamp board_stamp_;
  int cursor_ = 1;
  bool picture_shown_ = false;
  int scroll_ = 0;
  FpsCounter fps_;
};

}  // namespace

void main_menu(Game& g) {
  run_screen<MainMenu>(g);
}

}  // namespace ifold
