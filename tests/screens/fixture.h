// Menu screens on the virtual backend, headless, with the generated data tree
// linked into a fresh working folder (so "config.cfg" is the test's own).
// Keys come from a script; a hook sees the game at every presented frame.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/state_machine.h"
#include "core/config.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

namespace ifold::screens_test {

namespace fs = std::filesystem;

struct FrameLimit {};

class ProbePlatform : public eng::VirtualPlatform {
 public:
  explicit ProbePlatform(bool render = false) : eng::VirtualPlatform(config(render)) {}
  void present(int sync) override {
    if (on_frame) on_frame(frames());
    eng::VirtualPlatform::present(sync);
    if (max_frames > 0 && frames() >= max_frames) throw FrameLimit{};
  }
  std::function<void(std::int64_t)> on_frame;
  std::int64_t max_frames = 2000;

 private:
  static eng::VirtualConfig config(bool render) {
    eng::VirtualConfig c;
    c.render = render;  // a hidden GL window: the screens draw for real
    return c;
  }
};

enum class Outcome { Returned, Ended, FrameLimit };

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("ifold_screens_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(IFOLD_DATA_DIR, ec))
      if (e.path().filename() != "config.cfg")
        fs::create_symlink(e.path(), dir_ / e.path().filename(), ec);
    fs::current_path(dir_);
    auto p = std::make_unique<ProbePlatform>(renders());
    platform_ = p.get();
    eng::UsePlatform(std::move(p));
  }
  void TearDown() override {
    eng::ClearWorld();
    eng::EndGraphics();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // A fixture that draws says so (its tests need GL).
  virtual bool renders() const { return false; }

  bool have_data() const { return fs::exists(std::string(IFOLD_DATA_DIR) + "/gui/main2.png"); }

  // Writes config.cfg with these settings, then opens the display from it (state 8).
  void open_with(int w, int h, int view_mode = 2, int svol = 20, int mvol = 20, int full = 2) {
    Game c;
    c.screen_width = w;
    c.screen_height = h;
    c.color_depth = 32;
    c.fullscreen_mode = full;
    c.view_mode = view_mode;
    c.dot3_enabled = 1;
    c.sound_volume = svol;
    c.music_volume = mvol;
    c.show_help = 1;
    save_config(c);
    open_display(g);
  }

  // Runs one screen with a script ("f3 hit DOWN; f5 hit ENTER": ';' separates lines).
  Outcome run(void (*screen)(Game&), const std::string& script) {
    std::string text = script;
    for (char& ch : text)
      if (ch == ';') ch = '\n';
    std::vector<eng::ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(eng::parse_script(text, events, error)) << error;
    // Frame numbers in scripts count from the screen's entry.
    for (auto& e : events)
      if (e.when == eng::ScriptEvent::When::Frame) e.at += platform_->frames();
    platform_->schedule(events);
    try {
      screen(g);
    } catch (const eng::ProgramEnd&) {
      return Outcome::Ended;
    } catch (const FrameLimit&) {
      return Outcome::FrameLimit;
    }
    return Outcome::Returned;
  }

  static std::string config_text() {
    std::ifstream in("config.cfg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool config_has(const std::string& line) {
    return config_text().find(line + "\r\n") != std::string::npos;
  }

  // Sound requests of one kind on one channel since the start.
  int sound_ops(const std::string& op, int channel) const {
    int n = 0;
    for (const auto& e : *platform_->sound_log())
      if (e.op == op && e.channel == channel) ++n;
    return n;
  }
  std::string last_op_on(int channel) const {
    std::string last;
    for (const auto& e : *platform_->sound_log())
      if (e.channel == channel && e.op != "volume") last = e.op;
    return last;
  }

  Game g;
  ProbePlatform* platform_ = nullptr;
  fs::path old_, dir_;
};

#define NEED_DATA() \
  if (!have_data()) GTEST_SKIP() << "build the data tree first (ironfold-assetgen)"

}  // namespace ifold::screens_test
