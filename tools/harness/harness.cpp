/*
 * Runs the game without a display on a virtual platform, driven by command-line options, and
 * reports the run as a JSON summary. parse_args fills Options, checks options that clash, and
 * makes every path the run writes absolute, because run changes into a work folder. run then loads
 * a replay or key script, prepares that folder, installs HarnessPlatform as the engine's backend,
 * and drives run_states until something throws. HarnessPlatform does its duties from present on
 * each frame: trace lines, the bot, closing the tally, the developer win, level-end rows, screen
 * capture, screenshots and limits. It ends the run by throwing Stop, which run catches along with
 * engine and data errors before copying the game's counters into Result and undoing its
 * process-wide settings.
 */
#include "harness.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/config.h"
#include "core/game.h"
#include "app/online.h"
#include "app/replay.h"
#include "app/state_machine.h"
#include "engine/engine.h"
#include "engine/media/file_write.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/scene/scene_access.h"
#include "engine/system.h"
#include "world/data_error.h"
#include "bot.h"
#include "keys.h"
#include "script_feed.h"
#include "trace.h"

namespace fs = std::filesystem;

namespace ifold::harness {
namespace {

// Thrown from the platform's present to unwind run_states back to run, which takes reason as the
// summary's exit_reason.
struct Stop {
  std::string reason;
};

// The virtual backend plus the harness's per-frame duties: screenshots of the
// frame about to be shown, and the frame and time limits.
class HarnessPlatform final : public eng::VirtualPlatform {
 public:
  // opt_ keeps a reference, so the Options must outlive the platform; the bot is seeded with the
  // run's seed.
  HarnessPlatform(const Options& opt, eng::VirtualConfig cfg)
      : eng::VirtualPlatform(cfg), opt_(opt), bot_(opt.seed) {}

  // Each duty runs before the base present, so key presses and screenshots act on the frame about
  // to be shown; the stop checks come after it, so the last frame is still presented. The trace
  // gets a frame line only when this is not a play frame, as ticks in play are traced from
  // after_tick.
  void present(int sync) override {
    if (trace && game && !game->presenting_play_frame)
      trace->frame(*game, frames(), millisecs(), sound_log());
    if (opt_.bot) drive_bot();
    // A run that ends with levels would otherwise wait at the tally for ever.
    if (opt_.bot || opt_.levels > 0 || opt_.one_level || !opt_.replay_file.empty()) close_tally();
    if (opt_.win_after_ms > 0) developer_win();
    level_end();
    if (!opt_.screen.empty()) open_screen();
    std::int64_t frame = frames();
    // A frame is shot when listed in --shot-frames or, with --shot-every N, when it is a multiple
    // of N; with N = 50 frames 0, 50, 100 and so on are saved.
    bool want = opt_.shot_frames.count(frame) ||
                (opt_.shot_every > 0 && frame % opt_.shot_every == 0);
    if (want) shoot(frame);
    eng::VirtualPlatform::present(sync);
    // A replay or --one-level run ends at the first result state, after the frame showing it was
    // presented.
    if ((opt_.one_level || !opt_.replay_file.empty()) && game && game->game_state == kStateResult)
      finish("level-end");
    // Limits are checked after presenting, so --frames 600 stops once the count reaches 600; a
    // limit of 0 turns each check off.
    if (opt_.max_frames > 0 && frames() >= opt_.max_frames) finish("frame-limit");
    if (opt_.max_time_ms > 0 && millisecs() >= opt_.max_time_ms) finish("time-limit");
    // The trace reports full before its byte bound is passed, so stopping here keeps the file
    // within --trace-limit.
    if (trace && trace->full()) finish("trace-limit");
  }

  // The key script goes to the backend event by event as each falls due.
  void pump() override {
    // take_due fills due_ with the script events whose frame or virtual time has come; they are
    // handed to the backend before its own pump runs.
    if (script_.take_due(frames(), millisecs(), due_)) schedule(due_);
    eng::VirtualPlatform::pump();
  }
  // Replaces any script fed before; run calls it once, before the game starts.
  void feed(std::vector<eng::ScriptEvent> events) { script_ = ScriptFeed(std::move(events)); }

  int shots = 0;
  Game* game = nullptr;
  Trace* trace = nullptr;
  KeyRecord* record = nullptr;  // the keys given for the bot, with --record-keys
  // Copied after each tick because the level teardown zeroes the kill count before run reads the
  // summary.
  int last_level_kills = 0;
  // Points at the run's Result rows; while null, level_end writes nothing.
  std::vector<LevelEnd>* level_ends = nullptr;

  // Called after every tick body: counts the level's ticks, notes which level
  // it is and whether it is won.
  void level_tick(const Game& g) {
    // level_ticks_ is 0 only before a level's first tick (level_end resets it), so the level's
    // set, number and map are taken from that first tick.
    if (level_ticks_++ == 0) {
      level_set_ = g.level_set;
      level_ = g.level_number;
      // The map name is kept only when the campaign comes from a levels folder; otherwise the row
      // has no map.
      map_ = g.level_files.empty() ? std::string() : g.map_file_name;
    }
    // Overwritten on every tick, so level_end sees the value from the level's last tick.
    level_won_ = g.level_won;
  }

 private:
  // The first frame outside play after ticks ran: the level's tally and
  // teardown are over (the result step comes next). Its row, then the next
  // level or the stop.
  void level_end() {
    // Nothing to record until a level has run ticks and the state has left play; level_ticks_ is
    // then set back to 0, so each level yields one row.
    if (!game || !level_ends || level_ticks_ == 0 || game->game_state == kStatePlay) return;
    Game& g = *game;
    LevelEnd e;
    e.level_set = level_set_;
    e.level = level_;
    e.map = map_;
    // A level_won above 0 counts as a win; a win reached through developer_win is reported apart
    // as dev-win.
    e.outcome = level_won_ > 0 ? (dev_win_ ? "dev-win" : "win") : "loss";
    e.ticks = level_ticks_;
    // Frames since the previous row, or since the run began, including the tally and menus between
    // levels.
    e.frames = frames() - level_start_frame_;
    // Live engine counts at the level's end, to compare with the baseline taken in run.
    e.entities = eng::LiveEntityCount();
    e.textures = eng::LiveTextureCount();
    e.sounds = eng::LiveSoundCount();
    e.channels = eng::LiveChannelCount();
    level_ends->push_back(e);
    level_ticks_ = 0;
    level_start_frame_ = frames();
    dev_win_ = false;
    // Without --levels the rows are kept but nothing continues or stops here; with --levels 3 the
    // third row throws levels-done.
    if (opt_.levels <= 0) return;
    if (static_cast<int>(level_ends->size()) >= opt_.levels) throw Stop{"levels-done"};
    // Only for a lost level when the game sits at the result step: the next level is set up as
    // though this one were won.
    if (level_won_ == 0 && g.game_state == kStateResult) {
      // Lost: the result step would go back to the main menu; on with the next
      // level instead, lives refilled, as a player picking it there would.
      g.level_won = 1;
      g.level_number = level_ + 1;
      g.p1_lives = 3;
      // Player 2 gets lives back only in a two-player game.
      g.p2_lives = g.player_count == 2 ? 3 : 0;
    }
  }

  // Keys that open the asked screen, and its screenshot 30 frames later.
  void open_screen() {
    // Runs every frame until the shot frame is fixed; step_ keeps a screen's key sequence from
    // being queued twice.
    const std::int64_t frame = frames();
    const std::string& s = opt_.screen;
    if (screen_frame_ < 0 && game) {
      if (s == "poster") {
        // The poster keys wait for game_state 0 and frame 5; the pause screens wait for game_state
        // 2 with at least 20 ticks run.
        if (game->game_state == 0 && step_ == 0 && frame >= 5) press_next({38, 38, 13});
      } else if (s == "pause" || s == "ingame-options") {
        if (game->game_state == 2 && game->ticks_run >= 20 && step_ == 0)
          press_next(s == "pause" ? std::vector<int>{27} : std::vector<int>{27, 40, 13});
      } else if (frame >= 1) {
        screen_frame_ = frame;
      }
      // One key is pressed and released per step, the next 3 frames later; the 30-frame wait
      // counts from 3 frames after the last key. Keys sent at frames 5, 8 and 11 fix the shot
      // frame at 14, so the shot is taken on frame 44.
      if (!keys_.empty() && frame >= next_key_frame_) {
        input().press(keys_.front());
        input().release(keys_.front());
        keys_.erase(keys_.begin());
        next_key_frame_ = frame + 3;
        if (keys_.empty()) screen_frame_ = frame + 3;
      }
    }
    // The shot is taken before the base present, of the frame about to be shown, and the run stops
    // whether or not a file was saved.
    if (screen_frame_ >= 0 && frame == screen_frame_ + 30) {
      if (!opt_.shot_dir.empty() && has_gl() &&
          eng::SaveBackBuffer((fs::path(opt_.shot_dir) / ("screen_" + s + ".png")).string()))
        ++shots;
      throw Stop{"screen"};
    }
  }
  // Setting step_ makes the caller's step_ == 0 test fail from now on, so the sequence is queued
  // only once.
  void press_next(std::vector<int> keys) {
    keys_ = std::move(keys);
    step_ = 1;
  }
  std::vector<int> keys_;
  int step_ = 0;
  std::int64_t next_key_frame_ = 0;
  std::int64_t screen_frame_ = -1;

  // finish is only called after the base present; with --shot-last the back buffer is saved under
  // frames() - 1.
  void finish(const char* reason) {
    if (opt_.shot_last) shoot(frames() - 1);
    throw Stop{reason};
  }
  // Nothing is saved without a folder or without GL (--no-render); frame numbers are zero-padded
  // to six digits, so frame 42 becomes frame_000042.png.
  void shoot(std::int64_t frame) {
    if (opt_.shot_dir.empty() || !has_gl()) return;
    char name[64];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    if (eng::SaveBackBuffer((fs::path(opt_.shot_dir) / name).string())) ++shots;
  }
  // At the level tally the harness watches the whole count (the ranks show on
  // pass 200), then types a key as a player would; otherwise a run that plays
  // levels (the bot, --levels, --one-level) would wait there.
  void close_tally() {
    // play_done == 1 during play marks the tally; tally_frames_ counts its frames and goes back to
    // 0 whenever that stops holding.
    if (game && game->game_state == kStatePlay && game->level.play_done == 1) {
      // The space goes out only on the 210th tally frame, past pass 200 where the ranks show; the
      // record stamps it with the next frame number, as it does the bot's keys.
      if (++tally_frames_ == 210) {
        input().type_char(' ');
        if (record) record->type(frames() + 1, ' ');
      }
    } else {
      tally_frames_ = 0;
    }
  }
  int tally_frames_ = 0;
  // The developer-key win once the level has run win_after_ms of game time
  // (a tick is 40/3 ms): Left Alt held, V hit, both let go once a tick has
  // seen them (frames that cost no virtual time run none).
  void developer_win() {
    // The keys stay down while no tick has run since the press (level_ticks_ unchanged) and play
    // goes on; after that both are released.
    if (dev_keys_down_) {
      if (level_ticks_ == dev_press_tick_ && game && game->game_state == kStatePlay) return;
      input().release('V');
      input().release(eng::KEY_LALT);
      dev_keys_down_ = false;
      return;
    }
    // One press per level: dev_win_ stays set until level_end writes the row, and no press is made
    // once the level is over.
    if (!game || game->game_state != kStatePlay || game->level.over != 0 || dev_win_) return;
    // Game time is ticks times 40/3 ms; with --win-after 4000 the keys go down at tick 300, since
    // 300 * 40 / 3 = 4000.
    if (level_ticks_ * 40 / 3 < opt_.win_after_ms) return;
    input().press(eng::KEY_LALT);
    input().press('V');
    dev_press_tick_ = level_ticks_;
    dev_keys_down_ = true;
    dev_win_ = true;
  }
  std::int64_t level_ticks_ = 0, level_start_frame_ = 0, dev_press_tick_ = 0;
  int level_set_ = 0, level_ = 0, level_won_ = 0;
  std::string map_;
  bool dev_win_ = false, dev_keys_down_ = false;
  void drive_bot() {
    if (!game) return;
    // The bot's keys pass through a wrapper that also writes them to the record, when there is
    // one, stamped with the next frame number.
    RecordedBotKeys keys(input(), record, frames() + 1);
    bot_.drive(*game, keys);
  }

  const Options& opt_;
  Bot bot_;
  ScriptFeed script_;
  std::vector<eng::ScriptEvent> due_;
};

// The binary's own path is read from /proc/self/exe, and the data tree is taken from the folder
// above the binary's folder; if the link cannot be read, the relative path data is used.
std::string default_data_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "data";
  return (exe.parent_path().parent_path() / "data").string();
}

// A fresh folder that shows the data tree through links, so that the run's
// config.cfg never touches the real one.
fs::path make_work_dir(const std::string& data_dir) {
  // mkdtemp replaces the six X characters in place, which is why the string's own buffer is
  // passed; the empty path returned on failure tells run to stop.
  std::string tmpl = (fs::temp_directory_path() / "ironfold-harness-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  fs::path dir = tmpl;
  std::error_code ec;
  // Each entry but config.cfg is linked by its absolute path, so the game reads the real data tree
  // while its config is written here. Errors from the listing or a link are ignored: an unreadable
  // data folder gives an empty work folder.
  for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
    if (entry.path().filename() == "config.cfg") continue;
    fs::create_symlink(fs::absolute(entry.path()), dir / entry.path().filename(), ec);
  }
  return dir;
}

// Base 10 only, and the whole string must be used up: "12" passes, while "12x" and an empty string
// fail.
bool parse_int(const std::string& s, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return !s.empty() && end && *end == 0;
}

// The game variables --var may set.
int* game_var(Game& g, const std::string& name) {
  // The pointers point into g itself, so a name yields the slot of whichever Game is passed; an
  // unknown name gives null.
  const std::pair<const char*, int*> vars[] = {
      {"p1_kills_t1", &g.level.p1_kills_t1}, {"p1_kills_t2", &g.level.p1_kills_t2},
      {"p1_kills_t3", &g.level.p1_kills_t3}, {"p1_kills_t4", &g.level.p1_kills_t4},
      {"p2_kills_t1", &g.level.p2_kills_t1}, {"p2_kills_t2", &g.level.p2_kills_t2},
      {"p2_kills_t3", &g.level.p2_kills_t3}, {"p2_kills_t4", &g.level.p2_kills_t4},
      {"p1_score", &g.p1_score},       {"p2_score", &g.p2_score},
      {"p1_lives", &g.p1_lives},       {"p2_lives", &g.p2_lives},
      {"p1_star_level", &g.p1_star_level}, {"p2_star_level", &g.p2_star_level}};
  for (const auto& [n, v] : vars)
    if (name == n) return v;
  return nullptr;
}

}  // namespace

// The names --screen accepts; pause and ingame-options are opened with keys in open_screen, and
// the others through a start state or from the first screen.
bool known_screen(const std::string& name) {
  for (const char* n : {"main", "poster", "mission", "players", "options", "pause", "ingame-options"})
    if (name == n) return true;
  return false;
}

std::string usage() {
  return "usage: ironfold-harness [options]\n"
         "  --data DIR          data tree (default: ../data beside the binary)\n"
         "  --workdir DIR       folder for config.cfg (default: a fresh temporary one)\n"
         "  --seed N            random seed (default 1)\n"
         "  --script FILE       key script (see src/engine/platform/virtual/virtual_platform.h)\n"
         "  --event 'LINE'      one more script line (repeatable)\n"
         "  --frames N          stop after N presented frames (default 600; 0: no limit)\n"
         "  --time MS           stop once the virtual clock reaches MS\n"
         "  --present-ms MS     virtual time an unsynchronised present costs (default 0)\n"
         "  --no-render         no GL at all (fastest; no screenshots; images are read\n"
         "                      and checked but their pixels are not kept)\n"
         "  --shots DIR         save screenshots into DIR\n"
         "  --shot-frames A,B   frames to save      --shot-every N   every Nth frame\n"
         "  --shot-last         also save the last frame\n"
         "  --summary FILE      also write the JSON summary there\n"
         "  --state S           start in state S once the display is open (e.g. 1: level load)\n"
         "  --level N --set 1|2 --players 1|2   the level to start with\n"
         "  --size WxH          display size for a fresh config.cfg\n"
         "  --view-mode M       view mode for a fresh config.cfg\n"
         "  --bot               a bot plays the players through their keys (see README)\n"
         "  --record-keys FILE  with --bot: write the keys it gave as a script for --script\n"
         "  --var NAME=VALUE    set a game variable at the start (repeatable): p1_kills_t1..t4,\n"
         "                      p2_kills_t1..t4, p1_score, p2_score, p1_lives, p2_lives,\n"
         "                      p1_star_level, p2_star_level\n"
         "  --one-level         stop once the first level played has ended (level-end)\n"
         "  --win-after MS      win a level still going after MS of game time (Left Alt+V)\n"
         "  --levels N          play N levels in a row (a lost one goes on with the next), then\n"
         "                      stop (levels-done); the summary lists each with its live counts;\n"
         "                      with it (and --one-level) the tally is closed after its count\n"
         "  --levels-dir DIR    play the maps of DIR as the campaign (the game's --levels DIR);\n"
         "                      the summary names each level's map\n"
         "  --trace FILE        JSON Lines: one object per tick in play and per frame outside it\n"
         "  --trace-every N     keep every Nth line of each kind (default 1)\n"
         "  --trace-limit MIB   stop the run (trace-limit, status 1) before the trace grows past\n"
         "                      MIB mebibytes (default 2048)\n"
         "  --record-sound FILE mix the sound into FILE as it plays (raw float stereo, 44100 Hz)\n"
         "  --host PORT         host an online game on 127.0.0.1:PORT (0: any free port, named on\n"
         "                      stderr): player 1 here, the level, set and seed of this run\n"
         "  --join 127.0.0.1:PORT  join one as player 2; with --bot each side's bot drives its own tank\n"
         "  --net-pace MS       online: a tick per MS of wall time (default 13; 0: flat out)\n"
         "  --net-delay N       online: this input delay in ticks instead of a measured one\n"
         "  --net-stats FILE    online: a line a tick: its wall time (ms from the first) and the ms\n"
         "                      it waited for the partner's keys\n"
         "  --record-replays DIR record every level played into DIR, as the game does\n"
         "  --replay FILE       play a recorded level (its level, players and keys; no other\n"
         "                      input) and check every state digest in it: prints whether all\n"
         "                      matched, status 0 only when they did (1: a mismatch, or a file\n"
         "                      that cannot be played)\n"
         "  --screen NAME       open one screen and stop 30 frames later (with --shots: screen_NAME.png):\n"
         "                      main poster mission players options pause ingame-options\n";
}

// Options are read in command-line order, so a later --state overrides the start state a --screen
// set, and a repeated option keeps its last value, except --event, --var and --shot-frames, which
// add. Clashes between options are checked only after the whole line is read. Returns false with
// error set on any problem; --help sets error to help.
bool parse_args(int argc, char** argv, Options& o, std::string& error) {
  o.data_dir = default_data_dir();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // value takes the next argument by moving i, so the loop does not read that argument again as
    // an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "missing value after " + a;
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](long long& out) {
      std::string v;
      if (!value(v)) return false;
      if (!parse_int(v, out)) {
        error = "not a number after " + a + ": " + v;
        return false;
      }
      return true;
    };
    std::string s;
    long long n = 0;
    if (a == "--data") {
      if (!value(o.data_dir)) return false;
    } else if (a == "--workdir") {
      if (!value(o.work_dir)) return false;
    } else if (a == "--seed") {
      if (!number(n)) return false;
      // Cast to 32 bits, so --seed -1 becomes 4294967295.
      o.seed = static_cast<std::uint32_t>(n);
    } else if (a == "--script") {
      if (!value(o.script_file)) return false;
    } else if (a == "--event") {
      if (!value(s)) return false;
      // Each --event adds one script line; run places the --script file's text before them.
      o.script_text += s + "\n";
    } else if (a == "--frames") {
      if (!number(n)) return false;
      o.max_frames = n;
    } else if (a == "--time") {
      if (!number(n)) return false;
      o.max_time_ms = n;
    } else if (a == "--present-ms") {
      if (!number(n)) return false;
      o.present_ms = static_cast<int>(n);
    } else if (a == "--no-render") {
      o.render = false;
    } else if (a == "--shots") {
      if (!value(o.shot_dir)) return false;
    } else if (a == "--shot-frames") {
      if (!value(s)) return false;
      std::stringstream ss(s);
      std::string item;
      // Comma-separated, so "5,10" adds frames 5 and 10; an empty item, as in "5,,10", is an error
      // because parse_int refuses an empty string.
      while (std::getline(ss, item, ',')) {
        if (!parse_int(item, n)) {
          error = "bad frame number in --shot-frames: " + item;
          return false;
        }
        o.shot_frames.insert(n);
      }
    } else if (a == "--shot-every") {
      if (!number(n)) return false;
      o.shot_every = n;
    } else if (a == "--shot-last") {
      o.shot_last = true;
    } else if (a == "--summary") {
      if (!value(o.summary_file)) return false;
    } else if (a == "--state") {
      if (!number(n)) return false;
      o.start_state = static_cast<int>(n);
    } else if (a == "--level") {
      if (!number(n)) return false;
      o.level = static_cast<int>(n);
    } else if (a == "--set") {
      if (!number(n)) return false;
      o.level_set = static_cast<int>(n);
    } else if (a == "--players") {
      if (!number(n)) return false;
      o.players = static_cast<int>(n);
    } else if (a == "--size") {
      if (!value(s)) return false;
      if (std::sscanf(s.c_str(), "%dx%d", &o.width, &o.height) != 2) {
        error = "bad --size, expected WxH: " + s;
        return false;
      }
    } else if (a == "--view-mode") {
      if (!number(n)) return false;
      o.view_mode = static_cast<int>(n);
    } else if (a == "--trace") {
      if (!value(o.trace_file)) return false;
    } else if (a == "--record-replays") {
      if (!value(o.record_replays_dir)) return false;
    } else if (a == "--replay") {
      if (!value(o.replay_file)) return false;
    } else if (a == "--record-sound") {
      if (!value(o.sound_file)) return false;
    } else if (a == "--trace-every") {
      if (!number(n)) return false;
      if (n < 1) {
        error = "--trace-every needs a number of 1 or more";
        return false;
      }
      o.trace_every = n;
    } else if (a == "--trace-limit") {
      if (!number(n)) return false;
      // The upper bound keeps n << 20 within 64 bits: 2^40 MiB is 2^60 bytes, and the default 2048
      // MiB is 2^31 bytes.
      if (n < 1 || n > (std::int64_t{1} << 40)) {
        error = "--trace-limit needs a number of mebibytes from 1 on";
        return false;
      }
      o.trace_max_bytes = n << 20;
    } else if (a == "--one-level") {
      o.one_level = true;
    } else if (a == "--win-after") {
      if (!number(n)) return false;
      o.win_after_ms = n;
    } else if (a == "--levels") {
      if (!number(n)) return false;
      o.levels = static_cast<int>(n);
    } else if (a == "--levels-dir") {
      if (!value(s)) return false;
      // Absolute now: the run itself works in a folder of its own.
      std::error_code ec;
      const fs::path abs = fs::absolute(fs::path(s), ec);
      o.levels_dir = ec ? s : abs.string();
    } else if (a == "--screen") {
      if (!value(o.screen)) return false;
      if (!known_screen(o.screen)) {
        error = "unknown screen " + o.screen;
        return false;
      }
      // These screens open through a start state; pause and ingame-options start at level load, so
      // play is reached before open_screen sends its keys.
      if (o.screen == "mission") o.start_state = 4;
      if (o.screen == "players") o.start_state = 5;
      if (o.screen == "options") o.start_state = 6;
      if (o.screen == "pause" || o.screen == "ingame-options") o.start_state = 1;
    } else if (a == "--bot") {
      o.bot = true;
    } else if (a == "--host") {
      if (!number(n)) return false;
      if (n < 0 || n > 65535) {
        error = "--host needs a port from 0 to 65535";
        return false;
      }
      o.net.host_port = static_cast<int>(n);
    } else if (a == "--join") {
      // parse_join fills o.net from the address and sets error itself when the address is bad.
      if (!value(s) || !parse_join(s, o.net, error)) return false;
    } else if (a == "--net-pace") {
      if (!number(n)) return false;
      o.net.pace_ms = static_cast<double>(n);
    } else if (a == "--net-delay") {
      if (!number(n)) return false;
      if (n < 1 || n > 15) {
        error = "--net-delay needs 1 to 15 ticks";
        return false;
      }
      o.net.delay = static_cast<int>(n);
    } else if (a == "--net-stats") {
      if (!value(o.net.stats_file)) return false;
    } else if (a == "--record-keys") {
      if (!value(o.record_keys_file)) return false;
    } else if (a == "--var") {
      if (!value(s)) return false;
      const size_t eq = s.find('=');
      // A throwaway Game is used only to check the name through game_var; run later writes the
      // value into the real game without checking again.
      auto probe = std::make_unique<Game>();
      if (eq == std::string::npos || !game_var(*probe, s.substr(0, eq)) ||
          !parse_int(s.substr(eq + 1), n)) {
        error = "bad --var, expected a known NAME=integer: " + s;
        return false;
      }
      o.vars.emplace_back(s.substr(0, eq), static_cast<int>(n));
    } else if (a == "--help" || a == "-h") {
      error = "help";
      return false;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // An online run is either the hosting side or the joining side, never both.
  if (o.net.host_port >= 0 && !o.net.join_address.empty()) {
    error = "--host and --join: one side or the other";
    return false;
  }
  // The stats file is written by the net code after the run, once the working folder has changed
  // back.
  if (!o.net.stats_file.empty()) o.net.stats_file = fs::absolute(o.net.stats_file).string();
  if (!o.record_keys_file.empty() && !o.bot) {
    error = "--record-keys records the bot's keys: it needs --bot";
    return false;
  }
  // The run works in another folder: files it writes as it goes are named
  // from the folder it was started in, or they would be lost with that one.
  std::error_code abs_ec;
  if (!o.trace_file.empty()) o.trace_file = fs::absolute(o.trace_file, abs_ec).string();
  if (!o.record_replays_dir.empty())
    o.record_replays_dir = fs::absolute(o.record_replays_dir, abs_ec).string();
  if (!o.replay_file.empty()) {
    o.replay_file = fs::absolute(o.replay_file, abs_ec).string();
    // A replay supplies its own keys and start, so any other input source, or a start state (which
    // --screen also sets), is refused.
    if (o.bot || !o.script_file.empty() || !o.script_text.empty() || o.start_state >= 0) {
      error = "--replay plays the recorded keys and level: no --bot, --script, --event or --state";
      return false;
    }
  }
  if (!o.shot_dir.empty()) o.shot_dir = fs::absolute(o.shot_dir, abs_ec).string();
  // The run would have to change into it: a folder that is there, or a clear no.
  if (!o.work_dir.empty()) {
    std::error_code ec;
    // The file type picks the message: a missing folder, an error reading its status, or something
    // that is not a folder.
    const fs::file_type type = fs::status(o.work_dir, ec).type();
    if (type != fs::file_type::directory) {
      error = "--workdir " + o.work_dir + ": " +
              (type == fs::file_type::not_found ? std::string("no such folder (the harness does not make it)")
               : ec                             ? ec.message()
                                                : std::string("not a folder"));
      return false;
    }
  }
  return true;
}

std::string Result::json() const {
  std::ostringstream o;
  // Quotes and backslashes are escaped; any control character, a newline included, becomes a space
  // rather than a JSON escape.
  auto esc = [](const std::string& s) {
    std::string r;
    for (char c : s) {
      if (c == '"' || c == '\\') r += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        r += ' ';
        continue;
      }
      r += c;
    }
    return r;
  };
  o << "{\"exit_reason\": \"" << esc(exit_reason) << "\", \"message\": \"" << esc(message)
    << "\", \"game_state\": " << game_state << ", \"level_number\": " << level_number
    << ", \"level_won\": " << level_won << ", \"lives\": [" << p1_lives << ", " << p2_lives
    << "], \"scores\": [" << p1_score << ", " << p2_score << "], \"level_kills\": " << level_kills
    << ", \"ticks\": " << ticks << ", \"frames\": " << frames << ", \"virtual_ms\": " << virtual_ms
    << ", \"live_entities\": " << live_entities << ", \"live_textures\": " << live_textures
    << ", \"live_sounds\": " << live_sounds << ", \"live_channels\": " << live_channels
    << ", \"baseline\": {\"entities\": " << base_entities << ", \"textures\": " << base_textures
    << ", \"sounds\": " << base_sounds << ", \"channels\": " << base_channels << "}"
    << ", \"levels\": [";
  // One object per level_end row; the map key appears only when the row has a map.
  for (size_t i = 0; i < level_ends.size(); ++i) {
    const LevelEnd& e = level_ends[i];
    o << (i ? ", " : "") << "{\"set\": " << e.level_set << ", \"level\": " << e.level;
    if (!e.map.empty()) o << ", \"map\": \"" << esc(e.map) << "\"";
    o
      << ", \"outcome\": \"" << e.outcome << "\", \"ticks\": " << e.ticks
      << ", \"frames\": " << e.frames << ", \"entities\": " << e.entities
      << ", \"textures\": " << e.textures << ", \"sounds\": " << e.sounds
      << ", \"channels\": " << e.channels << "}";
  }
  o << "]"
    << ", \"shots_saved\": " << shots_saved;
  // The replay object appears in every --replay run, even one refused before playing, where played
  // is never set to true.
  if (replaying)
    o << ", \"replay\": {\"played\": " << (replay.played ? "true" : "false")
      << ", \"ticks\": " << replay.ticks << ", \"recorded_ticks\": " << replay.recorded_ticks
      << ", \"checks\": " << replay.checks << ", \"mismatches\": " << replay.mismatches
      << ", \"first_mismatch_tick\": " << replay.first_mismatch_tick
      << ", \"complete\": " << (replay.complete ? "true" : "false") << ", \"verdict\": \""
      << esc(replay.verdict) << "\"}";
  if (!replays_recorded.empty()) {
    o << ", \"replays_recorded\": [";
    for (size_t i = 0; i < replays_recorded.size(); ++i)
      o << (i ? ", " : "") << "\"" << esc(replays_recorded[i]) << "\"";
    o << "]";
  }
  if (!net_json.empty()) o << ", \"net\": " << net_json;
  // Times are cut to whole milliseconds.
  o << ", \"wall_ms\": " << static_cast<long long>(wall_ms)
    << ", \"cpu_ms\": " << static_cast<long long>(cpu_ms)
    << "}";
  return o.str();
}

// Every failure before the game starts returns a Result with its exit_reason and message; failures
// after the working folder changed also restore it and remove a folder run made. Once run_states
// starts, every ending is caught, and the summary is filled from the game and platform whatever
// stopped it.
Result run(const Options& opt) {
  Result r;
  std::unique_ptr<ReplayPlayer> player;
  if (!opt.replay_file.empty()) {
    r.replaying = true;
    ReplayData data;
    std::string error;
    // A replay file that cannot be loaded is refused before anything else is set up.
    if (!load_replay_file(opt.replay_file, data, error)) {
      r.exit_reason = "replay-refused";
      r.message = "cannot play the replay: " + error;
      r.replay.verdict = r.message;
      return r;
    }
    player = std::make_unique<ReplayPlayer>(std::move(data));
  }
  std::string script = opt.script_text;
  if (!opt.script_file.empty()) {
    std::ifstream in(opt.script_file);
    if (!in) {
      r.exit_reason = "crash";
      r.message = "cannot read script " + opt.script_file;
      return r;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The script file's lines come before the --event lines.
    script = ss.str() + "\n" + script;
  }
  std::vector<eng::ScriptEvent> events;
  std::string error;
  if (!eng::parse_script(script, events, error)) {
    r.exit_reason = "crash";
    r.message = "script: " + error;
    return r;
  }
  std::error_code ec;
  // create_directories returns false for a folder that already exists without setting ec, so only
  // a set ec counts as an error.
  if (!opt.shot_dir.empty() && !fs::create_directories(opt.shot_dir, ec) && ec) {
    r.exit_reason = "crash";
    r.message = "cannot make the screenshot folder " + opt.shot_dir + ": " + ec.message();
    return r;
  }
  // The key record is written at the end; a file that cannot be written is
  // found now, before the run.
  KeyRecord record;
  const fs::path record_path = opt.record_keys_file.empty() ? fs::path() : fs::absolute(opt.record_keys_file);
  // Opening a FileReplacer on the path here only checks that it can be written; the record itself
  // is saved after the run.
  if (!record_path.empty() && !eng::FileReplacer().open(record_path.string(), error)) {
    r.exit_reason = "crash";
    r.message = error;
    return r;
  }

  fs::path old_cwd = fs::current_path();
  // A --workdir is used as given and never removed; otherwise a fresh folder is made here and
  // removed at the end.
  fs::path work = opt.work_dir.empty() ? make_work_dir(opt.data_dir) : fs::path(opt.work_dir);
  if (work.empty()) {
    r.exit_reason = "crash";
    r.message = "cannot make a working folder";
    return r;
  }
  fs::current_path(work, ec);
  if (ec) {
    r.exit_reason = "crash";
    r.message = "cannot work in " + work.string() + ": " + ec.message();
    if (opt.work_dir.empty()) fs::remove_all(work, ec);
    return r;
  }
  // A fresh folder goes when the run ends: what the game writes there (its
  // config.cfg) need not be forced to the disk.
  if (opt.work_dir.empty()) eng::FileReplacer::set_scratch_folder(fs::absolute(work).string());
  // Clears the scratch setting on every way out of run, early returns included.
  struct ScratchEnds {
    ~ScratchEnds() { eng::FileReplacer::set_scratch_folder(""); }
  } scratch_ends;
  // An online run meets its partner first: the level, set and seed are the host's.
  std::unique_ptr<NetPlay> net;
  // start is passed for both of connect's first two arguments; the level, set and seed used below
  // are read from it after connect.
  NetPlay::Start start{opt.seed, opt.level_set, opt.level};
  if (opt.net.on()) {
    net = std::make_unique<NetPlay>(opt.net);
    if (!net->connect(start, start, error)) {
      r.exit_reason = "net-error";
      r.message = error;
      fs::current_path(old_cwd);
      if (opt.work_dir.empty()) fs::remove_all(work, ec);
      return r;
    }
  }

  eng::VirtualConfig cfg;
  cfg.render = opt.render;
  // Without rendering no texture is ever drawn: images are still read and
  // checked in full, their pixels are not kept.
  eng::scene::set_keep_pixels(opt.render);
  // Sets keeping pixels back to true when run returns, however it returns.
  struct KeepPixelsAgain {
    ~KeepPixelsAgain() { eng::scene::set_keep_pixels(true); }
  } keep_pixels_again;
  cfg.present_ms = opt.present_ms;
  auto owned = std::make_unique<HarnessPlatform>(opt, cfg);
  HarnessPlatform* platform = owned.get();
  // From here the engine owns the platform; platform stays a plain pointer used to set its
  // members.
  eng::UsePlatform(std::move(owned));
  platform->feed(std::move(events));
  // Only a trace reads the sound requests back.
  platform->keep_sound_log(!opt.trace_file.empty());
  // The recording's name is taken from where the harness was started.
  if (!opt.sound_file.empty() && !platform->record_sound((old_cwd / opt.sound_file).string())) {
    r.exit_reason = "crash";
    r.message = "cannot write the sound recording " + opt.sound_file;
    eng::ClearWorld();
    fs::current_path(old_cwd);
    if (opt.work_dir.empty()) {
      std::error_code ec;
      fs::remove_all(work, ec);
    }
    return r;
  }

  // The game is made after the platform is in place; platform->game lets present, the trace and
  // the bot read it.
  auto game = std::make_unique<Game>();
  Game& g = *game;
  platform->game = &g;
  std::unique_ptr<Trace> trace;
  if (!opt.trace_file.empty()) {
    trace = std::make_unique<Trace>(opt.trace_file, opt.trace_every, opt.trace_max_bytes);
    if (!trace->ok()) {
      r.exit_reason = "crash";
      r.message = trace->error();
      eng::ClearWorld();
      fs::current_path(old_cwd);
      if (opt.work_dir.empty()) fs::remove_all(work, ec);
      return r;
    }
    platform->trace = trace.get();
  }
  platform->level_ends = &r.level_ends;
  if (!record_path.empty()) platform->record = &record;
  std::unique_ptr<ReplayRecorder> recorder;
  if (!opt.record_replays_dir.empty()) {
    recorder = std::make_unique<ReplayRecorder>(opt.record_replays_dir);
    recorder->attach(g);
  }
  if (player) {
    if (const std::string no = player->refusal(); !no.empty()) {
      r.exit_reason = "replay-refused";
      r.message = "cannot play the replay " + opt.replay_file + ": " + no;
      r.replay.verdict = r.message;
      eng::ClearWorld();
      fs::current_path(old_cwd);
      if (opt.work_dir.empty()) fs::remove_all(work, ec);
      return r;
    }
    player->attach(g);
  }
  // Runs after each tick body: the kill count is copied before a teardown can clear it, level_tick
  // counts the level's ticks, and the trace gets its per-tick line.
  g.after_tick = [platform, t = trace.get()](Game& game) {
    platform->last_level_kills = game.level.kills;  // the teardown clears it before the summary
    platform->level_tick(game);
    if (t) t->tick(game, platform->frames(), platform->millisecs(), platform->sound_log());
  };
  // config.cfg is read into a separate Game, given the requested size or view mode, and saved in
  // the work folder before the game starts.
  if (opt.width > 0 || opt.view_mode > 0) {
    Game c;
    read_config(c);
    if (opt.width > 0) {
      c.screen_width = opt.width;
      c.screen_height = opt.height;
    }
    if (opt.view_mode > 0) c.view_mode = opt.view_mode;
    save_config(c);
  }

  auto wall_start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  g.launch.levels_dir = opt.levels_dir;
  if (net) net->attach(g);
  try {
    startup(g);
    // The seed is set after startup and before any state runs.
    eng::SeedRnd(start.seed);
    // With a start state or an online game the display is opened here and the state machine begins
    // at that state; only this branch takes the baseline live counts, after the display opened and
    // before any level loaded.
    if (opt.start_state >= 0 || net) {
      open_display(g);
      g.game_state = net ? kStateLevelLoad : opt.start_state;
      g.level_number = start.level;
      g.level_set = start.level_set;
      g.player_count = net ? 2 : opt.players;
      // In a one-player game player 2 has no lives.
      if (g.player_count == 1) g.p2_lives = 0;
      r.base_entities = eng::LiveEntityCount();
      r.base_textures = eng::LiveTextureCount();
      r.base_sounds = eng::LiveSoundCount();
      r.base_channels = eng::LiveChannelCount();
    }
    // A replay opens the display itself, and the player then sets the level, players and keys from
    // the file.
    if (player) {
      open_display(g);
      player->prepare(g);
    }
    // --var values go in after every start setting, so they are the values the level starts with;
    // the names were checked in parse_args.
    for (const auto& [name, value] : opt.vars) *game_var(g, name) = value;
    // Returns only by an exception: Stop from the platform, the program's end, the online game's
    // end, a data error, or any other.
    run_states(g);
  } catch (const Stop& s) {
    r.exit_reason = s.reason;
    // The trace-limit stop carries a message naming the file and its bound; the default bound
    // prints as 2048 MiB.
    if (s.reason == "trace-limit")
      r.message = "the trace " + opt.trace_file + " reached its bound of " +
                  std::to_string(opt.trace_max_bytes >> 20) + " MiB (--trace-limit)";
  } catch (const eng::ProgramEnd&) {
    r.exit_reason = "end";
  } catch (const OnlineEnded& e) {
    r.exit_reason = "net-ended";
    r.message = e.message;
  } catch (const FatalDataError& e) {
    r.exit_reason = "data-error";
    r.message = e.what();
  } catch (const std::exception& e) {
    r.exit_reason = "crash";
    r.message = e.what();
  } catch (...) {
    r.exit_reason = "crash";
    r.message = "an exception that is not a std::exception";
  }

  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
  // cpu_ms is the process's CPU time from std::clock, so it can differ from wall_ms.
  r.cpu_ms = 1000.0 * double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  r.game_state = g.game_state;
  r.level_number = g.level_number;
  r.level_won = g.level_won;
  r.p1_lives = g.p1_lives;
  r.p2_lives = g.p2_lives;
  r.p1_score = g.p1_score;
  r.p2_score = g.p2_score;
  // The kill count as copied after the last tick, since the level itself may already have been
  // torn down.
  r.level_kills = platform->last_level_kills;
  r.ticks = g.ticks_run;
  r.frames = platform->frames();
  r.virtual_ms = platform->millisecs();
  r.live_entities = eng::LiveEntityCount();
  r.live_textures = eng::LiveTextureCount();
  r.live_sounds = eng::LiveSoundCount();
  r.live_channels = eng::LiveChannelCount();
  r.shots_saved = platform->shots;
  if (net) {
    // Tells the net code whether the run ended at a level's end.
    net->finish(r.exit_reason == "level-end" || r.exit_reason == "levels-done");
    r.net_json = net->json();
    // A stats file that cannot be written turns the run into a crash, even after a clean end.
    if (!net->write_stats(error)) {
      r.exit_reason = "crash";
      r.message = error;
    }
  }
  if (player) {
    r.replay.played = true;
    r.replay.ticks = player->ticks_played();
    r.replay.recorded_ticks = player->data().ticks;
    r.replay.checks = player->checks_made();
    r.replay.mismatches = player->mismatches();
    r.replay.first_mismatch_tick = player->first_mismatch_tick();
    r.replay.complete = player->data().complete;
    r.replay.verdict = player->verdict();
  }
  if (recorder) {
    r.replays_recorded = recorder->files();
    recorder.reset();  // closes a level left in play
  }

  // The world and graphics are ended before the working folder is restored and a fresh one
  // removed.
  eng::ClearWorld();
  eng::EndGraphics();
  fs::current_path(old_cwd);
  // A key record that cannot be saved replaces the exit reason with crash.
  if (!record_path.empty() && !record.save(record_path.string(), error)) {
    r.exit_reason = "crash";
    r.message = error;
  }
  if (opt.work_dir.empty()) fs::remove_all(work, ec);
  return r;
}

}  // namespace ifold::harness
