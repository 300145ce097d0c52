// The level's tick counters: spawn guards, the enemy spawn cycle clock,
// reloads, the end sequence, the bonus timers, and the burning and respawn of
// destroyed player tanks; plus the spin of the player spawn markers.
#pragma once

#include "core/game.h"

namespace ifold {

void advance_counters(Game& g);
// The enemy spawn cycle. Not built yet: no enemy enters the field.
void spawn_enemies(Game& g);
void update_spawn_markers(Game& g);

}  // namespace ifold
