// Bonuses: placing a dropped bonus, the pickups by both tanks and their effects.
#pragma once

#include "core/game.h"

namespace ifold {

// Once per unsuspended tick, after the enemy pass. Not built yet.
void update_bonuses(Game& g);

}  // namespace ifold
