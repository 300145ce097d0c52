// The level editor: a map seen from above as in play, edited with the keys,
// a pad or the mouse, checked as the level compiler checks it, tried out with
// the real level code and saved into the player's "levels" folder.
#pragma once

#include <string>

#include "core/game.h"

namespace ifold {

// Start-up as the game's (title, seed, settings, display), then the editor on
// `file` (a new map when it is empty or names no file). Ends the program
// through eng::End() when the player leaves.
[[noreturn]] void run_editor(Game& g, const std::string& file);

// The editor screen alone, on an open display, until the player leaves.
void edit_map(Game& g, const std::string& file);

// The ground point under a window pixel for a camera straight above the field
// at `height` (zoom 1) on a display of width x height_px pixels.
struct GroundPoint {
  float x, z;
};
GroundPoint ground_under_pixel(int px, int py, int width, int height_px, float height);
// The window pixel a ground point shows at (the inverse of the above).
void pixel_of_ground(float x, float z, int width, int height_px, float height, int& px, int& py);

}  // namespace ifold
