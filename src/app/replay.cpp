/*
 * Records each level's play to a replay file and plays such files back. ReplayRecorder chains onto
 * the game's level start, tick input and level end hooks. At level start it writes a header with
 * the random state and game state. It then collects tick inputs and periodic state hashes in a
 * ReplayChunker, writes a chunk every 64 ticks, and ends with a chunk holding the final hash and
 * outcome. ReplayPlayer refuses files from another version or other game data, restores the
 * header's state, feeds the recorded inputs as the tick input source and compares state hashes
 * where the file has checks. run_replay adds the viewer's keys and ends the program with a status
 * from the result.
 */
#include "app/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/level_load.h"
#include "app/level_play.h"
#include "app/state_hash.h"
#include "app/state_machine.h"
#include "core/channels.h"
#include "core/fnv1a.h"
#include "engine/engine.h"
#include "engine/system.h"

namespace ifold {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kChunkTicks = 64;    // a chunk about every 0.85 s of play
constexpr int kChunksPerSync = 8;            // to the disk about every 7 s
constexpr int kTabKey = 9;

// Writes until all n bytes are out: a partial write of 3 of 10 bytes goes on with the other 7. It
// retries on EINTR and fails on any other error or a zero-byte write.
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// A won level counts first; otherwise over == 1 is a loss, and anything else counts as left.
ReplayEnd how_it_ended(const Game& g) {
  if (g.level_won > 0) return ReplayEnd::kWon;
  if (g.level.over == 1) return ReplayEnd::kLost;
  return ReplayEnd::kLeft;
}

}  // namespace

// The last space-separated word of the window title, or the whole title when it has no space.
std::string game_version() {
  const std::string title = kWindowTitle;
  const std::size_t space = title.rfind(' ');
  return space == std::string::npos ? title : title.substr(space + 1);
}

// Hashes every regular file under level (recursively) and each .b3d file in models. Paths are
// sorted so the directory listing order cannot change the result, and each file's path is hashed
// before its bytes, so a rename changes it too. A missing folder or iteration error just adds no
// further files, and a file that cannot be opened adds only its path.
std::uint64_t data_identity() {
  std::vector<std::string> files;
  std::error_code ec;
  const auto opts = fs::directory_options::follow_directory_symlink |
                    fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it("level", opts, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().generic_string());
  for (fs::directory_iterator it("models", ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".b3d")
      files.push_back(it->path().generic_string());
  std::sort(files.begin(), files.end());
  Fnv1a h;
  std::vector<char> buf(1 << 16);
  for (const std::string& f : files) {
    h.text(f);
    std::ifstream in(f, std::ios::binary);
    // The last short read still hashes its gcount() bytes before the failed stream ends the loop.
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      h.bytes(buf.data(), static_cast<std::size_t>(in.gcount()));
    }
  }
  return h.value();
}

// Local time first, then set and two-digit level; for example, set 1 level 3 ends in
// "_set1_level03.ifr". Files from one folder therefore sort by the time they were recorded.
std::string replay_file_name(std::int64_t unix_time, int level_set, int level_number) {
  const std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm local{};
  localtime_r(&t, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d_%H-%M-%S", &local);
  char name[96];
  std::snprintf(name, sizeof name, "%s_set%d_level%02d.ifr", when, level_set, level_number);
  return name;
}

// Removes .ifr files in name order, oldest first for names from replay_file_name. Removal goes on
// until fewer than keep_files remain and the total is under keep_bytes. With keep_files 3 and 5
// small files, it removes 3 and leaves 2. A failed removal neither counts nor lowers the total,
// and a size that cannot be read counts as 0.
int prune_replays(const std::string& folder, std::size_t keep_files, std::uintmax_t keep_bytes) {
  struct Item {
    std::string name;
    std::uintmax_t size;
  };
  std::vector<Item> items;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".ifr") continue;
    const std::uintmax_t size = it->file_size(ec);
    items.push_back({it->path().filename().string(), ec ? 0 : size});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  std::uintmax_t total = 0;
  for (const Item& i : items) total += i.size;
  int removed = 0;
  for (const Item& i : items) {
    if (items.size() - static_cast<std::size_t>(removed) < keep_files && total < keep_bytes) break;
    if (fs::remove(fs::path(folder) / i.name, ec)) {
      ++removed;
      total -= i.size;
    }
  }
  return removed;
}

// ---- recording ------------------------------------------------------------------

ReplayRecorder::ReplayRecorder(std::string folder) : folder_(std::move(folder)) {}

ReplayRecorder::~ReplayRecorder() { close(); }

// Each hook is wrapped so that any handler already there runs first and the recorder's runs after
// it. The lambdas hold this, so the recorder must outlive the game's hooks.
void ReplayRecorder::attach(Game& g) {
  auto chain = [](auto& hook, auto mine) {
    hook = [before = std::move(hook), mine](auto&... args) {
      if (before) before(args...);
      mine(args...);
    };
  };
  chain(g.on_level_start, [this](Game& game) { level_started(game); });
  chain(g.on_tick_input, [this](Game& game, const TickInput& in) { tick_input(game, in); });
  chain(g.on_level_end, [this](Game& game) { level_ended(game); });
}

// Closes any file still open, which writes what it had collected, and prunes the folder before a
// new file is made.
void ReplayRecorder::level_started(Game& g) {
  close();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  prune_replays(folder_, kReplayKeepFiles, kReplayKeepBytes);
  ReplayHeader h;
  h.game_version = game_version();
  h.data_identity = data_identity();
  // The random state at level start, so playback can restore it at the same point.
  const eng::RndState rnd = eng::GetRndState();
  h.rnd_state = rnd.state;
  h.rnd_inc = rnd.inc;
  h.level_set = g.level_set;
  h.level_number = g.level_number;
  h.player_count = g.player_count;
  h.p1_lives = g.p1_lives;
  h.p2_lives = g.p2_lives;
  h.p1_score = g.p1_score;
  h.p2_score = g.p2_score;
  h.p1_star_level = g.p1_star_level;
  h.p2_star_level = g.p2_star_level;
  h.p1_coast = g.p1_coast;
  h.p2_coast = g.p2_coast;
  h.life_marker_timer = g.life_marker_timer;
  h.star_marker_timer = g.star_marker_timer;
  h.hash_every = hash_every_;
  h.recorded_at = static_cast<std::int64_t>(std::time(nullptr));
  const std::string base = replay_file_name(h.recorded_at, h.level_set, h.level_number);
  std::string path = (fs::path(folder_) / base).string();
  // O_EXCL never overwrites. On EEXIST it tries "_2" up to "_99", with the ".ifr" (the last 4
  // characters) cut off before the number is added. Any other error stops the search.
  for (int n = 2; n < 100; ++n) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0 || errno != EEXIST) break;
    path = (fs::path(folder_) / (base.substr(0, base.size() - 4) + "_" + std::to_string(n) + ".ifr")).string();
  }
  // Warns once per recorder; the level then plays unrecorded.
  if (fd_ < 0) {
    if (!warned_)
      std::fprintf(stderr, "Ironfold: cannot record a replay in %s: %s (play goes on)\n",
                   folder_.c_str(), std::strerror(errno));
    warned_ = true;
    return;
  }
  files_.push_back(path);
  // A fresh chunker and sync count for each file; the header is written and synced at once.
  chunker_ = ReplayChunker{};
  chunks_since_sync_ = 0;
  write(encode_replay_start(h), true);
}

// The hash is taken before this tick's input is added, so it is the state before tick t runs. A
// chunk goes out every 64 ticks, and every 8th one is synced, for example at tick 512.
void ReplayRecorder::tick_input(Game& g, const TickInput& in) {
  if (fd_ < 0) return;
  const std::uint32_t t = chunker_.ticks();
  if (t % hash_every_ == 0) chunker_.check(t, game_state_hash(g));
  chunker_.tick(in);
  if (chunker_.ticks() % kChunkTicks == 0) {
    const bool sync = ++chunks_since_sync_ >= kChunksPerSync;
    if (sync) chunks_since_sync_ = 0;
    write(chunker_.take_chunk(), sync);
  }
}

// The remaining ticks and the end chunk go out together in one write_all call and are synced, then
// the file is closed.
void ReplayRecorder::level_ended(Game& g) {
  if (fd_ < 0) return;
  std::vector<std::uint8_t> bytes = chunker_.take_chunk();
  const std::vector<std::uint8_t> end = chunker_.end_chunk(game_state_hash(g), how_it_ended(g));
  bytes.insert(bytes.end(), end.begin(), end.end());
  write(bytes, true);
  close();
}

// Any failed write or fsync closes the file. Later calls return early until the next level start
// opens another.
void ReplayRecorder::write(const std::vector<std::uint8_t>& bytes, bool sync) {
  if (fd_ < 0 || bytes.empty()) return;
  // One write per chunk: a cut can only tear the last one, which the reader drops.
  if (!write_all(fd_, bytes.data(), bytes.size()) || (sync && ::fsync(fd_) != 0)) {
    if (!warned_)
      std::fprintf(stderr, "Ironfold: the replay %s stopped recording: %s (play goes on)\n",
                   files_.empty() ? "" : files_.back().c_str(), std::strerror(errno));
    warned_ = true;
    ::close(fd_);
    fd_ = -1;
  }
}

// Flushes the collected ticks first; that write may itself close the file on failure, hence the
// second check.
void ReplayRecorder::close() {
  if (fd_ < 0) return;
  // A level left unfinished (the program ended in it): what was collected.
  write(chunker_.take_chunk(), true);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- playing --------------------------------------------------------------------

ReplayPlayer::ReplayPlayer(ReplayData data) : data_(std::move(data)) {}

// Empty when the replay can be played; otherwise the reason it cannot.
std::string ReplayPlayer::refusal() const {
  const ReplayHeader& h = data_.header;
  if (h.game_version != game_version())
    return "it was recorded by Ironfold " + h.game_version + "; this is Ironfold " +
           game_version() + ", which may play it differently";
  if (h.data_identity != data_identity())
    return "it was recorded with other game data (levels or models differ from this "
           "installation's)";
  return {};
}

// Copies the header's game state into g and sets level load.
void ReplayPlayer::prepare(Game& g) const {
  const ReplayHeader& h = data_.header;
  g.level_set = h.level_set;
  g.level_number = h.level_number;
  g.player_count = h.player_count;
  g.p1_lives = h.p1_lives;
  g.p2_lives = h.p2_lives;
  g.p1_score = h.p1_score;
  g.p2_score = h.p2_score;
  g.p1_star_level = h.p1_star_level;
  g.p2_star_level = h.p2_star_level;
  g.p1_coast = h.p1_coast;
  g.p2_coast = h.p2_coast;
  g.life_marker_timer = h.life_marker_timer;
  g.star_marker_timer = h.star_marker_timer;
  g.level_won = 0;
  g.game_state = kStateLevelLoad;
}

// Replaces the hooks rather than chaining them. At level start the header state is reapplied, play
// begins at once, and the random state is restored where the recorder read it.
void ReplayPlayer::attach(Game& g) {
  g.on_level_start = [this](Game& game) {
    prepare(game);
    game.game_state = kStatePlay;
    eng::SetRndState({data_.header.rnd_state, data_.header.rnd_inc});
    cursor_ = {};
    next_check_ = 0;
    ticks_ = 0;
    ended_ = false;
  };
  g.tick_input_source = [this](Game& game, TickInput& in) { return next(game, in); };
  g.on_level_end = [this](Game& game) {
    if (ended_ || stopped) return;
    // A frame runs every tick that is due, so the recorded game may have run a
    // few more after its loop was done (the frames fell differently): they
    // run now, as they did then, with no picture in between.
    paused = false;
    // Runs the recorded ticks still left until they are used up or run_tick returns false.
    while (ticks_ < data_.ticks && run_tick(game)) {
    }
    ended_ = true;
    // The final hash is checked only for a complete recording whose ticks all ran.
    if (data_.complete && ticks_ == data_.ticks) compare(ticks_, data_.final_hash, game_state_hash(game));
  };
}

// While paused or ended it returns false, so no tick runs.
bool ReplayPlayer::next(Game& g, TickInput& in) {
  if (paused || ended_) return false;
  if (!next_replay_input(data_, cursor_, in)) {
    // The recording ends here (cut short, or the level was left): so does play.
    ran_out_ = true;
    g.level.play_done = 1;
    return false;
  }
  while (next_check_ < data_.checks.size() && data_.checks[next_check_].tick < ticks_) ++next_check_;
  if (next_check_ < data_.checks.size() && data_.checks[next_check_].tick == ticks_)
    compare(ticks_, data_.checks[next_check_++].hash, game_state_hash(g));
  ++ticks_;
  return true;
}

// Counts every check and keeps the tick of only the first mismatch.
void ReplayPlayer::compare(std::uint32_t tick, std::uint64_t want, std::uint64_t got) {
  ++checks_;
  if (want == got) return;
  if (mismatches_++ == 0) first_mismatch_ = tick;
}

std::string ReplayPlayer::verdict() const {
  std::string s;
  if (mismatches_ > 0) {
    s = "the replay went differently: " + std::to_string(mismatches_) + " of " +
        std::to_string(checks_) + " state checks did not match, the first at tick " +
        std::to_string(first_mismatch_);
  } else {
    s = "all " + std::to_string(checks_) + " state checks matched over " + std::to_string(ticks_) +
        " ticks";
  }
  if (!data_.complete)
    s += "; the recording was cut short after " + std::to_string(data_.ticks) +
         " ticks (the game stopped before the level ended), so its end was not checked";
  else if (ticks_ < data_.ticks)
    s += "; stopped after " + std::to_string(ticks_) + " of " + std::to_string(data_.ticks) +
         " ticks, so its end was not checked";
  return s;
}

bool load_replay_file(const std::string& path, ReplayData& out, std::string& error) {
  std::vector<std::uint8_t> bytes;
  // Read as a model is: a regular file only, never a pipe or a device, and
  // no larger than any replay can be.
  static_assert(kReplayMaxBytes <= std::size_t{64} << 20);
  // A file that cannot be read keeps ReadFileBytes' error; a parse failure gets the path put
  // before the reason.
  if (!eng::ReadFileBytes(path, eng::FileKind::Model, bytes, error)) return false;
  std::string why;
  if (!read_replay(bytes, out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// A file that fails to load or is refused ends the program with status 1 before the display opens.
void run_replay(Game& g, const std::string& path) {
  ReplayData data;
  std::string error;
  if (!load_replay_file(path, data, error)) {
    std::fprintf(stderr, "Ironfold: cannot play the replay: %s\n", error.c_str());
    throw eng::ProgramEnd{1};
  }
  ReplayPlayer player(std::move(data));
  if (const std::string no = player.refusal(); !no.empty()) {
    std::fprintf(stderr, "Ironfold: cannot play the replay %s: %s.\n", path.c_str(), no.c_str());
    throw eng::ProgramEnd{1};
  }
  startup(g);
  open_display(g);
  player.prepare(g);
  player.attach(g);
  // The viewer's keys: Space pauses, Tab held plays four ticks for one, Esc quits.
  auto play = std::move(g.tick_input_source);
  g.tick_input_source = [&player, play](Game& game, TickInput& in) {
    if (eng::KeyHit(eng::KEY_SPACE)) {
      player.paused = !player.paused;
      // The loops hold with the picture; the next tick's passes start them again.
      if (player.paused)
        for (eng::ChannelHandle c : {game.rumble_channel, game.p1_engine_channel,
                                     game.p2_engine_channel, game.level_music_channel})
          pause_channel(c);
    }
    // 13.333 / 3.333 is 4, so a held Tab gives each tick a quarter of the usual frame time.
    game.frame_period = eng::KeyDown(kTabKey) ? 40.0f / 12.0f : 13.333f;
    return play(game, in);
  };
  // stopped makes on_level_end skip its catch-up ticks and end check; play_done and tally_done end
  // the level.
  g.play_escape = [&player](Game& game) {
    player.stopped = true;
    game.level.play_done = 1;
    game.tally_done = 1;
  };
  g.draw_play_overlay = [&player](Game&) {
    std::string sign = player.paused ? "REPLAY  PAUSED   (Space: on)"
                                     : "REPLAY   Space: pause   Tab: 4x   Esc: stop";
    if (player.mismatches() > 0)
      sign += "   -  WENT DIFFERENTLY AT TICK " + std::to_string(player.first_mismatch_tick());
    // Centred under the field, clear of the HUD and the volume note.
    eng::PanelText((eng::GraphicsWidth() - eng::TextWidth(sign)) / 2, eng::GraphicsHeight() - 24, sign);
  };
  // Plays the one level, then prints the verdict to stdout when no check mismatched and to stderr
  // otherwise. The exit status is 0 only when there was no mismatch.
  load_level(g);
  play_level(g);
  const bool good = player.mismatches() == 0;
  std::fprintf(good ? stdout : stderr, "Ironfold: replay %s: %s.\n", path.c_str(),
               player.verdict().c_str());
  throw eng::ProgramEnd{good ? 0 : 1};
}

}  // namespace ifold
