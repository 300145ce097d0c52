// The frame loop. Every picture the game shows goes through present_frame,
// and every screen that shows frames until something ends it (the menus, the
// level card, play, the pause menu, the tally) is a Screen run by run_screen.
// A new screen is one Screen subclass in a file of its own.
#pragma once

#include "core/game.h"

namespace ifold {

// Shows the back buffer: the game's one call that presents a frame.
void present_frame(int sync);
// Clear the back buffer, present, clear again (screen entry and exit).
void blank_frame(int sync);

// What a screen does: enter() once, then for as long as done() is false,
// frame() (the frame's work up to the present), the present with sync(), and
// presented(); then leave() once.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual void enter(Game&) {}
  virtual bool done(const Game& g) const = 0;
  virtual void frame(Game& g) = 0;
  virtual int sync() const { return -1; }
  virtual void presented(Game&) {}
  virtual void leave(Game&) {}
};

void run_screen(Game& g, Screen& screen);
// The same for a screen made afresh for the run.
template <class S>
void run_screen(Game& g) {
  S screen;
  run_screen(g, screen);
}
// One frame of a screen: Alt+Enter (full screen and back, on every screen),
// frame(), the present, presented().
void run_frame(Game& g, Screen& screen);

// Frame-rate display: count() counts a frame and updates fps_value once a
// second; draw() shows it when show_fps is set.
struct FpsCounter {
  int frames = 0;
  void count(Game& g);
  void draw(const Game& g) const;
  void frame(Game& g, bool shown) {
    count(g);
    if (shown) draw(g);
  }
};

}  // namespace ifold
