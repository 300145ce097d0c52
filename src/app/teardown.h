// The world teardown at the end of every level.
#pragma once

#include "core/game.h"

namespace ifold {

// Frees every entity, texture, sound and record of the level, blanks both
// buffers and resets the level variables; star levels survive only a won level.
void teardown_world(Game& g);

}  // namespace ifold
