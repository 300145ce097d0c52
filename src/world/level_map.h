// The level map file and the battlefield builders: bricks, concrete blocks,
// indestructible blocks and bushes from the map, the brick ring around the
// base, and the base fortification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game.h"

namespace ifold {

struct MapEntry {
  float x = 0;
  float z = 0;
  int type = 0;  // the stored float truncated toward zero
};

// What a map chooses for itself. It is stored after the counted entries as an
// optional 12-byte block: the tag "IFLV", then the theme and the roster as
// little-endian int32. Readers that stop at the count (the game's own, and
// older ones) never see it; a map without it follows the level number.
struct MapChoices {
  int theme = 0;    // 1 standard, 2 sand, 3 snow; 0: the level number's
  int roster = -1;  // 0..9 reads "level\levelD.rsp"; -1: the level number's
  bool operator==(const MapChoices&) const = default;
};
constexpr int kMapThemeCount = 3;
constexpr int kMapRosterCount = 10;

// A whole map: its entries and its choices.
struct MapImage {
  std::vector<MapEntry> entries;
  MapChoices choices;
};

// "level\classic\levelN.map" for set 1, "level\extended\levelN.map" for set 2;
// any other set number reads the classic set.
std::string map_path(int level_set, int level_number);

// Decodes a map image: a little-endian count, then x, z, type floats per entry.
// Stops at the end of the data when the count promises more entries than it
// holds; a count below 1 gives no entries.
std::vector<MapEntry> parse_map(const std::vector<std::uint8_t>& bytes);

// The choices block of a map image, when one follows the counted entries and
// holds values in range; otherwise no choices (the data tree's lenient reading).
MapChoices parse_map_choices(const std::vector<std::uint8_t>& bytes);

// The strict reading of a map from outside the data tree. False, with
// `problem` saying why in a player's words, when the image is too short, its
// count is negative or promises more entries than it holds, bytes after the
// entries are not a choices block, a choice is out of range, a position is not
// a number within the field (-65..65), or a type is not one of 1..12.
bool read_map_image(const std::vector<std::uint8_t>& bytes, MapImage& out, std::string& problem);

// The map file of an image: the count, the entries (types as floats), and the
// choices block when anything is chosen.
std::vector<std::uint8_t> encode_map(const MapImage& image);

// The current level's map: level_files[level_number - 1] for levels of the
// player's own, else map_path(level_set, level_number).
std::string level_map_path(const Game& g);

// The first step of a level's load, before anything chooses a theme. For
// levels of the player's own it brings level_number back to 1 past the last
// file, then reads and checks the map (FatalDataError naming the file and the
// problem). In both cases it sets map_theme and map_roster from the map's
// choices (none when a data-tree map is missing: build_level deals with that).
void choose_level_map(Game& g);

// Reads the current level's map (falling back to level 1 of the set when it is
// missing) and builds its items. Ends with FatalDataError when level 1 of the
// set is missing too. Levels of the player's own never fall back: their map
// is read strictly, and a missing or damaged one ends with FatalDataError.
void build_level(Game& g);
void build_map_entry(Game& g, const MapEntry& e);

void place_brick(Game& g, float x, float z);
void place_concrete(Game& g, float x, float z);
void place_block(Game& g, float x, float z);
void place_bush(Game& g, float x, float z);

void build_base_wall(Game& g);
void fortify_base(Game& g);
void unfortify_base(Game& g);

}  // namespace ifold
