// A folder of the player's own maps played through the menus with the bot:
// the maps in name order, then the first again; and folders that cannot be
// played stop the run with a message naming what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/harness_run.h"
#include "world/level_map.h"

namespace fs = std::filesystem;

namespace ifold {
namespace {

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

#define NEED_TOOLS()                                                                  \
  if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first"

struct Folder {
  fs::path path;
  Folder() {
    path = fs::temp_directory_path() / ("ifold_own_run_" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// The map files of the summary's levels, in the order they were played.
std::vector<std::string> maps_played(const std::string& summary) {
  std::vector<std::string> out;
  const std::string key = "\"map\": \"";
  for (size_t at = summary.find(key); at != std::string::npos; at = summary.find(key, at + 1)) {
    const size_t from = at + key.size();
    out.push_back(summary.substr(from, summary.find('"', from) - from));
  }
  return out;
}

TEST(OwnLevelsRun, TheMenusStartTheFolderAndItsEndStartsItAgain) {
  NEED_TOOLS();
  Folder dir;
  // Named so that plain byte order would play them the other way round.
  dir.write("level10.map", encode_map(MapImage{{{-40, 20, 4}, {40, 20, 4}}, {}}));
  dir.write("level9.map", encode_map(MapImage{{{-40, 20, 1}, {40, 20, 2}}, {3, 4}}));
  // Main menu: Enter on its first item goes straight to the players screen (no
  // set to choose), Enter there plays one player; the bot does the rest, each
  // level won with the developer key after 4 s of play.
  const std::string s = test_common::harness_output(
      "--data " IFOLD_DATA_DIR " --levels-dir " + dir.path.string() +
      " --bot --frames 0 --time 200000 --levels 3 --win-after 4000"
      " --event 't2000 hit enter' --event 't3000 hit enter'");
  EXPECT_NE(s.find("\"exit_reason\": \"levels-done\""), std::string::npos) << s;
  const std::string nine = (dir.path / "level9.map").string(), ten = (dir.path / "level10.map").string();
  EXPECT_EQ(maps_played(s), (std::vector<std::string>{nine, ten, nine})) << s;
  const size_t second = s.find("\"level\": 2, \"map\": \"" + ten);
  EXPECT_NE(second, std::string::npos) << "the HUD's level number follows the list: " << s;
  EXPECT_NE(s.find("\"level\": 1, \"map\": \"" + nine, second), std::string::npos) << s;
}

// The players screen, reached without the set, leads back to the main menu
// by Esc or its back item; the data tree's campaign still goes back to the set.
TEST(OwnLevelsRun, ThePlayersScreenGoesBackToTheMainMenu) {
  NEED_TOOLS();
  Folder dir;
  dir.write("a.map", encode_map(MapImage{{{-40, 20, 1}}, {}}));
  const std::string own = " --levels-dir " + dir.path.string();
  const struct {
    std::string levels, events;
    int state;
  } cases[] = {
      {own, "--event 't2000 hit enter'", 5},
      {own, "--event 't2000 hit enter' --event 't3000 hit esc'", 0},
      {own, "--event 't2000 hit enter' --event 't3000 hit down' --event 't3300 hit down' --event 't3600 hit enter'", 0},
      {"", "--event 't2000 hit enter' --event 't3000 hit enter' --event 't4000 hit esc'", 4},
  };
  for (const auto& c : cases) {
    const std::string s = test_common::harness_output("--data " IFOLD_DATA_DIR + c.levels +
                                                      " --frames 0 --time 5000 " + c.events);
    const std::string want = "\"game_state\": " + std::to_string(c.state) + ",";
    EXPECT_NE(s.find(want), std::string::npos) << c.levels << " " << c.events << ": " << s;
  }
}

TEST(OwnLevelsRun, AFolderThatCannotBePlayedStopsTheRunNamingTheProblem) {
  NEED_TOOLS();
  Folder dir;
  fs::create_directory(dir.path / "empty");
  fs::create_directory(dir.path / "bad");
  dir.write("bad/a.map", encode_map(MapImage{{{0, 0, 1}}, {}}));
  dir.write("bad/b.map", {2, 0, 0, 0, 1, 2, 3});
  const struct {
    std::string folder;
    std::string said;
  } cases[] = {
      {(dir.path / "none").string(), "is not there"},
      {(dir.path / "empty").string(), "holds no maps"},
      {(dir.path / "bad").string(), (dir.path / "bad/b.map").string() + "\\\" is damaged: it promises 2 items"},
  };
  for (const auto& c : cases) {
    const std::string s =
        test_common::harness_output("--data " IFOLD_DATA_DIR " --levels-dir " + c.folder + " --frames 100");
    EXPECT_NE(s.find("\"exit_reason\": \"data-error\""), std::string::npos) << s;
    EXPECT_NE(s.find(c.said), std::string::npos) << s;
    EXPECT_NE(s.find("\"frames\": 0"), std::string::npos) << "refused before the first frame: " << s;
  }
}

}  // namespace
}  // namespace ifold
