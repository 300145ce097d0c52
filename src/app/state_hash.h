// A 64-bit digest of the game state that play decides: both tanks, the
// enemies, every shell, the bonuses on the field, bricks, concrete and wrecks,
// the level's counters and timers, lives, scores and firepower, and the random
// generator. Sound, the camera, the HUD and the settings are left out, so two
// runs that played the same give the same digest however they were watched.
#pragma once

#include <cstdint>

#include "core/game.h"

namespace ifold {

std::uint64_t game_state_hash(const Game& g);

}  // namespace ifold
