// Fuzzes the level map readers: any bytes give a list of entries, never more
// than the file holds and never more than its count, with every type in range
// of the truncation rule (NaN and huge types are skipped as 0). The strict
// reader of the player's own maps either refuses with a reason or agrees with
// the lenient one, entry for entry and choice for choice, and what it accepts
// is inside the field with a known type, and encodes back to the same size.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "world/level_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::vector<ifold::MapEntry> entries = ifold::parse_map(bytes);
  const ifold::MapChoices lenient = ifold::parse_map_choices(bytes);
  if (lenient.theme < 0 || lenient.theme > ifold::kMapThemeCount || lenient.roster < -1 ||
      lenient.roster >= ifold::kMapRosterCount)
    std::abort();
  ifold::MapImage image;
  std::string problem;
  if (ifold::read_map_image(bytes, image, problem)) {
    if (!problem.empty() || image.entries.size() != entries.size() || !(image.choices == lenient)) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ifold::MapEntry& e = image.entries[i];
      if (std::memcmp(&e.x, &entries[i].x, 4) != 0 || e.type != entries[i].type) std::abort();
      if (!(std::fabs(e.x) <= 65 && std::fabs(e.z) <= 65) || e.type < 1 || e.type > 12) std::abort();
    }
    // Encoding writes no block for choices left unmade; a block saying so is read all the same.
    const std::size_t encoded = ifold::encode_map(image).size();
    if (encoded != size && !(image.choices == ifold::MapChoices{} && encoded + 12 == size)) std::abort();
  } else if (problem.empty()) {
    std::abort();
  }
  if (size < 4) {
    if (!entries.empty()) std::abort();
    return 0;
  }
  std::int32_t count = 0;
  std::memcpy(&count, data, 4);
  const std::size_t held = (size - 4) / 12;
  const std::size_t wanted = count < 1 ? 0 : static_cast<std::size_t>(count);
  if (entries.size() != (wanted < held ? wanted : held)) std::abort();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    float x, z, type;
    std::memcpy(&x, data + 4 + 12 * i, 4);
    std::memcpy(&z, data + 8 + 12 * i, 4);
    std::memcpy(&type, data + 12 + 12 * i, 4);
    const ifold::MapEntry& e = entries[i];
    if (std::memcmp(&e.x, &x, 4) != 0 || std::memcmp(&e.z, &z, 4) != 0) std::abort();
    if (std::isfinite(type) && std::fabs(type) < 1e6f && e.type != static_cast<int>(type)) std::abort();
  }
  return 0;
}
