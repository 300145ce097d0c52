// What comes from outside the game into one tick of play: both players'
// controls, the developer keys hit, and whether the window had the focus.
// Play reads nothing else from the keyboard or the clock that changes the
// game, so a tick given the same input from elsewhere (a recording, a
// partner on the network) plays exactly as the keys would have.
//
// Presentation stays local and is not part of it: the view mode (F5-F7), the
// help plates (F1), the frame counter (F2) and the volume keys move the
// camera, the plates, the HUD and the sound, never a tank, a shell or a count.
#pragma once

#include <cstdint>

namespace ifold {

// One player's controls, as bits. Several may be held; the tank obeys the
// first of Left, Right, Up, Down and fires on Fire.
enum PlayerKey : std::uint8_t {
  kKeyLeft = 1,
  kKeyRight = 2,
  kKeyUp = 4,
  kKeyDown = 8,
  kKeyFire = 16,
};
inline constexpr std::uint8_t kPlayerKeysMask = 31;

// The developer keys hit this tick (each with Left Alt held).
enum DevKey : std::uint8_t {
  kDevBonus = 1,    // T: places a bonus
  kDevStab = 2,     // H: the bunker over the base
  kDevWin = 4,      // V: wins the level
  kDevLose = 8,     // P: loses the level
  kDevStars = 16,   // U: full firepower for the living players
  kDevBomb = 32,    // B: the bomb
  kDevShield = 64,  // G: shields the living players
};
inline constexpr std::uint8_t kDevKeysMask = 127;

struct TickInput {
  std::uint8_t keys[2] = {0, 0};  // players 1 and 2 (PlayerKey bits)
  std::uint8_t dev = 0;           // DevKey bits
  bool suspended = false;         // the window lost the focus: the play passes hold
  bool operator==(const TickInput&) const = default;
};

// This tick's input from the keyboard (and the pads, which press the same
// keys): player 1 Arrows with Right Ctrl or Num 0, player 2 W A S D with
// Left Ctrl or Space, Left Alt with T H V P U B G. A developer key's hit is
// taken (and forgotten) only while Left Alt is held, as it always was.
TickInput read_keyboard_input();

}  // namespace ifold
