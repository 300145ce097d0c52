// The automatic render scale: picks the scale the full-window cameras draw at
// from the measured frame time. No GL here; the renderer feeds it one sample
// per presented frame (api.cpp).
//
// Rules, so that the picture does not pump:
//  - a frame slower than kHitchMs (a level load, a dragged window) is ignored;
//  - down, quickly: when the median of the last half second (at least six
//    frames) is over budget,
//    at least 0.75 s after the last change, to the level the measured time
//    predicts (cost taken as proportional to the pixels drawn), at least one;
//  - up, slowly: one level, when for the last two seconds (and three since the
//    last change) even the slowest tenth of frames would fit 85 % of the
//    budget at the next level's pixels;
//  - a level that was left for being too slow is barred for 8 s, doubled each
//    time it fails again (up to 64 s), so a scene on the edge settles;
//  - a step down that did not make the frames at least 10 % faster (the
//    scale-up costing what the smaller picture saves) is taken back, and the
//    smaller levels are barred the same way.
#pragma once

#include <deque>

namespace eng::render {

class ScaleController {
 public:
  static constexpr int kLevels = 6;
  static constexpr float kLevelScale[kLevels] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f};
  static constexpr double kHitchMs = 250;

  explicit ScaleController(double budget_ms = 1000.0 / 60.0) : budget_ms_(budget_ms) {}

  // One presented frame: the time on a steady clock and the frame's busy time
  // (its interval minus the time spent sleeping). True when the scale changed.
  bool frame(double now_ms, double busy_ms);
  float scale() const { return kLevelScale[level_]; }
  int level() const { return level_; }
  // Back to full scale with no history (a new display).
  void reset();

 private:
  struct Sample {
    double t, ms;
  };
  void change_to(int level, double now_ms);
  // The given fraction (0..1) of the samples of the last `span` ms.
  double quantile_since(double now_ms, double span, double q, int& count) const;

  double budget_ms_;
  int level_ = 0;
  double last_change_ = -1e300;
  std::deque<Sample> samples_;  // since the last change: the last 2 s, or more to have a few
  double barred_until_[kLevels] = {};
  double bar_ms_[kLevels] = {};
  // The last step down, until it has shown what it gained: the level it
  // left and the median it left at (-1: none to judge).
  int judged_from_ = -1;
  double judged_median_ = 0;
  double floor_until_ = 0, floor_ms_ = 0;  // levels below judged_from_ barred until then
  int floor_level_ = kLevels - 1;
};

}  // namespace eng::render
