// The level tally screen: banks the level's points into the running scores and
// counts the kills row by row, with a knock for each row.
#pragma once

#include <vector>

#include "core/game.h"

namespace ifold {

// Adds each player's level score to the running score and recomputes the
// ranks; an absent player 2 gets rank 0 and the HUD's "no player" rank frame.
void bank_level_score(Game& g);

// Shown after every level, before the teardown; returns when a typed
// character closes it, or at once when tally_done is already 1 (the pause
// menu's leave items), the points banked either way. tally_done is 0 after.
void level_tally(Game& g);

// The digits of a tally number, most significant first: zero-padded to
// `places`, with more places when the value needs them (a level score of
// 10000, a running score of a million or more).
std::vector<int> tally_digits(int value, int places);
// The two digits of the tally's level number: the level just played, whether
// it was won (level_number already advanced) or lost.
std::vector<int> tally_level_digits(const Game& g);

}  // namespace ifold
