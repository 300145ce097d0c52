#include "core/frame.h"

#include "engine/system.h"

namespace ifold {

void present_frame(int sync) { eng::Flip(sync); }

void blank_frame(int sync) {
  eng::Cls();
  present_frame(sync);
  eng::Cls();
}

void run_frame(Game& g, Screen& screen) {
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
