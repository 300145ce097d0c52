// Level map and roster readers, level themes, the record list.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "world/assets.h"
#include "world/level_map.h"
#include "core/records.h"
#include "world/roster.h"

namespace ifold {
namespace {

// Copies every character of s as a raw byte, embedded zero bytes included, so roster text can
// carry the zero and carriage-return bytes the line splitter is tested on.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Lays out an image as parse_map reads it: a 4-byte count, then the floats as given, three per
// entry (x, z, type). The count is never checked against the floats, so tests can write lying
// counts and partial entries; map_image(2, six floats) gives 4 + 24 = 28 bytes.
std::vector<std::uint8_t> map_image(std::int32_t count, const std::vector<float>& floats) {
  std::vector<std::uint8_t> out(4 + floats.size() * 4);
  std::memcpy(out.data(), &count, 4);  // the test machine is little-endian like the file
  std::memcpy(out.data() + 4, floats.data(), floats.size() * 4);
  return out;
}

// 28 bytes is 4 for the count plus two 12-byte entries, so the count must agree with the data for
// both entries to come back.
TEST(LevelMap, ParsesTheDocumentedTwentyEightByteExample) {
  const std::vector<std::uint8_t> file = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xc2, 0x00, 0x00,
                                          0x70, 0x42, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x48, 0xc2, 0x00, 0x00, 0x00, 0x40};
  const auto entries = parse_map(file);
  ASSERT_EQ(entries.size(), 2u);
  // Fields come back in file order x, z, type, with the type float turned into an integer.
  EXPECT_FLOAT_EQ(entries[0].x, -60);
  EXPECT_FLOAT_EQ(entries[0].z, 60);
  EXPECT_EQ(entries[0].type, 1);
  EXPECT_FLOAT_EQ(entries[1].x, 0);
  EXPECT_FLOAT_EQ(entries[1].z, -50);
  EXPECT_EQ(entries[1].type, 2);
}

TEST(LevelMap, EdgeCasesOfCountAndType) {
  // Types are truncated toward zero.
  auto e = parse_map(map_image(3, {0, 0, 1.9f, 0, 0, -0.5f, 0, 0, -1.9f}));
  // Three counted entries over nine floats: every entry is complete, so only the type conversion
  // is under test.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].type, 1);
  // -0.5 gives 0 and not -1, which is truncation toward zero rather than rounding down.
  EXPECT_EQ(e[1].type, 0);
  // A negative type passes through the lenient reader unchanged.
  EXPECT_EQ(e[2].type, -1);

  EXPECT_TRUE(parse_map(map_image(0, {1, 2, 3})).empty()) << "count 0: nothing, extra bytes ignored";
  EXPECT_TRUE(parse_map(map_image(-5, {1, 2, 3})).empty()) << "negative count";
  EXPECT_TRUE(parse_map({}).empty()) << "empty file";
  // Two bytes cannot hold the 4-byte count, so nothing is read at all.
  EXPECT_TRUE(parse_map({1, 0}).empty()) << "shorter than the count";

  // A count larger than the entries stops at the end of the file; a partial
  // trailing entry is not read.
  auto img = map_image(1000, {10, 20, 2, 30, 40, 3});
  // The two stray bytes after the six floats form a partial third entry, which must be dropped
  // rather than read past the end.
  img.push_back(0);
  img.push_back(0);
  e = parse_map(img);
  // Only two entries come back although the count says 1000: the count is capped by the data in
  // the file.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].type, 3);

  // Bytes after the counted entries are ignored.
  EXPECT_EQ(parse_map(map_image(1, {10, 20, 2, 30, 40, 3})).size(), 1u);

  // NaN and huge types build nothing instead of overflowing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Converting NaN or 1e20 to an int is undefined in C++, so the reader has to map both to type 0
  // itself; both entries still appear.
  e = parse_map(map_image(2, {0, 0, nan, 0, 0, 1e20f}));
  EXPECT_EQ(e[0].type, 0);
  EXPECT_EQ(e[1].type, 0);
}

// Images written by the encoder: the game's lenient reader sees the same
// entries whatever the choices, and the strict reader gives back both.
TEST(LevelMap, ChoicesRideAfterTheEntriesUnseenByTheLenientReader) {
  // Types 1, 7 and 12; 12 is the highest kind the strict reader accepts, as the rim case further
  // down also shows.
  const std::vector<MapEntry> entries = {{-60, 60, 1}, {-55, 15, 7}, {0, -40, 12}};
  // Theme 0 with roster -1 is the pair for which the encoder writes no choices block; every other
  // pair here makes it write one.
  const MapChoices cases[] = {{0, -1}, {3, -1}, {0, 0}, {2, 9}, {1, 4}};
  for (const MapChoices& c : cases) {
    const auto bytes = encode_map(MapImage{entries, c});
    const bool chosen = c.theme != 0 || c.roster != -1;
    // 4 bytes of count, 12 per entry, and 12 for the block (four tag bytes and two 4-byte
    // integers, as with_choices_block writes it); for {2, 9}: 4 + 36 + 12 = 52.
    EXPECT_EQ(bytes.size(), 4 + 12 * entries.size() + (chosen ? 12 : 0)) << c.theme << " " << c.roster;
    const auto lenient = parse_map(bytes);
    ASSERT_EQ(lenient.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(lenient[i].x, entries[i].x);
      EXPECT_EQ(lenient[i].z, entries[i].z);
      EXPECT_EQ(lenient[i].type, entries[i].type);
    }
    // The lenient choices reader must find the block right where the counted entries end.
    EXPECT_EQ(parse_map_choices(bytes), c);
    MapImage strict;
    std::string problem;
    // Every image the encoder writes must pass the strict reader; problem holds its reason if it
    // does not.
    ASSERT_TRUE(read_map_image(bytes, strict, problem)) << problem;
    EXPECT_EQ(strict.choices, c);
    ASSERT_EQ(strict.entries.size(), entries.size());
    EXPECT_EQ(strict.entries[1].type, 7);
  }
  // An empty field with choices only.
  MapImage empty;
  std::string problem;
  // With no entries the block starts right after the count, at byte 4.
  ASSERT_TRUE(read_map_image(encode_map(MapImage{{}, {2, 3}}), empty, problem)) << problem;
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.choices, (MapChoices{2, 3}));
}

// Appends a choices block by hand, without the encoder's range checks: four tag bytes, then theme
// and roster as four bytes each, lowest byte first. The cast to uint32 writes negatives in two's
// complement, so -1 goes out as four 0xff bytes.
std::vector<std::uint8_t> with_choices_block(std::vector<std::uint8_t> image, std::int32_t theme,
                                             std::int32_t roster) {
  image.insert(image.end(), {'I', 'F', 'L', 'V'});
  for (std::int32_t v : {theme, roster})
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
  return image;
}

// Each case pairs damaged bytes with a fragment the reason must contain; matching with find lets
// the full message say more.
TEST(LevelMap, TheStrictReaderRefusesDamageWithAReason) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Unlike the lenient reader, the strict one refuses trailing bytes: one 12-byte item after the
  // count in a 24-byte image leaves 8, and count 0 over three floats leaves 12. Item numbers in
  // messages count from 1, and x 70, z -65.5 and a NaN z all fall outside the field.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {{}, "0 bytes long"},
      {{1, 0, 0}, "3 bytes long"},
      {map_image(-1, {}), "negative"},
      {map_image(3, {0, 0, 1, 10, 10, 2}), "promises 3 items but holds 2"},
      {map_image(1, {0, 0, 1, 0, 0}), "8 bytes after its items"},
      {map_image(0, {1, 2, 3}), "12 bytes after its items"},
      {map_image(1, {70, 0, 1}), "item 1 lies outside the field"},
      {map_image(2, {0, 0, 1, 0, nan, 1}), "item 2 lies outside the field"},
      {map_image(1, {0, -65.5f, 1}), "outside the field"},
      {map_image(1, {0, 0, 13}), "item 1 is of no known kind"},
      {map_image(1, {0, 0, 0.5f}), "no known kind"},
      {map_image(1, {0, 0, nan}), "no known kind"},
      {with_choices_block(map_image(0, {}), 4, -1), "ground theme 4"},
      {with_choices_block(map_image(0, {}), -1, -1), "ground theme -1"},
      {with_choices_block(map_image(0, {}), 0, 10), "roster 10"},
      {with_choices_block(map_image(0, {}), 0, -2), "roster -2"},
  };
  for (const auto& c : cases) {
    MapImage out;
    std::string problem;
    EXPECT_FALSE(read_map_image(c.bytes, out, problem)) << c.reason;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << "\"" << problem << "\" lacks " << c.reason;
  }
  // The edges themselves are fine: the field's rim and both ends of each range.
  MapImage out;
  std::string problem;
  // Coordinates of exactly 65 and -65, type 12, theme 3 and roster 9 all pass; roster -1 also
  // passed in the encoder cases, so the roster range runs from -1 to 9 and the theme range from 0
  // to 3.
  EXPECT_TRUE(read_map_image(with_choices_block(map_image(2, {65, -65, 1, -65, 65, 12}), 3, 0), out, problem))
      << problem;
  EXPECT_TRUE(read_map_image(with_choices_block(map_image(0, {}), 1, 9), out, problem)) << problem;
}

// The lenient choices reader reports no error: any doubt about the block yields a
// default-constructed MapChoices.
TEST(LevelMap, LenientChoicesTakeOnlyAWholeBlockInRange) {
  const auto base = map_image(1, {0, 0, 1});
  // The block must end the file exactly, right after the single 12-byte entry.
  EXPECT_EQ(parse_map_choices(with_choices_block(base, 2, 5)), (MapChoices{2, 5}));
  auto longer = with_choices_block(base, 2, 5);
  longer.push_back(0);
  // An otherwise valid block is refused whenever the count does not match the data, as the count 5
  // and count -1 cases show.
  const std::vector<std::uint8_t> cases[] = {
      base,                                            // no block
      longer,                                          // a byte too many
      with_choices_block(base, 7, 5),                  // theme out of range
      with_choices_block(base, 2, 12),                 // roster out of range
      with_choices_block(map_image(5, {0, 0, 1}), 2, 5),  // a count past the data
      with_choices_block(map_image(-1, {0, 0, 1}), 2, 5), // a negative count
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(parse_map_choices(cases[i]), MapChoices{}) << "case " << i;
}

// Set 1 and any unknown set read the classic folder, set 2 the extended one; paths use backslashes
// and the level number has no padding, so level 3 reads level3.map.
TEST(LevelMap, FileNames) {
  EXPECT_EQ(map_path(1, 3), "level\\classic\\level3.map");
  EXPECT_EQ(map_path(2, 12), "level\\extended\\level12.map");
  EXPECT_EQ(map_path(7, 4), "level\\classic\\level4.map") << "unknown sets read the classic set";
}

// Only the last decimal digit picks the file, so levels 3, 13 and 23 share level3.rsp and level 10
// reads level0.rsp.
TEST(Roster, FileNameFollowsTheLastDigit) {
  EXPECT_EQ(roster_path(10), "level\\level0.rsp");
  EXPECT_EQ(roster_path(23), "level\\level3.rsp");
  EXPECT_EQ(roster_path(1), "level\\level1.rsp");
}

TEST(Roster, LineSplitting) {
  // CRLF and LF read the same; a zero byte ends a line; missing lines are empty.
  auto lines = split_roster_lines(bytes_of(std::string("3\r\n2\r\n1", 7)));
  EXPECT_EQ(lines[0], "3");
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(lines[2], "1");
  // Indices up to 19 are always valid, filled with empty lines when the file has fewer.
  for (int k = 3; k < 20; ++k) EXPECT_EQ(lines[k], "");

  // The explicit length 7 keeps the embedded zero byte in the string; the zero splits 1 from 2,
  // and the \n\r pair makes one break, not two, because the \r is dropped.
  lines = split_roster_lines(bytes_of(std::string("1\0002\n\r3\n", 7)));
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(lines[2], "3") << "a carriage return anywhere is dropped";

  std::string many;
  for (int k = 1; k <= 25; ++k) many += std::to_string(k % 4) + "\n";
  lines = split_roster_lines(bytes_of(many));
  EXPECT_EQ(lines[19], std::to_string(20 % 4)) << "lines 21..25 are ignored";
}

TEST(Roster, LineValues) {
  const struct {
    const char* line;
    int value;
  } cases[] = {{" 2abc", 2}, {"x1", 0},  {"-1", -1},     {"", 0},      {"+3", 3},   {"\t 1", 1},
               {"%11", 3},   {"$1f", 31}, {"$G", 0},      {"12 7", 12}, {"-", 0},    {"3\x80", 3},
               {"4294967297", 1}};
  // Leading blanks are skipped and reading stops at the first byte that does not belong to the
  // number; % reads binary (%11 is 3), $ reads hex ($1f is 31), and 4294967297 is 2^32 + 1, so the
  // value wraps in 32 bits to 1.
  for (const auto& c : cases) EXPECT_EQ(roster_value(c.line), c.value) << '"' << c.line << '"';
}

// Only the last digit of the level matters: 1 and 4 give standard, 5 and 7 sand, 8, 9 and 0 snow,
// as 36 and 39 confirm beyond the first ten.
TEST(Themes, LastDigitChoosesTheTheme) {
  const struct {
    int level;
    ThemeKind kind;
  } cases[] = {{1, ThemeKind::standard}, {4, ThemeKind::standard}, {11, ThemeKind::standard},
               {5, ThemeKind::sand},     {7, ThemeKind::sand},     {15, ThemeKind::sand},
               {8, ThemeKind::snow},     {10, ThemeKind::snow},    {20, ThemeKind::snow},
               {36, ThemeKind::sand},    {39, ThemeKind::snow}};
  for (const auto& c : cases) EXPECT_EQ(level_theme(c.level).kind, c.kind) << c.level;
  const Theme& snow = level_theme(10);
  EXPECT_STREQ(snow.ground_texture, "tex\\snow.bmp");
  // 0.275 is the same snow grip that the coasting test pairs with 40 ticks of slide.
  EXPECT_FLOAT_EQ(snow.ground_grip, 0.275f);
  EXPECT_TRUE(snow.winter);
  EXPECT_STREQ(snow.bush_model, "models\\kust01.b3d");
  EXPECT_STREQ(level_theme(5).debris_sprite, "tex\\firespritee16.bmp");
  EXPECT_FLOAT_EQ(level_theme(6).ground_speed, 0.75f);
}

// A nonzero map theme picks the kind outright (1 standard, 2 sand, 3 snow), while 0 leaves the
// level number in charge; theme 9 on level 5 still gives sand.
TEST(Themes, AMapsOwnThemeWinsOverTheLevelNumber) {
  const struct {
    int level, map_theme;
    ThemeKind kind;
  } cases[] = {{1, 0, ThemeKind::standard}, {1, 3, ThemeKind::snow}, {8, 1, ThemeKind::standard},
               {8, 2, ThemeKind::sand},     {5, 0, ThemeKind::sand}, {5, 9, ThemeKind::sand}};
  for (const auto& c : cases) {
    Game g;
    g.level_number = c.level;
    g.map_theme = c.map_theme;
    EXPECT_EQ(level_theme(g).kind, c.kind) << c.level << " " << c.map_theme;
  }
}

// walk visits records in insertion order, including those appended during the walk, and
// Walk::remove drops the visited record without disturbing the records still to come.
TEST(RecordList, RemovingTheVisitedRecordKeepsTheWalkGoing) {
  RecordList<kirp_box> list;
  for (int i = 1; i <= 5; ++i) list.add(kirp_box{i, 0, 0});
  std::vector<int> seen;
  list.walk([&](kirp_box& b) {
    seen.push_back(b.entity);
    if (b.entity == 2) list.add(kirp_box{6, 0, 0});  // appended during the walk: visited too
    // The even entities 2, 4 and 6 are removed, leaving 1, 3 and 5.
    return b.entity % 2 == 0 ? Walk::remove : Walk::keep;
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  std::vector<int> left;
  for (kirp_box* b : list.records()) left.push_back(b->entity);
  EXPECT_EQ(left, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(list.size(), 3u);

  // Nested walks over the same list: a removal in the inner one is seen by the outer one.
  int outer_visits = 0;
  // A callback that returns nothing keeps every record it visits, so only record 3, removed by the
  // inner walk, goes.
  list.walk([&](kirp_box& b) {
    ++outer_visits;
    if (b.entity == 1)
      list.walk([&](kirp_box& c) { return c.entity == 3 ? Walk::remove : Walk::keep; });
  });
  EXPECT_EQ(outer_visits, 2) << "record 3 was removed before the outer walk reached it";
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
}  // namespace ifold
