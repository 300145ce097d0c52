#include "engine/platform/sdl/sdl_platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/platform/sdl/sdl_common.h"

namespace eng {

int vk_from_scancode(int sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 97 + (sc - SDL_SCANCODE_KP_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 112 + (sc - SDL_SCANCODE_F1);
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    default: return 0;
  }
}

namespace {

void audio_callback(void* userdata, Uint8* stream, int len) {
  static_cast<Mixer*>(userdata)->mix(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}

// Appends the characters of a UTF-8 text that fit in one byte (Latin-1).
void type_utf8(InputState& in, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned cp;
    int extra;
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      ++p;  // stray continuation byte
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (ok && cp > 0 && cp < 256) in.type_char(static_cast<int>(cp));
  }
}

}  // namespace

SdlPlatform::SdlPlatform() : start_(Clock::now()) {
  // The clock starts from the wall clock (modulo 2^30 ms), so a seed taken
  // from it differs between runs, and still grows for twelve days before it
  // could wrap.
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  clock_offset_ = static_cast<std::int64_t>(wall) & ((std::int64_t{1} << 30) - 1);
  sdl::install_exit_guards();
  // The game is an X11 program: with no X server SDL would otherwise pick a
  // driver that shows nothing (offscreen), and the game would run unseen
  // forever. SDL_VIDEODRIVER in the environment still wins.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

SdlPlatform::~SdlPlatform() {
  close_pads();
  if (audio_device_ != 0) {
    SDL_CloseAudioDevice(audio_device_);  // waits for the callback to finish
    audio_device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  close_display();
  if (video_ready_) sdl::quit_video();
}

void SdlPlatform::set_title(const std::string& title) {
  title_ = title;
  if (window_) SDL_SetWindowTitle(window_, title_.c_str());
}

void SdlPlatform::hide_pointer() {
  pointer_hidden_ = true;
  if (video_ready_) SDL_ShowCursor(SDL_DISABLE);
}

void SdlPlatform::show_pointer() {
  pointer_hidden_ = false;
  if (video_ready_) SDL_ShowCursor(SDL_ENABLE);
}

// A real mode switch: the display takes the window's size, the depth and 60 Hz.
bool SdlPlatform::switch_to_full_screen(int w, int h, int depth) {
  SDL_DisplayMode want{};
  want.format = depth <= 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  want.w = w;
  want.h = h;
  want.refresh_rate = 60;
  SDL_DisplayMode closest{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  return display >= 0 && SDL_GetClosestDisplayMode(display, &want, &closest) && closest.w == w &&
         closest.h == h && SDL_SetWindowDisplayMode(window_, &closest) == 0 &&
         SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
}

bool SdlPlatform::set_fullscreen(bool on) {
  if (!window_ || on == fullscreen_) return window_ != nullptr;
  if (!on) {
    if (SDL_SetWindowFullscreen(window_, 0) != 0) return false;
    fullscreen_ = false;
    return true;
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const int depth = depth_ == 0 ? 16 : depth_;
  if (switch_to_full_screen(w, h, depth)) {
    fullscreen_ = true;
    return true;
  }
  SDL_SetWindowFullscreen(window_, 0);
  std::fprintf(stderr, "Ironfold: full screen %dx%d at %d bits is not available; staying in a window\n", w, h,
               depth);
  return false;
}

bool SdlPlatform::open_display(const DisplayRequest& req, int& out_w, int& out_h) {
  close_display();
  if (!video_ready_) video_ready_ = sdl::init_video(1000);
  if (!video_ready_) return false;
  if (!pads_tried_) open_pads();

  int w = req.width, h = req.height;
  std::string note;
  if (!sane_display_size(w, h)) {
    note = "display size " + std::to_string(w) + "x" + std::to_string(h) + " is not usable; opening 800x600";
    w = 800;
    h = 600;
  }
  if (note.empty()) {
    // Larger than the display can show: a window shrinks to the usable area
    // (keeping its shape); full screen takes the largest mode the display has.
    SDL_Rect usable{};
    SDL_DisplayMode largest{};
    int max_w = 0, max_h = 0;
    if (req.mode == 1 && SDL_GetDisplayMode(0, 0, &largest) == 0) {
      max_w = largest.w;
      max_h = largest.h;
    } else if (req.mode != 1 && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      max_w = usable.w;
      max_h = usable.h;
    }
    const int asked_w = w, asked_h = h;
    if (req.mode == 1 && max_w > 0 && (w > max_w || h > max_h)) {
      w = max_w;
      h = max_h;
    } else {
      fit_display_size(w, h, max_w, max_h);
    }
    if (w != asked_w || h != asked_h)
      std::fprintf(stderr, "Ironfold: %dx%d is larger than the display (%dx%d); opening %dx%d\n", asked_w, asked_h,
                   max_w, max_h, w, h);
  }
  SDL_GLContext ctx = nullptr;
  window_ = sdl::create_gl_window(title_.c_str(), w, h, SDL_WINDOW_SHOWN, ctx);
  if (!window_ && (w != 800 || h != 600)) {
    note = "a " + std::to_string(w) + "x" + std::to_string(h) + " window cannot be opened (" + SDL_GetError() +
           "); opening 800x600";
    w = 800;
    h = 600;
    window_ = sdl::create_gl_window(title_.c_str(), w, h, SDL_WINDOW_SHOWN, ctx);
  }
  if (!window_) {
    std::fprintf(stderr, "Ironfold: cannot open a window with OpenGL 3.3: %s\n", SDL_GetError());
    return false;
  }
  context_ = ctx;
  sdl::install_exit_guards();
  sdl::watch_display(window_);

  fullscreen_ = false;
  depth_ = req.depth;
  if (req.mode == 1 && note.empty()) {
    const int depth = req.depth == 0 ? 16 : req.depth;
    if (switch_to_full_screen(w, h, depth)) {
      fullscreen_ = true;
    } else {
      SDL_SetWindowFullscreen(window_, 0);
      note = "full screen " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(depth) +
             " bits is not available; opening a window of that size";
    }
  }
  if (!note.empty()) std::fprintf(stderr, "Ironfold: %s\n", note.c_str());

  swap_interval_ = -2;
  next_slot_ = {};
  last_synced_ = {};
  fast_frames_ = 0;
  vsync_missing_ = false;
  SDL_DisplayMode current{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  refresh_hz_ = display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0 && current.refresh_rate >= 24 &&
                        current.refresh_rate <= 500
                    ? current.refresh_rate
                    : 60;
  SDL_StartTextInput();
  if (pointer_hidden_) SDL_ShowCursor(SDL_DISABLE);
  input_.suspended = false;
  hidden_ = false;
  exposed_ = false;
  last_menu_cpu_ = -1;
  touched();  // a new window is looked at
  SDL_GetWindowSize(window_, &out_w, &out_h);
  return true;
}

void SdlPlatform::close_display() {
  if (!window_) return;
  SDL_GLContext ctx = context_;
  sdl::destroy_gl_window(window_, ctx);
  context_ = nullptr;
  fullscreen_ = false;
}

void SdlPlatform::pace(int hz) {
  const auto period = std::chrono::microseconds(1000000 / hz);
  const auto now = Clock::now();
  if (next_slot_ == Clock::time_point{} || now > next_slot_ + period) {
    next_slot_ = now;  // first frame, or far behind: start afresh
  } else if (now < next_slot_) {
    std::this_thread::sleep_until(next_slot_);
    idle_ms_ += std::chrono::duration<double, std::milli>(Clock::now() - now).count();
  }
  next_slot_ += period;
}

namespace {

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double steady_ms(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

}  // namespace

void SdlPlatform::touched() {
  ++touches_;
  idle_pace_.touched(steady_ms(Clock::now()));
}

void SdlPlatform::pace_menu() {
  const double cpu = process_cpu_ms();
  idle_pace_.frame(last_menu_cpu_ >= 0 ? cpu - last_menu_cpu_ : -1);
  last_menu_cpu_ = cpu;
  const int hz = idle_pace_.rate(steady_ms(Clock::now()));
  paced_steps_ = IdlePace::steps(hz);
  if (hz >= 60) {
    pace(60);
    return;
  }
  // A slow frame waits for its slot on the event queue, so that a key ends
  // the wait at once and the menu answers it on the next frame.
  const auto period = std::chrono::microseconds(1000000 / hz);
  const auto start = Clock::now();
  if (next_slot_ == Clock::time_point{} || start > next_slot_ + period) next_slot_ = start;
  const unsigned touches = touches_;
  for (auto now = start; now < next_slot_ && touches_ == touches; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_slot_ - now).count() + 1;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(left))) handle_event(&e);
  }
  idle_ms_ += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (touches_ != touches) {
    next_slot_ = {};  // back to 60 from the next frame
    return;
  }
  next_slot_ += period;
}

void SdlPlatform::watch_vsync() {
  // With vsync, frames come back one refresh period apart at the soonest.
  // Many in a row much sooner than that mean the driver does not wait.
  constexpr int kEvidence = 30;
  const auto now = Clock::now();
  const auto soon = std::chrono::microseconds(750000 / refresh_hz_);
  if (last_synced_ != Clock::time_point{} && now - last_synced_ < soon) {
    if (++fast_frames_ >= kEvidence) vsync_missing_ = true;
  } else {
    fast_frames_ = 0;
  }
  last_synced_ = now;
}

bool SdlPlatform::frames_unseen() const {
  return window_ && (hidden_ || (input_.suspended && !exposed_));
}

void SdlPlatform::present(int sync) {
  if (frames_unseen()) {
    // The window keeps its last picture; wake for the next event (focus back,
    // a key, the window shown) or after a tenth of a second.
    next_slot_ = {};
    last_synced_ = {};
    fast_frames_ = 0;
    last_menu_cpu_ = -1;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100)) handle_event(&e);
    pump();
    return;
  }
  exposed_ = false;
  if (window_) {
    const bool driver_sync = sync == 1 && !vsync_missing_;
    const int interval = driver_sync ? 1 : 0;
    if (interval != swap_interval_) {
      if (SDL_GL_SetSwapInterval(interval) != 0 && interval == 1) vsync_missing_ = true;
      swap_interval_ = interval;
    }
    if (sync == -1) {
      pace_menu();  // 60 a second (the rate the display was opened with), fewer while untouched
    } else {
      last_menu_cpu_ = -1;
      paced_steps_ = 1;
      if (sync == 1 && vsync_missing_) pace(refresh_hz_);
    }
    const auto swap_start = Clock::now();
    SDL_GL_SwapWindow(window_);
    if (driver_sync) {
      // The driver waits for the refresh in the swap: waiting, not work.
      idle_ms_ += std::chrono::duration<double, std::milli>(Clock::now() - swap_start).count();
      watch_vsync();
    } else {
      last_synced_ = {};
      fast_frames_ = 0;
    }
  }
  pump();
}

std::int32_t SdlPlatform::millisecs() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  return static_cast<std::int32_t>(clock_offset_ + ms);
}

void SdlPlatform::delay(int ms) {
  if (ms > 0) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    idle_ms_ += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  pump();
}

void SdlPlatform::handle_event(const void* event) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  switch (e.type) {
    case SDL_KEYDOWN: {
      touched();
      const int vk = vk_from_scancode(e.key.keysym.scancode);
      if (vk) {
        if (e.key.repeat) {
          input_.repeat(vk);  // auto-repeat is no new hit
        } else {
          input_.press(vk);
        }
      }
      // Keys that type a control character (auto-repeat included).
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: input_.type_char(13); break;
        case SDLK_BACKSPACE: input_.type_char(8); break;
        case SDLK_ESCAPE: input_.type_char(27); break;
        default: break;
      }
      break;
    }
    case SDL_KEYUP:
      touched();
      input_.release(vk_from_scancode(e.key.keysym.scancode));
      break;
    case SDL_TEXTINPUT:
      type_utf8(input_, e.text.text);
      break;
    case SDL_QUIT:
      input_.close_requested = true;
      break;
    case SDL_MOUSEMOTION:
      if (window_ && e.motion.windowID == SDL_GetWindowID(window_)) {
        touched();
        input_.mouse_move(e.motion.x, e.motion.y);
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (!window_ || e.button.windowID != SDL_GetWindowID(window_)) break;
      touched();
      const int button = e.button.button == SDL_BUTTON_LEFT    ? 1
                         : e.button.button == SDL_BUTTON_RIGHT ? 2
                         : e.button.button == SDL_BUTTON_MIDDLE ? 3
                                                                : 0;
      input_.mouse_move(e.button.x, e.button.y);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        input_.mouse_press(button);
      } else {
        input_.mouse_release(button);
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      touched();
      const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      input_.mouse_scroll(notches);
      break;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      handle_pad_event(&e);
      break;
    case SDL_AUDIODEVICEREMOVED:
      if (!e.adevice.iscapture && audio_device_ != 0 && e.adevice.which == audio_device_) {
        // The sound card went away (a headset unplugged): try the default
        // device again, else go on silently. Channels keep their state.
        SDL_CloseAudioDevice(audio_device_);
        audio_device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        silent_started_ = false;
        open_audio();
      }
      break;
    case SDL_WINDOWEVENT:
      // A closed window's late events (its focus loss above all) must not
      // suspend the window that replaced it.
      if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: input_.close_requested = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          input_.suspended = true;
          input_.release_all();  // their key-up events would go elsewhere
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          input_.suspended = false;
          touched();
          break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: hidden_ = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: hidden_ = false; break;
        case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
        default: break;
      }
      break;
    default: break;
  }
}

// ---- game controllers --------------------------------------------------------

void SdlPlatform::open_pads() {
  pads_tried_ = true;
  // SDL knows the common pads from its own mapping database, and honours
  // SDL_GAMECONTROLLERCONFIG for others. Pads connected now arrive as
  // SDL_CONTROLLERDEVICEADDED events with the next pump.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "Ironfold: game controllers are not available (%s); playing with the keyboard only\n",
                 SDL_GetError());
    return;
  }
  pads_ready_ = true;
}

void SdlPlatform::close_pads() {
  pads_.clear(input_);
  for (auto& c : controllers_) SDL_GameControllerClose(static_cast<SDL_GameController*>(c.second));
  controllers_.clear();
  if (pads_ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  pads_ready_ = false;
}

namespace {

bool pad_button(Uint8 sdl_button, PadButton& out) {
  switch (sdl_button) {
    case SDL_CONTROLLER_BUTTON_A: out = PadButton::South; return true;
    case SDL_CONTROLLER_BUTTON_B: out = PadButton::East; return true;
    case SDL_CONTROLLER_BUTTON_X: out = PadButton::West; return true;
    case SDL_CONTROLLER_BUTTON_Y: out = PadButton::North; return true;
    case SDL_CONTROLLER_BUTTON_BACK: out = PadButton::Back; return true;
    case SDL_CONTROLLER_BUTTON_START: out = PadButton::Start; return true;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: out = PadButton::LeftShoulder; return true;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: out = PadButton::RightShoulder; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: out = PadButton::Up; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: out = PadButton::Down; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: out = PadButton::Left; return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: out = PadButton::Right; return true;
    default: return false;
  }
}

}  // namespace

void SdlPlatform::handle_pad_event(const void* event) {
  if (!pads_ready_) return;
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  switch (e.type) {
    case SDL_JOYDEVICEADDED:
      // A joystick SDL has no mapping for never becomes a game controller: say why it does nothing.
      if (!SDL_IsGameController(e.jdevice.which)) {
        const char* name = SDL_JoystickNameForIndex(e.jdevice.which);
        std::fprintf(stderr,
                     "Ironfold: the joystick \"%s\" has no game-controller mapping and is ignored "
                     "(SDL_GAMECONTROLLERCONFIG can give it one)\n",
                     name ? name : "?");
      }
      break;
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is a device index here; every later event names the instance id.
      SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which);
      if (!gc) {
        std::fprintf(stderr, "Ironfold: cannot open a game controller: %s\n", SDL_GetError());
        break;
      }
      const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
      const int player = pads_.connect(id, input_);
      if (player < 0) {  // already open (SDL reports pads present at start-up once more)
        SDL_GameControllerClose(gc);
        break;
      }
      controllers_.emplace_back(id, gc);
      const char* name = SDL_GameControllerName(gc);
      if (player > 0) {
        std::fprintf(stderr, "Ironfold: game controller \"%s\" drives player %d\n", name ? name : "?", player);
      } else {
        std::fprintf(stderr, "Ironfold: game controller \"%s\" waits: both players have one\n", name ? name : "?");
      }
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const int id = e.cdevice.which;
      const int player = pads_.player_of(id);
      pads_.disconnect(id, input_);
      for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        if (it->first != id) continue;
        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
        controllers_.erase(it);
        if (player > 0) std::fprintf(stderr, "Ironfold: player %d's game controller is gone\n", player);
        break;
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      touched();
      PadButton b;
      if (pad_button(e.cbutton.button, b))
        pads_.button(e.cbutton.which, b, e.type == SDL_CONTROLLERBUTTONDOWN, input_);
      break;
    }
    case SDL_CONTROLLERAXISMOTION:
      // A resting stick may still report small changes: only a push counts.
      if (e.caxis.value > kStickRelease || e.caxis.value < -kStickRelease) touched();
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) pads_.axis(e.caxis.which, PadAxis::LeftX, e.caxis.value, input_);
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) pads_.axis(e.caxis.which, PadAxis::LeftY, e.caxis.value, input_);
      break;
    default: break;
  }
}

void SdlPlatform::pump() {
  if (sdl::stop_requested()) input_.close_requested = true;  // asked to stop by a signal
  if (video_ready_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(&e);
  }
  advance_silent_mixer();
}

namespace {

// Sound libraries under SDL print pages of diagnostics on a machine without a
// sound card; the game just plays silently there, so they are kept off stderr
// while the device is being opened.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void SdlPlatform::open_audio() {
  audio_tried_ = true;
  std::string why;  // empty once the device plays
  {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      const char* driver = std::getenv("SDL_AUDIODRIVER");
      why = driver && *driver ? std::string("the sound driver \"") + driver +
                                    "\" that SDL_AUDIODRIVER names is not available (" + SDL_GetError() + ")"
                              : std::string("no sound device or sound server was found (") + SDL_GetError() + ")";
    } else {
      // 512 frames (11.6 ms) per callback: a sound requested in a tick reaches
      // the device within about one tick. SDL converts our 44.1 kHz float stereo
      // to whatever the device runs at (48 kHz, 16 bits, more channels); the
      // device's clock pulls the frames, so nothing drifts or piles up.
      SDL_AudioSpec want{};
      want.freq = Mixer::kRate;
      want.format = AUDIO_F32SYS;
      want.channels = 2;
      want.samples = kAudioBufferFrames;
      want.callback = audio_callback;
      want.userdata = &mixer_;
      SDL_AudioSpec have{};
      audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (audio_device_ == 0) {
        why = std::string("the sound device cannot be opened (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      } else {
        audio_buffer_frames_ = have.samples;
        SDL_PauseAudioDevice(audio_device_, 0);
      }
    }
  }
  // Silent play is no fault, but the player is told why there is no sound, once.
  if (!why.empty() && !silence_noted_) {
    silence_noted_ = true;
    std::fprintf(stderr, "Ironfold: sound is off: %s; playing silently\n", why.c_str());
  }
}

int SdlPlatform::stop_signal() { return sdl::stop_signal(); }

Mixer* SdlPlatform::mixer() {
  if (!audio_tried_) open_audio();
  return &mixer_;
}

void SdlPlatform::advance_silent_mixer() {
  if (audio_device_ != 0 || !audio_tried_) return;
  // Without a device the channels still run in real time, so one-shots end.
  const auto now = Clock::now();
  if (!silent_started_) {
    silent_started_ = true;
    silent_mixed_until_ = now;
    return;
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - silent_mixed_until_).count();
  const std::int64_t frames = us * Mixer::kRate / 1000000;
  if (frames <= 0) return;
  mixer_.advance(frames);
  silent_mixed_until_ += std::chrono::microseconds(frames * 1000000 / Mixer::kRate);
}

}  // namespace eng
