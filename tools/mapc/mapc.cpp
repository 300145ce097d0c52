/*
 * Converts level designs between a 13 by 13 text grid with extra entries and the binary .map
 * layout, and checks designs before they are compiled. parse_text fills a Design whose origins run
 * parallel to its entries, so validate can name the grid cell or line behind a fault; validate
 * checks field bounds, reserved cells and, by a flood fill, that every spawn reaches the base.
 * encode_map and decode_map write and read the little-endian layout, and to_text turns entries
 * back into text that parses to the same entries in the same order. compile_file chains read,
 * parse, validate, encode and write, stopping at the first failure.
 */
#include "mapc.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/media/file_write.h"

namespace mapc {

namespace {

// Legend: index = type. '\0' marks types without a character.
constexpr std::array<char, 13> kLegend = {'\0', '#', '@', '~', '%', '^', '_', '[', ']', 'K', 'L', 'M', 'N'};

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// A line of only blanks gives an empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// from_chars does not take a leading '+', so one is skipped first. The whole token must be used
// and the value finite, so "1.5x", "inf", "nan" and out-of-range values all fail.
bool parse_float(const std::string& tok, float& v) {
  const char* b = tok.data();
  const char* e = b + tok.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// to_chars writes the shortest text that reads back to the same float, so 0.1f gives "0.1" and
// text written here parses back to identical bits.
std::string format_float(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Grid entries (row 0 or more) are named by cell; extra entries and missing origins by line.
std::string where(const std::string& name, const Origin& o) {
  std::string s = name + ": ";
  if (o.row >= 0) return s + "row " + std::to_string(o.row) + ", column " + std::to_string(o.column) + ": ";
  return s + "line " + std::to_string(o.line) + ": ";
}

// The type as the game reads it (truncated toward zero), or -1 for a value
// no whole type could come from (also keeps the cast defined for NaN and huge values).
int truncated_type(float t) {
  // The test is written so that NaN fails it. In range, the cast truncates toward zero: 12.99
  // gives 12 and -0.9 gives 0.
  if (!(t > -1.0f && t < 1000.0f)) return -1;
  return static_cast<int>(t);
}

// Axis-aligned footprint of an item on the ground, in world units.
struct Rect {
  float x0, z0, x1, z1;
};

// Footprint of a built item; false for types that build nothing.
bool footprint(const Entry& e, Rect& r) {
  // Full-cell types cover a 10 by 10 square around the point. Types 5 to 8 cover one half: 5 the
  // +z half, 6 the -z half, 7 the -x half and 8 the +x half. Every other type, 0 included, builds
  // nothing.
  const int t = truncated_type(e.type);
  const float x = e.x, z = e.z;
  switch (t) {
    case 1: case 2: case 3: case 4: case 9: case 10: case 11: case 12:
      r = {x - 5, z - 5, x + 5, z + 5};
      return true;
    case 5: r = {x - 5, z, x + 5, z + 5}; return true;
    case 6: r = {x - 5, z - 5, x + 5, z}; return true;
    case 7: r = {x - 5, z - 5, x, z + 5}; return true;
    case 8: r = {x, z - 5, x + 5, z + 5}; return true;
    default: return false;
  }
}

// Concrete (2, 9 to 12) and water blocks (3) count as walls for reachability; brick, bush and half
// bricks do not.
bool is_wall(const Entry& e) {
  const int t = truncated_type(e.type);
  return t == 2 || t == 3 || (t >= 9 && t <= 12);
}

// Comparisons are strict, so rectangles that only share an edge do not overlap: x 0..10 and x
// 10..20 are apart.
bool overlaps(const Rect& a, const Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.z0 < b.z1 && b.z0 < a.z1;
}

Rect cell_rect(int row, int column) {
  const float x = cell_x(column), z = cell_z(row);
  return {x - 5, z - 5, x + 5, z + 5};
}

struct FreeCell {
  int row, column;
  const char* what;
};

// Cells, as row and column, that no item may cover; validate reports the text with the cell.
constexpr FreeCell kFreeCells[] = {
    {0, 0, "an enemy spawn cell"},   {0, 6, "an enemy spawn cell"},   {0, 12, "an enemy spawn cell"},
    {12, 4, "a player spawn cell"},  {12, 8, "a player spawn cell"},  {12, 6, "the base cell"},
    {11, 5, "a base wall cell"},     {11, 6, "a base wall cell"},     {11, 7, "a base wall cell"},
    {12, 5, "a base wall cell"},     {12, 7, "a base wall cell"},
};

// Index 0 is empty so that the index equals the theme number.
constexpr std::array<const char*, 4> kThemeNames = {"", "standard", "sand", "snow"};
constexpr std::uint8_t kChoicesTag[4] = {'I', 'F', 'L', 'V'};

// "theme NAME" or "roster N" after the grid: true when the line is one of them
// (then `error` says what is wrong with it, if anything).
bool parse_choice(const std::string& line, Choices& c, bool& seen_theme, bool& seen_roster, std::string& error) {
  std::istringstream ls(line);
  std::string key, value, rest;
  ls >> key >> value;
  if (key != "theme" && key != "roster") return false;
  // Any word after the value makes the line invalid.
  const bool junk = static_cast<bool>(ls >> rest);
  if (key == "theme") {
    int t = 0;
    for (int i = 1; i < static_cast<int>(kThemeNames.size()); ++i)
      if (value == kThemeNames[static_cast<size_t>(i)]) t = i;
    if (t == 0 || junk) error = "expected \"theme standard\", \"theme sand\" or \"theme snow\", found \"" + line + "\"";
    else if (seen_theme) error = "a second theme line";
    c.theme = t;
    seen_theme = true;
  } else {
    const bool digit = value.size() == 1 && value[0] >= '0' && value[0] <= '9';
    if (!digit || junk) error = "expected \"roster N\" with N from 0 to 9, found \"" + line + "\"";
    else if (seen_roster) error = "a second roster line";
    c.roster = digit ? value[0] - '0' : -1;
    seen_roster = true;
  }
  return true;
}

// Only used in messages; types 9 to 12 are reported as concrete.
const char* type_name(int t) {
  switch (t) {
    case 1: return "brick";
    case 2: case 9: case 10: case 11: case 12: return "concrete";
    case 3: return "water block";
    case 4: return "bush";
    case 5: case 6: case 7: case 8: return "half brick";
    default: return "item";
  }
}

}  // namespace

// Themes outside 1..3 give the empty string.
const char* theme_name(int theme) {
  return theme >= 1 && theme < static_cast<int>(kThemeNames.size()) ? kThemeNames[static_cast<size_t>(theme)] : "";
}

// Types outside 1..12, including 0, have no character.
char legend_char(int type) {
  if (type < 1 || type >= static_cast<int>(kLegend.size())) return 0;
  return kLegend[type];
}

int legend_type(char c) {
  if (c == '\0') return 0;
  for (size_t t = 1; t < kLegend.size(); ++t)
    if (kLegend[t] == c) return static_cast<int>(t);
  return 0;
}

// The first 13 lines that are not blank or comments are the grid; every later line is a theme or
// roster line or a "+ X Z T" extra entry, in any order. Grid cells become entries in row-major
// order, so entry order follows the file. On failure out holds what was parsed before the error.
bool parse_text(const std::string& text, const std::string& name, Design& out, std::string& error) {
  out = {};
  // Editors on some systems put a byte-order mark at the top; it is not part of the design.
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream in(bom ? text.substr(3) : text);
  std::string raw;
  int line_no = 0;
  int row = 0;
  bool seen_theme = false, seen_roster = false;
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string t = trim(raw);
    // Blank and comment lines are skipped even between grid rows, but line_no still counts them,
    // so messages give real file lines.
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    // Every counted line before the 13th row is a row, so "theme snow" placed inside the grid
    // fails with "expected 13 cells, found 10".
    if (row < kGridSize) {
      // Only the right end is trimmed so columns keep their place; a leading space counts as a
      // cell and fails as an unknown character.
      const std::string line = trim_right(raw);
      if (line.size() != static_cast<size_t>(kGridSize)) {
        error = name + ": row " + std::to_string(row) + " (line " + std::to_string(line_no) + "): expected " +
                std::to_string(kGridSize) + " cells, found " + std::to_string(line.size());
        return false;
      }
      for (int c = 0; c < kGridSize; ++c) {
        const char ch = line[static_cast<size_t>(c)];
        if (ch == '.') continue;
        const int type = legend_type(ch);
        if (type == 0) {
          error = name + ": row " + std::to_string(row) + ", column " + std::to_string(c) +
                  ": unknown cell character '" + std::string(1, ch) + "'";
          return false;
        }
        out.entries.push_back({cell_x(c), cell_z(row), static_cast<float>(type)});
        out.origins.push_back({row, c, line_no});
      }
      ++row;
      continue;
    }
    if (parse_choice(t, out.choices, seen_theme, seen_roster, error)) {
      if (!error.empty()) {
        error = name + ": line " + std::to_string(line_no) + ": " + error;
        return false;
      }
      continue;
    }
    // Extra entry: "+ X Z T", T a legend character or a number.
    std::istringstream ls(t);
    std::string plus, xs, zs, ts, rest;
    ls >> plus >> xs >> zs >> ts;
    const bool junk = static_cast<bool>(ls >> rest);
    Entry e;
    // An empty ts means fewer than four tokens.
    bool ok = plus == "+" && !ts.empty() && !junk && parse_float(xs, e.x) && parse_float(zs, e.z);
    if (ok) {
      // A single legend character is tried first; digits are not in the legend, so "9" parses as
      // the number 9 and "K" gives type 9 too.
      if (ts.size() == 1 && legend_type(ts[0]) != 0) {
        e.type = static_cast<float>(legend_type(ts[0]));
      } else {
        ok = parse_float(ts, e.type);
      }
    }
    if (!ok) {
      error = name + ": line " + std::to_string(line_no) + ": expected an extra entry \"+ X Z TYPE\", found \"" + t +
              "\"";
      return false;
    }
    out.entries.push_back(e);
    out.origins.push_back({-1, -1, line_no});
  }
  // A file that ends early, say after 12 rows, gives "the grid ends after 12 of 13 rows".
  if (row < kGridSize) {
    error = name + ": the grid ends after " + std::to_string(row) + " of " + std::to_string(kGridSize) + " rows";
    return false;
  }
  return true;
}

// Stops at the first problem. Each entry must build something, stay inside the field and cover no
// reserved cell; walls are marked on a 26 by 26 grid of 5-unit squares, then a flood fill from the
// base decides whether every spawn can reach it.
bool validate(const Design& design, const std::string& name, std::string& error) {
  const Rect field{-65, -65, 65, 65};
  // Half-cell squares (5 units) that hold a wall a tank cannot break through.
  constexpr int kHalf = 2 * kGridSize;
  bool wall[kHalf][kHalf] = {};  // [i: x index][j: z index], square i spans -65+5i .. -60+5i

  for (size_t k = 0; k < design.entries.size(); ++k) {
    const Entry& e = design.entries[k];
    const Origin o = k < design.origins.size() ? design.origins[k] : Origin{};
    const int t = truncated_type(e.type);
    Rect r;
    if (!footprint(e, r)) {
      error = where(name, o) + "type " + format_float(e.type) + " builds nothing";
      return false;
    }
    // The field edges at plus or minus 65 are the outer edges of the 13 cells (centres up to 60
    // plus half a cell); a full item at x 61 spans to 66 and fails.
    if (r.x0 < field.x0 || r.z0 < field.z0 || r.x1 > field.x1 || r.z1 > field.z1) {
      error = where(name, o) + "the " + type_name(t) + " at (" + format_float(e.x) + ", " + format_float(e.z) +
              ") reaches outside the field";
      return false;
    }
    // Touching a reserved cell is allowed: a right half brick (type 8) at row 11, column 4 spans x
    // -20..-15 and only meets the base wall cell at row 11, column 5 along x -15, so it passes.
    for (const FreeCell& f : kFreeCells) {
      if (overlaps(r, cell_rect(f.row, f.column))) {
        error = name + ": row " + std::to_string(f.row) + ", column " + std::to_string(f.column) + ": " + f.what +
                " must stay free, but a " + type_name(t) + " covers it (";
        error += o.row >= 0 ? "grid row " + std::to_string(o.row) + ", column " + std::to_string(o.column)
                            : "extra entry on line " + std::to_string(o.line);
        error += ")";
        return false;
      }
    }
    if (is_wall(e)) {
      for (int i = 0; i < kHalf; ++i)
        for (int j = 0; j < kHalf; ++j) {
          // Example: concrete at row 0, column 0 (x -60, z 60) spans x -65..-55 and z 55..65, so
          // it marks i 0 and 1 with j 24 and 25; square i 2 starts at -55 and only touches it.
          const Rect sq{-65.0f + 5.0f * i, -65.0f + 5.0f * j, -60.0f + 5.0f * i, -60.0f + 5.0f * j};
          if (overlaps(r, sq)) wall[i][j] = true;
        }
    }
  }

  // A tank stands on the 5-unit grid (centres -60..60) and covers the four
  // half-cell squares around its centre. Bricks can be shot away, so only
  // concrete, water blocks and the fence stop it. Flood from the base.
  constexpr int kPos = kHalf - 1;  // 25 positions per axis
  // Position (a, b) is centred at x -60 + 5a, z -60 + 5b and is open only when all four squares
  // around it are free of walls.
  auto open = [&](int a, int b) {
    return !wall[a][b] && !wall[a + 1][b] && !wall[a][b + 1] && !wall[a + 1][b + 1];
  };
  bool seen[kPos][kPos] = {};
  std::deque<std::pair<int, int>> queue;
  // a 12, b 0 is x 0, z -60, the centre of the base cell at row 12, column 6. If that position is
  // closed nothing is seeded and every spawn fails.
  const int base_a = 12, base_b = 0;
  if (open(base_a, base_b)) {
    seen[base_a][base_b] = true;
    queue.push_back({base_a, base_b});
  }
  // Breadth-first search over the four neighbours; one step is 5 units, half a cell.
  while (!queue.empty()) {
    auto [a, b] = queue.front();
    queue.pop_front();
    const int da[] = {1, -1, 0, 0}, db[] = {0, 0, 1, -1};
    for (int d = 0; d < 4; ++d) {
      const int na = a + da[d], nb = b + db[d];
      if (na < 0 || nb < 0 || na >= kPos || nb >= kPos || seen[na][nb] || !open(na, nb)) continue;
      seen[na][nb] = true;
      queue.push_back({na, nb});
    }
  }
  struct Spawn {
    int row, column;
    const char* what;
  };
  constexpr Spawn spawns[] = {{0, 0, "enemy spawn"},   {0, 6, "enemy spawn"},   {0, 12, "enemy spawn"},
                              {12, 4, "player spawn"}, {12, 8, "player spawn"}};
  for (const Spawn& s : spawns) {
    // Cell centre to position: a = 2 * column, b = 2 * (12 - row); the player spawn at row 12,
    // column 4 is a 8, b 0, that is x -20, z -60.
    const int a = 2 * s.column, b = 2 * (kGridSize - 1 - s.row);
    if (!seen[a][b]) {
      error = name + ": row " + std::to_string(s.row) + ", column " + std::to_string(s.column) + ": the " + s.what +
              " cannot reach the base (concrete and water blocks close every path; bricks count as passable)";
      return false;
    }
  }
  return true;
}

// Layout: the count, 12 bytes per entry, then a 12-byte choices block only when choices differ
// from the defaults; two entries give 28 bytes, or 40 with theme 2. put32 writes the lowest byte
// first whatever the host order, and bit_cast keeps each float's exact bits.
std::vector<std::uint8_t> encode_map(const std::vector<Entry>& entries, const Choices& choices) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + 12 * entries.size() + 12);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(static_cast<std::int32_t>(entries.size())));
  for (const Entry& e : entries) {
    put32(std::bit_cast<std::uint32_t>(e.x));
    put32(std::bit_cast<std::uint32_t>(e.z));
    put32(std::bit_cast<std::uint32_t>(e.type));
  }
  if (choices != Choices{}) {
    out.insert(out.end(), std::begin(kChoicesTag), std::end(kChoicesTag));
    put32(static_cast<std::uint32_t>(choices.theme));
    put32(static_cast<std::uint32_t>(choices.roster));
  }
  return out;
}

// out is cleared and choices reset before reading. A damaged choices block fails with the entries
// already in out but choices back at the defaults.
bool decode_map(const std::vector<std::uint8_t>& bytes, const std::string& name, std::vector<Entry>& out,
                std::string& error, Choices* choices) {
  out.clear();
  if (choices) *choices = {};
  auto get32 = [&](size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return v;
  };
  if (bytes.size() < 4) {
    error = name + ": too short for a map file (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const auto count = static_cast<std::int32_t>(get32(0));
  // A negative count succeeds with no entries, and no choices block is looked for.
  if (count < 0) return true;
  const size_t need = 4 + 12 * static_cast<size_t>(count);
  if (bytes.size() < need) {
    error = name + ": the count says " + std::to_string(count) + " entries but the file holds only " +
            std::to_string((bytes.size() - 4) / 12);
    return false;
  }
  out.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const size_t at = 4 + 12 * i;
    out.push_back({std::bit_cast<float>(get32(at)), std::bit_cast<float>(get32(at + 4)),
                   std::bit_cast<float>(get32(at + 8))});
  }
  // The block is read only when exactly 12 bytes follow the entries and begin with the tag; with
  // 28 bytes of entries, a 40-byte file is read and a 41-byte one ignores its tail.
  if (choices && bytes.size() - need == 12 && std::memcmp(&bytes[need], kChoicesTag, 4) == 0) {
    choices->theme = static_cast<std::int32_t>(get32(need + 4));
    choices->roster = static_cast<std::int32_t>(get32(need + 8));
    // Accepted ranges include the defaults: theme 0..3, roster -1..9.
    if (choices->theme < 0 || choices->theme > 3 || choices->roster < -1 || choices->roster > 9) {
      error = name + ": the map's own choices are damaged (theme " + std::to_string(choices->theme) + ", roster " +
              std::to_string(choices->roster) + ")";
      *choices = {};
      return false;
    }
  }
  return true;
}

// Leading entries go into the grid while each has a whole legend type, sits exactly on a cell
// centre and lies after the previous grid cell in row-major order. The first one that fails, and
// every entry after it, is written as an extra entry even if it would fit, because parse_text
// yields grid entries first and then extras in file order. Example: cells (0, 1) then (0, 0) put
// the first in the grid and write "+ -60 60 #".
std::string to_text(const std::vector<Entry>& entries, const std::string& title, const Choices& choices) {
  std::array<std::string, kGridSize> grid;
  grid.fill(std::string(kGridSize, '.'));
  size_t k = 0;
  int last_cell = -1;
  for (; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const int t = truncated_type(e.type);
    if (static_cast<float>(t) != e.type || legend_char(t) == 0) break;
    // The plus or minus 100 bound rejects NaN and keeps the lround inputs small.
    if (!std::isfinite(e.x) || !std::isfinite(e.z) || std::fabs(e.x) > 100 || std::fabs(e.z) > 100) break;
    const float cf = (e.x + 60.0f) / kCell, rf = (60.0f - e.z) / kCell;
    const int c = static_cast<int>(std::lround(cf)), r = static_cast<int>(std::lround(rf));
    // The exact comparison after rounding stops entries that are near a centre but not on it, such
    // as x -59.9.
    if (c < 0 || c >= kGridSize || r < 0 || r >= kGridSize || cell_x(c) != e.x || cell_z(r) != e.z) break;
    // Keep the file order: the grid compiles row by row, so only increasing cells fit.
    const int cell = r * kGridSize + c;
    // Also stops a second entry on the same cell, since a cell holds one character.
    if (cell <= last_cell) break;
    last_cell = cell;
    grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = legend_char(t);
  }
  // These header lines begin with "//", so parse_text skips them.
  std::string s = "// " + title + "\n";
  s += "// Legend: . empty  # brick  @ concrete  ~ water block  % bush\n";
  s += "//         ^ upper  _ lower  [ left  ] right half brick  K L M N concrete (types 9-12)\n";
  s += "// Extra entries: + X Z TYPE (TYPE a legend character or a number)\n";
  for (const std::string& row : grid) s += row + "\n";
  // Choices are written before the extras; parse_text accepts them in any order after the grid.
  if (choices.theme >= 1 && choices.theme <= 3) s += std::string("theme ") + theme_name(choices.theme) + "\n";
  if (choices.roster >= 0 && choices.roster <= 9) s += "roster " + std::to_string(choices.roster) + "\n";
  for (; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const int t = truncated_type(e.type);
    // Extras use the legend character when the type is a whole legend type, otherwise the number,
    // so types such as 1.5 or 13 keep their value.
    std::string ts = (static_cast<float>(t) == e.type && legend_char(t)) ? std::string(1, legend_char(t))
                                                                          : format_float(e.type);
    s += "+ " + format_float(e.x) + " " + format_float(e.z) + " " + ts + "\n";
  }
  return s;
}

// Binary mode keeps the bytes as stored, carriage returns included; an empty file reads as an
// empty string.
bool read_file(const std::string& path, std::string& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open for reading";
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) {
    error = path + ": read error";
    return false;
  }
  out = ss.str();
  return true;
}

bool write_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
  return eng::replace_file(path, data, size, error);
}

// name is separate from in_path so that messages can show a level name instead of the path.
bool compile_file(const std::string& in_path, const std::string& out_path, const std::string& name,
                  std::string& error) {
  std::string text;
  if (!read_file(in_path, text, error)) return false;
  Design d;
  if (!parse_text(text, name, d, error) || !validate(d, name, error)) return false;
  const auto bytes = encode_map(d.entries, d.choices);
  return write_file(out_path, bytes.data(), bytes.size(), error);
}

}  // namespace mapc
