// The options screens copy their board into the banner's texture only when
// something on it changed (a value or the cursor), once for each change, and
// not on the frames in between.
#include <set>
#include <string>

#include "engine/inspect.h"
#include "screens/fixture.h"
#include "screens/menus.h"

namespace ifold::screens_test {
namespace {

class OptionBoards : public ScreensTest {
 protected:
  bool renders() const override { return true; }

  // Copies made into the textures the scene's entities wear (the board's, on
  // the banner; the kept play scene is a camera's) while the screen ran, and
  // the frames it presented.
  struct Count {
    unsigned copies = 0;
    std::int64_t frames = 0;
  };
  Count run_counting(void (*screen)(Game&), const std::string& script) {
    Count c;
    const std::int64_t first = platform_->frames();
    platform_->on_frame = [&](std::int64_t frame) {
      std::set<Handle> worn;
      eng::ForEachEntity([&](Handle h) {
        for (Handle t : eng::LookAt(h).texture)
          if (t) worn.insert(t);
      });
      unsigned copies = 0;
      for (Handle t : worn) copies += eng::TextureCopiesIn(t);
      if (copies > c.copies) c.copies = copies;
      c.frames = frame - first;
    };
    EXPECT_EQ(run(screen, script), Outcome::Returned) << script;
    platform_->on_frame = nullptr;
    return c;
  }
};

TEST_F(OptionBoards, ABoardIsCopiedOnceForEachChangeAndNotWhileNothingChanges) {
  NEED_DATA();
  struct Case {
    const char* name;
    void (*screen)(Game&);
    const char* script;
    unsigned changes;  // cursor moves and values changed
  };
  const Case cases[] = {
      // Down to the view mode, Right; down to the sound volume, Right, Left;
      // down to the music, Left; Esc.
      {"options", options_menu,
       "f6 hit DOWN; f10 hit DOWN; f14 hit RIGHT; f18 hit DOWN; f22 hit RIGHT; f26 hit LEFT; f30 hit DOWN;"
       "f34 hit LEFT; f50 hit ESC",
       8},
      // Right on the view mode; down, Right on the sound, Right again at 100;
      // down, Left on the music; Esc.
      {"in-game options", ingame_options,
       "f6 hit RIGHT; f10 hit DOWN; f14 hit RIGHT; f18 hit RIGHT; f22 hit DOWN; f26 hit LEFT; f50 hit ESC", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    open_with(800, 600, 2, 90, 20);
    if (!eng::CurrentPlatform().has_gl()) GTEST_SKIP() << "no GL 3.3 context here";
    const Count c = run_counting(k.screen, k.script);
    EXPECT_GE(c.frames, 50);
    // The first frame, the second (the values shown for the first time), then
    // one for each change.
    EXPECT_EQ(c.copies, 2 + k.changes);
  }
}

}  // namespace
}  // namespace ifold::screens_test
