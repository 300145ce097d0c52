// A folder of the player's own maps: which files count, their order, and the
// messages for a folder that cannot be played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "world/data_error.h"
#include "world/level_map.h"
#include "world/own_levels.h"

namespace ifold {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the six X characters and creates the folder. The destructor removes the folder
// with everything in it, and passes an error_code to remove_all so that it cannot throw.
struct TempFolder {
  fs::path path;
  TempFolder() {
    char tmpl[] = "/tmp/ifold_own_levels_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Creates or replaces a file in the folder. A name may include a subfolder, which has to exist
  // already, because the stream does not create folders.
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// A one-entry map that list_own_levels accepts, as the first folder test shows; every good file in
// these tests uses it.
const std::vector<std::uint8_t> kGoodMap = encode_map(MapImage{{{-40, 20, 1}}, {}});

// Runs of digits compare by value, so 2 comes before 10, and 20 nines before a 1 with 20 zeros,
// values that do not fit in 64 bits. Equal values put more leading zeros first (a01 before a1), a
// shorter name that is a prefix comes first, a name never precedes itself, and letters compare by
// byte, so uppercase B precedes lowercase a.
TEST(OwnLevels, NamesSortByTheValueOfTheirNumbers) {
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {{"level2.map", "level10.map", true}, {"level10.map", "level2.map", false},
               {"a.map", "b.map", true},            {"level9.map", "level9b.map", true},
               {"02.map", "1.map", false},          {"a01.map", "a1.map", true},
               {"a1.map", "a01.map", false},        {"x.map", "x.map", false},
               {"B.map", "a.map", true},            {"l99999999999999999999.map", "l100000000000000000000.map", true}};
  for (const auto& c : cases) EXPECT_EQ(level_name_before(c.a, c.b), c.before) << c.a << " vs " << c.b;
}

// Only .map files count, with the extension matched regardless of case (Intro.MAP counts). A name
// starting with a dot, a name with no extension, a folder called folder.map and a broken link are
// all skipped, while a link to a good map counts.
TEST(OwnLevels, AFolderGivesItsMapsInNameOrderAsAbsolutePaths) {
  TempFolder dir;
  for (const char* name : {"level10.map", "level2.map", "Intro.MAP", "level1.map", ".draft.map"})
    dir.write(name, kGoodMap);
  dir.write("notes.txt", {'h', 'i'});
  dir.write("map", kGoodMap);  // no extension
  fs::create_directory(dir.path / "folder.map");
  fs::create_symlink(dir.path / "gone", dir.path / "broken.map");
  fs::create_symlink(dir.path / "level1.map", dir.path / "link.map");

  // Given relative to the working folder, read back absolute.
  const fs::path old = fs::current_path();
  // Running from the parent folder lets the relative name with its trailing /./ be checked for
  // coming back absolute and normalised; the old folder is restored before any assertion can end
  // the test.
  fs::current_path(dir.path.parent_path());
  std::vector<std::string> files;
  std::string error;
  const bool ok = list_own_levels(dir.path.filename().string() + "/./", files, error);
  fs::current_path(old);
  ASSERT_TRUE(ok) << error;
  std::vector<std::string> want;
  for (const char* name : {"Intro.MAP", "level1.map", "level2.map", "level10.map", "link.map"})
    want.push_back((dir.path / name).string());
  EXPECT_EQ(files, want);

  // open_own_levels stores the same list, takes the folder's own name as the title and restarts
  // the campaign at level 1.
  Game g;
  g.level_number = 5;
  open_own_levels(g, dir.path.string());
  EXPECT_EQ(g.level_files, want);
  EXPECT_EQ(g.level_files_title, dir.path.filename().string());
  EXPECT_EQ(g.level_number, 1);
}

// Every refusal must clear a list that held a stale entry, and open_own_levels must throw
// FatalDataError with level_files left empty.
TEST(OwnLevels, AFolderThatCannotBePlayedIsRefusedWithAReason) {
  TempFolder dir;
  const std::string d = dir.path.string();
  enum Setup { Nothing, NotAFolder, Empty, OnlyText, Damaged, TooMany, Huge };
  const struct {
    Setup setup;
    std::string given;
    std::string reason;
  } cases[] = {
      {Nothing, d + "/none", "the folder of levels \"" + d + "/none\" is not there"},
      {NotAFolder, d + "/file.map", "is not a folder of levels"},
      {Empty, d + "/empty", "holds no maps (files ending in .map)"},
      {OnlyText, d + "/text", "holds no maps"},
      {Damaged, d + "/bad", "the map \"" + d + "/bad/b.map\" is damaged: it promises 9 items but holds 0"},
      {TooMany, d + "/many", "holds 100 maps; a campaign takes at most 99"},
      {Huge, d + "/huge", "cannot read the map \"" + d + "/huge/a.map\": too large"},
  };
  for (const auto& c : cases) {
    switch (c.setup) {
      case Nothing: break;
      case NotAFolder: dir.write("file.map", kGoodMap); break;
      case Empty: fs::create_directory(c.given); break;
      case OnlyText:
        fs::create_directory(c.given);
        dir.write("text/readme.txt", {'x'});
        break;
      case Damaged:
        fs::create_directory(c.given);
        // a.map is good, so the message has to name b.map, the damaged one, and quote the strict
        // reader's reason.
        dir.write("bad/a.map", kGoodMap);
        dir.write("bad/b.map", {9, 0, 0, 0});
        break;
      case TooMany:
        fs::create_directory(c.given);
        // 100 good maps, one more than the campaign limit of 99.
        for (int i = 1; i <= 100; ++i) dir.write("many/m" + std::to_string(i) + ".map", kGoodMap);
        break;
      case Huge:  // sparse: no disk used
        fs::create_directory(c.given);
        dir.write("huge/a.map", kGoodMap);
        // 8 << 20 is 8 MiB; resize_file pads the good map with zeros, so the file is refused as
        // too large rather than as damaged.
        fs::resize_file(dir.path / "huge/a.map", std::uintmax_t{8} << 20);
        break;
    }
    std::vector<std::string> files{"stale"};
    std::string error;
    EXPECT_FALSE(list_own_levels(c.given, files, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(files.empty());
    Game g;
    EXPECT_THROW(open_own_levels(g, c.given), FatalDataError) << c.reason;
    EXPECT_TRUE(g.level_files.empty());
  }
}

}  // namespace
}  // namespace ifold
