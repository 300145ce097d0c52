// A key script fed to the virtual backend event by event, as each falls due,
// gives the backend the same input at every step as the whole script
// scheduled at once: random scripts of frame and time events (ties, both
// kinds due in one pump, a key pressed and let go in one pump, typed text),
// random presents and delays, and the whole input state compared after each.
#include "script_feed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The backend as the harness uses it: the script goes in by the feed.
class FedPlatform : public eng::VirtualPlatform {
 public:
  FedPlatform(eng::VirtualConfig cfg, std::vector<eng::ScriptEvent> events)
      : eng::VirtualPlatform(cfg), feed_(std::move(events)) {}
  void pump() override {
    if (feed_.take_due(frames(), millisecs(), due_)) schedule(due_);
    eng::VirtualPlatform::pump();
  }
  std::size_t waiting() const { return feed_.waiting() + pending_events(); }

 private:
  ifold::harness::ScriptFeed feed_;
  std::vector<eng::ScriptEvent> due_;
};

std::string random_script(std::mt19937& rng) {
  const char* const kKeys[] = {"A", "B", "UP", "RCTRL"};
  std::string s;
  const int n = std::uniform_int_distribution<int>(1, 60)(rng);
  for (int k = 0; k < n; ++k) {
    const bool frame = rng() % 2;
    const int at = frame ? static_cast<int>(rng() % 40) : static_cast<int>(rng() % 400);
    s += (frame ? "f" : "t") + std::to_string(at) + " ";
    switch (rng() % 4) {
      case 0: s += std::string("down ") + kKeys[rng() % 4]; break;
      case 1: s += std::string("up ") + kKeys[rng() % 4]; break;
      case 2: s += std::string("hit ") + kKeys[rng() % 4]; break;
      default: s += "type " + std::string(1, static_cast<char>('a' + rng() % 26)); break;
    }
    s += "\n";
  }
  return s;
}

std::string input_of(eng::VirtualPlatform& p) {
  const eng::InputState& in = p.input();
  std::string s;
  for (int k = 0; k < 256; ++k) s += std::to_string(in.hits[k]) + (in.down[k] ? "d" : "u");
  s += "|";
  for (int c : in.chars) s += static_cast<char>(c);
  return s;
}

TEST(ScriptFeed, GivesTheSameInputAsTheWholeScriptScheduledAtOnce) {
  std::mt19937 rng(22);
  for (int round = 0; round < 300; ++round) {
    std::vector<eng::ScriptEvent> events;
    std::string error;
    const std::string script = random_script(rng);
    ASSERT_TRUE(eng::parse_script(script, events, error)) << error;
    const eng::VirtualConfig cfg{.render = false, .present_ms = static_cast<int>(rng() % 20), .refresh_hz = 60};
    eng::VirtualPlatform whole(cfg);
    whole.schedule(events);
    FedPlatform fed(cfg, events);
    for (int step = 0; step < 120; ++step) {
      const unsigned what = rng() % 4;
      const int ms = static_cast<int>(rng() % 9);
      for (eng::VirtualPlatform* p : {static_cast<eng::VirtualPlatform*>(&whole), static_cast<eng::VirtualPlatform*>(&fed)}) {
        if (what == 0) p->delay(ms);
        else if (what == 1) p->pump();
        else p->present(what == 2 ? 0 : 1);
      }
      ASSERT_EQ(input_of(fed), input_of(whole)) << "round " << round << ", step " << step << ", script:\n" << script;
    }
    EXPECT_EQ(fed.waiting(), whole.pending_events()) << script;
  }
}

}  // namespace
