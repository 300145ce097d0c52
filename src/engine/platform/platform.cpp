/*
 * Keeps the keyboard, pad and mouse state that the backends fill in. A key is `down` while the
 * keyboard (`key_held`) or a pad (`pad_held`) holds it. Each release clears only its own source
 * and recomputes `down` from the other, so letting go on one side keeps a key that the other side
 * still holds. Codes outside 1-255 are ignored.
 */
#include "engine/platform/platform.h"

namespace eng {

namespace {
constexpr size_t kMaxQueuedChars = 256;
bool valid_key(int vk) { return vk > 0 && vk < 256; }
}  // namespace

void InputState::press(int vk) {
  if (!valid_key(vk)) return;
  ++hits[static_cast<size_t>(vk)];
  // A press counts a hit, then marks the key held through the same path that auto-repeat uses.
  repeat(vk);
}

void InputState::repeat(int vk) {
  if (!valid_key(vk)) return;
  key_held[static_cast<size_t>(vk)] = true;
  down[static_cast<size_t>(vk)] = true;
}

void InputState::release(int vk) {
  if (!valid_key(vk)) return;
  const auto k = static_cast<size_t>(vk);
  key_held[k] = false;
  // If a pad still holds the key, `down` stays true.
  down[k] = pad_held[k];
}

void InputState::hit(int vk) {
  if (valid_key(vk)) ++hits[static_cast<size_t>(vk)];
}

void InputState::pad_hold(int vk) {
  if (!valid_key(vk)) return;
  pad_held[static_cast<size_t>(vk)] = true;
  down[static_cast<size_t>(vk)] = true;
}

void InputState::pad_release(int vk) {
  if (!valid_key(vk)) return;
  const auto k = static_cast<size_t>(vk);
  pad_held[k] = false;
  down[k] = key_held[k];
}

void InputState::mouse_move(int x, int y) {
  mouse_x = x;
  mouse_y = y;
}

void InputState::mouse_press(int button) {
  // Only buttons 1-3 are accepted; index 0 of the mouse arrays is never used.
  if (button < 1 || button > 3) return;
  ++mouse_hits[static_cast<size_t>(button)];
  // The press position is copied from the last `mouse_move`, so moves must be fed in before
  // presses to place the press correctly.
  press_x = mouse_x;
  press_y = mouse_y;
  mouse_down[static_cast<size_t>(button)] = true;
}

void InputState::mouse_release(int button) {
  if (button < 1 || button > 3) return;
  mouse_down[static_cast<size_t>(button)] = false;
}

void InputState::mouse_scroll(int notches) {
  // Kept within a range no wheel reaches, so the sum cannot overflow.
  const long long v = static_cast<long long>(mouse_wheel) + notches;
  mouse_wheel = static_cast<int>(v > 1000000000LL ? 1000000000LL : (v < -1000000000LL ? -1000000000LL : v));
}

void InputState::release_all() {
  key_held.fill(false);
  pad_held.fill(false);
  down.fill(false);
  mouse_down.fill(false);
}

void InputState::type_char(int c) {
  if (c <= 0 || c > 255) return;
  if (chars.size() >= kMaxQueuedChars) return;  // a full queue drops new characters
  chars.push_back(c);
}

// Clears this frame's hits, held states and typed characters all together.
void InputState::flush() {
  hits.fill(0);
  mouse_hits.fill(0);
  release_all();
  chars.clear();
}

}  // namespace eng
