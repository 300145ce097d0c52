// Levels of the player's own: a folder of map files played as a campaign in
// place of the data tree's sets (ironfold --levels DIR).
#pragma once

#include <string>
#include <vector>

#include "core/game.h"

namespace ifold {

// The most maps a campaign takes: the HUD and the tally show two digits.
constexpr int kMaxOwnLevels = 99;

// Name order for map files: runs of digits compare by their value, so
// "level2.map" comes before "level10.map"; everything else byte by byte, and
// names equal that way (such as "a01" and "a1") fall back to plain order.
bool level_name_before(const std::string& a, const std::string& b);

// The maps of a folder: its regular files (or links to them) ending in ".map"
// in any case, hidden ones left out, in name order, as absolute paths. Each is
// read and checked as a level of the player's own. False with `error` in a
// player's words when the folder is missing or unreadable, holds no map or
// more than kMaxOwnLevels, or one of its maps is damaged (naming it).
bool list_own_levels(const std::string& dir, std::vector<std::string>& files, std::string& error);

// Puts the folder's maps in force on the game (level_files, and the folder's
// name as level_files_title), from level 1. A folder that cannot be played
// ends with FatalDataError, its message said on stderr.
void open_own_levels(Game& g, const std::string& dir);

}  // namespace ifold
