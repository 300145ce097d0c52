// Two pads play a whole session through the harness: the menus, both tanks,
// one pad pulled out and plugged in again mid-level, the pause menu, back to the
// main menu and out of the game, without a keyboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/harness_run.h"

namespace fs = std::filesystem;

namespace {

double number_after(const std::string& text, const std::string& key, size_t from = 0) {
  const size_t at = text.find(key, from);
  return at == std::string::npos ? -99999 : std::atof(text.c_str() + at + key.size());
}

TEST(PadWalk, TwoPadsPlayASessionWithoutAKeyboard) {
  if (!fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") ||
      !fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map"))
    GTEST_SKIP() << "build the ironfold-harness and data targets first";
  const fs::path dir = fs::temp_directory_path() / ("ifold_pad_walk_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "walk.txt") << R"(
t500 pad 1 connect
t500 pad 2 connect
t1000 pad 1 hit A          # main menu: new game
t1500 pad 2 hit A          # mission: classic
t2000 pad 2 hit DDOWN      # players: two
t2300 pad 1 hit A
t6000 pad 1 down DLEFT     # level 1 (play from about 6.9 s): player 1 turns left
t6000 pad 2 down DRIGHT    # player 2 turns right and fires
t6000 pad 2 down RB
t7800 pad 2 disconnect     # pulled out while held: player 2 stops
t8000 pad 2 connect        # back as player 2
t8000 pad 1 up DLEFT
t8500 pad 2 hit START      # pause
t9000 pad 1 down A         # continue, the button still held into play: no shot
t9600 pad 1 up A
t10000 pad 1 hit START
t10300 pad 1 hit DDOWN
t10600 pad 1 hit DDOWN
t10900 pad 2 hit A         # quit to the main menu
t12000 pad 2 hit B         # Esc on the main menu: quit the game
)";
  const std::string summary = test_common::harness_output(
      "--data " IFOLD_DATA_DIR " --frames 0 --time 20000 --script " + (dir / "walk.txt").string() + " --trace " +
      (dir / "trace.jsonl").string());
  std::ifstream in(dir / "trace.jsonl");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string trace = ss.str();
  fs::remove_all(dir);

  EXPECT_NE(summary.find("\"exit_reason\": \"end\""), std::string::npos) << summary;
  EXPECT_EQ(number_after(summary, "\"virtual_ms\": "), 12000) << "ended by the pad's B: " << summary;
  EXPECT_EQ(number_after(summary, "\"game_state\": "), 0) << summary;

  // Player 2's two shots (the first tick it may drive, and 50 ticks later);
  // none once its pad was pulled out, none from player 1's held confirm.
  size_t shots = 0;
  for (size_t at = trace.find("{\"op\": \"play\", \"sound\": \"sound\\\\ch.ogg\""); at != std::string::npos;
       at = trace.find("{\"op\": \"play\", \"sound\": \"sound\\\\ch.ogg\"", at + 1))
    ++shots;
  EXPECT_EQ(shots, 2u);

  const size_t last_tick = trace.rfind("\"kind\": \"tick\"");
  ASSERT_NE(last_tick, std::string::npos);
  const size_t p1 = trace.find("\"p1\": {", last_tick), p2 = trace.find("\"p2\": {", last_tick);
  EXPECT_EQ(number_after(trace, "\"yaw\": ", p1), 90);
  EXPECT_LT(number_after(trace, "\"x\": ", p1), 20);
  EXPECT_EQ(number_after(trace, "\"yaw\": ", p2), 270);
  EXPECT_GT(number_after(trace, "\"x\": ", p2), -20);
}

}  // namespace
