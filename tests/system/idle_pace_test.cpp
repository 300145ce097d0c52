#include "engine/platform/idle_pace.h"

#include <gtest/gtest.h>

namespace {

using eng::IdlePace;

// A pace that has seen `frames` menu frames of `cpu_ms` each, last touched at 0.
IdlePace seen(double cpu_ms, int frames = 15) {
  IdlePace p;
  p.touched(0);
  for (int i = 0; i < frames; ++i) p.frame(cpu_ms);
  return p;
}

TEST(IdlePace, RateFollowsTheFrameCostOnceUntouched) {
  struct Case {
    double cpu_ms;
    int rate;
  } const cases[] = {
      {0.3, 60},  // a GPU: 60 frames cost 1.8 % of a core
      {2.0, 60},  // 12 %
      {2.2, 30},  // 60 would be 13.2 %; 30 is 6.6 %
      {4.1, 30},  // 12.3 % at 30
      {4.2, 20},
      {6.0, 20},
      {40.0, 20},  // never slower than 20
  };
  for (const Case& c : cases) {
    IdlePace p = seen(c.cpu_ms);
    EXPECT_EQ(p.rate(1999), 60) << c.cpu_ms << " ms: touched under two seconds ago";
    EXPECT_EQ(p.rate(2000), c.rate) << c.cpu_ms << " ms";
  }
}

TEST(IdlePace, InputBringsSixtyBackAtOnce) {
  IdlePace p = seen(6.0);
  ASSERT_EQ(p.rate(5000), 20);
  p.touched(5100);
  EXPECT_EQ(p.rate(5101), 60);
  EXPECT_EQ(p.rate(7099), 60);
  EXPECT_EQ(p.rate(7100), 20);
}

TEST(IdlePace, NeedsAFullWindowOfFramesAndTakesTheirMedian) {
  IdlePace p = seen(6.0, 14);
  EXPECT_EQ(p.rate(10000), 60) << "fourteen frames are not enough to judge";
  p.frame(6.0);
  EXPECT_EQ(p.rate(10000), 20);
  // One slow frame among cheap ones (a board redrawn, a stall) moves nothing;
  // a frame of unknown cost is not counted.
  IdlePace q = seen(1.0, 14);
  q.frame(50.0);
  q.frame(-1);
  EXPECT_EQ(q.rate(10000), 60);
}

TEST(IdlePace, GoesFasterOnlyWithRoomToSpare) {
  IdlePace p = seen(4.2);
  ASSERT_EQ(p.rate(3000), 20);
  // 4.1 ms would fit 30 a second (12.3 %) but not with a fifth to spare.
  for (int i = 0; i < 15; ++i) p.frame(4.1);
  EXPECT_EQ(p.rate(3100), 20);
  for (int i = 0; i < 15; ++i) p.frame(3.3);  // 9.9 % at 30
  EXPECT_EQ(p.rate(3200), 30);
  // Slower again without the margin: 4.1 ms keeps 30 once there.
  for (int i = 0; i < 15; ++i) p.frame(4.1);
  EXPECT_EQ(p.rate(3300), 30);
}

TEST(IdlePace, StepsMakeUpTheSixtieths) {
  EXPECT_EQ(IdlePace::steps(60), 1);
  EXPECT_EQ(IdlePace::steps(30), 2);
  EXPECT_EQ(IdlePace::steps(20), 3);
}

}  // namespace
