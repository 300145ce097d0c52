// The editor's map files: reading one to edit (with a player's words for what
// is wrong with it), names, and saving into the player's "levels" folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/edit_model.h"

namespace ifold {

// Where the editor saves: "levels" in the working folder (the player's folder
// when the launcher starts the game).
inline constexpr const char* kLevelsFolder = "levels";

// What reading a map for editing found.
struct MapLoad {
  enum Kind {
    fresh,    // no such file: a new map
    loaded,   // read as the game reads it
    mended,   // read, but with items the game refuses (`note` says which); the checks show where
    refused,  // not a map at all (`note` says why): a new map instead
  } kind = fresh;
  EditMap map;
  std::string note;
};

// Reads map bytes for editing (the file's name `shown` in messages).
MapLoad read_edit_map(const std::vector<std::uint8_t>& bytes, const std::string& shown);
// The same for a file; a missing file is a fresh map.
MapLoad load_edit_map(const std::string& path);

// The map file's bytes: the items in order, the ground theme and the roster.
std::vector<std::uint8_t> encode_edit_map(const EditMap& map);

// A map's name is 1..40 letters, digits, '-' or '_' (it becomes a file name).
bool valid_map_name(const std::string& name);
// The name a path suggests: its file name without ".map", kept only when it is
// a valid name ("" otherwise).
std::string map_name_of(const std::string& path);
// "levels/NAME.map".
std::string saved_map_path(const std::string& name);

// Saves into the levels folder (made when missing), replacing the file whole
// (the old one stays until the new one is complete). False with `error` when
// the name is not valid or the file could not be written.
bool save_edit_map(const EditMap& map, const std::string& name, std::string& error);
// Writes a map to `path` whole; false with `error` on failure.
bool write_edit_map(const EditMap& map, const std::string& path, std::string& error);

}  // namespace ifold
