// Fuzzes the level map reader: any bytes give a list of entries, never more
// than the file holds and never more than its count, with every type in range
// of the truncation rule (NaN and huge types are skipped as 0).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/level_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::vector<ifold::MapEntry> entries = ifold::parse_map(bytes);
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
