// Replays through the harness: a bot-played level recorded as the game
// records it plays back tick for tick (the same trace, every state check
// matching); a key changed in the file shows as a mismatch; a file cut short
// plays its ticks and says so; another version, other data or no replay at
// all is refused with a message and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/replay_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

struct HarnessRun {
  int status = -1;
  std::string out;  // stdout and stderr
};

HarnessRun harness(const std::string& args) {
  const std::string cmd = std::string(IFOLD_BIN_DIR) + "/ironfold-harness --no-render --frames 0 --data " +
                          IFOLD_DATA_DIR + " " + args + " 2>&1";
  HarnessRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

long long field(const std::string& s, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const size_t at = s.find(key);
  return at == std::string::npos ? -99999 : std::atoll(s.c_str() + at + key.size());
}
bool flag(const std::string& s, const std::string& name) {
  return s.find("\"" + name + "\": true") != std::string::npos;
}

Bytes slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void spit(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                           static_cast<std::streamsize>(b.size()));
}

std::string tick_lines(const fs::path& trace) {
  std::ifstream in(trace);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("{\"kind\": \"tick\"", 0) == 0) out += line + "\n";
  return out;
}

// A replay written again from what was read, as the recorder writes.
Bytes encode(const ifold::ReplayData& r) {
  Bytes out = ifold::encode_replay_start(r.header);
  ifold::ReplayChunker c;
  ifold::ReplayCursor cur;
  ifold::TickInput in;
  std::size_t k = 0;
  for (std::uint32_t t = 0; ifold::next_replay_input(r, cur, in); ++t) {
    if (k < r.checks.size() && r.checks[k].tick == t) c.check(t, r.checks[k++].hash);
    c.tick(in);
  }
  const Bytes body = c.take_chunk();
  out.insert(out.end(), body.begin(), body.end());
  if (r.complete) {
    const Bytes end = c.end_chunk(r.final_hash, r.end);
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

class Replays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_tools()) return;
    dir_ = fs::temp_directory_path() / ("ifold_replays_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "rec");
    // Level 2, both players driven by the bot, won by the developer key if
    // still going after 40 s: enemies, shells, kills, bonuses.
    recording_ = harness("--state 1 --set 1 --level 2 --players 2 --bot --one-level --seed 21 "
                         "--win-after 40000 --record-replays " + (dir_ / "rec").string() +
                         " --trace " + (dir_ / "recorded.trace").string());
    for (const auto& e : fs::directory_iterator(dir_ / "rec")) file_ = e.path();
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first";
    ASSERT_EQ(recording_.status, 0) << recording_.out;
    ASSERT_FALSE(file_.empty()) << "no replay recorded: " << recording_.out;
    std::string error;
    ASSERT_TRUE(ifold::read_replay(slurp(file_), data_, error)) << error;
  }
  static fs::path dir_, file_;
  static HarnessRun recording_;
  ifold::ReplayData data_;
};
fs::path Replays::dir_, Replays::file_;
HarnessRun Replays::recording_;

TEST_F(Replays, ARecordedLevelPlaysBackTickForTickWithEveryCheckMatching) {
  EXPECT_TRUE(data_.complete);
  EXPECT_FALSE(data_.torn);
  EXPECT_GT(data_.ticks, 1000u);
  EXPECT_EQ(data_.header.level_number, 2);
  EXPECT_EQ(data_.header.player_count, 2);
  const HarnessRun r = harness("--replay " + file_.string() + " --trace " + (dir_ / "replayed.trace").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(field(r.out, "mismatches"), 0) << r.out;
  EXPECT_EQ(field(r.out, "ticks"), data_.ticks);
  // A check every 16 ticks from the first, and the one at the end.
  EXPECT_EQ(field(r.out, "checks"), (data_.ticks + 15) / 16 + 1) << r.out;
  EXPECT_TRUE(flag(r.out, "complete"));
  EXPECT_NE(r.out.find("all "), std::string::npos) << r.out;
  const std::string recorded = tick_lines(dir_ / "recorded.trace");
  ASSERT_FALSE(recorded.empty());
  EXPECT_TRUE(recorded == tick_lines(dir_ / "replayed.trace")) << "the replayed ticks differ";
}

// The real game's frames fall as the machine allows, several ticks to a
// frame, and a frame runs every tick due even past the level's last: a level
// recorded at 90 ms a frame, replayed at the harness's pace, still plays
// every tick the recording ran and checks its end.
TEST_F(Replays, ALevelRecordedWithOtherFramesPlaysEveryTickItRan) {
  fs::create_directories(dir_ / "slow");
  const HarnessRun rec = harness("--state 1 --set 1 --level 2 --players 1 --bot --one-level --seed 5 "
                                 "--win-after 20000 --present-ms 90 --record-replays " +
                                 (dir_ / "slow").string());
  ASSERT_EQ(rec.status, 0) << rec.out;
  fs::path file;
  for (const auto& e : fs::directory_iterator(dir_ / "slow")) file = e.path();
  ifold::ReplayData slow;
  std::string error;
  ASSERT_TRUE(ifold::read_replay(slurp(file), slow, error)) << error;
  ASSERT_TRUE(slow.complete);
  const HarnessRun r = harness("--replay " + file.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(field(r.out, "ticks"), slow.ticks) << r.out;
  EXPECT_EQ(field(r.out, "checks"), (slow.ticks + 15) / 16 + 1) << "the end checked too: " << r.out;
  EXPECT_EQ(field(r.out, "mismatches"), 0);
}

TEST_F(Replays, ChangedCutOrForeignFilesAreFoundOut) {
  // One key changed: player 1 also holds Left for one run of ticks halfway,
  // which overrides whatever else was held.
  ifold::ReplayData flipped = data_;
  std::uint32_t tick = 0, flipped_at = 0;
  for (ifold::TickRun& run : flipped.runs) {
    if (tick >= data_.ticks / 2 && run.input.keys[0] != 0 && !(run.input.keys[0] & ifold::kKeyLeft)) {
      run.input.keys[0] |= ifold::kKeyLeft;
      flipped_at = tick;
      break;
    }
    tick += run.count;
  }
  ASSERT_GT(flipped_at, 0u) << "no run to change";
  ifold::ReplayData old_version = data_, other_data = data_;
  old_version.header.game_version = "0.9";
  other_data.header.data_identity ^= 1;
  const Bytes whole = slurp(file_);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5));
  ifold::ReplayData cut_data;
  std::string error;
  ASSERT_TRUE(ifold::read_replay(cut, cut_data, error));

  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"flipped.ifr", encode(flipped), 1, "went differently"},
      {"cut.ifr", cut, 0, "cut short"},
      {"old.ifr", encode(old_version), 1, "recorded by Ironfold 0.9; this is Ironfold 1."},
      {"other.ifr", encode(other_data), 1, "other game data"},
      {"notes.ifr", Bytes{'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n', '\n', '\n', '\n'}, 1,
       "not a replay file"},
  };
  for (const Case& c : cases) {
    spit(dir_ / c.name, c.bytes);
    const HarnessRun r = harness("--replay " + (dir_ / c.name).string());
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
  }
  const HarnessRun flip = harness("--replay " + (dir_ / "flipped.ifr").string());
  EXPECT_GE(field(flip.out, "first_mismatch_tick"), flipped_at);
  EXPECT_LE(field(flip.out, "first_mismatch_tick"), flipped_at + 16 + 16);
  const HarnessRun part = harness("--replay " + (dir_ / "cut.ifr").string());
  EXPECT_EQ(field(part.out, "ticks"), cut_data.ticks) << "every tick that was there played";
  EXPECT_LT(cut_data.ticks, data_.ticks);
  EXPECT_EQ(field(part.out, "mismatches"), 0);
  EXPECT_FALSE(flag(part.out, "complete"));
  const HarnessRun missing = harness("--replay " + (dir_ / "no-such.ifr").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no such file"), std::string::npos) << missing.out;
}

}  // namespace
