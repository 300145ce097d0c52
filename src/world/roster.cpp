/*
 * Fills the enemy roster for the level being loaded. read_roster picks a path from the map's
 * roster choice, or else the level number, and reads the file's bytes. split_roster_lines cuts
 * them into twenty lines, and roster_value turns each line into a number. Each of the twenty
 * records goes into roster_array slots 1..20 and is also appended to roster_list.
 */
#include "world/roster.h"

#include "world/data_check.h"
#include "world/file_bytes.h"

namespace ifold {

std::string roster_path(int level_number) {
  // C++ remainder keeps the dividend's sign, so level 36 gives 6 and -13 gives -3, which the next
  // line turns into 3.
  int d = level_number % 10;
  if (d < 0) d = -d;
  return "level\\level" + std::to_string(d) + ".rsp";
}

std::array<std::string, 20> split_roster_lines(const std::vector<std::uint8_t>& bytes) {
  std::array<std::string, 20> lines;
  std::size_t pos = 0;
  for (std::string& line : lines) {
    while (pos < bytes.size()) {
      const std::uint8_t c = bytes[pos++];
      // A zero byte ends only the current line; the bytes after it still feed the next one. Once
      // the bytes run out, the remaining lines stay empty.
      if (c == 10 || c == 0) break;
      if (c != 13) line.push_back(static_cast<char>(c));
    }
  }
  return lines;
}

int roster_value(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' ||
                             line[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  unsigned base = 10;
  if (i < line.size() && line[i] == '%') {
    base = 2;
    ++i;
  } else if (i < line.size() && line[i] == '$') {
    base = 16;
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      break;
    // A digit too large for the base stops the scan, so "%102" reads as binary 10, which is 2.
    if (digit >= base) break;
    value = value * base + digit;
  }
  // Negating in unsigned arithmetic wraps rather than overflowing, so "-5" becomes 0u-5 and casts
  // back to -5.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

void read_roster(Game& g) {
  // A map that chose a roster gives its digit; otherwise the level number does.
  const std::string path = roster_path(g.map_roster >= 0 ? g.map_roster : g.level_number);
  const FileBytes file = read_file_bytes(path);
  // The missing case is tested first so it gets its own message; any other read failure adds the
  // file's stated problem.
  if (!file.ok && file.missing) fail_data("cannot find the enemy roster \"" + eng::NativePath(path) + "\"");
  if (!file.ok) fail_data("cannot read the enemy roster \"" + eng::NativePath(path) + "\": " + file.problem);
  const auto lines = split_roster_lines(file.bytes);
  for (int k = 1; k <= 20; ++k) {
    tank_type_select rec;
    // The raw text of the line is kept alongside its parsed value.
    rec.type_tank_resp = lines[k - 1];
    rec.t_tank_resp = roster_value(rec.type_tank_resp);
    g.roster_array[k] = rec;
    g.roster_list.add(rec);
  }
}

}  // namespace ifold
