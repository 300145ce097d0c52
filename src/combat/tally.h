// The level tally screen: banks the level's scores and counts the kills.
#pragma once

#include "core/game.h"

namespace ifold {

// Shown after every level, before the teardown. Not built yet: the level
// closes straight into the teardown.
void level_tally(Game& g);

}  // namespace ifold
