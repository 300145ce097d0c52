/*
 * Turns map files into EditMap values for the editor and back into bytes. Reading tries the game's
 * whole-image reader first, then falls back to decoding items one by one, and MapLoad reports
 * which of the two worked; load_edit_map adds the file read in front of that. Saving checks the
 * name, makes the levels folder, encodes the map and writes the bytes as 32-bit words.
 */
#include "editor/map_file.h"

#include <algorithm>

#include "engine/system.h"
#include "world/level_map.h"

namespace ifold {

namespace {

// A theme or roster choice outside its range is replaced before the map is built, so no
// out-of-range choice reaches EditMap.
EditMap edit_map_of(const std::vector<mapc::Entry>& entries, const MapChoices& choices) {
  // A map that chose nothing follows its level number in a campaign; the
  // editor starts such a map on the first ground and roster.
  const int theme = choices.theme >= 1 && choices.theme <= kEditThemes ? choices.theme : 1;
  const int roster = choices.roster >= 0 && choices.roster < kEditRosters ? choices.roster : 1;
  return EditMap::from_entries(entries, theme, roster);
}

}  // namespace

MapLoad read_edit_map(const std::vector<std::uint8_t>& bytes, const std::string& shown) {
  MapLoad out;
  MapImage image;
  std::string problem;
  if (read_map_image(bytes, image, problem)) {
    std::vector<mapc::Entry> entries;
    entries.reserve(image.entries.size());
    // Item types are whole numbers in the image but floats in the editor's entries.
    for (const MapEntry& e : image.entries) entries.push_back({e.x, e.z, static_cast<float>(e.type)});
    out.kind = MapLoad::loaded;
    out.map = edit_map_of(entries, image.choices);
    return out;
  }
  // The items can still be read one by one: the editor shows them, and the
  // checks say which ones the game would refuse.
  std::vector<mapc::Entry> entries;
  std::string unused;
  // The second reader's message is dropped; the note reports the first reader's problem, which
  // says why the image as a whole was refused.
  if (mapc::decode_map(bytes, shown, entries, unused)) {
    out.kind = MapLoad::mended;
    out.map = edit_map_of(entries, parse_map_choices(bytes));
    out.note = "\"" + shown + "\" is damaged (" + problem + "); what could be read is shown";
    return out;
  }
  out.kind = MapLoad::refused;
  out.note = "\"" + shown + "\" is not a map the game can read (" + problem + "); a new map is open instead";
  return out;
}

MapLoad load_edit_map(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool missing = false;
  if (!eng::ReadFileBytes(path, eng::FileKind::Data, bytes, error, &missing)) {
    MapLoad out;
    // A missing file is not an error: the default MapLoad is kind fresh with an empty note.
    if (missing) return out;
    out.kind = MapLoad::refused;
    out.note = error + "; a new map is open instead";
    return out;
  }
  return read_edit_map(bytes, eng::NativePath(path));
}

std::vector<std::uint8_t> encode_edit_map(const EditMap& map) {
  MapImage image;
  for (const mapc::Entry& e : map.entries()) {
    // The type as the game reads it; a value no type could come from builds nothing.
    const int type = e.type > -1.0f && e.type < 1000.0f ? static_cast<int>(e.type) : 0;
    image.entries.push_back(MapEntry{e.x, e.z, type});
  }
  image.choices.theme = map.theme;
  image.choices.roster = map.roster;
  return encode_map(image);
}

bool valid_map_name(const std::string& name) {
  // Only ASCII letters, digits, '-' and '_' pass, so a name never holds a slash, dot or space.
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

std::string map_name_of(const std::string& path) {
  std::string name = eng::NativePath(path);
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // A path ending in "/My-Map.map" gives "My-Map"; a file named exactly ".map" is not stripped and
  // then fails the check on its dot, giving "".
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0) name.resize(name.size() - 4);
  return valid_map_name(name) ? name : std::string();
}

std::string saved_map_path(const std::string& name) { return std::string(kLevelsFolder) + "/" + name + ".map"; }

bool write_edit_map(const EditMap& map, const std::string& path, std::string& error) {
  const std::vector<std::uint8_t> bytes = encode_edit_map(map);
  const eng::FileHandle f = eng::WriteFile(path);
  if (!f) {
    error = eng::FileError();
    return false;
  }
  // The image is whole little-endian 32-bit words.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    eng::WriteInt(f, static_cast<std::int32_t>(std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 |
                                               std::uint32_t(bytes[i + 2]) << 16 |
                                               std::uint32_t(bytes[i + 3]) << 24));
  if (!eng::CloseFile(f)) {
    error = eng::FileError();
    return false;
  }
  return true;
}

bool save_edit_map(const EditMap& map, const std::string& name, std::string& error) {
  if (!valid_map_name(name)) {
    error = "a map's name is letters, digits, '-' and '_' (at most 40)";
    return false;
  }
  // The name is checked before anything touches the disk, so an invalid name creates no folder.
  if (!eng::MakeFolder(kLevelsFolder, error)) return false;
  return write_edit_map(map, saved_map_path(name), error);
}

}  // namespace ifold
