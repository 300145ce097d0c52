// The harness trace: one JSON line per tick in play and per frame outside it,
// sound requests named by file and channel variable, --trace-every.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/harness_run.h"
#include "trace.h"

namespace fs = std::filesystem;

namespace ifold::harness {
namespace {

// Reads the file back line by line; a file that cannot be opened gives an empty list, which the
// size and count checks below then catch.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Parses the number after the first `"name": ` in the line, or gives -99999 when the key is
// absent. The closing quote in the key keeps "frame" from matching "frame_clock", and "tick" from
// matching the `"kind": "tick",` tag.
long long int_field(const std::string& s, const std::string& name) {
  const std::string key = "\"" + name + "\": ";
  const size_t at = s.find(key);
  if (at == std::string::npos) return -99999;
  return std::atoll(s.c_str() + at + key.size());
}

// The requests are logged before the first tick, so that tick's line must report them all and the
// next line none. Channel 7 is named by the Game field set to it; 12 matches no named channel and
// shows as "other". The expectation also shows the volume request (sound 0) named by the file last
// played on its channel.
TEST(Trace, SoundRequestsByFileAndChannelNameSinceTheLineBefore) {
  const fs::path file = fs::temp_directory_path() / ("ifold_trace_" + std::to_string(::getpid()));
  Game g;
  g.enemy_fire_channel = 7;
  g.hit_channel = 9;
  g.game_state = kStatePlay;
  std::vector<eng::SoundEvent> log;
  auto ev = [&](const char* op, int sound, int ch, float value = 0, const char* f = "") {
    eng::SoundEvent e;
    e.op = op;
    e.sound = sound;
    e.channel = ch;
    e.value = value;
    e.file = f;
    log.push_back(e);
  };
  {
    // The inner block ends the Trace before the file is read back, so the reads below see only a
    // finished file.
    Trace t(file.string(), 1);
    ASSERT_TRUE(t.ok());
    ev("load", 3, 0, 0, "sound\\fire01.ogg");
    ev("play", 3, 7);
    ev("volume", 0, 7, 0.5f);
    ev("pause", 0, 12);
    g.ticks_run = 1;
    // Frame 10 and 13 virtual ms appear verbatim in the first line's head; the tick number comes
    // from g.ticks_run.
    t.tick(g, 10, 13, &log);
    g.ticks_run = 2;
    t.tick(g, 11, 26, &log);
    t.frame(g, 12, 27, &log);
  }
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("{\"kind\": \"tick\", \"tick\": 1, \"frame\": 10, \"virtual_ms\": 13, \"state\": 2", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("\"sounds\": [{\"op\": \"play\", \"sound\": \"sound\\\\fire01.ogg\", "
                          "\"channel\": \"enemy_fire_channel\"}, {\"op\": \"volume\", \"sound\": "
                          "\"sound\\\\fire01.ogg\", \"channel\": \"enemy_fire_channel\", \"value\": 0.5}, "
                          "{\"op\": \"pause\", \"sound\": null, \"channel\": \"other\"}]"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"sounds\": []"), std::string::npos) << "each request once";
  EXPECT_EQ(lines[2].rfind("{\"kind\": \"frame\"", 0), 0u);
  for (const char* key : {"\"level_kills\": ", "\"p1_rank_index\": ", "\"enemies_spawned\": ",
                          "\"frame_clock\": ", "\"tank_list\": ", "\"hell_fire_list\": ",
                          "\"p1\": {\"x\": ", "\"enemies\": []"})
    EXPECT_NE(lines[0].find(key), std::string::npos) << key;
  fs::remove(file);
}

// The folder does not exist, so the file cannot be opened; the error must name the path.
TEST(Trace, AnUnwritableFileIsReported) {
  Trace t("/nonexistent-folder/trace.jsonl", 1);
  EXPECT_FALSE(t.ok());
  EXPECT_NE(t.error().find("/nonexistent-folder/trace.jsonl"), std::string::npos);
}

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

std::string run(const std::string& args) {
  return test_common::harness_output(std::string("--data ") + IFOLD_DATA_DIR + " " + args);
}

TEST(TraceRun, EveryTickOfPlayAndEveryFrameOutsideItInOrder) {
  if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first";
  const fs::path dir = fs::temp_directory_path() / ("ifold_trace_run_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string all = (dir / "all.jsonl").string(), some = (dir / "some.jsonl").string();
  // Both runs share these arguments and the virtual clock, so the sampled run is compared with the
  // full run's tick count.
  const std::string args = " --state 1 --level 1 --players 1 --frames 0 --time 14000";
  const std::string summary = run("--trace " + all + args);
  run("--trace " + some + " --trace-every 7" + args);
  const long long ticks = int_field(summary, "ticks");
  // About (14000 - 2550) / 13 ≈ 880 ticks are expected.
  ASSERT_GT(ticks, 800) << summary;  // 14 s less the level card's 2.5 s

  const auto lines = lines_of(all);
  // last_frame starts at -1 so frame 0 passes; last_tick starts at 0 so the first tick line must
  // be tick 1.
  long long tick_lines = 0, last_tick = 0, last_frame = -1;
  bool enemy_seen = false;
  for (const std::string& l : lines) {
    ASSERT_EQ(l.front(), '{');
    ASSERT_EQ(l.back(), '}');
    const long long tick = int_field(l, "tick"), frame = int_field(l, "frame");
    EXPECT_GE(frame, last_frame);
    last_frame = frame;
    if (l.rfind("{\"kind\": \"tick\"", 0) == 0) {
      ++tick_lines;
      EXPECT_EQ(tick, last_tick + 1) << "one line per tick";
      last_tick = tick;
      EXPECT_EQ(int_field(l, "state"), 2);
      if (l.find("\"enemies\": [{\"type\": 1") != std::string::npos) enemy_seen = true;
    } else {
      EXPECT_EQ(l.rfind("{\"kind\": \"frame\"", 0), 0u) << l.substr(0, 40);
    }
  }
  EXPECT_EQ(tick_lines, ticks);
  EXPECT_TRUE(enemy_seen) << "the first enemy arrives at tick 300";

  long long some_ticks = 0;
  for (const std::string& l : lines_of(some))
    if (l.rfind("{\"kind\": \"tick\"", 0) == 0) {
      // Every seventh tick from the first is kept: 1, 8, 15, and so on.
      EXPECT_EQ((int_field(l, "tick") - 1) % 7, 0);
      ++some_ticks;
    }
  // Ceiling of ticks / 7: 880 ticks keep 1 to 876, which is (880 + 6) / 7 = 126 lines.
  EXPECT_EQ(some_ticks, (ticks + 6) / 7);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ifold::harness
