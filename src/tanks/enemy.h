// Enemy tanks: the four creators and the enemy pass over the tank list.
#pragma once

#include "core/game.h"

namespace ifold {

// Each makes one enemy of its kind at the top of column x (-60, 0 or 60),
// with a freshly drawn bonus ticket, and appends it to the tank list.
void create_stug(Game& g, int x);     // roster kind 0, TypeOfTank 1
void create_hetzer(Game& g, int x);   // roster kind 1, TypeOfTank 2
void create_tiger(Game& g, int x);    // roster kind 2, TypeOfTank 3
void create_elefant(Game& g, int x);  // roster kind 3, TypeOfTank 4

// The creator for a roster kind 0..3; false (nothing made) for any other kind.
bool create_enemy(Game& g, int kind, int x);

// Where a blocked tank backs to: the grid line behind it along its exact
// heading (0, 90, 180 or 270). Any other heading leaves it where it is.
// Returns the new coordinate of the axis it travels on.
float back_off(float heading, float coordinate);

// The pending turn code (1..4) for a draw 1..199: 151..199 heading 0,
// 101..150 heading 180, 51..100 heading 90, 1..50 heading 270.
int turn_code(int draw);

// One turning step of a tank with pending turn code `terot` (1..4): the
// signed turn for `amount` degrees at this heading, and whether the turned
// heading lies in the target's snap window.
float enemy_turn_step(int terot, float heading, float amount);
bool enemy_in_snap_window(int terot, float heading);
// Whether a turn step from one heading to another went over the target of
// turn code terot, at any whole number of turns. A step of up to 15 degrees can
// jump a 10-degree snap window; without this the tank then swung about the
// window, or turned on for ever once its heading had left the table's range.
bool enemy_turn_passes_target(int terot, float from, float to);

// Once per tick, after the effect passes: colour, height, escape guard, the
// blocked test, new directions, turning, driving and firing, damage smoke, and
// destroyed tanks (at the kill marker) turned into explosions and wrecks.
void update_enemies(Game& g);

}  // namespace ifold
