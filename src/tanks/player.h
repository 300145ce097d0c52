// The player tanks: spawning and the per-tick control pass (grid-bound
// driving, turning in 3-degree steps, coasting, firing).
#pragma once

#include "core/game.h"

namespace ifold {

// The nearest multiple of 5, an exact half going toward zero.
float snap_to_grid(float v);

// The 3-degree step a tank at `heading` turns by toward target T (0, 90, 180, 270).
float turn_step(float heading, int target);
// True when `heading` lies in one of T's snap windows (strict bounds).
bool in_snap_window(float heading, int target);
// `heading` turned by whole turns of 360 degrees until the turn table leads it
// to one of T's windows (unchanged when it already does).
float unwind_heading(float heading, int target);
// One tick of turning toward target heading T (0, 90, 180 or 270): the heading
// unwound, turned one 3-degree step, then snapped to T inside T's windows.
// `h` gives get() and set(v) of the heading and turn(d), which adds d; a tank
// turns through its entity, turn_toward through a plain number, so the game
// and the tests run the same steps.
template <class Heading>
void turn_once(Heading& h, int target) {
  const float heading = h.get();
  const float unwound = unwind_heading(heading, target);
  if (unwound != heading) h.set(unwound);
  h.turn(turn_step(unwound, target));
  if (in_snap_window(h.get(), target)) h.set(float(target));
}
// turn_once on a bare heading; returns the new heading.
float turn_toward(float heading, int target);

void spawn_player1(Game& g);
void spawn_player2(Game& g);
void update_player1(Game& g);
void update_player2(Game& g);

}  // namespace ifold
