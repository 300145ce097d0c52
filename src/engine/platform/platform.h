// The backend interface under the engine: a window with a GL context (or none),
// a clock, input events and an audio output. Two implementations: SDL for the
// real game, virtual for the harness and tests.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/platform/pads.h"

namespace eng {

class Mixer;

// Display sizes a player could never have meant (zero, negative, beyond any GL
// framebuffer) open as 800x600.
constexpr int kMaxDisplaySide = 16384;
inline bool sane_display_size(int w, int h) {
  return w > 0 && h > 0 && w <= kMaxDisplaySide && h <= kMaxDisplaySide;
}

// A size larger than the display can show shrinks to fit within max_w x
// max_h, keeping its aspect ratio (so a square request stays square and the
// game's wide or narrow layout still matches). True when it changed.
inline bool fit_display_size(int& w, int& h, int max_w, int max_h) {
  if (max_w <= 0 || max_h <= 0 || (w <= max_w && h <= max_h)) return false;
  // Scale by the tighter side; 64-bit products, rounded down so it fits.
  if (static_cast<long long>(w) * max_h >= static_cast<long long>(h) * max_w) {
    h = static_cast<int>(static_cast<long long>(h) * max_w / w);
    w = max_w;
  } else {
    w = static_cast<int>(static_cast<long long>(w) * max_h / h);
    h = max_h;
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  return true;
}

// Key state in virtual-key codes, filled by the backend from its keyboard and
// game-controller events (pads.h turns a pad into keys).
struct InputState {
  std::array<int, 256> hits{};
  std::array<bool, 256> down{};  // held by the keyboard or by a pad
  std::deque<int> chars;         // typed characters, at most 256 kept
  bool close_requested = false;
  bool suspended = false;
  // Who holds a key: down is held by the keyboard or held by a pad, so one
  // letting go does not release what the other still holds.
  std::array<bool, 256> key_held{};
  std::array<bool, 256> pad_held{};

  void press(int vk);    // keyboard: a hit, and held
  void repeat(int vk);   // keyboard auto-repeat: held, no new hit
  void release(int vk);  // keyboard
  void hit(int vk);      // a press without holding the key (a pad in the menus)
  void pad_hold(int vk);
  void pad_release(int vk);
  void type_char(int c);
  // The mouse: the pointer in window pixels (0, 0 the top left corner),
  // buttons 1 left, 2 right, 3 middle, and the wheel's position in notches
  // (away from the player counts up).
  int mouse_x = 0, mouse_y = 0, mouse_wheel = 0;
  int press_x = 0, press_y = 0;  // where the pointer was at the last button press
  std::array<int, 4> mouse_hits{};
  std::array<bool, 4> mouse_down{};
  void mouse_move(int x, int y);
  void mouse_press(int button);
  void mouse_release(int button);
  void mouse_scroll(int notches);
  // Nothing held until pressed again (the window lost the focus).
  void release_all();
  // Clears hits, held states and typed characters. A pad button still held
  // stays up until it is pressed anew, as a keyboard key would without repeat.
  void flush();
};

struct DisplayRequest {
  int width = 800;
  int height = 600;
  int depth = 0;
  int mode = 2;  // 1 full screen, 2 window
  int rate = 60;
};

// One recorded sound request (virtual backend), for tests to read.
struct SoundEvent {
  std::string op;  // "alloc", "play", "cue", "pause", "resume", "stop", "volume", "release", "load", "free"
  int sound = 0;
  int channel = 0;
  float value = 0;
  std::int32_t time = 0;  // clock at the request
  std::string file;       // "load": the path as the game named it
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const char* name() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void hide_pointer() = 0;
  virtual void show_pointer() {}

  // Opens a window (and a GL context when the backend renders). On success
  // out_w/out_h hold the size actually opened. False when nothing could open.
  virtual bool open_display(const DisplayRequest& req, int& out_w, int& out_h) = 0;
  virtual void close_display() = 0;
  virtual bool display_open() const = 0;
  // Full screen and back on the open display; false when it cannot.
  virtual bool set_fullscreen(bool on) {
    (void)on;
    return false;
  }
  // True when a current GL 3.3 core context exists.
  virtual bool has_gl() const = 0;
  // True when the window is not shown (harness, tests): the renderer then draws
  // into a framebuffer object of the display size instead of the window.
  virtual bool offscreen() const { return false; }
  virtual void set_multisample(int samples) { (void)samples; }

  virtual void present(int sync) = 0;
  // True while nobody sees presented frames (see eng::FramesUnseen); the
  // virtual backend never says so, so that the harness draws every frame.
  virtual bool frames_unseen() const { return false; }
  virtual std::int32_t millisecs() = 0;
  virtual void delay(int ms) = 0;
  // Real milliseconds spent waiting so far (delays, frame pacing, waiting for
  // the display's refresh): a frame's busy time is its interval less this.
  virtual double idle_ms() const { return 0; }
  // Sixtieths of a second the last paced frame stood for (see
  // eng::PacedSteps); always 1 where nothing slows menus down.
  virtual int paced_steps() const { return 1; }

  // Processes pending events into input().
  virtual void pump() = 0;
  InputState& input() { return input_; }
  // The game controllers the backend has seen, turned into keys of input().
  Pads& pads() { return pads_; }

  // Sound output: the backend pulls mixed samples from the mixer (SDL) or
  // only records requests (virtual). record() is called for every request
  // while records_sounds() says someone keeps them.
  virtual Mixer* mixer() { return nullptr; }
  virtual bool records_sounds() const { return false; }
  virtual void record(const SoundEvent& ev) { (void)ev; }
  virtual const std::vector<SoundEvent>* sound_log() const { return nullptr; }

 protected:
  InputState input_;
  Pads pads_;
};

}  // namespace eng
