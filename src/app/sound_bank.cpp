/*
 * Loads and frees the level's sounds and channels, and sets their volumes each tick.
 * load_sound_bank and sound_bank_files share the file constants and the kEffects table, so the
 * list handed out for prefetching follows the load order. load_level_music and start_level_music
 * bring in the track on their own, and start_level_music plays only once load_level_music has set
 * music_loaded to 1. volume_step reads the keys and pushes both volumes to every channel kept in
 * Game. release_sound_bank frees those same channels and sounds and zeroes each handle.
 */
#include "app/sound_bank.h"

#include <algorithm>

namespace ifold {

namespace {

// A looping channel cued with `sound`; without the sound, the channel still exists.
eng::ChannelHandle cued_channel(eng::SoundHandle sound) {
  // CueSound is asked only for a loaded sound. When there is none, or cueing gave no channel, a
  // plain channel is allocated, so the slot gets a handle either way for volume_step and
  // release_sound_bank to act on.
  const eng::ChannelHandle ch = sound ? eng::CueSound(sound) : 0;
  return ch ? ch : eng::AllocChannel();
}

// The files load_sound_bank reads, named once for its loads and for
// sound_bank_files(): the two loops, then the one-shot sounds in load order.
constexpr char kEngineFile[] = "sound\\tmove01.ogg";
constexpr char kRumbleFile[] = "sound\\tmove02.ogg";
// Each entry pairs a file with a pointer to the Game member that keeps its handle, so one table
// drives both the loads and sound_bank_files.
struct Effect {
  eng::SoundHandle Game::*slot;
  const char* file;
};
constexpr Effect kEffects[] = {
    {&Game::shot_sound, "sound\\ch.ogg"},        {&Game::enemy_shot_sound, "sound\\fire01.ogg"},
    {&Game::blast_sound, "sound\\kaboom.ogg"},   {&Game::pickup_sound, "sound\\bonus02up.ogg"},
    {&Game::bonus_sound, "sound\\bonus02.ogg"},  {&Game::impact_sound, "sound\\kick.ogg"},
    {&Game::armour_sound, "sound\\kick01.ogg"},  {&Game::air_sound, "sound\\air.ogg"},
    {&Game::freeze_sound, "sound\\freez.ogg"},
};

}  // namespace

std::vector<std::string> sound_bank_files(const Game& g) {
  std::vector<std::string> files = {kEngineFile, kRumbleFile};
  for (const Effect& e : kEffects) files.push_back(e.file);
  // The music file comes last, after the bank's own files, since load_level_music is a separate
  // load from load_sound_bank.
  files.push_back(level_music_file(g.level_number));
  return files;
}

std::string level_music_file(int level_number) {
  return "music\\track" + eng::Str(level_music_track(level_number)) + ".ogg";
}

void load_sound_bank(Game& g) {
  g.engine_sound = eng::LoadSound(kEngineFile, 1);
  g.p1_engine_channel = cued_channel(g.engine_sound);
  g.p2_engine_channel = cued_channel(g.engine_sound);
  g.rumble_sound = eng::LoadSound(kRumbleFile, 1);
  g.rumble_channel = cued_channel(g.rumble_sound);
  for (eng::ChannelHandle* ch : {&g.fire_channel, &g.enemy_fire_channel, &g.impact_channel,
                                 &g.blast_channel, &g.hit_channel, &g.bonus_channel})
    *ch = eng::AllocChannel();
  // These use the one-argument LoadSound, unlike the two loops and the music, which pass 1.
  for (const Effect& e : kEffects) g.*e.slot = eng::LoadSound(e.file);
}

// Example: level 1 gives 1 % 3 + 1 = 2, level 3 gives 0 + 1 = 1, and level 4 gives 2 again, so any
// non-negative level maps to 1..3.
int level_music_track(int level_number) { return level_number % 3 + 1; }

void load_level_music(Game& g) {
  g.music_sound = eng::LoadSound(level_music_file(g.level_number), 1);
  g.music_loaded = g.music_sound ? 1 : 0;
}

void start_level_music(Game& g) {
  // The channel gets its volume before the music starts, so the first
  // buffer the device takes is not at full volume.
  g.level_music_channel = eng::AllocChannel();
  // The volume is clamped before scaling, so a stored volume outside 0..100 still gives a channel
  // volume in 0.0..1.0.
  eng::ChannelVolume(g.level_music_channel, std::clamp(g.music_volume, 0, 100) / 100.0f);
  if (g.music_loaded == 1) play_on(g.music_sound, g.level_music_channel);
}

void volume_step(Game& g) {
  // The main keyboard's = and - and the keypad's + and -, as the help plate says.
  const bool up = eng::KeyHit(eng::KEY_PLUS) + eng::KeyHit(eng::KEY_NUM_PLUS) > 0;
  const bool down = eng::KeyHit(eng::KEY_MINUS) + eng::KeyHit(eng::KEY_NUM_MINUS) > 0;
  if (up) {
    g.sound_volume += 10;
    g.music_volume += 10;
  }
  if (down) {
    g.sound_volume -= 10;
    g.music_volume -= 10;
  }
  // Clamping comes after both steps, so up and down in one tick net zero, and 95 plus 10 stops at
  // 100.
  g.sound_volume = std::clamp(g.sound_volume, 0, 100);
  g.music_volume = std::clamp(g.music_volume, 0, 100);
  // The new levels stay on screen for a second and a half.
  if (up || down) {
    // Any press restarts the count; otherwise it runs down to 0 and stays there.
    g.level.volume_note_ticks = 115;
  } else if (g.level.volume_note_ticks > 0) {
    g.level.volume_note_ticks -= 1;
  }
  const float s = g.sound_volume / 100.0f;
  const float m = g.music_volume / 100.0f;
  const struct {
    eng::ChannelHandle ch;
    float volume;
  } table[] = {{g.p1_engine_channel, 0.8f * s}, {g.p2_engine_channel, 0.8f * s},
               {g.rumble_channel, s},           {g.fire_channel, 0.9f * s},
               {g.enemy_fire_channel, 0.9f * s}, {g.impact_channel, s},
               {g.blast_channel, s},            {g.hit_channel, s},
               {g.bonus_channel, 0.9f * s},     {g.level_music_channel, m}};
  // Every channel is set on every call, not only after a key press; a 0 handle is skipped.
  for (const auto& row : table)
    if (row.ch) eng::ChannelVolume(row.ch, row.volume);
}

void release_sound_bank(Game& g) {
  for (eng::ChannelHandle* ch :
       {&g.p1_engine_channel, &g.p2_engine_channel, &g.rumble_channel, &g.fire_channel,
        &g.enemy_fire_channel, &g.impact_channel, &g.blast_channel, &g.hit_channel,
        &g.bonus_channel, &g.level_music_channel}) {
    // Each handle is zeroed after freeing, so a second call frees nothing again.
    if (*ch) eng::FreeChannel(*ch);
    *ch = 0;
  }
  for (eng::SoundHandle* s : {&g.engine_sound, &g.shot_sound, &g.enemy_shot_sound,
                              &g.blast_sound, &g.pickup_sound, &g.bonus_sound, &g.impact_sound,
                              &g.armour_sound, &g.air_sound, &g.freeze_sound, &g.rumble_sound,
                              &g.music_sound}) {
    if (*s) eng::FreeSound(*s);
    *s = 0;
  }
  g.music_loaded = 0;
}

}  // namespace ifold
