// The virtual backend for the harness and tests: a clock that moves only on
// delay and present, scripted input, recorded sound requests, and either no
// rendering at all or a hidden window whose GL context the renderer draws
// into offscreen. The same seed and script give the same run, tick for tick.
//
// Script format: one event per line; blank lines and text after '#' are ignored.
//
//   <when> <action> [arg]
//
//   when    f<N>   once N frames have been presented (f0: at the first pump)
//           t<MS>  once the virtual clock reaches MS milliseconds
//   action  hit KEY    press and release: one hit, the key is not left held
//           down KEY   press and hold
//           up KEY     release
//           type TEXT  the rest of the line, byte by byte, into the character
//                      queue (leading blank after "type" skipped)
//           close      the user asks to close the window
//           blur       the window loses the focus (held keys are released)
//           focus      the window gets the focus back
//           pad N connect       game controller N (an id, 0..999) is plugged in
//           pad N disconnect    ... is pulled out
//           pad N hit BUTTON    press and release a button
//           pad N down BUTTON   press and hold
//           pad N up BUTTON     release
//           pad N axis LX|LY V  move the left stick's axis to V (-32768..32767,
//                               LY grows downward)
//           mouse move X Y      the pointer to window pixel X, Y (0..16384 each,
//                               0, 0 the top left corner)
//           mouse hit BUTTON    press and release a mouse button
//           mouse down BUTTON   press and hold
//           mouse up BUTTON     release
//           mouse wheel N       turn the wheel N notches (-1000..1000; away
//                               from the player is positive)
//   BUTTON  (mouse) L R M, or LEFT RIGHT MIDDLE; case does not matter
//   BUTTON  A (south) B (east) X (west) Y (north) BACK START LB RB (shoulders)
//           DUP DDOWN DLEFT DRIGHT (the D-pad); case does not matter
//   KEY     a name: ESC ENTER SPACE LEFT UP RIGHT DOWN A..Z 0..9 F1..F12 LCTRL
//           RCTRL LALT RALT LSHIFT RSHIFT NUM0..NUM9 PLUS MINUS BACKSPACE TAB
//           (case does not matter), or a virtual-key number of two or three
//           digits (a single digit names the digit key: "5" is key 53).
//
// Example:
//   f10 hit ENTER      # start from the main menu
//   t5000 down RCTRL
//   t5200 up RCTRL
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/platform/hidden_gl_window.h"
#include "engine/platform/platform.h"

namespace eng {

struct VirtualConfig {
  bool render = false;  // true: hidden window with a GL 3.3 core context
  int present_ms = 0;   // clock step of present(0)
  int refresh_hz = 60;  // boundary spacing of present(1) and present(-1)
};

struct ScriptEvent {
  enum class When { Frame, Time };
  enum class Action {
    Hit, Down, Up, Type, Close, Blur, Focus,
    PadConnect, PadDisconnect, PadHit, PadDown, PadUp, PadAxis,
    MouseMove, MouseHit, MouseDown, MouseUp, MouseWheel
  };
  When when = When::Frame;
  std::int64_t at = 0;  // frame number or milliseconds
  Action action = Action::Hit;
  int key = 0;    // a key; for pad events the button or axis (PadButton, PadAxis)
  int pad = 0;    // pad events: the pad's id
  int value = 0;  // pad axis events: the position; mouse: x, or the wheel's notches
  int y = 0;      // mouse move: the pointer's row
  std::string text;
  int line = 0;  // source line, for messages
};

// Parses a script (format above). On error returns false with `error` naming
// the line ("line 3: unknown key 'FOO'"); `out` then holds the events parsed
// before the faulty line.
bool parse_script(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);

// Virtual-key code of a script key name or number; 0 when unknown.
int script_key_code(const std::string& name);

class VirtualPlatform : public Platform {
 public:
  explicit VirtualPlatform(VirtualConfig config = {});
  ~VirtualPlatform() override;

  const char* name() const override { return "virtual"; }
  void set_title(const std::string& title) override { title_ = title; }
  void hide_pointer() override { pointer_hidden_ = true; }

  bool open_display(const DisplayRequest& req, int& out_w, int& out_h) override;
  bool fullscreen_ = false;
  void close_display() override;
  bool display_open() const override { return open_; }
  bool set_fullscreen(bool on) override {
    fullscreen_ = on;
    return open_;
  }
  bool fullscreen() const { return fullscreen_; }
  bool has_gl() const override { return gl_window_.is_open(); }
  bool offscreen() const override { return true; }

  void present(int sync) override;
  std::int32_t millisecs() override { return static_cast<std::int32_t>(now_); }
  void delay(int ms) override;
  void pump() override;

  // The mixer with its positions brought up to the clock (the clock's steps
  // are summed and applied when someone looks: moving a sound on by a then by
  // b leaves it where moving it by a + b does).
  Mixer* mixer() override {
    if (pending_frames_ > 0) {
      mixer_.advance(pending_frames_);
      pending_frames_ = 0;
    }
    return &mixer_;
  }
  // The log of sound requests is kept unless turned off (a run nobody reads it from).
  bool records_sounds() const override { return keep_sound_log_; }
  void keep_sound_log(bool keep) { keep_sound_log_ = keep; }
  void record(const SoundEvent& ev) override { sound_log_.push_back(ev); }
  const std::vector<SoundEvent>* sound_log() const override { return &sound_log_; }

  // Mixes the sound as it plays, in device-sized blocks, and appends it to
  // `path` (raw 32-bit float stereo at the mixer rate, native byte order)
  // instead of only moving the positions on; a request then takes effect at
  // the next block, as on a sound card. False when the file cannot be opened.
  bool record_sound(const std::string& path);
  static constexpr int kRecordBlock = 512;

  // Adds events to the pending script (kept in order; due ones apply in pump()).
  void schedule(const std::vector<ScriptEvent>& events);
  std::int64_t frames() const { return frames_; }
  size_t pending_events() const { return script_.size(); }

  const std::string& title() const { return title_; }
  bool pointer_hidden() const { return pointer_hidden_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const DisplayRequest& last_request() const { return request_; }
  int displays_opened() const { return opened_count_; }

 private:
  void advance_to(std::int64_t t);
  void apply(const ScriptEvent& ev);

  VirtualConfig config_;
  std::int64_t now_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t pending_frames_ = 0;  // sound frames the clock moved on that the mixer has not seen
  std::vector<ScriptEvent> script_;
  std::vector<SoundEvent> sound_log_;
  bool keep_sound_log_ = true;
  Mixer mixer_;
  std::FILE* sound_out_ = nullptr;    // record_sound()'s file
  std::int64_t recorded_frames_ = 0;  // frames written to it
  std::int64_t clock_frames_ = 0;     // frames the clock has moved on since recording began
  std::string title_;
  bool pointer_hidden_ = false;
  bool open_ = false;
  int width_ = 0;
  int height_ = 0;
  int opened_count_ = 0;
  DisplayRequest request_;
  HiddenGlWindow gl_window_;  // open while a rendering display is
};

}  // namespace eng
