// Recording replays: the file as it stands on the disk while a level goes
// (what a power cut would leave), the finished file, the folder's bounds, and
// a folder that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/replay.h"
#include "app/state_hash.h"
#include "common/battle_fixture.h"

namespace ifold {
namespace {

using testing_fixture::BattleTest;
namespace fs = std::filesystem;

// Reads the whole file as bytes and parses it. A file that does not parse fails the calling test
// with the path and the reader's error, but the partly filled ReplayData is still returned, so the
// caller's own checks run on it.
ReplayData read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  ReplayData r;
  std::string error;
  EXPECT_TRUE(read_replay(bytes, r, error)) << path << ": " << error;
  return r;
}

TEST_F(BattleTest, ALevelIsOnTheDiskAsItGoesAndWholeAtItsEnd) {
  ReplayRecorder recorder;
  recorder.attach(g);
  // Set before on_level_start, so the header read back mid-level must carry these values.
  g.player_count = 2;
  g.p1_score = 1200;
  g.p1_star_level = 1;
  load_and_start();
  activate_players();
  g.on_level_start(g);
  ASSERT_EQ(recorder.files().size(), 1u);
  const std::string path = recorder.files()[0];
  EXPECT_EQ(fs::path(path).parent_path().filename(), "replays");
  // The file lands in a folder named replays, and its name carries the set and a two-digit level
  // number.
  EXPECT_NE(path.find("_set1_level01.ifr"), std::string::npos) << path;
  // The arrows and W A S D are the two sets of keys, so both KEY_UP and 'W' give kKeyUp: the first
  // run must show kKeyUp in keys[0] and keys[1].
  keys().press(eng::KEY_UP);
  keys().press('W');
  ticks(200);
  // Mid-level, the file holds every whole chunk of 64 ticks so far.
  const ReplayData mid = read_file(path);
  // 200 ticks hold three whole chunks of 64, so 3 × 64 = 192 ticks are on the disk and the last 8
  // are not yet.
  EXPECT_EQ(mid.ticks, 192u);
  EXPECT_FALSE(mid.complete);
  EXPECT_EQ(mid.header.player_count, 2);
  EXPECT_EQ(mid.header.p1_score, 1200);
  EXPECT_EQ(mid.header.p1_star_level, 1);
  EXPECT_EQ(mid.header.game_version, game_version());
  ASSERT_FALSE(mid.checks.empty());
  EXPECT_EQ(mid.checks.back().tick, 176u);
  EXPECT_EQ(mid.runs.front().input.keys[0], kKeyUp);
  EXPECT_EQ(mid.runs.front().input.keys[1], kKeyUp);

  // A level that is over but not won must be read back as ReplayEnd::kLost, and the finished file
  // must hold all 200 ticks, including the 8 past the last whole chunk.
  g.level_won = 0;
  g.level.over = 1;
  g.on_level_end(g);
  const ReplayData done = read_file(path);
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(done.ticks, 200u);
  EXPECT_EQ(done.end, ReplayEnd::kLost);
  EXPECT_EQ(done.final_hash, game_state_hash(g));
  EXPECT_EQ(done.header.data_identity, data_identity());
}

TEST_F(BattleTest, ALevelTheProgramLeavesKeepsItsTicksAndAnUnwritableFolderIsNoStop) {
  {
    ReplayRecorder recorder;
    recorder.attach(g);
    load_and_start();
    g.on_level_start(g);
    ticks(100);
    // The program ends in play (F12, a close): the recorder goes with it.
  }
  ASSERT_EQ(std::distance(fs::directory_iterator("replays"), fs::directory_iterator()), 1);
  const ReplayData left = read_file(fs::directory_iterator("replays")->path().string());
  // All 100 ticks survive, though 100 is not a whole number of chunks, and the file is still
  // marked as not complete.
  EXPECT_EQ(left.ticks, 100u);
  EXPECT_FALSE(left.complete);

  // A plain file named blocked stands where the recorder would need a folder, so recording there
  // must fail.
  std::ofstream("blocked") << "a file where the folder would be";
  ReplayRecorder blocked("blocked");
  Game other;
  blocked.attach(other);
  // The hooks still run on a fresh Game; the recorder must only report on stderr and list no file.
  testing::internal::CaptureStderr();
  other.on_level_start(other);
  other.on_tick_input(other, TickInput{});
  other.on_level_end(other);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(blocked.files().empty());
  EXPECT_NE(said.find("cannot record a replay in blocked"), std::string::npos) << said;
}

TEST(ReplayFolder, TheOldestGoPastTheBoundsAndNothingElse) {
  const fs::path dir = fs::temp_directory_path() / ("ifold_prune_" + std::to_string(::getpid()));
  struct Case {
    int files;
    std::uintmax_t size_each;
    std::size_t keep_files;
    std::uintmax_t keep_bytes;
    int removed;
  };
  // Worked numbers: 205 files kept to 200 lose 6, which leaves 199; 10 files of 6 MB (60 MB) kept
  // under 50 MB lose 2, which leaves 48 MB; files of 60 MB each are each over 50 MB, so all 3 go;
  // an empty folder loses nothing.
  const Case cases[] = {
      {205, 10, 200, 1 << 20, 6},          // count: room for one more under 200
      {199, 10, 200, 1 << 20, 0},
      {10, 6u << 20, 200, 50u << 20, 2},   // size: under 50 MB
      {3, 60u << 20, 200, 50u << 20, 3},   // each alone too large
      {0, 0, 200, 50u << 20, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < c.files; ++i) {
      // The times are 60 s apart and the level cycles through 1 to 35. The final check expects the
      // newest file's name to sort last.
      const std::string name = replay_file_name(1'700'000'000 + 60 * i, 1, 1 + i % 35);
      std::ofstream(dir / name);
      // Files made this way report their full size, so the byte bound is tested without writing
      // the bytes.
      fs::resize_file(dir / name, c.size_each);  // sparse: no disk taken
    }
    // A file without the .ifr extension must neither be removed nor be counted toward the bounds.
    std::ofstream(dir / "notes.txt") << "not a replay";
    EXPECT_EQ(prune_replays(dir.string(), c.keep_files, c.keep_bytes), c.removed) << c.files;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".ifr") left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(static_cast<int>(left.size()), c.files - c.removed);
    if (!left.empty()) {  // the newest stay
      EXPECT_EQ(left.back(), replay_file_name(1'700'000'000 + 60 * (c.files - 1), 1, 1 + (c.files - 1) % 35));
    }
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ifold
