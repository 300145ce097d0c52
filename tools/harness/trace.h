// The harness's trace: JSON Lines, one object for every tick run in play and
// one for every frame presented outside the play loop, written and flushed as
// the run goes. README.md ("The trace") describes the fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/game.h"
#include "engine/platform/platform.h"

namespace ifold::harness {

class Trace {
 public:
  // The default bound of a trace file: a run that never ends (no frame or
  // time limit, a screen that waits) stops there instead of filling the disk.
  static constexpr std::int64_t kDefaultMaxBytes = std::int64_t{2} << 30;

  // Opens `path` for writing; every > 1 keeps every Nth line of each kind.
  // No line is written that would take the file past max_bytes: the trace is
  // full from then on.
  Trace(const std::string& path, std::int64_t every, std::int64_t max_bytes = kDefaultMaxBytes);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  // True once a line was left out for the bound.
  bool full() const { return full_; }

  void tick(const Game& g, std::int64_t frame, std::int32_t virtual_ms,
            const std::vector<eng::SoundEvent>* sounds);
  void frame(const Game& g, std::int64_t frame, std::int32_t virtual_ms,
             const std::vector<eng::SoundEvent>* sounds);

 private:
  void line(const char* kind, const Game& g, std::int64_t frame, std::int32_t virtual_ms,
            const std::vector<eng::SoundEvent>* sounds);
  std::string take_sounds(const Game& g, const std::vector<eng::SoundEvent>* sounds);

  std::FILE* file_ = nullptr;
  std::string error_;
  std::int64_t every_ = 1;
  std::int64_t max_bytes_ = kDefaultMaxBytes, bytes_ = 0;
  bool full_ = false;
  std::int64_t ticks_seen_ = 0, frames_seen_ = 0;
  std::size_t sound_pos_ = 0;
  std::map<int, std::string> sound_files_;
  std::map<int, int> channel_sounds_;
};

// The whole line body for one game state (tests use it without a file).
std::string trace_object(const char* kind, const Game& g, std::int64_t frame,
                         std::int32_t virtual_ms, const std::string& sounds_json);

}  // namespace ifold::harness
