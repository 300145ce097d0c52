// The harness binary end to end: a scripted start-up, its summary and its
// screenshots, and the same seed and script giving the same run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/media/image.h"

namespace fs = std::filesystem;

namespace {

struct HarnessRun {
  int status = -1;
  std::string summary;
};

HarnessRun run_harness(const std::string& args) {
  std::string cmd = std::string(IFOLD_BIN_DIR) + "/ironfold-harness " + args;
  HarnessRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) r.summary += buf;
  r.status = ::pclose(p);
  return r;
}

fs::path temp_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("ifold_harness_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

TEST(Harness, ScriptedStartUpWritesSummaryAndScreenshot) {
  fs::path dir = temp_dir("startup");
  HarnessRun r = run_harness("--data " + dir.string() + " --frames 60 --event 'f12 hit E' --event 'f30 hit ESC'" +
                      " --shots " + (dir / "shots").string() + " --shot-frames 5" +
                      " --summary " + (dir / "summary.json").string());
  ASSERT_EQ(r.status, 0) << r.summary;
  EXPECT_NE(r.summary.find("\"exit_reason\": \"end\""), std::string::npos) << r.summary;
  EXPECT_NE(r.summary.find("\"game_state\": 0"), std::string::npos) << r.summary;
  EXPECT_NE(r.summary.find("\"frames\": 30"), std::string::npos) << r.summary;
  std::ifstream in(dir / "summary.json");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), r.summary);

  eng::Image shot;
  std::string error;
  ASSERT_TRUE(eng::load_image_file((dir / "shots" / "frame_000005.png").string(), shot, error)) << error;
  EXPECT_EQ(shot.width, 800);
  EXPECT_EQ(shot.height, 600);
  int lit = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) lit += shot.pixel(x, y)[0] > 128;
  EXPECT_GT(lit, 200) << "the main menu's banner should be visible";
  fs::remove_all(dir);
}

TEST(Harness, FrameLimitAndCloseRequest) {
  fs::path dir = temp_dir("limits");
  HarnessRun limit = run_harness("--data " + dir.string() + " --no-render --frames 25");
  EXPECT_EQ(limit.status, 0);
  EXPECT_NE(limit.summary.find("\"exit_reason\": \"frame-limit\""), std::string::npos) << limit.summary;
  EXPECT_NE(limit.summary.find("\"frames\": 25"), std::string::npos) << limit.summary;

  HarnessRun closed = run_harness("--data " + dir.string() + " --no-render --frames 100 --event 'f7 close'");
  EXPECT_EQ(closed.status, 0);
  EXPECT_NE(closed.summary.find("\"exit_reason\": \"end\""), std::string::npos) << closed.summary;

  HarnessRun bad = run_harness("--data " + dir.string() + " --event 'f7 press NOSUCHKEY'");
  EXPECT_NE(bad.status, 0);
  fs::remove_all(dir);
}

// Runs that could not end, or ended badly: a --workdir that does not exist is
// a clear error (status 2), not an abort; a run of levels without the bot
// leaves each tally and ends as asked; a relative trace path is kept; a trace
// that would pass its bound stops the run there (status 1) instead of filling
// the disk.
TEST(Harness, RunsThatCouldNotEndEndWithAReason) {
  fs::path dir = temp_dir("hazards");
  const std::string data = " --data " IFOLD_DATA_DIR " --no-render";
  HarnessRun missing = run_harness("--workdir " + (dir / "nowhere").string() + data + " 2>&1");
  EXPECT_EQ(missing.status, 2 << 8) << missing.summary;
  EXPECT_NE(missing.summary.find("--workdir " + (dir / "nowhere").string() + ": "), std::string::npos)
      << missing.summary;

  const struct {
    const char* args;
    const char* reason;
  } levels[] = {
      {" --levels 1", "levels-done"},
      {" --one-level", "level-end"},
  };
  for (const auto& c : levels) {
    HarnessRun r = run_harness(std::string("--state 1 --level 1 --players 1 --frames 0 --time 60000 --win-after 1000") +
                               c.args + data);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_NE(r.summary.find(std::string("\"exit_reason\": \"") + c.reason + "\""), std::string::npos)
        << c.args << ": " << r.summary;
  }

  // A trace named from the folder the harness started in lands there, not in
  // the run's throwaway folder.
  const fs::path started_in = fs::current_path();
  fs::current_path(dir);
  HarnessRun relative = run_harness("--frames 5 --trace relative.jsonl" + data);
  fs::current_path(started_in);
  EXPECT_EQ(relative.status, 0) << relative.summary;
  EXPECT_TRUE(fs::exists(dir / "relative.jsonl"));

  // The main menu with no frame or time limit never ends by itself.
  const fs::path trace = dir / "trace.jsonl";
  HarnessRun capped = run_harness("--frames 0 --trace " + trace.string() + " --trace-limit 1" + data);
  EXPECT_EQ(capped.status, 1 << 8) << capped.summary;
  EXPECT_NE(capped.summary.find("\"exit_reason\": \"trace-limit\""), std::string::npos) << capped.summary;
  const auto size = fs::file_size(trace);
  EXPECT_LE(size, std::uintmax_t{1} << 20);
  EXPECT_GT(size, (std::uintmax_t{1} << 20) - 16384) << "the trace stops at its bound, not long before";
  fs::remove_all(dir);
}

}  // namespace
