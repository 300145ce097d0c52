// Replays: every level played is recorded to a file as it goes, and a file
// plays back through the same tick input a keyboard would give, checking the
// game's state digest wherever the recording took one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/replay_file.h"

namespace ifold {

// The folder, under the player's folder (the working directory), that the
// game records into, and its bounds: the oldest files go past either.
inline constexpr const char* kReplayFolder = "replays";
inline constexpr std::size_t kReplayKeepFiles = 200;
inline constexpr std::uintmax_t kReplayKeepBytes = std::uintmax_t{50} << 20;

// The game's version as replays name it ("1.10").
std::string game_version();

// A digest of the data files play depends on, in the working directory: the
// level maps and rosters (level/) and the models (models/*.b3d), which give
// the field and every collision shape. Pictures and sounds are left out.
std::uint64_t data_identity();

// "2026-12-13_21-30-05_set1_level05.ifr": when it started (local time), set, level.
std::string replay_file_name(std::int64_t unix_time, int level_set, int level_number);

// Removes the oldest replays (by name, which starts with the date) of
// `folder` until at most keep_files - 1 remain and they take under
// keep_bytes, making room for one more. Returns how many went.
int prune_replays(const std::string& folder, std::size_t keep_files, std::uintmax_t keep_bytes);

// Records each level played into its own file in a folder. Attached to a
// game, it sees the level start, every tick's input and the level end; it
// appends a chunk every 64 ticks and forces it to the disk every 8 chunks
// and at the end, so a crash or power cut leaves the ticks played up to a
// second or so (or ten) before. A folder or file it cannot write is said
// once on stderr; play goes on without a recording.
class ReplayRecorder {
 public:
  explicit ReplayRecorder(std::string folder = kReplayFolder);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // Adds itself to the game's level and tick hooks (what was there still runs).
  void attach(Game& g);
  // The files written so far, in order.
  const std::vector<std::string>& files() const { return files_; }

  void level_started(Game& g);
  void tick_input(Game& g, const TickInput& in);
  void level_ended(Game& g);

 private:
  void write(const std::vector<std::uint8_t>& bytes, bool sync);
  void close();

  std::string folder_;
  std::vector<std::string> files_;
  int fd_ = -1;
  ReplayChunker chunker_;
  std::uint32_t hash_every_ = 16;
  int chunks_since_sync_ = 0;
  bool warned_ = false;
};

// Plays a read replay into a game: the level and the players as they were,
// every tick's input from the file, each digest compared.
class ReplayPlayer {
 public:
  explicit ReplayPlayer(ReplayData data);

  // Empty when this game can play it; else why not (another version or
  // other data), as a sentence.
  std::string refusal() const;
  // The game's variables as the recorded level began, and state 1 (load it).
  void prepare(Game& g) const;
  // Takes the game's level start, tick input and level end hooks.
  void attach(Game& g);

  // The viewer's pause: no input is handed out while it holds.
  bool paused = false;
  // The viewer stopped the replay (Esc): the level ends where it stands.
  bool stopped = false;

  const ReplayData& data() const { return data_; }
  std::uint32_t ticks_played() const { return ticks_; }
  int checks_made() const { return checks_; }
  int mismatches() const { return mismatches_; }
  std::int64_t first_mismatch_tick() const { return first_mismatch_; }
  bool ran_out() const { return ran_out_; }
  // Whether every digest there was matched, in a sentence for the player.
  std::string verdict() const;

 private:
  bool next(Game& g, TickInput& in);
  void compare(std::uint32_t tick, std::uint64_t want, std::uint64_t got);

  ReplayData data_;
  ReplayCursor cursor_;
  std::size_t next_check_ = 0;
  std::uint32_t ticks_ = 0;
  int checks_ = 0, mismatches_ = 0;
  std::int64_t first_mismatch_ = -1;
  bool ran_out_ = false, ended_ = false;
};

// Reads a replay file (bounded, never blocking on a non-file); false with a
// sentence naming the file and the reason.
bool load_replay_file(const std::string& path, ReplayData& out, std::string& error);

// `ironfold --replay FILE`: opens the display and plays the file in the real
// game, with sound, at 1x; Space pauses, Tab held plays 4x, Esc quits. Ends
// the program: status 0 when every digest matched, 1 otherwise or when the
// file cannot be played (said on stderr).
[[noreturn]] void run_replay(Game& g, const std::string& path);

}  // namespace ifold
