// Game controllers as keys. Both backends feed their pad events here (SDL from
// its game-controller layer, the virtual backend from its script), so a pad
// means the same keys everywhere and the game above only ever sees keys.
//
// Seats: the first pad connected drives player 1, the second player 2. A pad
// that goes away gives up its seat and releases everything it held; the next
// pad to connect (or the longest-waiting third one) takes the free seat.
//
// What a seated pad does:
//   held (key down)   D-pad or left stick: the player's own direction keys
//                     (player 1 the arrows, player 2 W A S D); south button or
//                     right shoulder: the player's fire key (Right Ctrl, Left Ctrl)
//   pressed (key hit) a direction newly pushed: a hit of the arrow key (the menus'
//                     cursor keys, for either player); south: Enter; east and
//                     Start: Esc. These also type their character (13, 27),
//                     so "press any key" screens answer to them. West: Tab,
//                     north: Backspace (the level editor's next tile and
//                     erase), hits only.
// Player 2's directions are hits of the arrows but held W A S D, so the menus
// follow either pad while in play player 2's pad never moves player 1 (play
// reads held keys; the menus read hits and flush them on entry).
//
// Left stick: it counts as pushed once past kStickPress of its travel and as
// released when back inside kStickRelease (the gap keeps a stick resting near
// the edge from chattering). It gives one direction, its stronger axis; it
// changes to the other axis only when that one leads by kStickSwitch, so a
// diagonal does not flicker between two. Together with the D-pad the held
// directions follow the keys' own order (Left, Right, Up, Down).
#pragma once

#include <cstdint>
#include <vector>

namespace eng {

struct InputState;

enum class PadButton { South, East, West, North, Back, Start, LeftShoulder, RightShoulder, Up, Down, Left, Right };
enum class PadAxis { LeftX, LeftY };  // -32768..32767; y grows downward

constexpr int kStickPress = 12000;    // about 37% of the travel
constexpr int kStickRelease = 8000;   // about 24%
constexpr int kStickSwitch = 4000;

class Pads {
 public:
  // A new pad by its id (the backend's instance id). Returns the player it
  // drives (1 or 2), 0 when both seats are taken (it waits for one), -1 when
  // the id is already connected.
  int connect(int id, InputState& in);
  // The pad is gone: what it held is released and a waiting pad takes its seat.
  void disconnect(int id, InputState& in);
  void button(int id, PadButton b, bool pressed, InputState& in);
  void axis(int id, PadAxis a, int value, InputState& in);
  // Everything released, all pads forgotten (the backend closed them).
  void clear(InputState& in);

  int player_of(int id) const;  // 1, 2; 0 waiting or unknown
  int count() const { return static_cast<int>(pads_.size()); }

 private:
  struct Pad {
    int id = 0;
    int player = 0;
    std::uint32_t buttons = 0;  // bit per PadButton
    int x = 0, y = 0;
    int stick = -1;              // direction the stick gives, -1 none
    std::uint32_t dirs = 0;      // directions pushed (bit per direction), at the last update
    std::uint32_t held = 0;      // keys this pad holds: bits 0-3 directions, bit 4 fire
  };
  Pad* find(int id);
  void update(Pad& p, InputState& in, bool edges);
  void let_go(Pad& p, InputState& in);
  void seat_waiting(InputState& in);

  std::vector<Pad> pads_;  // in the order they connected
};

}  // namespace eng
