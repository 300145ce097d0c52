// The level editor through the harness (the real program on the virtual
// backend): scripted keys and mouse build the map file expected, undo and
// redo, the refusal of an unplayable map, damaged maps, and trying a map out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/harness_run.h"

namespace fs = std::filesystem;

namespace {

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

#define NEED_TOOLS() \
  if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first"

// The editor's top view on 800x600: the camera 100 units over the field, so
// a unit of the ground is 4 pixels and the field's centre is pixel (400, 300).
std::string at_cell(int row, int column) {
  const int x = -60 + 10 * column, z = 60 - 10 * row;
  return std::to_string(400 + 4 * x) + " " + std::to_string(300 - 4 * z);
}

struct Item {
  float x, z, type;
};

// A map file as the format defines it: the count, the items, then the tag and
// the ground and roster the map chose.
std::vector<std::uint8_t> map_bytes(const std::vector<Item>& items, int theme, int roster) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(items.size()));
  for (const Item& i : items) {
    put(std::bit_cast<std::uint32_t>(i.x));
    put(std::bit_cast<std::uint32_t>(i.z));
    put(std::bit_cast<std::uint32_t>(i.type));
  }
  for (char c : {'I', 'F', 'L', 'V'}) out.push_back(static_cast<std::uint8_t>(c));
  put(static_cast<std::uint32_t>(theme));
  put(static_cast<std::uint32_t>(roster));
  return out;
}

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class EditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ifold_editor_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    // The working folder sees the data tree, as the player's folder does.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(IFOLD_DATA_DIR, ec))
      if (entry.path().filename() != "config.cfg")
        fs::create_symlink(entry.path(), dir_ / "work" / entry.path().filename(), ec);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the editor on `map` with the script's lines; returns the summary and
  // what the editor said on stderr.
  std::string run(const std::string& map, const std::vector<std::string>& lines,
                  const std::string& limit = "--frames 80") {
    std::ofstream(dir_ / "script.txt") << [&] {
      std::string s;
      for (const std::string& l : lines) s += l + "\n";
      return s;
    }();
    return test_common::harness_output("--data " IFOLD_DATA_DIR " --size 800x600 --workdir " + (dir_ / "work").string() +
                                       " --script " + (dir_ / "script.txt").string() + " " + limit +
                                       " --edit " + map + " 2>&1");
  }
  fs::path saved(const std::string& name) const { return dir_ / "work" / "levels" / (name + ".map"); }

  fs::path dir_;
};

TEST_F(EditorRun, KeysAndTheMouseBuildTheMapFileExpected) {
  NEED_TOOLS();
  const std::string out = run((dir_ / "mine.map").string(), {
      "f3 mouse move " + at_cell(3, 2),
      "f4 mouse down L",                    // a brick (the tile in hand at the start)...
      "f4 mouse move " + at_cell(3, 3),     // ...dragged over two more cells, the first move
                                            // before the frame that sees the press
      "f6 mouse move " + at_cell(3, 4),
      "f7 mouse up L",
      "f8 hit 2",                           // concrete
      "f9 hit DOWN",                        // the cursor follows the mouse: row 4, column 4
      "f10 hit SPACE",
      "f11 hit G",                          // half steps
      "f12 hit RIGHT",                      // x -15, z 20: between two cells
      "f13 hit 5",                          // upper half brick
      "f14 hit SPACE",
      "f15 hit G",
      "f16 mouse wheel -1",                 // the wheel towards the player: lower half brick
      "f17 mouse move " + at_cell(7, 10),
      "f18 mouse hit L",
      "f19 mouse move " + at_cell(3, 3),
      "f20 mouse hit R",                    // the right button erases
      "f21 hit T",                          // sand
      "f22 hit R",
      "f23 hit R",                          // roster 3
      "f24 mouse move " + at_cell(0, 0),
      "f25 mouse hit L",                    // an enemy spawn cell: refused
      "f26 down LCTRL", "f27 hit S", "f28 up LCTRL",
      "f30 type mine",
      "f32 hit ENTER",
      "f34 hit ESC",
  });
  EXPECT_NE(out.find("\"exit_reason\": \"end\""), std::string::npos) << out;
  EXPECT_NE(out.find("saved as levels/mine.map"), std::string::npos) << out;
  const std::vector<Item> want = {{-40, 30, 1}, {-20, 30, 1}, {-20, 20, 2}, {40, -10, 6}, {-15, 20, 5}};
  EXPECT_EQ(file_bytes(saved("mine")), map_bytes(want, 2, 3)) << out;
}

TEST_F(EditorRun, UndoAndRedoReachTheSavedFile) {
  NEED_TOOLS();
  const std::string out = run("fresh.map", {
      "f3 mouse move " + at_cell(2, 1), "f4 mouse hit L",
      "f5 mouse move " + at_cell(2, 2), "f6 mouse down L", "f7 mouse move " + at_cell(2, 3), "f8 mouse up L",
      "f9 mouse move " + at_cell(5, 5), "f10 mouse hit L",
      "f11 down LCTRL", "f12 hit Z", "f13 hit Z",  // the single brick, then the stroke of two
      "f14 hit Y",                                 // the stroke again
      "f15 up LCTRL",
      "f16 mouse move " + at_cell(8, 8), "f17 mouse hit L",  // a new change: (5, 5) cannot come back
      "f18 down LCTRL", "f19 hit Y", "f20 hit S", "f21 up LCTRL",  // saved under the name the file gave
      "f25 hit ESC",
  });
  EXPECT_NE(out.find("saved as levels/fresh.map"), std::string::npos) << out;
  const std::vector<Item> want = {{-50, 40, 1}, {-40, 40, 1}, {-30, 40, 1}, {20, -20, 1}};
  EXPECT_EQ(file_bytes(saved("fresh")), map_bytes(want, 1, 1)) << out;
}

TEST_F(EditorRun, AnotherMapOfTheSameNameIsReplacedOnlyWhenTheSecondEnterSaysSo) {
  NEED_TOOLS();
  const std::vector<std::uint8_t> other = map_bytes({{-60, 0, 4}}, 3, 9);
  const struct {
    const char* answer;
    bool replaced;
  } cases[] = {{"f10 hit ENTER", true}, {"f10 hit ESC", false}};
  for (const auto& c : cases) {
    fs::create_directories(dir_ / "work" / "levels");
    std::ofstream(saved("castle"), std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    // "castle.map" from elsewhere (none there: a new map of that name).
    const std::string out = run((dir_ / "castle.map").string(), {
        "f3 mouse move " + at_cell(6, 6), "f4 mouse hit L",
        "f5 down LCTRL", "f6 hit S", "f7 up LCTRL",  // asks first
        c.answer,
        "f12 hit ESC", "f14 hit ESC",
    });
    EXPECT_EQ(file_bytes(saved("castle")), c.replaced ? map_bytes({{0, 0, 1}}, 1, 1) : other) << out;
  }
}

TEST_F(EditorRun, APadMovesPlacesPicksAndErases) {
  NEED_TOOLS();
  const std::string out = run("pad.map", {
      "f2 pad 1 connect",
      "f4 pad 1 hit DRIGHT",  // from the centre to row 6, column 7
      "f6 pad 1 hit A",       // a brick
      "f8 pad 1 hit X",       // the next tile: concrete
      "f10 pad 1 hit DUP",
      "f12 pad 1 hit A",
      "f14 pad 1 hit DLEFT",
      "f16 pad 1 hit A",
      "f18 pad 1 hit Y",      // erases row 5, column 6 again
      "f20 down LCTRL", "f21 hit S", "f22 up LCTRL",
      "f24 pad 1 hit B",      // leaves, as Esc
  });
  EXPECT_NE(out.find("\"exit_reason\": \"end\""), std::string::npos) << out;
  EXPECT_EQ(file_bytes(saved("pad")), map_bytes({{10, 10, 2}, {10, 0, 1}}, 1, 1)) << out;
}

TEST_F(EditorRun, AnUnplayableMapIsNeitherSavedNorPlayedAndSaysWhy) {
  NEED_TOOLS();
  std::vector<std::string> lines = {"f3 hit 2", "f4 mouse move " + at_cell(10, 0), "f5 mouse down L"};
  for (int c = 1; c < 13; ++c) lines.push_back("f" + std::to_string(5 + c) + " mouse move " + at_cell(10, c));
  // Saved as another name (Ctrl+Shift+S), then tried out.
  for (const char* l : {"f19 mouse up L", "f20 down LCTRL", "f21 down LSHIFT", "f22 hit S", "f23 up LSHIFT",
                        "f24 up LCTRL", "f25 hit BACKSPACE", "f26 hit BACKSPACE", "f27 hit BACKSPACE",
                        "f28 type wall", "f30 hit ENTER", "f32 hit P", "f40 hit ESC", "f42 hit ESC"})
    lines.push_back(l);
  const std::string out = run("new.map", lines);
  const std::string why =
      "wall: row 0, column 0: the enemy spawn cannot reach the base (concrete and water blocks close every path; "
      "bricks count as passable)";
  EXPECT_NE(out.find("not saved, the game could not play it: " + why), std::string::npos) << out;
  // The name stays the file's while nothing was saved under another.
  EXPECT_NE(out.find("cannot play it: new: row 0, column 0"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(saved("wall")));
  EXPECT_FALSE(fs::exists(saved("new")));
  // Unsaved changes: the first Esc asks, the second leaves.
  EXPECT_NE(out.find("\"exit_reason\": \"end\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"ticks\": 0,"), std::string::npos) << "nothing was played: " << out;
}

TEST_F(EditorRun, DamagedMapsOpenWithAMessageAndStayAsTheyWere) {
  NEED_TOOLS();
  const float nan = std::bit_cast<float>(0x7fc00000u);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"short", {5, 0, 0, 0, 1, 2}, "is not a map the game can read (it promises 5 items but holds 0)"},
      {"nan", map_bytes({{nan, 0, 1}, {-20, 20, 2}}, 1, 4), "is damaged (item 1 lies outside the field)"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir_ / (std::string(c.name) + ".map");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                             static_cast<std::streamsize>(c.bytes.size()));
    // Saving what was opened: the damaged one is refused by the checks.
    const std::string out = run(p.string(), {"f3 down LCTRL", "f4 hit S", "f5 up LCTRL", "f7 type x",
                                             "f9 hit ENTER", "f11 hit ESC", "f13 hit ESC"});
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("\"exit_reason\": \"end\""), std::string::npos) << out;
    EXPECT_EQ(file_bytes(p), c.bytes) << c.name;
  }
}

TEST_F(EditorRun, PlayingTheMapRunsTheLevelAndEscComesBackToTheMapAsItWas) {
  NEED_TOOLS();
  // Play's frames cost little virtual time: after P the script goes by the clock.
  const std::string out = run("try.map", {
      "f3 mouse move " + at_cell(6, 6), "f4 mouse hit L",
      "f5 down LSHIFT", "f6 hit P", "f7 up LSHIFT",  // two players
      "t6000 hit ESC",                               // back from play
      "t6200 mouse move " + at_cell(6, 7), "t6300 mouse hit L",
      "t6400 down LCTRL", "t6500 hit S", "t6600 up LCTRL",
      "t6800 hit ESC",
  }, "--frames 0 --time 9000");
  EXPECT_NE(out.find("saved as levels/try.map"), std::string::npos) << out;
  EXPECT_EQ(file_bytes(saved("try")), map_bytes({{0, 0, 1}, {10, 0, 1}}, 1, 1)) << out;
  // Play ran ticks with both players in it.
  const size_t at = out.find("\"ticks\": ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::atoi(out.c_str() + at + 9), 50) << out;
  EXPECT_NE(out.find("\"lives\": [3, 3]"), std::string::npos) << out;
}

TEST_F(EditorRun, ClosingTheWindowWhileTryingOutComesBackBeforeChangesAreLost) {
  NEED_TOOLS();
  const struct {
    const char* second_close;
    const char* exit;
  } cases[] = {
      {"t7000 close", "end"},              // asked again: it quits
      {"t7000 hit F1", "time-limit"},      // asked once: the editor is still open at the end
  };
  for (const auto& c : cases) {
    const std::string out = run("closing.map", {
        "f3 mouse move " + at_cell(6, 6), "f4 mouse hit L",  // a change not saved
        "f6 hit P",
        "t6000 close",                                       // during play
        c.second_close,
    }, "--frames 0 --time 9000");
    EXPECT_NE(out.find(std::string("\"exit_reason\": \"") + c.exit + "\""), std::string::npos) << out;
    const size_t at = out.find("\"ticks\": ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(std::atoi(out.c_str() + at + 9), 50) << "the map was played: " << out;
    EXPECT_FALSE(fs::exists(saved("closing")));
  }
}

}  // namespace
