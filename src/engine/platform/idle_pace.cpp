#include "engine/platform/idle_pace.h"

#include <algorithm>

namespace eng {

void IdlePace::touched(double now_ms) {
  last_touch_ = now_ms;
  rate_ = 60;
}

void IdlePace::frame(double cpu_ms) {
  if (cpu_ms < 0) return;
  cpu_[static_cast<std::size_t>(next_)] = cpu_ms;
  next_ = (next_ + 1) % static_cast<int>(cpu_.size());
  count_ = std::min(count_ + 1, static_cast<int>(cpu_.size()));
}

double IdlePace::median_cpu() const {
  std::array<double, 15> v = cpu_;
  auto end = v.begin() + count_;
  std::nth_element(v.begin(), v.begin() + count_ / 2, end);
  return v[static_cast<std::size_t>(count_ / 2)];
}

int IdlePace::rate(double now_ms) {
  if (now_ms - last_touch_ < kQuietMs || count_ < static_cast<int>(cpu_.size())) return rate_ = 60;
  // The fastest rate that keeps to the share; a faster one than the present
  // rate only with a fifth to spare, so that it does not flip back and forth.
  const double cpu = median_cpu();
  for (const int r : kRates) {
    const double budget = kCpuShare * 1000.0 * (r > rate_ ? 0.8 : 1.0);
    if (cpu * r <= budget) return rate_ = r;
  }
  return rate_ = kRates[2];
}

}  // namespace eng
