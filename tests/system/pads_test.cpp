// Game controllers as keys: what each seat holds and hits, hot-plug and the
// release of a pad that goes away, the keyboard beside a pad, flush, the stick's
// dead zone, and pad lines in scripts.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "common/input_sets.h"
#include "engine/platform/pads.h"
#include "engine/platform/virtual/virtual_platform.h"

namespace {

using eng::PadAxis;
using eng::PadButton;

using testing_input::held;
using testing_input::take_hits;

TEST(Pads, EachSeatHoldsItsOwnKeysAndHitsTheMenuKeys) {
  const struct Case {
    PadButton button;
    std::set<int> p1_held, p2_held;  // while the button is down
    std::set<int> hit;               // the press, for either seat
    int typed;
  } cases[] = {
      {PadButton::Left, {37}, {'A'}, {37}, 0},
      {PadButton::Right, {39}, {'D'}, {39}, 0},
      {PadButton::Up, {38}, {'W'}, {38}, 0},
      {PadButton::Down, {40}, {'S'}, {40}, 0},
      {PadButton::South, {163}, {162}, {13}, 13},
      {PadButton::RightShoulder, {163}, {162}, {}, 0},
      {PadButton::East, {}, {}, {27}, 27},
      {PadButton::Start, {}, {}, {27}, 27},
      {PadButton::West, {}, {}, {9}, 0},
      {PadButton::North, {}, {}, {8}, 0},
      {PadButton::Back, {}, {}, {}, 0},
      {PadButton::LeftShoulder, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    for (int seat = 1; seat <= 2; ++seat) {
      eng::InputState in;
      eng::Pads pads;
      ASSERT_EQ(pads.connect(10, in), 1);
      ASSERT_EQ(pads.connect(20, in), 2);
      const int id = seat == 1 ? 10 : 20;
      const std::string what =
          "button " + std::to_string(static_cast<int>(c.button)) + ", player " + std::to_string(seat);
      pads.button(id, c.button, true, in);
      EXPECT_EQ(held(in), seat == 1 ? c.p1_held : c.p2_held) << what;
      EXPECT_EQ(take_hits(in), c.hit) << what;
      EXPECT_EQ(in.chars, c.typed ? std::deque<int>{c.typed} : std::deque<int>{}) << what;
      pads.button(id, c.button, true, in);  // a repeated report is no new press
      EXPECT_EQ(take_hits(in), std::set<int>{}) << what;
      pads.button(id, c.button, false, in);
      EXPECT_EQ(held(in), std::set<int>{}) << what;
      EXPECT_EQ(take_hits(in), std::set<int>{}) << what;
    }
  }
}

TEST(Pads, HotPlugSeatsPadsInOrderAndAPadThatGoesReleasesWhatItHeld) {
  eng::InputState in;
  eng::Pads pads;
  EXPECT_EQ(pads.connect(5, in), 1);
  EXPECT_EQ(pads.connect(3, in), 2);
  EXPECT_EQ(pads.connect(3, in), -1) << "already connected";
  EXPECT_EQ(pads.connect(9, in), 0) << "both seats taken: it waits";
  pads.button(9, PadButton::South, true, in);  // a waiting pad does nothing
  EXPECT_EQ(held(in), std::set<int>{});
  EXPECT_EQ(take_hits(in), std::set<int>{});

  pads.button(3, PadButton::RightShoulder, true, in);
  pads.axis(3, PadAxis::LeftX, -30000, in);
  pads.button(5, PadButton::Up, true, in);
  EXPECT_EQ(held(in), (std::set<int>{38, 162, 'A'}));
  take_hits(in);

  // Player 2's pad is pulled out: its keys come up, player 1's stay; the
  // waiting pad takes seat 2 with what it holds, as no new press.
  pads.disconnect(3, in);
  EXPECT_EQ(pads.player_of(9), 2);
  EXPECT_EQ(held(in), (std::set<int>{38, 162}));
  EXPECT_EQ(take_hits(in), std::set<int>{});
  pads.disconnect(9, in);
  EXPECT_EQ(held(in), std::set<int>{38});
  pads.disconnect(42, in);  // unknown: nothing happens

  // Player 1's pad goes and comes back: the seat it left is the free one.
  pads.disconnect(5, in);
  EXPECT_EQ(held(in), std::set<int>{});
  EXPECT_EQ(pads.connect(7, in), 1);
  EXPECT_EQ(pads.connect(5, in), 2);
  pads.disconnect(7, in);
  EXPECT_EQ(pads.connect(8, in), 1);
  EXPECT_EQ(pads.count(), 2);
}

TEST(Pads, KeyboardAndPadHoldKeysApartAndFlushNeedsANewPress) {
  eng::InputState in;
  eng::Pads pads;
  pads.connect(1, in);
  in.press(37);
  pads.button(1, PadButton::Left, true, in);
  pads.button(1, PadButton::Left, false, in);
  EXPECT_TRUE(in.down[37]) << "the keyboard still holds it";
  pads.button(1, PadButton::Left, true, in);
  in.release(37);
  EXPECT_TRUE(in.down[37]) << "the pad still holds it";

  // Confirming a menu with the fire button must not fire once play resumes:
  // after a flush a held button counts only once pressed anew.
  pads.button(1, PadButton::South, true, in);
  in.flush();
  EXPECT_EQ(held(in), std::set<int>{});
  pads.axis(1, PadAxis::LeftY, 100, in);  // other input from the same pad
  EXPECT_EQ(held(in), std::set<int>{});
  pads.button(1, PadButton::South, false, in);
  pads.button(1, PadButton::South, true, in);
  EXPECT_EQ(held(in), std::set<int>{163});
  in.release_all();  // focus lost
  EXPECT_EQ(held(in), std::set<int>{});
  pads.button(1, PadButton::Left, false, in);
  pads.button(1, PadButton::Left, true, in);
  EXPECT_EQ(held(in), std::set<int>{37});
}

TEST(Pads, StickHasADeadZoneHysteresisAndOneDirection) {
  // Each step moves the stick to (x, y); then the held key, 0 for none, and
  // whether the step hit a menu arrow.
  const struct Step {
    int x, y;
    int held;
    int hit;
  } steps[] = {
      {eng::kStickPress - 1, 0, 0, 0},           // inside the dead zone
      {eng::kStickPress, 0, 39, 39},             // pushed right
      {eng::kStickRelease, 0, 39, 0},            // still held down to the release line
      {eng::kStickRelease - 1, 0, 0, 0},         // back inside
      {-20000, -14000, 37, 37},                  // diagonal: the stronger axis (left)
      {-16000, -19000, 37, 0},                   // up leads, but not by the switch margin
      {-12000, -20000, 38, 38},                  // now it does: up
      {-32768, 32767, 37, 37},                   // full left leads the old up by far
      {0, 32767, 40, 40},                        // straight down
      {0, -32768, 38, 38},                       // flipped through the middle in one report
      {0, 0, 0, 0},
  };
  eng::InputState in;
  eng::Pads pads;
  pads.connect(1, in);
  for (const Step& s : steps) {
    const std::string at = std::to_string(s.x) + "," + std::to_string(s.y);
    pads.axis(1, PadAxis::LeftX, s.x, in);
    pads.axis(1, PadAxis::LeftY, s.y, in);
    EXPECT_EQ(held(in), s.held ? std::set<int>{s.held} : std::set<int>{}) << at;
    EXPECT_EQ(take_hits(in), s.hit ? std::set<int>{s.hit} : std::set<int>{}) << at;
  }
  // Stick and D-pad together: both held; the game's key order picks one.
  pads.axis(1, PadAxis::LeftY, 30000, in);
  pads.button(1, PadButton::Left, true, in);
  EXPECT_EQ(held(in), (std::set<int>{37, 40}));
}

TEST(Pads, ScriptLinesDrivePadsOnTheVirtualBackend) {
  std::vector<eng::ScriptEvent> ev;
  std::string err;
  ASSERT_TRUE(eng::parse_script("f0 pad 4 connect\nf0 pad 6 CONNECT\n"
                                "f1 pad 6 down dleft # comment\nf1 pad 4 axis LY -32768\n"
                                "f2 pad 4 hit a\nf3 pad 6 disconnect\n",
                                ev, err))
      << err;
  eng::VirtualPlatform vp;
  vp.schedule(ev);
  auto& in = vp.input();
  vp.pump();
  EXPECT_EQ(vp.pads().player_of(4), 1);
  EXPECT_EQ(vp.pads().player_of(6), 2);
  vp.present(0);
  EXPECT_EQ(held(in), (std::set<int>{38, 'A'}));
  EXPECT_EQ(take_hits(in), (std::set<int>{37, 38}));
  vp.present(0);
  EXPECT_EQ(take_hits(in), std::set<int>{13});
  EXPECT_EQ(held(in), (std::set<int>{38, 'A'})) << "a hit leaves nothing held";
  vp.present(0);
  EXPECT_EQ(held(in), std::set<int>{38});

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"f1 pad", "needs a pad number"},
      {"f1 pad x connect", "bad pad number"},
      {"f1 pad 1000 connect", "bad pad number"},
      {"f1 pad 1 jump", "unknown pad action"},
      {"f1 pad 1 hit", "needs a button"},
      {"f1 pad 1 hit Z", "unknown pad button"},
      {"f1 pad 1 axis RX 5", "LX or LY"},
      {"f1 pad 1 axis LX 40000", "-32768..32767"},
      {"f1 pad 1 axis LX", "-32768..32767"},
      {"f1 pad 1 connect now", "unexpected 'now'"},
  };
  for (const auto& b : bad) {
    std::vector<eng::ScriptEvent> out;
    std::string e;
    EXPECT_FALSE(eng::parse_script(b.text, out, e)) << b.text;
    EXPECT_NE(e.find(b.error), std::string::npos) << b.text << " -> " << e;
    EXPECT_NE(e.find("line 1"), std::string::npos) << e;
  }
}

}  // namespace
