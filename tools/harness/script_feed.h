// A key script handed to the virtual backend a little at a time: each event
// goes to it in the pump where it falls due, and the events due together go
// in the script's order, so the backend applies the very same events at the
// very same moments as with the whole script scheduled at once. Its list of
// waiting events, which it looks through at every pump, then stays short
// however long the script (a recorded level holds hundreds of events and a
// run pumps a hundred thousand times).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/platform/virtual/virtual_platform.h"

namespace ifold::harness {

class ScriptFeed {
 public:
  ScriptFeed() = default;
  explicit ScriptFeed(std::vector<eng::ScriptEvent> events) : events_(std::move(events)) {
    for (std::size_t k = 0; k < events_.size(); ++k)
      (events_[k].when == eng::ScriptEvent::When::Frame ? by_frame_ : by_time_).push_back(k);
    const auto earlier = [this](std::size_t a, std::size_t b) { return events_[a].at < events_[b].at; };
    std::stable_sort(by_frame_.begin(), by_frame_.end(), earlier);
    std::stable_sort(by_time_.begin(), by_time_.end(), earlier);
  }

  // Moves the events due once `frames` frames have been presented and the
  // clock reads `now` into `out` (cleared first), in the script's order; false
  // at once, `out` untouched, when none is due.
  bool take_due(std::int64_t frames, std::int64_t now, std::vector<eng::ScriptEvent>& out) {
    const bool frame_due = next_frame_ < by_frame_.size() && events_[by_frame_[next_frame_]].at <= frames;
    const bool time_due = next_time_ < by_time_.size() && events_[by_time_[next_time_]].at <= now;
    if (!frame_due && !time_due) return false;
    out.clear();
    due_.clear();
    for (; next_frame_ < by_frame_.size() && events_[by_frame_[next_frame_]].at <= frames; ++next_frame_)
      due_.push_back(by_frame_[next_frame_]);
    for (; next_time_ < by_time_.size() && events_[by_time_[next_time_]].at <= now; ++next_time_)
      due_.push_back(by_time_[next_time_]);
    std::sort(due_.begin(), due_.end());
    for (std::size_t k : due_) out.push_back(events_[k]);
    return true;
  }
  std::size_t waiting() const { return by_frame_.size() - next_frame_ + by_time_.size() - next_time_; }

 private:
  std::vector<eng::ScriptEvent> events_;
  std::vector<std::size_t> by_frame_, by_time_;  // indices into events_, by due frame or time
  std::size_t next_frame_ = 0, next_time_ = 0;   // the first not handed out yet
  std::vector<std::size_t> due_;
};

}  // namespace ifold::harness
