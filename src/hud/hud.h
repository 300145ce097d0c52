// The head-up display: flat textured plates beside the battlefield, built at
// level load, placed and re-textured on every tick; the level start card; the
// score rules and ranks the level tally banks with.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/game.h"

namespace ifold {

// The ambient light the level card sets for play (it stays in force after).
inline constexpr float kPlayAmbient = 155;
// The scene's ambient before any level: the menus' light.
inline constexpr float kMenuAmbient = 127;

// Builds the victory and defeat banners, the plate template, the HUD atlases,
// every plate (hidden), the two lives digits and the compass needles.
void build_hud(Game& g);
// The media files build_hud reads, in its order (for eng::PrefetchFiles).
std::vector<std::string> hud_files();
// Frees everything build_hud made, each exactly once, and zeroes its handles.
void free_hud(Game& g);

// The level start card: the level number on its own camera for 150
// synchronised presents (about 2.5 s); leaves the ambient light at 155.
void show_level_card(Game& g);
// Once per unsuspended tick, first: level scores, ranks and the HUD plates.
void update_hud(Game& g);

// Loads an image cut into frames of the given size (texture flag 1); a missing
// or unreadable file ends the game with a message naming it.
Handle load_atlas_checked(const char* file, int frame_w, int frame_h, int frames);

// A picture a screen loads into a handle of Owner: an atlas of frames of the
// given size, or (frames 0) a plain texture. A table of them names each file
// once, for the loads and for the read-ahead list.
template <class Owner>
struct Picture {
  Handle Owner::*slot;
  const char* file;
  int frame_w, frame_h, frames;
};
// Loads one picture as load_atlas_checked or load_texture_checked would.
Handle load_picture_checked(const char* file, int frame_w, int frame_h, int frames);
template <class Owner, std::size_t N>
void load_pictures(Owner& owner, const Picture<Owner> (&table)[N]) {
  for (const Picture<Owner>& p : table)
    owner.*p.slot = load_picture_checked(p.file, p.frame_w, p.frame_h, p.frames);
}

// ---- score rules ---------------------------------------------------------------
// Points of a level from the kills per enemy type.
int level_score(int kills_t1, int kills_t2, int kills_t3, int kills_t4);
// Rank 1..8 of a running score: up to 2000 is 1, above 75000 is 8.
int rank_of(int score);
// The two digits shown for a level number or an enemy count: below 10, 0 and
// the value; otherwise the first and last characters of its decimal text.
std::array<int, 2> two_digit_split(int value);
// The four score digits of the HUD for a level score. Five-digit scores (only
// 10000, twenty heavy kills) peg the counter at 9900.
std::array<int, 4> hud_score_digits(int level_score);
// The digit frame the lives digit shows: the lives, 9 for nine or more.
int lives_digit_frame(int lives);
// Frame of the two-frame lives blink for a millisecond clock: flips every 110 ms.
int lives_blink_frame(int millisecs);

}  // namespace ifold
