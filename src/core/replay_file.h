// The replay file: one level as it was played, enough to play it again and to
// check, tick by tick, that it goes the same way. docs/replay_format.md
// describes the bytes.
//
// The file is a run of chunks, each with its length and a checksum, appended
// as the level goes: a recording cut short by a crash or a power cut still
// reads up to its last whole chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tick_input.h"

namespace ifold {

inline constexpr char kReplayMagic[8] = {'I', 'F', 'R', 'E', 'P', 'L', 'A', 'Y'};
inline constexpr std::uint16_t kReplayFormat = 1;
// A chunk's payload is at most this long; a file at most kReplayMaxBytes.
inline constexpr std::uint32_t kReplayMaxChunk = 1u << 20;
inline constexpr std::size_t kReplayMaxBytes = std::size_t{64} << 20;

// What a level starts from.
struct ReplayHeader {
  std::string game_version;  // the game that recorded it
  std::uint64_t data_identity = 0;  // digest of the data files play depends on
  std::uint64_t rnd_state = 0, rnd_inc = 0;  // the random generator at the first tick
  std::int32_t level_set = 1, level_number = 1, player_count = 1;
  std::int32_t p1_lives = 0, p2_lives = 0, p1_score = 0, p2_score = 0;
  std::int32_t p1_star_level = 0, p2_star_level = 0;
  float p1_coast = 0, p2_coast = 0;  // drive budgets carried from the level before
  float life_marker_timer = 0, star_marker_timer = 0;
  std::uint32_t hash_every = 16;  // a state digest every this many ticks
  std::int64_t recorded_at = 0;   // seconds since 1970 (UTC)
  bool operator==(const ReplayHeader&) const = default;
};

// The same input for `count` ticks in a row.
struct TickRun {
  std::uint32_t count = 0;
  TickInput input;
};

// The state digest before tick `tick` ran (0: the state at the start).
struct StateCheck {
  std::uint32_t tick = 0;
  std::uint64_t hash = 0;
};

enum class ReplayEnd : std::uint8_t { kWon = 1, kLost = 2, kLeft = 3 };

// ---- writing -----------------------------------------------------------------

// The file's first bytes: the magic, the format and the header's chunk.
std::vector<std::uint8_t> encode_replay_start(const ReplayHeader& h);

// Collects ticks and checks, and hands them out as chunks.
class ReplayChunker {
 public:
  void tick(const TickInput& in);
  void check(std::uint32_t tick, std::uint64_t hash);
  std::uint32_t ticks() const { return ticks_; }
  bool empty() const { return body_.empty(); }
  // A chunk of the ticks and checks since the last one (empty when none).
  std::vector<std::uint8_t> take_chunk();
  // The last chunk: ticks played in all, the final digest, how it ended.
  std::vector<std::uint8_t> end_chunk(std::uint64_t final_hash, ReplayEnd how) const;

 private:
  void close_run();
  std::vector<std::uint8_t> body_;
  std::uint32_t first_tick_ = 0;  // of the chunk being collected
  std::uint32_t ticks_ = 0;
  TickRun run_;
};

// ---- reading -----------------------------------------------------------------

struct ReplayData {
  ReplayHeader header;
  std::vector<TickRun> runs;
  std::vector<StateCheck> checks;  // in tick order
  std::uint32_t ticks = 0;         // in all the runs
  bool complete = false;           // the end chunk was read
  std::uint64_t final_hash = 0;    // with complete
  ReplayEnd end = ReplayEnd::kLeft;
  bool torn = false;               // bytes after the last whole chunk were left
};

// Reads a replay from its bytes. False with `error` (a sentence for the
// player) when it is not a replay, is of another format, or its start is
// damaged; a damaged or cut tail only ends the ticks early (`torn`).
bool read_replay(const std::vector<std::uint8_t>& bytes, ReplayData& out, std::string& error);

// The input of tick `t` (0-based) of the runs; `cursor` speeds up reading in order.
struct ReplayCursor {
  std::size_t run = 0;
  std::uint32_t used = 0;  // ticks taken from runs[run]
};
bool next_replay_input(const ReplayData& r, ReplayCursor& c, TickInput& in);

std::uint32_t crc32(const std::uint8_t* p, std::size_t n);

}  // namespace ifold
