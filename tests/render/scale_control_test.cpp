// The automatic render scale, driven by simulated frames whose busy time
// follows the scale the controller chose for them.
#include "engine/render/scale_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using eng::render::ScaleController;

struct Change {
  double t;
  float from, to;
};

// Runs frames for `seconds` of simulated time; each frame lasts cost(scale).
std::vector<Change> run(ScaleController& c, double& now, double seconds, const std::function<double(float)>& cost) {
  std::vector<Change> changes;
  const double end = now + seconds * 1000;
  while (now < end) {
    const float s = c.scale();
    now += cost(s);
    if (c.frame(now, cost(s))) changes.push_back({now, s, c.scale()});
  }
  return changes;
}

// Cost of a frame: a part that does not depend on the pixels and a part that does.
std::function<double(float)> fill_model(double fixed, double fill) {
  return [=](float s) { return fixed + fill * s * s; };
}

TEST(ScaleController, SettlesOnTheLargestScaleThatKeepsTheBudgetAndStaysThere) {
  struct Case {
    double fixed, fill;
    float settled;
  };
  // Budget 16.7 ms: the scale whose frame fits, however many steps it takes.
  const Case cases[] = {
      {2, 10, 1.0f},   // fast enough: never leaves full scale
      {2, 25, 0.7f},   // 27 ms at full scale, 14.3 ms at 0.7, 17.6 at 0.8
      {4, 18, 0.8f},   // 22 ms, 15.5 ms at 0.8
      {12, 20, 0.5f},  // over budget at every scale: the smallest
      {3, 14.5, 0.9f}, // 17.5 ms, 14.7 ms at 0.9
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "fixed " << k.fixed << " fill " << k.fill);
    ScaleController c;
    double now = 0;
    const auto cost = fill_model(k.fixed, k.fill);
    const auto settling = run(c, now, 10, cost);
    EXPECT_FLOAT_EQ(c.scale(), k.settled);
    for (std::size_t i = 1; i < settling.size(); ++i) {
      EXPECT_GE(settling[i].t - settling[i - 1].t, 750);
    }
    // No pumping once settled: a minute with no change at all.
    EXPECT_TRUE(run(c, now, 60, cost).empty());
    EXPECT_FLOAT_EQ(c.scale(), k.settled);
  }
}

TEST(ScaleController, StepsDownFastAndBackUpOneLevelAtATimeWhenTheLoadGoes) {
  ScaleController c;
  double now = 0;
  // A heavy scene: down within a second, in as few changes as the cost allows.
  const auto heavy = run(c, now, 1.5, fill_model(1, 33));
  ASSERT_FALSE(heavy.empty());
  EXPECT_LT(heavy.front().t, 1000);
  EXPECT_LE(heavy.size(), 2u);
  EXPECT_LE(c.scale(), 0.7f);
  // The load goes: back to full scale, one level per change, at least 3 s apart.
  const auto light = run(c, now, 40, fill_model(1, 8));
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
  ASSERT_FALSE(light.empty());
  for (std::size_t i = 0; i < light.size(); ++i) {
    EXPECT_NEAR(light[i].to - light[i].from, 0.1f, 1e-5);
    if (i > 0) {
      EXPECT_GE(light[i].t - light[i - 1].t, 3000);
    }
  }
}

TEST(ScaleController, ALevelThatFailsIsTriedAgainLessAndLessOften) {
  // Full scale costs more than its pixels predict (18 ms where 0.9 takes 11
  // ms): every return to it fails. Without the bar it would flip every 3.75 s.
  ScaleController c;
  double now = 0;
  const auto changes = run(c, now, 120, [](float s) { return s >= 1.0f ? 18.0 : 11.0; });
  std::vector<double> returns;
  for (const Change& ch : changes)
    if (ch.to == 1.0f) returns.push_back(ch.t);
  ASSERT_GE(returns.size(), 2u);
  EXPECT_LE(changes.size(), 10u);
  for (std::size_t i = 2; i < returns.size(); ++i) {
    EXPECT_GE(returns[i] - returns[i - 1], 1.5 * (returns[i - 1] - returns[i - 2]));
  }
}

TEST(ScaleController, FewerPixelsThatBuyNothingAreGivenBackAndTriedLessOften) {
  // The scale-up costs what the smaller picture saves: 20 ms at every scale.
  ScaleController c;
  double now = 0, at_full = 0;
  std::vector<double> downs;
  const double end = 90000;
  while (now < end) {
    const float s = c.scale();
    now += 20;
    if (s == 1.0f) at_full += 20;
    if (c.frame(now, 20) && c.scale() < s) downs.push_back(now);
  }
  EXPECT_GE(at_full / end, 0.9);
  ASSERT_GE(downs.size(), 2u);
  for (std::size_t i = 2; i < downs.size(); ++i) {
    EXPECT_GE(downs[i] - downs[i - 1], 1.5 * (downs[i - 1] - downs[i - 2]));
  }
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
}

TEST(ScaleController, TheScaleUpsOwnCostIsWeighedAndAPartThatDoesNotShrinkIsLearnt) {
  // A frame: a part that does not follow the pixels, a part that does, and
  // under full scale the scale-up, reported with each frame.
  struct Case {
    double fixed, fill, scaleup, guess;
    float settled;
    std::size_t most_changes;
  };
  const Case cases[] = {
      // 17.3 ms at full scale. With the scale-up's cost known, straight to
      // 0.8 (16.4 ms, over the aim), then from the two levels seen to 0.7
      // (14.7 ms); with no guess, 0.9 first (18.4 ms, worse), then 0.7.
      {6, 11.3, 3.2, 3.2, 0.7f, 2},
      {6, 11.3, 3.2, 0, 0.7f, 2},
      // Over budget, but mostly in a part that does not shrink: one step
      // shows that no level pays, and full scale is taken back (and tried
      // again less and less often, as when nothing is gained at all).
      {12, 5, 6, 6, 1.0f, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "fixed " << k.fixed << " fill " << k.fill << " guess " << k.guess);
    ScaleController c;
    c.set_scaleup_guess(k.guess);
    double now = 0;
    std::vector<Change> changes;
    const auto frames = [&](double seconds) {
      changes.clear();
      for (const double end = now + seconds * 1000; now < end;) {
        const float s = c.scale();
        const double up = s < 1 ? k.scaleup : 0, ms = k.fixed + k.fill * s * s + up;
        now += ms;
        if (c.frame(now, ms, up)) changes.push_back({now, s, c.scale()});
      }
    };
    frames(7);
    EXPECT_FLOAT_EQ(c.scale(), k.settled);
    EXPECT_LE(changes.size(), k.most_changes);
    for (std::size_t i = 1; i < changes.size(); ++i) {
      EXPECT_GE(changes[i].t - changes[i - 1].t, 750);
    }
    if (k.settled < 1) {
      frames(60);  // no pumping once settled
      EXPECT_TRUE(changes.empty());
      EXPECT_FLOAT_EQ(c.scale(), k.settled);
    }
  }
}

TEST(ScaleController, HitchesAndOddSamplesDecideNothing) {
  ScaleController c;
  double now = 0;
  run(c, now, 2, fill_model(1, 8));
  // A level load, a stopped process, a clock that went back: not frames.
  for (double ms : {2000.0, 260.0, -5.0, std::nan("")}) {
    now += 300;
    EXPECT_FALSE(c.frame(now, ms));
  }
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
  // A couple of slow frames are not a slow scene; half a second of them is.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(c.frame(now += 40, 40));
  }
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
  bool changed = false;
  for (int i = 0; i < 20 && !changed; ++i) changed = c.frame(now += 40, 40);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(c.scale(), 0.6f);
  c.reset();
  EXPECT_FLOAT_EQ(c.scale(), 1.0f);
}

TEST(FrameScales, MenusAimAtHalfAFrameAndEachKindKeepsItsScaleAcrossTheOther) {
  // Play: 27 ms at full scale, settles at 0.7 (14.3 ms). A menu: 14 ms at
  // full scale, which a play frame's budget would keep; menus aim at 7.5 ms
  // and settle at 0.6 (6.3 ms; 7.9 ms at 0.7).
  const auto play = fill_model(2, 25), menu = fill_model(2, 12);
  eng::render::FrameScales f;
  double now = 0;
  struct Stint {
    bool menu;
    float settled;
  };
  // Each kind reaches its scale, then keeps it through the other's frames:
  // from the first frame back, and with no change after.
  const Stint stints[] = {{false, 0.7f}, {true, 0.6f}, {false, 0.7f}, {true, 0.6f}};
  for (std::size_t i = 0; i < std::size(stints); ++i) {
    const Stint& k = stints[i];
    SCOPED_TRACE(testing::Message() << "stint " << i);
    int changes = 0;
    for (const double end = now + 10000; now < end;) {
      const double ms = (k.menu ? menu : play)(f.scale());
      now += ms;
      changes += f.frame(k.menu, now, ms);
      if (i >= 2) {
        EXPECT_FLOAT_EQ(f.scale(), k.settled);
      }
    }
    EXPECT_FLOAT_EQ(f.scale(), k.settled);
    EXPECT_FLOAT_EQ((k.menu ? f.menu() : f.play()).scale(), k.settled);
    if (i >= 2) {
      EXPECT_EQ(changes, 0);
    }
  }
}

}  // namespace
