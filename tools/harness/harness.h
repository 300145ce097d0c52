// The harness runs the real game loop on the virtual backend: a seed, a key
// script, a frame or virtual-time limit, screenshots, and a summary at the end.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net_play.h"

namespace ifold::harness {

struct Options {
  std::string data_dir;        // the data tree (default: ../data beside the binary)
  std::string work_dir;        // where config.cfg lives; empty: a fresh temporary folder
  std::uint32_t seed = 1;
  std::string script_file;
  std::string script_text;     // appended after the file's events
  std::int64_t max_frames = 600;
  std::int64_t max_time_ms = 0;  // 0: no limit
  bool render = true;
  int present_ms = 0;          // virtual time one unsynchronised present costs
  std::string shot_dir;
  std::set<std::int64_t> shot_frames;
  std::int64_t shot_every = 0;
  bool shot_last = false;
  std::string summary_file;
  // Start directly in a state once the display is open (-1: the normal way).
  int start_state = -1;
  int level = 1;
  int level_set = 1;
  int players = 1;
  int width = 0, height = 0;   // written into a fresh config.cfg when set
  int view_mode = 0;
  // Opens one screen and, with --shots, saves it as screen_<name>.png once it
  // has been up for 30 frames, then stops: main, poster, mission, players,
  // options, pause, ingame-options (the last two over level `level`).
  std::string screen;
  // A bot plays the players through their keys (see bot/bot.h).
  bool bot = false;
  // Writes the keys the bot gave (and the key that closes a tally) as a key
  // script: replayed with --script and no --bot, the run goes the same way.
  std::string record_keys_file;
  // Game variables set at the start (--var name=value): kills, scores, lives, stars.
  std::vector<std::pair<std::string, int>> vars;
  bool one_level = false;  // stop when the first level has ended ("level-end")
  // Soak play: a level still going after win_after_ms of game time is won with
  // the developer key (Left Alt+V); with levels > 0, a lost level goes on with
  // the next one as a player picking it would, and the run stops once that many
  // levels have ended ("levels-done").
  std::int64_t win_after_ms = 0;
  int levels = 0;
  // A folder of the player's own maps played as the campaign (the game's --levels DIR).
  std::string levels_dir;
  // JSON Lines trace of every tick in play and every frame outside it.
  std::string trace_file;
  std::int64_t trace_every = 1;
  // The trace's bound in bytes: reaching it stops the run ("trace-limit").
  std::int64_t trace_max_bytes = std::int64_t{2} << 30;
  std::string sound_file;      // --record-sound: the mix, raw float stereo
  NetOptions net;              // --host / --join: one side of an online game
  // Records every level played into this folder, as the game does in replays/.
  std::string record_replays_dir;
  // Plays this replay (its level, players and keys) and checks every state
  // digest in it; the run stops when its level has ended.
  std::string replay_file;
};

// One level played to its end: how it ended and what was still alive after
// its teardown.
struct LevelEnd {
  int level_set = 0, level = 0;
  std::string map;      // the map file played, for levels of the player's own (else empty)
  std::string outcome;  // "win", "loss" or "dev-win" (the developer key after the time limit)
  std::int64_t ticks = 0, frames = 0;  // spent on this level, tally included
  int entities = 0, textures = 0, sounds = 0, channels = 0;
};

// How a --replay run went.
struct ReplayOutcome {
  bool played = false;     // false: refused or unreadable (see message)
  std::uint32_t ticks = 0, recorded_ticks = 0;
  int checks = 0, mismatches = 0;
  std::int64_t first_mismatch_tick = -1;
  bool complete = true;    // the file had its end (not cut short)
  std::string verdict;
};

struct Result {
  // "frame-limit", "time-limit", "level-end", "levels-done", "screen", "end",
  // "trace-limit" (the trace reached its bound), "data-error", "crash",
  // "net-error" (no online game came about), "net-ended" (it ended early)
  std::string exit_reason;
  std::string message;
  int game_state = 0;
  int level_number = 0;
  int level_won = 0;
  int p1_lives = 0, p2_lives = 0;
  int p1_score = 0, p2_score = 0;
  int level_kills = 0;  // kills of the last level played, read at its last tick
  std::int64_t ticks = 0;
  std::int64_t frames = 0;
  std::int32_t virtual_ms = 0;
  int live_entities = 0;
  int live_textures = 0;
  int live_sounds = 0, live_channels = 0;
  // Live counts once the display is open, before the first level (with --state).
  int base_entities = -1, base_textures = -1, base_sounds = -1, base_channels = -1;
  std::vector<LevelEnd> level_ends;  // every level that ended, in order
  int shots_saved = 0;
  bool replaying = false;
  ReplayOutcome replay;
  std::vector<std::string> replays_recorded;  // with --record-replays
  double wall_ms = 0;  // real time the run took
  double cpu_ms = 0;   // processor time the run took (steadier on a shared machine)
  std::string net_json;  // an online run's figures (NetPlay::json), else empty

  std::string json() const;
};

// The names --screen accepts.
bool known_screen(const std::string& name);

// Parses command-line arguments; false with a message on a bad one.
bool parse_args(int argc, char** argv, Options& out, std::string& error);
std::string usage();
// Runs one game; never throws.
Result run(const Options& opt);

}  // namespace ifold::harness
