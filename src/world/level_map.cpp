/*
 * Reads, checks, writes and builds level maps. A map is a little-endian int32 count, then 12-byte
 * entries of x, z and type floats, then an optional tagged choices block. Data-tree maps are read
 * leniently by parse_map and parse_map_choices. The player's own maps go through read_map_image
 * and end the program when bad. choose_level_map runs first and sets the theme and roster.
 * build_level later reads the same file again and turns each entry into bricks, concrete, blocks
 * or bushes through build_map_entry and the place_ helpers, which append to the game's lists.
 */
#include "world/level_map.h"

#include <cmath>
#include <cstring>

#include "world/creators.h"
#include "world/data_check.h"
#include "world/file_bytes.h"

namespace ifold {

namespace {

// Assembles the bytes low first, so the result does not depend on the host's byte order. The
// caller must make sure four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Reinterprets the 32 bits as an IEEE float through memcpy rather than a pointer cast. For
// example, bytes 00 00 80 3F give 1.0.
float le_float(const std::uint8_t* p) {
  const std::uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Float to int, truncating toward zero; values beyond the int range (and NaN)
// become 0, which builds nothing.
int truncate_type(float f) {
  // The bounds are plus and minus 2^31, which floats hold exactly. The strict test keeps -2^31 out
  // even though it would fit. Inside the range, 12.9 gives 12 and -7.9 gives -7.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
  return static_cast<int>(f);
}

// The five places of the fortification's invisible concrete.
bool fortification_place(float x, float z) {
  // Matches the spots fortify_base fills: (5, -55), (-5, -55), (0, -55), (5, -59.5) and (-5,
  // -59.5). The comparisons are exact, so a block merely near one of them does not match.
  const bool side = (x == 5.0f || x == -5.0f);
  return (side && z == -55.0f) || (side && z == -59.5f) || (x == 0.0f && z == -55.0f);
}

constexpr std::uint8_t kChoicesTag[4] = {'I', 'F', 'L', 'V'};
// An entry is three 4-byte floats, and the choices block is the tag plus two int32. Positions must
// lie within 65 of the centre on both axes.
constexpr std::size_t kEntryBytes = 12;
constexpr std::size_t kChoicesBytes = 12;
constexpr float kFieldEdge = 65.0f;

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_float(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put_le32(out, bits);
}

// Theme 0 and roster -1 are accepted as meaning that no choice was made.
bool theme_in_range(int theme) { return theme >= 0 && theme <= kMapThemeCount; }
bool roster_in_range(int roster) { return roster >= -1 && roster < kMapRosterCount; }

// Where the bytes after the counted entries start, when the count is one the
// image can hold; 0 otherwise.
std::size_t entries_end(const std::vector<std::uint8_t>& bytes) {
  // Dividing the spare bytes, rather than multiplying the count, keeps the check free of overflow.
  // A count of 0x7FFFFFFF in a 16-byte image is compared against (16-4)/12 = 1 and is rejected.
  if (bytes.size() < 4) return 0;
  const auto count = static_cast<std::int32_t>(le32(bytes.data()));
  if (count < 0 || static_cast<std::size_t>(count) > (bytes.size() - 4) / kEntryBytes) return 0;
  return 4 + static_cast<std::size_t>(count) * kEntryBytes;
}

bool is_choices_block(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // at is 0 only when entries_end rejected the count. The block must fill exactly the rest of the
  // image, so any other length of trailing bytes disqualifies it.
  return at != 0 && bytes.size() - at == kChoicesBytes &&
         std::memcmp(&bytes[at], kChoicesTag, sizeof kChoicesTag) == 0;
}

std::string quoted_path(const std::string& path) { return "\"" + eng::NativePath(path) + "\""; }

// A map of the player's own, read and checked; ends the program with one
// message naming the file when it cannot be used.
MapImage read_own_map(const std::string& path) {
  const FileBytes file = read_file_bytes(path);
  // A missing file and an unusable one get different wording. fail_data throws, so only a file
  // that was read reaches the parse.
  if (!file.ok && file.missing) fail_data("cannot find the level map " + quoted_path(path));
  if (!file.ok) fail_data("cannot read the level map " + quoted_path(path) + ": " + file.problem);
  MapImage image;
  std::string problem;
  if (!read_map_image(file.bytes, image, problem))
    fail_data("the level map " + quoted_path(path) + " is damaged: " + problem);
  return image;
}

}  // namespace

// A bad count, no block, a wrong tag or an out-of-range value all give the default choices, never
// an error.
MapChoices parse_map_choices(const std::vector<std::uint8_t>& bytes) {
  const std::size_t at = entries_end(bytes);
  if (!is_choices_block(bytes, at)) return {};
  MapChoices c;
  c.theme = static_cast<std::int32_t>(le32(&bytes[at + 4]));
  c.roster = static_cast<std::int32_t>(le32(&bytes[at + 8]));
  if (!theme_in_range(c.theme) || !roster_in_range(c.roster)) return {};
  return c;
}

bool read_map_image(const std::vector<std::uint8_t>& bytes, MapImage& out, std::string& problem) {
  // Reset first so that nothing from an earlier image survives. On failure, the entries read
  // before the failing item stay in out.
  out = MapImage{};
  if (bytes.size() < 4) {
    problem = "it is " + std::to_string(bytes.size()) + " bytes long, too short to be a map";
    return false;
  }
  const auto count = static_cast<std::int32_t>(le32(bytes.data()));
  if (count < 0) {
    problem = "its item count is negative (" + std::to_string(count) + ")";
    return false;
  }
  // Counts the whole entries the image holds. With 30 bytes, held is (30-4)/12 = 2, so a count of
  // 3 fails.
  const std::size_t held = (bytes.size() - 4) / kEntryBytes;
  if (static_cast<std::size_t>(count) > held) {
    problem = "it promises " + std::to_string(count) + " items but holds " + std::to_string(held);
    return false;
  }
  const std::size_t end = 4 + static_cast<std::size_t>(count) * kEntryBytes;
  for (std::size_t pos = 4; pos < end; pos += kEntryBytes) {
    const float x = le_float(&bytes[pos]), z = le_float(&bytes[pos + 4]), type = le_float(&bytes[pos + 8]);
    // Items are numbered from 1 for the player, so the entry starting at byte 16 is item 2.
    const std::string item = "item " + std::to_string((pos - 4) / kEntryBytes + 1);
    // Written as a negated test so that NaN positions, which fail every comparison, are rejected
    // too.
    if (!(std::fabs(x) <= kFieldEdge && std::fabs(z) <= kFieldEdge)) {
      problem = item + " lies outside the field";
      return false;
    }
    const int kind = truncate_type(type);
    // 1..12 are the types build_map_entry builds. Zero also covers an out-of-range or NaN type,
    // through truncate_type.
    if (kind < 1 || kind > 12) {
      problem = item + " is of no known kind";
      return false;
    }
    out.entries.push_back(MapEntry{x, z, kind});
  }
  // No bytes after the entries means no choices block, so out.choices keeps its defaults.
  if (end == bytes.size()) return true;
  if (!is_choices_block(bytes, end)) {
    problem = std::to_string(bytes.size() - end) + " bytes after its items are not a map's";
    return false;
  }
  out.choices.theme = static_cast<std::int32_t>(le32(&bytes[end + 4]));
  out.choices.roster = static_cast<std::int32_t>(le32(&bytes[end + 8]));
  if (!theme_in_range(out.choices.theme)) {
    problem = "its ground theme " + std::to_string(out.choices.theme) + " is not one of 1..3";
    return false;
  }
  if (!roster_in_range(out.choices.roster)) {
    problem = "its roster " + std::to_string(out.choices.roster) + " is not one of 0..9";
    return false;
  }
  return true;
}

// The choices block is written only when the choices differ from the defaults (theme 0, roster
// -1). A map that chooses nothing encodes to just its count and entries.
std::vector<std::uint8_t> encode_map(const MapImage& image) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + image.entries.size() * kEntryBytes + kChoicesBytes);
  put_le32(out, static_cast<std::uint32_t>(image.entries.size()));
  for (const MapEntry& e : image.entries) {
    put_float(out, e.x);
    put_float(out, e.z);
    put_float(out, static_cast<float>(e.type));
  }
  if (image.choices != MapChoices{}) {
    out.insert(out.end(), std::begin(kChoicesTag), std::end(kChoicesTag));
    put_le32(out, static_cast<std::uint32_t>(image.choices.theme));
    put_le32(out, static_cast<std::uint32_t>(image.choices.roster));
  }
  return out;
}

std::string level_map_path(const Game& g) {
  // Without a list of the player's own maps, the path comes from the set and the number. A number
  // outside 1..size picks the first file. A negative number converts to a huge size_t, so it picks
  // the first file too.
  if (g.level_files.empty()) return map_path(g.level_set, g.level_number);
  const std::size_t n = static_cast<std::size_t>(g.level_number);
  return g.level_files[n >= 1 && n <= g.level_files.size() ? n - 1 : 0];
}

void choose_level_map(Game& g) {
  // Reset before reading so that an earlier level's choices never carry over to a map that has
  // none or is missing.
  g.map_theme = 0;
  g.map_roster = -1;
  MapChoices choices;
  if (!g.level_files.empty()) {
    // The end of the list is the end of the campaign: on from its first map.
    if (g.level_number < 1 || static_cast<std::size_t>(g.level_number) > g.level_files.size())
      g.level_number = 1;
    choices = read_own_map(level_map_path(g)).choices;
  } else {
    // A data-tree map that is missing or unreadable leaves the defaults here; build_level then
    // falls back or ends the program.
    const FileBytes file = read_file_bytes(level_map_path(g));
    if (file.ok) choices = parse_map_choices(file.bytes);
  }
  g.map_theme = choices.theme;
  g.map_roster = choices.roster;
}

std::string map_path(int level_set, int level_number) {
  const char* folder = level_set == 2 ? "level\\extended\\level" : "level\\classic\\level";
  return folder + std::to_string(level_number) + ".map";
}

// Lenient reading: a count below 1 loops zero times, and a short image stops at its last whole
// entry. A count of 5 in 40 bytes yields 3 entries. Types are not checked here.
std::vector<MapEntry> parse_map(const std::vector<std::uint8_t>& bytes) {
  std::vector<MapEntry> out;
  if (bytes.size() < 4) return out;
  const auto count = static_cast<std::int32_t>(le32(bytes.data()));
  std::size_t pos = 4;
  for (std::int32_t i = 0; i < count && pos + 12 <= bytes.size(); ++i, pos += 12) {
    MapEntry e;
    e.x = le_float(&bytes[pos]);
    e.z = le_float(&bytes[pos + 4]);
    e.type = truncate_type(le_float(&bytes[pos + 8]));
    out.push_back(e);
  }
  return out;
}

void build_map_entry(Game& g, const MapEntry& e) {
  const float x = e.x, z = e.z;
  // Type 1 is four bricks at offsets of 2.5 on both axes around (x, z). Types 5 to 8 are halves of
  // that square: 5 the +z pair, 6 the -z pair, 7 the -x pair, 8 the +x pair. Types 2 and 9 to 12
  // all build the same concrete.
  switch (e.type) {
    case 1:
      place_brick(g, x - 2.5f, z - 2.5f);
      place_brick(g, x + 2.5f, z - 2.5f);
      place_brick(g, x + 2.5f, z + 2.5f);
      place_brick(g, x - 2.5f, z + 2.5f);
      break;
    case 2: case 9: case 10: case 11: case 12:
      place_concrete(g, x, z);
      break;
    case 3: place_block(g, x, z); break;
    case 4: place_bush(g, x, z); break;
    case 5:
      place_brick(g, x + 2.5f, z + 2.5f);
      place_brick(g, x - 2.5f, z + 2.5f);
      break;
    case 6:
      place_brick(g, x + 2.5f, z - 2.5f);
      place_brick(g, x - 2.5f, z - 2.5f);
      break;
    case 7:
      place_brick(g, x - 2.5f, z + 2.5f);
      place_brick(g, x - 2.5f, z - 2.5f);
      break;
    case 8:
      place_brick(g, x + 2.5f, z + 2.5f);
      place_brick(g, x + 2.5f, z - 2.5f);
      break;
    default: break;  // unknown types are skipped
  }
}

void build_level(Game& g) {
  if (!g.level_files.empty()) {
    g.map_file_name = level_map_path(g);
    // The player's own map is read strictly a second time, because choose_level_map kept only its
    // choices. A bad file here ends the program rather than falling back.
    for (const MapEntry& e : read_own_map(g.map_file_name).entries) build_map_entry(g, e);
    return;
  }
  g.map_file_name = map_path(g.level_set, g.level_number);
  FileBytes file = read_file_bytes(g.map_file_name);
  if (!file.ok && file.missing) {
    // A level past the end of the set replays level 1 of the same set.
    g.level_number = 1;
    g.map_file_name = map_path(g.level_set, 1);
    file = read_file_bytes(g.map_file_name);
    if (!file.ok && file.missing)
      fail_data("cannot find the level map \"" + eng::NativePath(g.map_file_name) +
                "\" (nor the one asked for); the data folder is incomplete");
  }
  // A map that is there but cannot be used (a folder, a pipe, a huge file) is
  // a damaged data folder, not the end of the level set.
  if (!file.ok) fail_data("cannot read the level map \"" + eng::NativePath(g.map_file_name) + "\": " + file.problem);
  // Builds whatever whole entries the file holds; build_map_entry skips unknown types.
  for (const MapEntry& e : parse_map(file.bytes)) build_map_entry(g, e);
}

// The record is added to the list first and positioned through the returned reference. ResetEntity
// clears the collision state so the jump is not treated as motion. x and z keep its world
// position.
void place_brick(Game& g, float x, float z) {
  kirp_box& b = g.brick_list.add(CreateBox(g));
  eng::PositionEntity(b.entity, x, 3, z);
  eng::ResetEntity(b.entity);
  b.x = eng::EntityX(b.entity, true);
  b.z = eng::EntityZ(b.entity, true);
}

void place_concrete(Game& g, float x, float z) {
  // Unlike place_brick, the record is set up first and appended to the list only at the end.
  bbox b = CreateBeton(g);
  // The rotation depends on where the block sits. Blocks with z below 0 turn 180. On the z = 0 row
  // they turn -90 or 90 by the side of x. Blocks at the centre point or with z above 0 keep the
  // template's facing.
  if (z < 0)
    eng::RotateEntity(b.entity, 0, 180, 0);
  else if (z == 0 && x > 0)
    eng::RotateEntity(b.entity, 0, -90, 0);
  else if (z == 0 && x < 0)
    eng::RotateEntity(b.entity, 0, 90, 0);
  b.hit = 100;
  eng::PositionEntity(b.entity, x, 0.7f, z);
  eng::ResetEntity(b.entity);
  b.x = eng::EntityX(b.entity, true);
  b.z = eng::EntityZ(b.entity, true);
  g.concrete_list.add(b);
}

void place_block(Game& g, float x, float z) {
  Tblock& b = g.block_list.add(CreateBlock(g));
  eng::PositionEntity(b.entity, x, 1.5f, z);
  eng::ResetEntity(b.entity);
}

void place_bush(Game& g, float x, float z) {
  Tcamu& b = g.bush_list.add(CreateCamu(g));
  eng::PositionEntity(b.entity, x, 5, z);
}

void build_base_wall(Game& g) {
  // Eight bricks in a U around the base: up each side at x = 7.5 and x = -7.5, and across at z =
  // -52.5. The U is open toward the -65 edge, where the bunker is placed.
  static constexpr float kRing[8][2] = {{7.5f, -62.5f}, {7.5f, -57.5f},  {7.5f, -52.5f},
                                        {2.5f, -52.5f}, {-2.5f, -52.5f}, {-7.5f, -52.5f},
                                        {-7.5f, -57.5f}, {-7.5f, -62.5f}};
  for (const auto& p : kRing) place_brick(g, p[0], p[1]);
}

void fortify_base(Game& g) {
  // The bunker is shown at the field's edge, z = -65. ResetEntity keeps the move from counting as
  // motion for collisions.
  eng::ShowEntity(g.bunker_mesh);
  eng::PositionEntity(g.bunker_mesh, 0, 1, -65);
  eng::ResetEntity(g.bunker_mesh);
  place_concrete(g, 5, -55);
  place_concrete(g, 0, -55);
  place_concrete(g, -5, -55);
  place_concrete(g, 5, -59.5f);
  place_concrete(g, -5, -59.5f);
  // The five new blocks get alpha 0, so they block tanks while only the bunker mesh is seen.
  // Matching by position also hides any map concrete standing exactly on those spots.
  g.concrete_list.walk([](bbox& b) {
    if (fortification_place(eng::EntityX(b.entity), eng::EntityZ(b.entity)))
      eng::EntityAlpha(b.entity, 0);
  });
}

void unfortify_base(Game& g) {
  eng::HideEntity(g.bunker_mesh);
  // Concrete on the fortification spots is flagged with del, then removed together with any record
  // already flagged. Each entity handle is freed before its record leaves the list. The bunker is
  // only hidden, so fortify_base can show it again.
  g.concrete_list.walk([](bbox& b) {
    if (fortification_place(eng::EntityX(b.entity), eng::EntityZ(b.entity))) b.del = 1;
    if (b.del != 1) return Walk::keep;
    free_handle(b.entity);
    return Walk::remove;
  });
}

}  // namespace ifold
