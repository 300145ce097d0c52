// The keys the bot gives, recorded as a key script: every key code gets a
// name the script reader turns back into the same code, and a bot run played
// again from its record, without the bot, writes the very same trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/harness_run.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"
#include "keys.h"

namespace fs = std::filesystem;

namespace {

TEST(KeyRecord, EveryKeyCodeHasANameThatReadsBackAsIt) {
  for (int key = 1; key < 256; ++key) {
    const std::string name = ifold::harness::script_key_name(key);
    ASSERT_FALSE(name.empty()) << key;
    EXPECT_EQ(eng::script_key_code(name), key) << name;
  }
  EXPECT_EQ(ifold::harness::script_key_name(eng::KEY_UP), "UP");
  EXPECT_EQ(ifold::harness::script_key_name('W'), "W");
  EXPECT_EQ(ifold::harness::script_key_name(0), "");
  EXPECT_EQ(ifold::harness::script_key_name(256), "");
}

TEST(KeyRecord, LinesReadBackAsTheSameEvents) {
  ifold::harness::KeyRecord rec;
  rec.down(12, eng::KEY_RCTRL);
  rec.up(13, 'A');
  rec.type(40, ' ');
  rec.type(41, '#');
  std::vector<eng::ScriptEvent> ev;
  std::string error;
  ASSERT_TRUE(eng::parse_script(rec.text(), ev, error)) << error << "\n" << rec.text();
  ASSERT_EQ(ev.size(), 4u);
  using A = eng::ScriptEvent::Action;
  EXPECT_EQ(ev[0].at, 12);
  EXPECT_EQ(ev[0].action, A::Down);
  EXPECT_EQ(ev[0].key, eng::KEY_RCTRL);
  EXPECT_EQ(ev[1].action, A::Up);
  EXPECT_EQ(ev[1].key, 'A');
  EXPECT_EQ(ev[2].action, A::Type);
  EXPECT_EQ(ev[2].text, " ");
  EXPECT_EQ(ev[3].text, "#");
  for (const auto& e : ev) EXPECT_EQ(e.when, eng::ScriptEvent::When::Frame);
}

TEST(KeyRecord, WhatNoScriptCanHoldIsRefusedAndTheOldFileKept) {
  const fs::path dir = fs::temp_directory_path() / ("ifold_key_record_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "old.keys").string();
  std::ofstream(path) << "f1 hit ENTER\n";
  for (int bad : {0, 1}) {
    ifold::harness::KeyRecord rec;
    rec.down(5, eng::KEY_UP);
    if (bad == 0) rec.down(6, 300);
    if (bad == 1) rec.type(6, '\n');
    std::string error;
    EXPECT_FALSE(rec.save(path, error));
    EXPECT_NE(error.find("old.keys"), std::string::npos) << error;
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "f1 hit ENTER\n");
  fs::remove_all(dir);
}

// ---- through the harness ------------------------------------------------------

bool have_tools() {
  return fs::exists(std::string(IFOLD_BIN_DIR) + "/ironfold-harness") &&
         fs::exists(std::string(IFOLD_DATA_DIR) + "/level/classic/level1.map");
}

std::string run(const std::string& args) {
  return test_common::harness_output(std::string("--data ") + IFOLD_DATA_DIR + " " + args + " 2>&1");
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeyReplay : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "build the ironfold-harness and data targets first";
    dir_ = fs::temp_directory_path() / ("ifold_key_replay_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Level 1 with both players, to its end and through the tally, which the
// harness closes with a typed blank: the record holds both players' keys and
// that blank, and the replay's trace is the bot run's, byte for byte. Each
// frame costs 16 ms of game time, so that nearly every frame runs a tick and a
// key given a frame late would change the game.
TEST_F(KeyReplay, ARecordedBotRunPlayedAgainGivesTheSameTrace) {
  const std::string level =
      " --state 1 --level 1 --players 2 --one-level --frames 0 --time 240000 --present-ms 16 --seed 3";
  const std::string bot = run("--bot --trace " + at("bot.trace") + " --record-keys " + at("run.keys") + level);
  ASSERT_NE(bot.find("\"exit_reason\": \"level-end\""), std::string::npos) << bot;
  const std::string keys = slurp(at("run.keys"));
  for (const char* line : {" down UP\n", " down W\n", " down RCTRL\n", " down LCTRL\n", " type  \n"})
    EXPECT_NE(keys.find(line), std::string::npos) << "no '" << line << "' in the record";

  const std::string replay = run("--trace " + at("replay.trace") + " --script " + at("run.keys") + level);
  EXPECT_EQ(replay.substr(0, replay.find("\"wall_ms\"")), bot.substr(0, bot.find("\"wall_ms\"")));
  const std::string a = slurp(at("bot.trace")), b = slurp(at("replay.trace"));
  ASSERT_GT(a.size(), 100000u);
  EXPECT_TRUE(a == b) << "the replay's trace differs from the bot run's (sizes " << a.size() << " and "
                      << b.size() << ")";

  // Without its first key the replay goes another way: the comparison can fail.
  const size_t first = keys.find("\nf") + 1;
  std::ofstream(at("cut.keys")) << keys.substr(0, first) << keys.substr(keys.find('\n', first) + 1);
  run("--trace " + at("cut.trace") + " --script " + at("cut.keys") + level);
  EXPECT_FALSE(slurp(at("cut.trace")) == a);
}

TEST_F(KeyReplay, ABadRecordRequestIsRefusedWithAMessage) {
  // Without the bot there is nothing to record.
  EXPECT_NE(run("--record-keys " + at("x.keys") + " --frames 10").find("--record-keys records the bot's keys"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(at("x.keys")));
  // A folder that does not exist: refused before the run, nothing written.
  const std::string out = run("--bot --record-keys " + at("no/such/x.keys") + " --frames 10");
  EXPECT_NE(out.find("\"exit_reason\": \"crash\""), std::string::npos) << out;
  EXPECT_NE(out.find("x.keys"), std::string::npos) << out;
  EXPECT_NE(out.find("\"frames\": 0"), std::string::npos) << out;
}

}  // namespace
