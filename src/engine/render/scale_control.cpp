#include "engine/render/scale_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace eng::render {

namespace {

constexpr double kDownWaitMs = 750;    // since the last change, before a step down
constexpr double kDownSpanMs = 500;    // the frames a step down looks at
constexpr double kUpWaitMs = 3000;     // since the last change, before a step up
constexpr double kUpSpanMs = 2000;     // the frames a step up looks at
constexpr double kUpFill = 0.85;       // of the budget, the next level must fit in
constexpr double kDownFill = 0.9;      // of the budget, a step down aims at
constexpr double kFirstBarMs = 8000;   // a level left for slowness, barred
constexpr double kLongestBarMs = 64000;
constexpr int kMinFrames = 6;          // fewer frames decide nothing

}  // namespace

void ScaleController::reset() {
  level_ = 0;
  last_change_ = -1e300;
  samples_.clear();
  for (int i = 0; i < kLevels; ++i) barred_until_[i] = bar_ms_[i] = 0;
  judged_from_ = -1;
  judged_median_ = floor_until_ = floor_ms_ = 0;
  floor_level_ = kLevels - 1;
}

double ScaleController::quantile_since(double now_ms, double span, double q, int& count) const {
  // The frames of the last `span` ms, and at least the last kMinFrames (a
  // slow machine's frames are few).
  std::vector<double> v;
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (it->t < now_ms - span && static_cast<int>(v.size()) >= kMinFrames) break;
    v.push_back(it->ms);
  }
  count = static_cast<int>(v.size());
  if (v.empty()) return 0;
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void ScaleController::change_to(int level, double now_ms) {
  level_ = level;
  last_change_ = now_ms;
  samples_.clear();
}

bool ScaleController::frame(double now_ms, double busy_ms) {
  if (!(busy_ms >= 0) || busy_ms > kHitchMs) return false;
  samples_.push_back({now_ms, busy_ms});
  while (samples_.size() > static_cast<std::size_t>(kMinFrames) && samples_.front().t < now_ms - kUpSpanMs)
    samples_.pop_front();
  const double since = now_ms - last_change_;
  const float s = kLevelScale[level_];
  const int deepest = now_ms < floor_until_ ? floor_level_ : kLevels - 1;

  if (judged_from_ >= 0 && since >= kDownWaitMs) {
    int n = 0;
    const double median = quantile_since(now_ms, kDownSpanMs, 0.5, n);
    if (n >= kMinFrames) {
      const int from = judged_from_;
      judged_from_ = -1;
      if (median > judged_median_ * 0.9) {
        // Fewer pixels bought nothing here: back, and not below for a while.
        floor_ms_ = std::min(kLongestBarMs, floor_ms_ > 0 ? floor_ms_ * 2 : kFirstBarMs);
        floor_until_ = now_ms + floor_ms_;
        floor_level_ = from;
        change_to(from, now_ms);
        return true;
      }
    }
  }
  if (since >= kDownWaitMs && level_ < deepest) {
    int n = 0;
    const double median = quantile_since(now_ms, kDownSpanMs, 0.5, n);
    if (n >= kMinFrames && median > budget_ms_) {
      // The deepest level still needed if the cost follows the pixels: at
      // least one step, at most to the last level.
      int to = level_ + 1;
      while (to < deepest) {
        const double r = kLevelScale[to] / s;
        if (median * r * r <= budget_ms_ * kDownFill) break;
        ++to;
      }
      // This level proved too slow: bar it for a while, longer each time.
      bar_ms_[level_] = std::min(kLongestBarMs, bar_ms_[level_] > 0 ? bar_ms_[level_] * 2 : kFirstBarMs);
      barred_until_[level_] = now_ms + bar_ms_[level_];
      judged_from_ = level_;
      judged_median_ = median;
      change_to(to, now_ms);
      return true;
    }
  }
  if (since >= kUpWaitMs && level_ > 0 && now_ms >= barred_until_[level_ - 1]) {
    int n = 0;
    const double slow = quantile_since(now_ms, kUpSpanMs, 0.9, n);
    const double r = kLevelScale[level_ - 1] / s;
    if (n >= kMinFrames && slow * r * r <= budget_ms_ * kUpFill) {
      change_to(level_ - 1, now_ms);
      return true;
    }
  }
  return false;
}

}  // namespace eng::render
