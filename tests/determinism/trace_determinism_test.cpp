// The same seed and the same script give the same game, byte for byte: two
// harness runs of a level with enemies, driven by the bot, write identical
// traces (every tick's variables, tanks and sound requests). Another seed
// gives another game, so the comparison can fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
  if (ta != tb) {
    size_t at = 0;
    while (at < ta.size() && at < tb.size() && ta[at] == tb[at]) ++at;
    const size_t line_start = ta.rfind('\n', at) == std::string::npos ? 0 : ta.rfind('\n', at) + 1;
    ADD_FAILURE() << "the traces differ at byte " << at << ", in the line:\n"
                  << ta.substr(line_start, 300) << "\nagainst\n" << tb.substr(line_start, 300);
  }
  EXPECT_NE(ta, tc) << "another seed gave the same game";
  fs::remove_all(dir);
}

}  // namespace
