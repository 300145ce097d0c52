// The same seed and the same script give the same game, byte for byte: two
// harness runs of a level with enemies, driven by the bot, write identical
// traces (every tick's variables, tanks and sound requests). Another seed
// gives another game, so the comparison can fail. With IFOLD_REFERENCE_HARNESS
// naming the harness of a build at another optimisation level
// (scripts/determinism_opt.sh builds one at -O0), a whole level played to its
// end gives the same trace in both builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/harness_run.h"

namespace fs = std::filesystem;

namespace {

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

std::string run(const std::string& args) {
  return test_common::harness_output(std::string("--data ") + IFOLD_DATA_DIR + " " + args);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty when equal; else where the traces part, with the line in each.
std::string first_difference(const std::string& ta, const std::string& tb) {
  if (ta == tb) return {};
  size_t at = 0;
  while (at < ta.size() && at < tb.size() && ta[at] == tb[at]) ++at;
  const size_t nl = ta.rfind('\n', at);
  const size_t line_start = nl == std::string::npos ? 0 : nl + 1;
  return "the traces differ at byte " + std::to_string(at) + " (sizes " + std::to_string(ta.size()) +
         " and " + std::to_string(tb.size()) + "), in the line:\n" + ta.substr(line_start, 300) +
         "\nagainst\n" + tb.substr(line_start, 300);
}

TEST(Determinism, SameSeedAndScriptGiveTheSameTraceByteForByte) {
  if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first";
  const fs::path dir = fs::temp_directory_path() / ("ifold_determinism_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Level 3 with both players and the bot, for 90 s of game time: enemies
  // spawn, drive, fire and die, bonuses drop.
  const std::string args = " --state 1 --level 3 --players 2 --bot --frames 0 --time 90000";
  const std::string a = (dir / "a.jsonl").string(), b = (dir / "b.jsonl").string(),
                    c = (dir / "c.jsonl").string();
  const std::string summary = run("--seed 7 --trace " + a + args);
  run("--seed 7 --trace " + b + args);
  run("--seed 8 --trace " + c + args);
  ASSERT_NE(summary.find("\"ticks\": "), std::string::npos) << summary;
  const std::string ta = slurp(a), tb = slurp(b), tc = slurp(c);
  ASSERT_GT(ta.size(), 100000u) << summary;
  EXPECT_NE(ta.find("\"enemies\": [{"), std::string::npos) << "no enemy in the trace";
  EXPECT_EQ(first_difference(ta, tb), "");
  EXPECT_NE(ta, tc) << "another seed gave the same game";
  fs::remove_all(dir);
}

TEST(Determinism, AnotherOptimisationLevelGivesTheSameTraceForAWholeLevel) {
  const char* other = std::getenv("IFOLD_REFERENCE_HARNESS");
  if (!other || !*other)
    GTEST_SKIP() << "IFOLD_REFERENCE_HARNESS names no other build's harness (scripts/determinism_opt.sh)";
  if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first";
  ASSERT_TRUE(fs::exists(other)) << other;
  const fs::path dir = fs::temp_directory_path() / ("ifold_determinism_opt_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Level 3, both players and the bot, played to its end: a win or a loss, or
  // the developer-key win after 100 s; then the end sequence, the tally and
  // the teardown.
  const std::string args = std::string(" --data ") + IFOLD_DATA_DIR +
                           " --no-render --seed 7 --state 1 --level 3 --players 2 --bot --levels 1"
                           " --win-after 100000 --frames 0 --time 600000";
  const std::string a = (dir / "this.jsonl").string(), b = (dir / "other.jsonl").string();
  const std::string summary = run("--trace " + a + args);
  auto popen_read = [](const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  };
  const std::string other_summary = popen_read(std::string(other) + " --trace " + b + args);
  ASSERT_NE(summary.find("\"levels-done\""), std::string::npos) << summary;
  ASSERT_NE(other_summary.find("\"levels-done\""), std::string::npos) << other_summary;
  const std::string ta = slurp(a), tb = slurp(b);
  ASSERT_GT(ta.size(), 100000u) << summary;
  EXPECT_NE(ta.find("\"enemies\": [{"), std::string::npos) << "no enemy in the trace";
  EXPECT_EQ(first_difference(ta, tb), "") << "this build against " << other;
  fs::remove_all(dir);
}

}  // namespace
