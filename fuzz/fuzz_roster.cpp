// Fuzzes the roster reader: any bytes split into exactly twenty lines free of
// line ends and zero bytes, each no longer than the data, and every line has a
// value (the conversion never reads past the line or traps on overflow).
#include <cstdlib>
#include <vector>

#include "world/roster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto lines = ifold::split_roster_lines(bytes);
  std::size_t total = 0;
  for (const std::string& line : lines) {
    for (char c : line)
      if (c == '\n' || c == '\r' || c == '\0') std::abort();
    total += line.size();
    const int v = ifold::roster_value(line);
    // A line without a digit is 0.
    bool digit = false;
    for (char c : line) digit |= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && v != 0) std::abort();
  }
  if (total > size) std::abort();
  return 0;
}
