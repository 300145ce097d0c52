// Esc during play: the banner floats in front of the play camera with four
// items (continue, options, quit to the main menu, exit). The world stands
// still while it is open, and the play clock is re-timed when it closes.
#include "core/channels.h"
#include "engine/engine.h"
#include "engine/system.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace ifold {

void pause_menu(Game& g) {
  static constexpr float kItemZ[5] = {0, 6, 2, -2, -6};
  pause_channel(g.p1_engine_channel);
  pause_channel(g.p2_engine_channel);
  pause_channel(g.rumble_channel);
  pause_channel(g.level_music_channel);
  // Arrow hits made while driving would otherwise move the cursor on the first
  // frame (three Up hits put it on "exit game").
  eng::FlushKeys();

  Board b;
  const Handle emblem = b.image("gui\\serp128.png");
  const Handle marks = b.image("gui\\perc.png", 32, 32, 3);
  const Handle labels = b.image("gui\\menu21.png", 192, 34, 4);
  b.plane(emblem, 0, 0.05f, 0.05f, -15, 15);
  const Handle cursor_plane = b.plane(marks, 2, 0.019f, 0.019f, -7, kItemZ[1]);
  for (int item = 1; item <= 4; ++item) b.plane(labels, item - 1, 0.12f, 0.025f, 2, kItemZ[item]);
  Banner banner = build_ingame_banner(g);
  hide_help_plates(g);
  int cursor = 1;
  bool options_chosen = false;
  FpsCounter fps;

  while (g.pause_done == 0) {
    if (eng::CloseRequested()) eng::End();
    ingame_board_pass(g, banner, b);
    wave_step(banner, eng::MilliSecs());
    if (eng::KeyHit(eng::KEY_ESC)) g.pause_done = 1;
    cursor = cursor_keys(cursor, 4);
    if (cursor_plane) eng::PositionEntity(cursor_plane, -7, -20, kItemZ[cursor]);
    if (eng::KeyHit(eng::KEY_ENTER)) {
      switch (cursor) {
        case 1:
          g.pause_done = 1;
          resume_channel(g.rumble_channel);
          break;
        case 2:
          g.pause_done = 1;
          options_chosen = true;
          break;
        case 3:
          g.play_done = 1;
          g.tally_done = 1;
          g.pause_done = 1;
          break;
        default:
          eng::End();
      }
    }
    eng::RenderWorld();
    fps.frame(g, true);
    eng::Flip(-1);
  }

  blank_frame(1);
  eng::HideEntity(banner.mesh);
  b.free_all();
  free_banner(banner);
  retime_play_clock(g);
  g.pause_done = 0;
  eng::FlushKeys();
  resume_channel(g.level_music_channel);
  if (options_chosen) ingame_options(g);
}

}  // namespace ifold
