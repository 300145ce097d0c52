/*
 * Turns game-controller events into keys of an InputState. Pads are kept in `pads_` in the order
 * they connected. `button` and `axis` first change a pad's raw buttons, stick position and stick
 * direction. Then `update` compares the directions and the fire button with what the pad held
 * before: it sends arrow hits for newly pushed directions, and `pad_hold` or `pad_release` for
 * each of the five drive keys that changed. `seat_waiting` hands out seats after each connect and
 * disconnect. `let_go` releases a pad's keys before the pad is erased or forgotten.
 */
#include "engine/platform/pads.h"

#include <algorithm>
#include <cstdlib>

#include "engine/platform/platform.h"

namespace eng {

namespace {

// Directions in the keys' own order: Left, Right, Up, Down.
constexpr int kArrows[4] = {37, 39, 38, 40};
// One row per seat (index player - 1), in the same Left, Right, Up, Down order as `kArrows`, so
// direction bit d names both the arrow and the seat's own drive key.
constexpr int kDriveKeys[2][4] = {{37, 39, 38, 40}, {'A', 'D', 'W', 'S'}};
constexpr int kFireKeys[2] = {163, 162};  // Right Ctrl, Left Ctrl
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr int kTab = 9;
constexpr int kBackspace = 8;
// Fire sits at bit 4 of `Pad::held`, just after the four direction bits 0-3.
constexpr std::uint32_t kFireBit = 1u << 4;

constexpr std::uint32_t bit(PadButton b) { return 1u << static_cast<int>(b); }

// The direction the stick gives now, given the one it gave before (-1 none).
int stick_direction(int x, int y, int current) {
  const int ax = std::abs(x), ay = std::abs(y);
  const auto dir = [&](bool horizontal) { return horizontal ? (x < 0 ? 0 : 1) : (y < 0 ? 2 : 3); };
  if (current >= 0) {
    const bool horizontal = current < 2;
    const int own = horizontal ? ax : ay;
    const int other = horizontal ? ay : ax;
    // If the same axis reversed its sign, or fell back inside the release zone, this branch is
    // skipped and the stick is read afresh, with the higher press threshold.
    if (dir(horizontal) == current && own >= kStickRelease) {
      if (other > kStickPress && other > own + kStickSwitch) return dir(!horizontal);
      return current;
    }
  }
  if (std::max(ax, ay) < kStickPress) return -1;
  return ax >= ay ? dir(true) : dir(false);  // a tie goes to Left/Right, as with the keys
}

}  // namespace

Pads::Pad* Pads::find(int id) {
  for (Pad& p : pads_)
    if (p.id == id) return &p;
  return nullptr;
}

int Pads::player_of(int id) const {
  for (const Pad& p : pads_)
    if (p.id == id) return p.player;
  return 0;
}

int Pads::connect(int id, InputState& in) {
  // A duplicate id changes nothing.
  if (find(id)) return -1;
  pads_.push_back(Pad{.id = id});
  seat_waiting(in);
  // After seating, `back()` is still the new pad; its player is 0 when both seats were already
  // taken.
  return pads_.back().player;
}

void Pads::disconnect(int id, InputState& in) {
  Pad* p = find(id);
  if (!p) return;
  let_go(*p, in);
  // `erase` needs an iterator, so the index is worked out from the pointer's offset into the
  // vector.
  pads_.erase(pads_.begin() + (p - pads_.data()));
  seat_waiting(in);
}

void Pads::clear(InputState& in) {
  for (Pad& p : pads_) let_go(p, in);
  pads_.clear();
}

void Pads::button(int id, PadButton b, bool pressed, InputState& in) {
  Pad* p = find(id);
  if (!p) return;
  const bool was = (p->buttons & bit(b)) != 0;
  // A repeated report of the same state is ignored, so it cannot send a second hit.
  if (pressed == was) return;
  if (pressed) {
    p->buttons |= bit(b);
  } else {
    p->buttons &= ~bit(b);
  }
  // A waiting pad (player 0) still records its buttons, so that once seated it drives with what it
  // holds; it sends no hits while waiting.
  if (pressed && p->player != 0) {
    int key = 0;
    if (b == PadButton::South) key = kEnter;
    if (b == PadButton::East || b == PadButton::Start) key = kEsc;
    if (key) {
      in.hit(key);
      in.type_char(key);
    }
    // The level editor's keys, hits only (no character, so "press any key"
    // screens do not take them): west the next tile, north erase.
    if (b == PadButton::West) in.hit(kTab);
    if (b == PadButton::North) in.hit(kBackspace);
  }
  update(*p, in, true);
}

void Pads::axis(int id, PadAxis a, int value, InputState& in) {
  Pad* p = find(id);
  if (!p) return;
  (a == PadAxis::LeftX ? p->x : p->y) = std::clamp(value, -32768, 32767);
  p->stick = stick_direction(p->x, p->y, p->stick);
  update(*p, in, true);
}

void Pads::update(Pad& p, InputState& in, bool edges) {
  if (p.player == 0) return;
  std::uint32_t dirs = 0;
  const PadButton dpad[4] = {PadButton::Left, PadButton::Right, PadButton::Up, PadButton::Down};
  for (int d = 0; d < 4; ++d)
    if (p.buttons & bit(dpad[d])) dirs |= 1u << d;
  if (p.stick >= 0) dirs |= 1u << p.stick;
  if (edges)
    for (int d = 0; d < 4; ++d)
      if ((dirs & ~p.dirs) & (1u << d)) in.hit(kArrows[d]);
  p.dirs = dirs;

  std::uint32_t held = dirs;
  if (p.buttons & (bit(PadButton::South) | bit(PadButton::RightShoulder))) held |= kFireBit;
  const int seat = p.player - 1;
  for (int k = 0; k < 5; ++k) {
    const std::uint32_t b = 1u << k;
    const int vk = k < 4 ? kDriveKeys[seat][k] : kFireKeys[seat];
    if ((held & b) && !(p.held & b)) in.pad_hold(vk);
    if (!(held & b) && (p.held & b)) in.pad_release(vk);
  }
  p.held = held;
}

void Pads::let_go(Pad& p, InputState& in) {
  if (p.player != 0) {
    const int seat = p.player - 1;
    for (int k = 0; k < 5; ++k)
      if (p.held & (1u << k)) in.pad_release(k < 4 ? kDriveKeys[seat][k] : kFireKeys[seat]);
  }
  p.held = 0;
  p.dirs = 0;
}

// Waiting pads are seated in connect order, each taking the lowest free seat; the loop stops at
// the first pad for which no seat is free.
void Pads::seat_waiting(InputState& in) {
  for (Pad& p : pads_) {
    if (p.player != 0) continue;
    int seat = 0;
    for (int s = 1; s <= 2 && seat == 0; ++s)
      if (std::none_of(pads_.begin(), pads_.end(), [s](const Pad& o) { return o.player == s; })) seat = s;
    if (seat == 0) return;
    p.player = seat;
    // What a waiting pad already holds drives at once; nothing counts as a new press.
    update(p, in, false);
  }
}

}  // namespace eng
