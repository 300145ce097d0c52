// The level's sounds and channels: loading, the start of the level music, the
// per-tick volume step and release at teardown.
//
// A sound or music file that is missing or cannot be decoded costs only that
// sound: the loader says so once on stderr, the handle stays 0 (the channel
// helpers skip it) and the level still gets all ten channels.
#pragma once

#include <string>
#include <vector>

#include "core/channels.h"
#include "core/game.h"

namespace ifold {

// Loads the level's sounds and creates its nine channels, in this order: the
// engine sound, its two cued engine channels, the rumble sound and its cued
// channel, the six empty effect channels, then the nine one-shot sounds.
void load_sound_bank(Game& g);
// The files load_sound_bank and load_level_music read, in their order (for
// eng::PrefetchFiles).
std::vector<std::string> sound_bank_files(const Game& g);
// Track number for a level: level 1 plays track 2, level 2 track 3, level 3
// track 1, and so on (track 0 is the menu music).
int level_music_track(int level_number);
std::string level_music_file(int level_number);
// Loads "music\trackN.ogg" as a looping sound; music_loaded = 1 once it loaded.
void load_level_music(Game& g);
// Starts the level music on a new channel kept as level_music_channel (an
// empty channel when there is no track), at the music volume from the start.
void start_level_music(Game& g);

// Volume keys (= and -, both volumes together, clamped 0..100, not saved) and
// the volume of every level channel.
void volume_step(Game& g);

// Stops and frees every sound and channel of the level; music_loaded = 0.
void release_sound_bank(Game& g);

}  // namespace ifold
