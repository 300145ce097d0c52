// State 2: level play with its fixed-tick frame loop.
#pragma once

#include <cstddef>

#include "core/game.h"

namespace ifold {

// Plays the loaded level to its end, tallies, tears down, sets game_state = 3.
void play_level(Game& g);

// Runs frames until play_done is 1.
void frame_loop(Game& g);

// How many ticks are due after `elapsed` ms at `frame_period` (no upper bound).
int ticks_due(std::int32_t elapsed, float frame_period);
// The tick clock after one tick: the period added in floating point and
// truncated, so an integer clock advances by 13 ms per tick.
std::int32_t advance_tick_clock(std::int32_t frame_clock, float frame_period);

// One named pass of the tick body.
struct TickPass {
  const char* name;
  void (*run)(Game&);
};
// The tick body in order: the prelude runs every tick; the play passes only
// while the window has the focus.
extern const TickPass kTickPrelude[];
extern const std::size_t kTickPreludeCount;
extern const TickPass kTickPlay[];
extern const std::size_t kTickPlayCount;

// The next tick's input into g.tick_input: from g.tick_input_source when
// there is one, else the keyboard; g.on_tick_input sees it. False, with
// nothing changed, when the source has none yet.
bool take_tick_input(Game& g);
// One game tick with the input in g.tick_input: the prelude, then the play
// passes unless the input says the window lost the focus.
void run_tick_body(Game& g);
// One game tick: its input first, then the body. False when the input was not
// there yet (the tick did not run).
bool run_tick(Game& g);

// The steps of play_level before the frame loop (music, volumes, collisions,
// players, base wall, clock), and the ones after it (next level, teardown).
void start_level_play(Game& g);
void finish_level_play(Game& g);

}  // namespace ifold
