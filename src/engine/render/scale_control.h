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
//  - the scale-up's own time (reported with each frame) does not follow the
//    pixels: predictions take it off the frame time, scale the rest and add
//    it back for the levels under 1 (before it has been seen, a guess from
//    the renderer);
//  - a step down that did not make the frames at least 10 % faster is
//    judged again from the two levels seen (a part that follows the pixels
//    and one that does not): a deeper level predicted to pay is taken,
//    otherwise the step is taken back and the smaller levels are barred the
//    same way. No step down is taken that is not predicted to pay.
#pragma once

#include <deque>

namespace eng::render {

class ScaleController {
 public:
  static constexpr int kLevels = 6;
  static constexpr float kLevelScale[kLevels] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f};
  static constexpr double kHitchMs = 250;

  explicit ScaleController(double budget_ms = 1000.0 / 60.0) : budget_ms_(budget_ms) {}

  // One presented frame: the time on a steady clock, the frame's busy time
  // (its interval minus the time spent sleeping) and, of it, the time the
  // scale-up took. True when the scale changed.
  bool frame(double now_ms, double busy_ms, double scaleup_ms = 0);
  // What the scale-up is expected to cost until it has been measured.
  void set_scaleup_guess(double ms) { scaleup_guess_ = ms; }
  float scale() const { return kLevelScale[level_]; }
  int level() const { return level_; }
  // Back to full scale with no history (a new display).
  void reset();
  // The frames seen so far forgotten, the level and the bars kept.
  void forget_frames() { samples_.clear(); }

 private:
  struct Sample {
    double t, ms, scaleup;
  };
  void change_to(int level, double now_ms);
  // The given fraction (0..1) of the samples of the last `span` ms: of the
  // busy times, of the busy times less the scale-up (scene), or of the
  // scale-up times.
  enum class Of { kBusy, kScene, kScaleup };
  double quantile_since(double now_ms, double span, double q, int& count, Of of = Of::kBusy) const;
  // The scale-up's expected cost under full scale.
  double scaleup_estimate() const { return scaleup_seen_ >= 0 ? scaleup_seen_ : scaleup_guess_; }

  double budget_ms_;
  int level_ = 0;
  double last_change_ = -1e300;
  std::deque<Sample> samples_;  // since the last change: the last 2 s, or more to have a few
  double barred_until_[kLevels] = {};
  double bar_ms_[kLevels] = {};
  // The last step down, until it has shown what it gained: the level it
  // left and the median it left at (-1: none to judge).
  int judged_from_ = -1;
  double judged_median_ = 0, judged_scene_ = 0;
  double scaleup_guess_ = 0, scaleup_seen_ = -1;  // -1: not measured yet
  double floor_until_ = 0, floor_ms_ = 0;  // levels below judged_from_ barred until then
  int floor_level_ = kLevels - 1;
};

// Menu frames and play frames, each with a scale of its own. A menu (a frame
// presented with Flip(-1)) aims at under half a 60 Hz frame: it moves little,
// and on a big window a software renderer would otherwise spend most of two
// cores on a banner; at half scale a 1920x1200 menu still has more pixels
// than the game's default window. Play aims at the full 60 Hz frame. Each
// kind keeps its level across the other's frames, so a pause or a menu does
// not cost the battlefield its sharpness, and forgets the samples it had
// before, so that it does not judge the frames it now draws by old ones.
class FrameScales {
 public:
  static constexpr double kPlayBudgetMs = 1000.0 / 60.0;
  static constexpr double kMenuBudgetMs = 7.5;

  // One presented frame of the given kind (see ScaleController::frame).
  bool frame(bool menu, double now_ms, double busy_ms, double scaleup_ms = 0);
  void set_scaleup_guess(double ms) {
    play_.set_scaleup_guess(ms);
    menu_.set_scaleup_guess(ms);
  }
  // The scale for the next frame, taken to be of the kind last presented.
  float scale() const { return last_menu_ ? menu_.scale() : play_.scale(); }
  const ScaleController& play() const { return play_; }
  const ScaleController& menu() const { return menu_; }
  void reset();

 private:
  ScaleController play_{kPlayBudgetMs}, menu_{kMenuBudgetMs};
  bool last_menu_ = false;
};

}  // namespace eng::render
