#include "core/frame.h"

#include "core/config.h"
#include "engine/system.h"

namespace ifold {

void present_frame(int sync) { eng::Flip(sync); }

void blank_frame(int sync) {
  eng::Cls();
  present_frame(sync);
  eng::Cls();
}

namespace {

// Alt+Enter: full screen and back, saved in "config.cfg".
void full_screen_key(Game& g) {
  // Enter is only asked for while Alt is held, so the screens keep theirs.
  if (!eng::KeyDown(eng::KEY_LALT) && !eng::KeyDown(eng::KEY_RALT)) return;
  if (!eng::KeyHit(eng::KEY_ENTER)) return;
  const int mode = g.fullscreen_mode == 1 ? 2 : 1;
  if (!eng::SetFullScreen(mode == 1)) return;
  g.fullscreen_mode = mode;
  save_config(g);  // as the options screen's Apply would save it
}

}  // namespace

void run_frame(Game& g, Screen& screen) {
  full_screen_key(g);
  screen.frame(g);
  present_frame(screen.sync());
  screen.presented(g);
}

void run_screen(Game& g, Screen& screen) {
  screen.enter(g);
  while (!screen.done(g)) run_frame(g, screen);
  screen.leave(g);
}

void FpsCounter::count(Game& g) {
  ++frames;
  const std::int32_t now = eng::MilliSecs();
  if (now - g.fps_time >= 1000) {
    g.fps_value = frames;
    frames = 0;
    g.fps_time = now;
  }
}

void FpsCounter::draw(const Game& g) const {
  // On a panel of its own: the corner is shared with HUD plates in most layouts.
  if (g.show_fps == 1) eng::PanelText(20, 10, "FPS: " + eng::Str(g.fps_value));
}

}  // namespace ifold
