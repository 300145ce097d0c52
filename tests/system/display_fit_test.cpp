// The rule for display sizes larger than the display can show.
#include <gtest/gtest.h>

#include "engine/platform/platform.h"

namespace {

// Each row: requested size, display maximum, expected size and whether it changed. For example,
// 3840x2400 into 1920x1440 scales by one half to 1920x1200, and a maximum of 0x0 leaves 800x600
// unchanged.
TEST(DisplayFit, ShrinksKeepingTheShape) {
  const struct {
    int w, h, mw, mh, ew, eh;
    bool changed;
  } cases[] = {
      {6000, 6000, 1920, 1440, 1440, 1440, true}, {9999, 9999, 1920, 1080, 1080, 1080, true},
      {3840, 2400, 1920, 1440, 1920, 1200, true}, {1024, 4000, 1920, 1440, 368, 1440, true},
      {1920, 1440, 1920, 1440, 1920, 1440, false}, {800, 600, 1920, 1440, 800, 600, false},
      {16384, 1, 1920, 1440, 1920, 1, true},      {800, 600, 0, 0, 800, 600, false},
  };
  for (const auto& c : cases) {
    // Copies, because fit_display_size rewrites its size arguments in place.
    int w = c.w, h = c.h;
    EXPECT_EQ(eng::fit_display_size(w, h, c.mw, c.mh), c.changed) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

}  // namespace
