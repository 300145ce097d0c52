// Fuzzes the editor's reading of a map file: any bytes give a map to edit or a
// message, never a crash; what is read keeps its ground and roster in range,
// and saving it and reading it back settles after one round.
#include <cstdlib>
#include <vector>

#include "editor/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const ifold::MapLoad first = ifold::read_edit_map(bytes, "fuzz.map");
  if (first.kind == ifold::MapLoad::fresh) std::abort();
  if (first.kind == ifold::MapLoad::refused) {
    if (first.note.empty() || !(first.map == ifold::EditMap{})) std::abort();
    return 0;
  }
  if ((first.kind == ifold::MapLoad::mended) == first.note.empty()) std::abort();
  const ifold::EditMap& m = first.map;
  if (m.theme < 1 || m.theme > ifold::kEditThemes || m.roster < 0 || m.roster >= ifold::kEditRosters) std::abort();
  const std::vector<std::uint8_t> once = ifold::encode_edit_map(m);
  const ifold::MapLoad second = ifold::read_edit_map(once, "fuzz.map");
  if (second.kind == ifold::MapLoad::refused || second.map.theme != m.theme || second.map.roster != m.roster)
    std::abort();
  const std::vector<std::uint8_t> twice = ifold::encode_edit_map(second.map);
  if (ifold::encode_edit_map(ifold::read_edit_map(twice, "fuzz.map").map) != twice) std::abort();
  return 0;
}
