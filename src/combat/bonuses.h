// Bonuses: placing a dropped bonus, the pickups by both tanks, their effects,
// the pickup markers over player 1 and the shield models.
#pragma once

#include "core/game.h"

namespace ifold {

// The kind a placing draw 1..1200 gives; nullptr for the six draws that place
// nothing (200, 400, ..., 1200). Points at the Game member holding the model.
Handle Game::* bonus_for_draw(int draw);

// Puts one bonus at a random spot of the field (or moves the one of that kind
// already out), or nothing for a blank draw.
void place_bonus(Game& g);

// Once per unsuspended tick, after the enemy pass: pickups by player 1, then
// by player 2 (two-player games only), the markers, then the shields.
void update_bonuses(Game& g);
// The shield models follow their tanks and show while the shield is on.
void update_shields(Game& g);

void take_time_bonus(Game& g);  // freeze from 199 ticks on, for 1300 ticks
void take_stab_bonus(Game& g);  // the bunker over the base for 1599 ticks
void add_star_p1(Game& g);
void add_star_p2(Game& g);
void take_bomb_bonus(Game& g);  // every enemy on the field goes in the next hit pass
void shield_p1(Game& g);        // 1600 ticks from the first pickup, not extended
void shield_p2(Game& g);

}  // namespace ifold
