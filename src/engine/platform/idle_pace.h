// How fast an untouched menu is drawn. Menu frames (Flip(-1)) come 60 times a
// second. When nobody has touched a key, a button, the mouse or a stick for
// two seconds and a menu frame costs so much CPU that 60 of them a second
// would take more than an eighth of a core (a software renderer), they come 30
// or 20 times a second instead: the banner's ripple keeps its speed and
// frame-counted motion takes 2 or 3 steps a frame (Steps), so only the
// smoothness changes, and any input brings 60 back at once. A machine that
// draws a menu frame cheaply keeps 60 all along.
#pragma once

#include <array>

namespace eng {

class IdlePace {
 public:
  static constexpr double kQuietMs = 2000;    // untouched this long: may slow down
  static constexpr double kCpuShare = 0.125;  // of one core, at most, when it can
  static constexpr int kRates[3] = {60, 30, 20};

  // A key, a button, the mouse or a stick moved, at now_ms.
  void touched(double now_ms);
  // A menu frame was presented; cpu_ms is the process's CPU time since the
  // previous one (negative: not known, e.g. the first menu frame).
  void frame(double cpu_ms);
  // The rate for the menu frame about to be paced.
  int rate(double now_ms);
  // Frame-counted motion per menu frame at a rate: 60 / rate.
  static int steps(int rate) { return rate >= 60 ? 1 : 60 / rate; }

 private:
  double median_cpu() const;

  double last_touch_ = -1e18;
  std::array<double, 15> cpu_{};  // the last frames' CPU times, a ring
  int count_ = 0;
  int next_ = 0;
  int rate_ = 60;  // the last rate given
};

}  // namespace eng
