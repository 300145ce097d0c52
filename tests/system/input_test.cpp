// Key hits, held keys, the character queue, flush, close request and focus,
// through the facilities the game calls.
#include <gtest/gtest.h>

#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

namespace {

// Each test installs a fresh virtual platform, so no key, character or flag carries over from one
// test to the next.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<eng::VirtualPlatform>();
    vp_ = p.get();
    // vp_ is taken before the move because p is empty afterwards; the platform then belongs to the
    // engine and vp_ only borrows it.
    eng::UsePlatform(std::move(p));
  }
  // Tests feed events into this state directly, while the eng:: calls under test read the same
  // state.
  eng::InputState& in() { return vp_->input(); }
  eng::VirtualPlatform* vp_ = nullptr;
};

// Press, release, press gives two hits; a query hands back the count and clears it, but the held
// state stays.
TEST_F(Input, KeyHitCountsPressesAndTheQueryResets) {
  in().press(eng::KEY_RCTRL);
  in().release(eng::KEY_RCTRL);
  in().press(eng::KEY_RCTRL);
  EXPECT_EQ(eng::KeyHit(eng::KEY_RCTRL), 2);
  EXPECT_EQ(eng::KeyHit(eng::KEY_RCTRL), 0);
  EXPECT_TRUE(eng::KeyDown(eng::KEY_RCTRL));  // still held: the hit query leaves it
  EXPECT_FALSE(eng::KeyDown(eng::KEY_LCTRL));  // left and right are told apart
  in().release(eng::KEY_RCTRL);
  EXPECT_FALSE(eng::KeyDown(eng::KEY_RCTRL));
}

TEST_F(Input, OutOfRangeKeysAreIgnored) {
  // 0 and 256 are both refused, so only codes strictly between them count; -1 and 100000 check the
  // far ends.
  for (int vk : {-1, 0, 256, 100000}) {
    in().press(vk);
    EXPECT_EQ(eng::KeyHit(vk), 0) << vk;
    EXPECT_FALSE(eng::KeyDown(vk)) << vk;
  }
}

TEST_F(Input, CharacterQueueIsFifoOf256AndEmptyGivesZero) {
  EXPECT_EQ(eng::GetKey(), 0);
  // 300 characters go in but only 256 fit; the later 44 are dropped, and the first two read back
  // are 'a' and 'b'.
  for (int i = 0; i < 300; ++i) in().type_char('a' + i % 26);
  in().type_char(0);  // no character
  const int first = eng::GetKey();
  const int second = eng::GetKey();
  // Starts at 2 for the two keys already taken, so n ends as the full number queued.
  int n = 2;
  while (eng::GetKey() != 0) ++n;
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(second, 'b');
  EXPECT_EQ(n, 256);
  in().type_char(0xE9);  // one byte per character, above 127 too
  EXPECT_EQ(eng::GetKey(), 0xE9);
}

TEST_F(Input, FlushClearsHitsHeldKeysAndCharacters) {
  in().press(eng::KEY_SPACE);
  in().press(eng::KEY_UP);
  in().type_char('x');
  eng::FlushKeys();
  EXPECT_EQ(eng::KeyHit(eng::KEY_SPACE), 0);
  EXPECT_FALSE(eng::KeyDown(eng::KEY_UP));
  EXPECT_EQ(eng::GetKey(), 0);
}

TEST_F(Input, CloseRequestIsReportedOnce) {
  EXPECT_FALSE(eng::CloseRequested());
  // The flag is set by hand here; CloseRequested clears it when it reports true.
  in().close_requested = true;
  EXPECT_TRUE(eng::CloseRequested());
  EXPECT_FALSE(eng::CloseRequested());
}

TEST_F(Input, ScriptedBlurSuspendsAndReleasesHeldKeys) {
  std::vector<eng::ScriptEvent> ev;
  std::string err;
  // Frame 0 holds UP, frame 2 blurs and frame 4 refocuses; Delay(0) applies the frame 0 events,
  // and each present moves one frame on.
  ASSERT_TRUE(eng::parse_script("f0 down UP\nf2 blur\nf4 focus\n", ev, err)) << err;
  vp_->schedule(ev);
  eng::Delay(0);
  EXPECT_TRUE(eng::KeyDown(eng::KEY_UP));
  EXPECT_FALSE(eng::Suspended());
  vp_->present(0);
  vp_->present(0);
  EXPECT_TRUE(eng::Suspended());
  EXPECT_FALSE(eng::KeyDown(eng::KEY_UP));  // no key-up would ever come
  vp_->present(0);
  vp_->present(0);
  EXPECT_FALSE(eng::Suspended());
}

TEST_F(Input, ScriptedMouseMovesClicksAndTurnsTheWheel) {
  std::vector<eng::ScriptEvent> ev;
  std::string err;
  // At f1 the left button comes up, R is hit twice ('r' counts too) and the mouse moves to 7, 9;
  // at f2 the wheel notches -3 and +1 add up to -2.
  ASSERT_TRUE(eng::parse_script("f0 mouse move 120 45\nf0 mouse down L\nf1 mouse up left\n"
                                "f1 mouse hit R\nf1 mouse hit r\nf1 mouse move 7 9\nf2 mouse wheel -3\nf2 mouse wheel 1\n"
                                "f3 mouse down M\nf4 blur\n",
                                ev, err))
      << err;
  vp_->schedule(ev);
  eng::Delay(0);
  EXPECT_EQ(eng::MouseX(), 120);
  EXPECT_EQ(eng::MouseY(), 45);
  EXPECT_EQ(eng::MousePressX(), 120);
  EXPECT_EQ(eng::MousePressY(), 45);
  EXPECT_TRUE(eng::MouseDown(eng::MOUSE_LEFT));
  EXPECT_EQ(eng::MouseHit(eng::MOUSE_LEFT), 1);
  EXPECT_EQ(eng::MouseHit(eng::MOUSE_LEFT), 0);  // the query resets it
  vp_->present(0);
  EXPECT_FALSE(eng::MouseDown(eng::MOUSE_LEFT));
  // Press coordinates stay at 120, 45 even though the mouse has moved to 7, 9.
  EXPECT_EQ(eng::MousePressX(), 120) << "the press stays where it was";
  EXPECT_FALSE(eng::MouseDown(eng::MOUSE_RIGHT));  // a hit is not left held
  EXPECT_EQ(eng::MouseHit(eng::MOUSE_RIGHT), 2);
  vp_->present(0);
  EXPECT_EQ(eng::MouseZ(), -2);
  vp_->present(0);
  EXPECT_TRUE(eng::MouseDown(eng::MOUSE_MIDDLE));
  eng::FlushKeys();  // flush forgets hits and what is held
  EXPECT_EQ(eng::MouseHit(eng::MOUSE_MIDDLE), 0);
  EXPECT_FALSE(eng::MouseDown(eng::MOUSE_MIDDLE));
  // 0, 4 and -1 are no known buttons, so they read as never held or hit.
  for (int b : {0, 4, -1}) {
    EXPECT_FALSE(eng::MouseDown(b)) << b;
    EXPECT_EQ(eng::MouseHit(b), 0) << b;
  }
}

TEST_F(Input, BadMouseLinesNameTheirFault) {
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"f0 mouse", "needs an action"},
      {"f0 mouse move 10", "column and a row"},
      {"f0 mouse move -1 5", "column and a row"},
      {"f0 mouse move 5 16385", "column and a row"},
      {"f0 mouse hit", "needs a button"},
      {"f0 mouse down X", "unknown mouse button 'X'"},
      {"f0 mouse wheel", "notches"},
      {"f0 mouse wheel 1001", "notches"},
      {"f0 mouse drag L", "unknown mouse action 'DRAG'"},
      {"f0 mouse up L R", "unexpected 'R'"},
  };
  for (const auto& c : cases) {
    std::vector<eng::ScriptEvent> ev;
    std::string err;
    EXPECT_FALSE(eng::parse_script(c.line, ev, err)) << c.line;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.line << ": " << err;
    EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
  }
}

}  // namespace
