/*
 * Builds one JSON object per traced tick or frame from a Game's state and appends each as one line
 * to a file. trace_object assembles the line from strings made by helpers: scalar variables, list
 * sizes, tank positions, and a sounds array that Trace::take_sounds builds from the sound events
 * added since its previous call. Obj joins key/value pairs whose values must already be JSON text,
 * which quoted and number produce. Trace keeps a cursor into the sound event vector, plus maps
 * from sound ids to files and from channels to their last sound, so each event is read once and
 * earlier events must stay in place between calls. tick and frame thin the lines by every_, and
 * line stops writing for good once the next line would pass the byte bound.
 */
#include "trace.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/engine.h"

namespace ifold::harness {

namespace {

std::string quoted(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      r += buf;
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// NaN and infinities have no JSON form, so they become null; finite values keep four significant
// digits, so 123.456 gives "123.5" and 0.00001234 gives "1.234e-05".
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// A JSON object written field by field.
class Obj {
 public:
  // The value goes in verbatim, so the caller must pass JSON text: a quoted string, a number,
  // null, or a nested object or array. first_ decides whether a comma separator goes before the
  // pair.
  Obj& raw(const char* key, const std::string& value) {
    s_ += first_ ? "" : ", ";
    first_ = false;
    s_ += quoted(key) + ": " + value;
    return *this;
  }
  Obj& num(const char* key, long long v) { return raw(key, std::to_string(v)); }
  Obj& real(const char* key, double v) { return raw(key, number(v)); }
  // Does not reset the object, so it can be called more than once and gives the same text.
  std::string done() const { return "{" + s_ + "}"; }

 private:
  std::string s_;
  bool first_ = true;
};

// Variables another part of the game may not have yet: written when present,
// null otherwise.
template <class G>
void optional_vars(Obj& o, const G& g) {
  // The requires expression is checked at compile time; the branch not taken is discarded, so this
  // compiles against a Game with or without the two members.
  if constexpr (requires { g.p1_rank_index; g.p2_rank_index; }) {
    o.num("p1_rank_index", g.p1_rank_index).num("p2_rank_index", g.p2_rank_index);
  } else {
    o.raw("p1_rank_index", "null").raw("p2_rank_index", "null");
  }
}

// Same compile-time test; without the member it gives 0, and channel_name reports channel 0 as
// "other" before looking at the table, so this entry never matches a live channel.
template <class G>
eng::ChannelHandle menu_music_channel(const G& g) {
  if constexpr (requires { g.menu_music_channel; }) {
    return g.menu_music_channel;
  } else {
    return 0;
  }
}

// V reads g.name and LV reads g.level.name, and #name turns the member name into the JSON key;
// keys appear in the order of these calls. Only the two marker timers go through real, so they
// keep fractions and a non-finite value becomes null.
std::string vars(const Game& g) {
  Obj o;
#define V(name) o.num(#name, g.name)
#define LV(name) o.num(#name, g.level.name)
  V(level_number); V(level_set); V(level_won); o.num("level_over", g.level.over); LV(play_done); LV(end_counter);
  o.num("level_kills", g.level.kills); V(player_count); V(p1_lives); V(p2_lives); V(p1_score); V(p2_score);
  LV(p1_level_score); LV(p2_level_score);
  optional_vars(o, g);
  V(p1_star_level); V(p2_star_level); LV(p1_kills); LV(p2_kills); LV(bomb_kills); LV(bomb_pending);
  LV(p1_kills_t1); LV(p1_kills_t2); LV(p1_kills_t3); LV(p1_kills_t4);
  LV(p2_kills_t1); LV(p2_kills_t2); LV(p2_kills_t3); LV(p2_kills_t4);
  LV(enemies_spawned); LV(enemies_on_field); LV(enemy_spawn_timer); LV(spawn_slot); LV(spawn_x);
  LV(next_enemy_type); LV(freeze_timer); LV(enemies_frozen); LV(fortify_timer);
  LV(p1_shield); LV(p1_shield_timer); LV(p2_shield); LV(p2_shield_timer);
  LV(p1_spawn_guard); LV(p2_spawn_guard); LV(p1_dying); LV(p2_dying);
  LV(p1_death_timer); LV(p2_death_timer); LV(p1_reload); LV(p2_reload);
  V(sound_volume); V(music_volume); V(view_mode); V(show_help); V(show_fps); V(frame_clock);
#undef V
#undef LV
  o.real("life_marker_timer", g.life_marker_timer).real("star_marker_timer", g.star_marker_timer);
  return o.done();
}

// Records only the size of each list, not its contents.
std::string lists(const Game& g) {
  Obj o;
#define L(name) o.num(#name, static_cast<long long>(g.name.size()))
  L(tank_list); L(brick_list); L(concrete_list); L(block_list); L(bush_list); L(fire_list);
  L(fire2_list); L(efire_list); L(roster_list); L(wreck_list); L(red_kirp_list); L(babah_list);
  L(spark_list); L(flame_list); L(dym_list); L(hell_fire_list);
#undef L
  return o.done();
}

// A null handle still gives an object with the same four keys, zeros and shown 0, so p1 and p2
// always have one shape.
std::string player(Handle tank) {
  Obj o;
  if (!tank) return o.real("x", 0).real("z", 0).real("yaw", 0).num("shown", 0).done();
  return o.real("x", eng::EntityX(tank, true))
      .real("z", eng::EntityZ(tank, true))
      .real("yaw", eng::EntityYaw(tank, true))
      .num("shown", eng::EntityHidden(tank) ? 0 : 1)
      .done();
}

// One object per record in tank_list; a record without an entity gets null coordinates. The array
// is joined by hand with the same comma rule as Obj, since Obj only builds objects.
std::string tanks(const Game& g) {
  std::string enemies = "[";
  bool first = true;
  for (const TankT* t : g.tank_list.records()) {
    Obj e;
    e.num("type", t->TypeOfTank);
    if (t->Entity) {
      e.real("x", eng::EntityX(t->Entity, true)).real("z", eng::EntityZ(t->Entity, true));
      e.real("yaw", eng::EntityYaw(t->Entity));
    } else {
      e.raw("x", "null").raw("z", "null").raw("yaw", "null");
    }
    e.num("life", t->Life).real("speed", t->Speed).num("terot", t->terot);
    enemies += (first ? "" : ", ") + e.done();
    first = false;
  }
  enemies += "]";
  return Obj().raw("p1", player(g.p1_tank)).raw("p2", player(g.p2_tank)).raw("enemies", enemies).done();
}

// Names a channel by the Game field that holds its handle. The table is searched in order, so if
// two fields hold the same handle the earlier name is reported; unmatched handles are "other".
std::string channel_name(const Game& g, int ch) {
  if (ch == 0) return "other";
  const std::pair<const char*, eng::ChannelHandle> named[] = {
      {"p1_engine_channel", g.p1_engine_channel}, {"p2_engine_channel", g.p2_engine_channel},
      {"rumble_channel", g.rumble_channel},       {"fire_channel", g.fire_channel},
      {"enemy_fire_channel", g.enemy_fire_channel}, {"impact_channel", g.impact_channel},
      {"blast_channel", g.blast_channel},         {"hit_channel", g.hit_channel},
      {"bonus_channel", g.bonus_channel},         {"level_music_channel", g.level_music_channel},
      {"menu_music_channel", menu_music_channel(g)}};
  for (const auto& [name, handle] : named)
    if (handle == ch) return name;
  return "other";
}

}  // namespace

// sounds_json goes in verbatim and must be a JSON array; Trace passes the output of take_sounds.
std::string trace_object(const char* kind, const Game& g, std::int64_t frame,
                         std::int32_t virtual_ms, const std::string& sounds_json) {
  return Obj()
      .raw("kind", quoted(kind))
      .num("tick", g.ticks_run)
      .num("frame", frame)
      .num("virtual_ms", virtual_ms)
      .num("state", g.game_state)
      .raw("vars", vars(g))
      .raw("lists", lists(g))
      .raw("tanks", tanks(g))
      .raw("sounds", sounds_json)
      .done();
}

// every below 1 is raised to 1 so the modulo in tick and frame never divides by zero. If the open
// fails, file_ stays null, ok() is false, error_ holds the strerror text and line does nothing.
Trace::Trace(const std::string& path, std::int64_t every, std::int64_t max_bytes)
    : every_(every < 1 ? 1 : every), max_bytes_(max_bytes) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) error_ = "cannot write the trace " + path + ": " + std::strerror(errno);
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

// Walks events from sound_pos_ to the end. "load" records the file for a sound id and "free" is
// skipped; neither appears in the output. Example: load sound 5 as "a.wav", play 5 on channel 7,
// then volume 0.5 on channel 7 gives two objects, both with sound "a.wav", the second with value
// 0.5. A null vector gives "[]" and leaves the cursor alone.
std::string Trace::take_sounds(const Game& g, const std::vector<eng::SoundEvent>* sounds) {
  std::string out = "[";
  bool first = true;
  if (sounds) {
    for (; sound_pos_ < sounds->size(); ++sound_pos_) {
      const eng::SoundEvent& ev = (*sounds)[sound_pos_];
      if (ev.op == "load") {
        sound_files_[ev.sound] = ev.file;
        continue;
      }
      if (ev.op == "free") continue;
      Obj o;
      o.raw("op", quoted(ev.op));
      // Channel requests name the sound that channel was last given.
      if (ev.op == "play" || ev.op == "cue") channel_sounds_[ev.channel] = ev.sound;
      const auto on = channel_sounds_.find(ev.channel);
      // play and cue carry their own sound; other ops such as volume take the channel's last play
      // or cue, or 0 when the channel never had one. A sound id with no load event gives "sound":
      // null.
      const int sound = (ev.op == "play" || ev.op == "cue") ? ev.sound
                        : on == channel_sounds_.end()        ? 0
                                                             : on->second;
      const auto it = sound_files_.find(sound);
      o.raw("sound", it == sound_files_.end() ? "null" : quoted(it->second));
      o.raw("channel", quoted(channel_name(g, ev.channel)));
      if (ev.op == "volume") o.real("value", ev.value);
      out += (first ? "" : ", ") + o.done();
      first = false;
    }
  }
  return out + "]";
}

// Once full_ is set every later call returns at once, even for a shorter line.
void Trace::line(const char* kind, const Game& g, std::int64_t frame, std::int32_t virtual_ms,
                 const std::vector<eng::SoundEvent>* sounds) {
  if (!file_ || full_) return;
  // take_sounds runs before the size check, so a line dropped for the bound still consumes its
  // sound events.
  const std::string s = trace_object(kind, g, frame, virtual_ms, take_sounds(g, sounds));
  // The +1 counts the newline. Example: with bytes_ 990 and max_bytes_ 1000, a 9-byte line needs
  // 1000 and is written; a 10-byte line needs 1001, so the trace becomes full instead.
  if (bytes_ + static_cast<std::int64_t>(s.size()) + 1 > max_bytes_) {
    full_ = true;
    return;
  }
  bytes_ += static_cast<std::int64_t>(s.size()) + 1;
  std::fputs(s.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);  // a crash keeps every line written so far
}

// The counter is read before it is incremented, so the first call writes; with every_ 3, calls 0,
// 3, 6 and so on write. Ticks and frames have separate counters, so each kind is thinned on its
// own.
void Trace::tick(const Game& g, std::int64_t frame, std::int32_t virtual_ms,
                 const std::vector<eng::SoundEvent>* sounds) {
  if (ticks_seen_++ % every_ == 0) line("tick", g, frame, virtual_ms, sounds);
}

void Trace::frame(const Game& g, std::int64_t frame, std::int32_t virtual_ms,
                  const std::vector<eng::SoundEvent>* sounds) {
  if (frames_seen_++ % every_ == 0) line("frame", g, frame, virtual_ms, sounds);
}

}  // namespace ifold::harness
