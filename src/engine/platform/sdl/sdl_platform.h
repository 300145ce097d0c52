// The SDL backend of the real game: one window with an OpenGL 3.3 core
// context (windowed or full screen with a display-mode switch), keyboard,
// text, focus and close events, game controllers (turned into keys by
// pads.h), a millisecond clock, frame pacing, and an audio device fed by the
// software mixer. Without an audio device the game runs silently and says
// once on stderr why; without the game-controller layer it runs on the
// keyboard alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/platform/idle_pace.h"
#include "engine/platform/platform.h"

struct SDL_Window;

namespace eng {

// Virtual-key code of an SDL scancode, 0 for keys the game does not know.
int vk_from_scancode(int scancode);

class SdlPlatform : public Platform {
 public:
  SdlPlatform();
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  const char* name() const override { return "sdl"; }
  void set_title(const std::string& title) override;
  void hide_pointer() override;
  void show_pointer() override;

  bool open_display(const DisplayRequest& req, int& out_w, int& out_h) override;
  void close_display() override;
  bool display_open() const override { return window_ != nullptr; }
  bool set_fullscreen(bool on) override;
  bool has_gl() const override { return context_ != nullptr; }

  void present(int sync) override;
  bool frames_unseen() const override;
  std::int32_t millisecs() override;
  void delay(int ms) override;
  double idle_ms() const override { return idle_ms_; }
  int paced_steps() const override { return paced_steps_; }
  void pump() override;

  Mixer* mixer() override;

  // The signal (SIGTERM, SIGINT, SIGHUP) that asked the game to stop, 0 for
  // none: the program's status then reports it.
  static int stop_signal();

  // For tests: the window, whether audio output runs, the full-screen state.
  SDL_Window* window() const { return window_; }
  bool audio_open() const { return audio_device_ != 0; }
  std::uint32_t audio_device() const { return audio_device_; }
  // Frames the device takes per callback (the mixing latency), 0 without one.
  int audio_buffer_frames() const { return audio_device_ != 0 ? audio_buffer_frames_ : 0; }
  static constexpr int kAudioBufferFrames = 512;
  bool fullscreen() const { return fullscreen_; }
  // True once SDL's game-controller layer runs (from the first open_display).
  bool pads_ready() const { return pads_ready_; }
  // True once present(1) turned out not to wait for the refresh (driver
  // without vsync) and the backend paces those frames itself.
  bool vsync_emulated() const { return vsync_missing_; }
  int refresh_hz() const { return refresh_hz_; }

 private:
  void open_audio();
  void open_pads();
  void close_pads();
  void handle_event(const void* event);
  void handle_pad_event(const void* event);
  void advance_silent_mixer();
  void pace(int hz);
  void pace_menu();
  void touched();
  void watch_vsync();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool video_ready_ = false;
  bool fullscreen_ = false;
  int depth_ = 0;  // the colour depth the display was asked for
  bool switch_to_full_screen(int w, int h, int depth);
  std::string title_;
  bool pointer_hidden_ = false;
  int swap_interval_ = -2;  // last interval set on the context; -2 none yet
  bool hidden_ = false;     // the window is hidden or minimised
  bool exposed_ = false;    // uncovered since the last present: draw it once

  using Clock = std::chrono::steady_clock;
  Clock::time_point start_;
  std::int64_t clock_offset_ = 0;  // added to the elapsed milliseconds
  double idle_ms_ = 0;  // idle_ms(): time in delay, pace and a synchronised swap
  Clock::time_point next_slot_{};  // own pacing: present(-1), or present(1) without vsync
  int refresh_hz_ = 60;            // of the display the window is on
  bool vsync_missing_ = false;
  int fast_frames_ = 0;            // present(1) in a row that came back too soon
  Clock::time_point last_synced_{};
  // Menu frames (present(-1)) slow down while nobody touches anything.
  IdlePace idle_pace_;
  double last_menu_cpu_ = -1;  // process CPU ms at the last menu frame, -1 none
  int paced_steps_ = 1;
  unsigned touches_ = 0;       // inputs seen, to cut a slow menu frame's wait short

  bool pads_tried_ = false;
  bool pads_ready_ = false;
  std::vector<std::pair<int, void*>> controllers_;  // instance id, SDL_GameController

  Mixer mixer_;
  bool audio_tried_ = false;
  bool silence_noted_ = false;  // the note that sound is off was written
  std::uint32_t audio_device_ = 0;
  int audio_buffer_frames_ = 0;
  Clock::time_point silent_mixed_until_{};  // no device: the mixer follows the clock
  bool silent_started_ = false;
};

}  // namespace eng
