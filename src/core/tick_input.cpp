/*
 * Turns the keyboard state of this moment into one TickInput. Each player's bound keys become
 * PlayerKey bits, developer keys hit while Left Alt is held become DevKey bits, and the window's
 * suspended flag is copied in.
 */
#include "core/tick_input.h"

#include "engine/system.h"

namespace ifold {

namespace {

struct PlayerBinding {
  int left, right, up, down, fire_a, fire_b;
};
constexpr PlayerBinding kBindings[2] = {
    {eng::KEY_LEFT, eng::KEY_RIGHT, eng::KEY_UP, eng::KEY_DOWN, eng::KEY_RCTRL, eng::KEY_NUM0},
    {'A', 'D', 'W', 'S', eng::KEY_LCTRL, eng::KEY_SPACE},
};

struct DevBinding {
  int key;
  DevKey bit;
};
constexpr DevBinding kDevBindings[] = {
    {'T', kDevBonus}, {'H', kDevStab},  {'V', kDevWin},    {'P', kDevLose},
    {'U', kDevStars}, {'B', kDevBomb},  {'G', kDevShield},
};

std::uint8_t player_keys(const PlayerBinding& b) {
  std::uint8_t k = 0;
  if (eng::KeyDown(b.left)) k |= kKeyLeft;
  if (eng::KeyDown(b.right)) k |= kKeyRight;
  if (eng::KeyDown(b.up)) k |= kKeyUp;
  if (eng::KeyDown(b.down)) k |= kKeyDown;
  // Either of the player's two fire keys sets the same Fire bit.
  if (eng::KeyDown(b.fire_a) || eng::KeyDown(b.fire_b)) k |= kKeyFire;
  return k;
}

}  // namespace

TickInput read_keyboard_input() {
  TickInput in;
  in.keys[0] = player_keys(kBindings[0]);
  in.keys[1] = player_keys(kBindings[1]);
  // Developer-key hits are read only while Left Alt is down; otherwise KeyHit is never called for
  // them this tick.
  if (eng::KeyDown(eng::KEY_LALT))
    for (const DevBinding& d : kDevBindings)
      if (eng::KeyHit(d.key)) in.dev |= d.bit;
  in.suspended = eng::Suspended();
  return in;
}

}  // namespace ifold
