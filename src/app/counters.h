// The level's tick counters: spawn guards, the enemy spawn cycle clock,
// reloads, the end sequence, the bonus timers, and the burning and respawn of
// destroyed player tanks; plus the spin of the player spawn markers.
#pragma once

#include "core/game.h"

namespace ifold {

void advance_counters(Game& g);
// The enemy spawn cycle: the column marker from tick 151 of each 301-tick
// cycle, one enemy at tick 300 while fewer than four are on the field and
// fewer than twenty came, from the columns -60, 0, 60 in turn, in roster order.
void spawn_enemies(Game& g);
void update_spawn_markers(Game& g);

}  // namespace ifold
