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
  judged_median_ = judged_scene_ = floor_until_ = floor_ms_ = 0;
  scaleup_seen_ = -1;
  floor_level_ = kLevels - 1;
}

double ScaleController::quantile_since(double now_ms, double span, double q, int& count, Of of) const {
  // The frames of the last `span` ms, and at least the last kMinFrames (a
  // slow machine's frames are few).
  std::vector<double> v;
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (it->t < now_ms - span && static_cast<int>(v.size()) >= kMinFrames) break;
    v.push_back(of == Of::kBusy ? it->ms : of == Of::kScene ? std::max(0.0, it->ms - it->scaleup) : it->scaleup);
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

bool ScaleController::frame(double now_ms, double busy_ms, double scaleup_ms) {
  if (!(busy_ms >= 0) || busy_ms > kHitchMs) return false;
  if (!(scaleup_ms >= 0)) scaleup_ms = 0;
  samples_.push_back({now_ms, busy_ms, std::min(scaleup_ms, busy_ms)});
  while (samples_.size() > static_cast<std::size_t>(kMinFrames) && samples_.front().t < now_ms - kUpSpanMs)
    samples_.pop_front();
  const double since = now_ms - last_change_;
  const float s = kLevelScale[level_];
  const int deepest = now_ms < floor_until_ ? floor_level_ : kLevels - 1;

  if (level_ > 0 && since >= kDownWaitMs) {
    int n = 0;
    const double u = quantile_since(now_ms, kDownSpanMs, 0.5, n, Of::kScaleup);
    if (n >= kMinFrames) scaleup_seen_ = u;
  }
  if (judged_from_ >= 0 && since >= kDownWaitMs) {
    int n = 0;
    const double median = quantile_since(now_ms, kDownSpanMs, 0.5, n);
    if (n >= kMinFrames) {
      const int from = judged_from_;
      judged_from_ = -1;
      if (median > judged_median_ * 0.9) {
        // Two levels seen: the scene's time as a part that does not follow
        // the pixels and one that does (a + b s^2). A deeper level that
        // this predicts to pay is tried; otherwise back.
        const double scene = quantile_since(now_ms, kDownSpanMs, 0.5, n, Of::kScene);
        const double s0 = kLevelScale[from], s1 = s;
        const double b = std::max(0.0, (judged_scene_ - scene) / (s0 * s0 - s1 * s1));
        const double a = std::max(0.0, scene - b * s1 * s1);
        int best = -1;
        double best_ms = judged_median_ * 0.9;
        for (int to = level_ + 1; to <= deepest; ++to) {
          const double p = a + b * kLevelScale[to] * kLevelScale[to] + scaleup_estimate();
          if (p < best_ms) {
            best = to;
            best_ms = p;
            if (p <= budget_ms_ * kDownFill) break;
          }
        }
        if (best > level_) {
          judged_from_ = from;
          change_to(best, now_ms);
          return true;
        }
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
      // The first level predicted to fit if the scene's time follows the
      // pixels (the scale-up's does not), else the one predicted fastest;
      // none unless it is predicted to pay.
      const double scene = quantile_since(now_ms, kDownSpanMs, 0.5, n, Of::kScene);
      int to = -1;
      double to_ms = median * 0.9;
      for (int l = level_ + 1; l <= deepest; ++l) {
        const double r = kLevelScale[l] / s;
        const double p = scene * r * r + scaleup_estimate();
        if (p < to_ms) {
          to = l;
          to_ms = p;
          if (p <= budget_ms_ * kDownFill) break;
        }
      }
      if (to < 0) return false;
      // This level proved too slow: bar it for a while, longer each time.
      bar_ms_[level_] = std::min(kLongestBarMs, bar_ms_[level_] > 0 ? bar_ms_[level_] * 2 : kFirstBarMs);
      barred_until_[level_] = now_ms + bar_ms_[level_];
      judged_from_ = level_;
      judged_median_ = median;
      judged_scene_ = scene;
      change_to(to, now_ms);
      return true;
    }
  }
  if (since >= kUpWaitMs && level_ > 0 && now_ms >= barred_until_[level_ - 1]) {
    int n = 0;
    const double slow = quantile_since(now_ms, kUpSpanMs, 0.9, n, Of::kScene);
    const double r = kLevelScale[level_ - 1] / s;
    const double up = slow * r * r + (level_ - 1 > 0 ? scaleup_estimate() : 0);
    if (n >= kMinFrames && up <= budget_ms_ * kUpFill) {
      change_to(level_ - 1, now_ms);
      return true;
    }
  }
  return false;
}

bool FrameScales::frame(bool menu, double now_ms, double busy_ms, double scaleup_ms) {
  ScaleController& c = menu ? menu_ : play_;
  if (menu != last_menu_) c.forget_frames();
  last_menu_ = menu;
  return c.frame(now_ms, busy_ms, scaleup_ms);
}

void FrameScales::reset() {
  play_.reset();
  menu_.reset();
  last_menu_ = false;
}

}  // namespace eng::render
