// The SDL backend under a real X display (Xvfb in CI): windows, GL contexts,
// full-screen fallback, open/close cycles, events into the input state, and
// the hidden window of the virtual backend.
#include <GL/gl.h>
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "engine/audio/mixer.h"
#include "engine/platform/sdl/sdl_platform.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

namespace {

int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Lines of our own on stderr (drivers may add theirs, e.g. about XDG_RUNTIME_DIR).
int own_lines(const std::string& said) {
  int n = 0;
  for (size_t at = said.find("Ironfold:"); at != std::string::npos; at = said.find("Ironfold:", at + 1)) ++n;
  return n;
}

int live_windows() {
  int n = 0;
  for (Uint32 id = 1; id < 4096; ++id) n += SDL_GetWindowFromID(id) != nullptr;
  return n;
}

void push_key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym = SDLK_UNKNOWN, int repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = static_cast<Uint8>(repeat);
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
}

void push_window(SDL_Window* w, SDL_WindowEventID ev) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = ev;
  e.window.windowID = SDL_GetWindowID(w);
  SDL_PushEvent(&e);
}

TEST(SdlPlatform, OpensAGl33CoreWindowWithItsTitle) {
  eng::SdlPlatform p;
  p.set_title("Ironfold - Linux version 1.10");
  p.hide_pointer();
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 640, .height = 480, .depth = 32, .mode = 2}, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_TRUE(p.display_open());
  EXPECT_TRUE(p.has_gl());
  EXPECT_FALSE(p.offscreen());
  EXPECT_STREQ(SDL_GetWindowTitle(p.window()), "Ironfold - Linux version 1.10");
  p.set_title("renamed");
  EXPECT_STREQ(SDL_GetWindowTitle(p.window()), "renamed");
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

  int major = 0, minor = 0, profile = 0, depth = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
  EXPECT_GE(depth, 24);

  // The context draws: a cleared back buffer reads back.
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  p.present(0);

  p.close_display();
  EXPECT_FALSE(p.display_open());
  EXPECT_FALSE(p.has_gl());
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

TEST(SdlPlatform, UnusableSizesOpen800x600) {
  eng::SdlPlatform p;
  for (auto [rw, rh] : {std::pair{0, 0}, std::pair{-640, 480}, std::pair{640, -1}, std::pair{99999, 480}}) {
    int w = 0, h = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.open_display({.width = rw, .height = rh, .mode = 2}, w, h));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, 800) << rw << "x" << rh;
    EXPECT_EQ(h, 600) << rw << "x" << rh;
    EXPECT_EQ(own_lines(said), 1) << said;
  }
}

// "WightScr=16000" reads as 6000; a window that size (or 9999x9999) would take
// seconds per frame. Too large for the display: a window shrinks to the usable
// area keeping its shape, full screen takes the display's largest mode.
TEST(SdlPlatform, SizesLargerThanTheDisplayShrinkToFitIt) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240, .mode = 2}, w, h));
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  SDL_DisplayMode largest{};
  ASSERT_EQ(SDL_GetDisplayMode(0, 0, &largest), 0);
  const int side = std::min(usable.w, usable.h);
  const struct {
    int rw, rh, mode, ew, eh;
    bool full;
  } cases[] = {
      {6000, 6000, 2, side, side, false},
      {9999, 9999, 2, side, side, false},
      {usable.w * 4, usable.h, 2, usable.w, usable.h / 4, false},
      {usable.w, usable.h * 2, 2, usable.w / 2, usable.h, false},
      {9999, 9999, 1, largest.w, largest.h, true},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.open_display({.width = c.rw, .height = c.rh, .depth = 32, .mode = c.mode}, w, h));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, c.ew) << c.rw << "x" << c.rh << " mode " << c.mode;
    EXPECT_EQ(h, c.eh) << c.rw << "x" << c.rh << " mode " << c.mode;
    EXPECT_EQ(p.fullscreen(), c.full) << c.rw << "x" << c.rh;
    EXPECT_EQ(own_lines(said), 1) << said;
    EXPECT_NE(said.find("larger than the display"), std::string::npos) << said;
  }
  // A size that fits opens as asked, silently.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.open_display({.width = 1024, .height = 768, .mode = 2}, w, h));
  EXPECT_EQ(own_lines(testing::internal::GetCapturedStderr()), 0);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
}

TEST(SdlPlatform, FullScreenSwitchesOrFallsBackToAWindowOnce) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240, .mode = 2}, w, h));
  SDL_DisplayMode desk{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desk), 0);
  p.close_display();

  // The desktop's own size is a mode the display has.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.open_display({.width = desk.w, .height = desk.h, .depth = 32, .mode = 1}, w, h));
  EXPECT_EQ(own_lines(testing::internal::GetCapturedStderr()), 0);
  EXPECT_TRUE(p.fullscreen());
  EXPECT_TRUE(SDL_GetWindowFlags(p.window()) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(w, desk.w);
  EXPECT_EQ(h, desk.h);

  // A size no mode has: a window of that size, and one line saying so.
  const int odd_w = desk.w - 37, odd_h = desk.h - 41;
  SDL_DisplayMode want{SDL_PIXELFORMAT_RGB565, odd_w, odd_h, 60, nullptr}, closest{};
  if (SDL_GetClosestDisplayMode(0, &want, &closest) && closest.w == odd_w && closest.h == odd_h) {
    GTEST_SKIP() << "this X server has a " << odd_w << "x" << odd_h << " mode";
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.open_display({.width = odd_w, .height = odd_h, .depth = 0, .mode = 1}, w, h));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(p.fullscreen());
  EXPECT_FALSE(SDL_GetWindowFlags(p.window()) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(w, odd_w);
  EXPECT_EQ(h, odd_h);
  EXPECT_EQ(own_lines(said), 1) << said;
  EXPECT_NE(said.find("16 bits"), std::string::npos) << said;  // depth 0 asks for 16
}

TEST(SdlPlatform, FiftyCloseReopenCyclesLeakNoWindowsOrFiles) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  // A first cycle lets SDL and the GL driver set up what they keep for good.
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  p.present(0);
  p.close_display();
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  p.close_display();
  const int fds = open_fds();
  EXPECT_EQ(live_windows(), 0);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(p.open_display({.width = 320 + i, .height = 240}, w, h)) << "cycle " << i;
    ASSERT_EQ(live_windows(), 1);
    glClear(GL_COLOR_BUFFER_BIT);
    p.present(0);
    p.close_display();
  }
  EXPECT_EQ(live_windows(), 0);
  EXPECT_EQ(open_fds(), fds);
}

TEST(SdlPlatform, EventsBecomeKeysCharactersCloseAndFocus) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  p.pump();
  eng::InputState& in = p.input();
  in.flush();

  push_key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_UNKNOWN, 1);  // auto-repeat: no new hit
  push_key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
  push_key(SDL_KEYUP, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::snprintf(t.text.text, sizeof t.text.text, "a\xC3\xA9\xE2\x82\xAC");  // a, e-acute, euro sign
  SDL_PushEvent(&t);
  p.pump();
  EXPECT_EQ(in.hits[163], 1);
  EXPECT_TRUE(in.down[163]);
  EXPECT_FALSE(in.down[162]);
  EXPECT_EQ(in.hits[13], 1);
  EXPECT_FALSE(in.down[13]);
  const std::deque<int> chars = {13, 8, 'a', 0xE9};  // the euro sign has no byte
  EXPECT_EQ(in.chars, chars);

  push_window(p.window(), SDL_WINDOWEVENT_FOCUS_LOST);
  p.pump();
  EXPECT_TRUE(in.suspended);
  EXPECT_FALSE(in.down[163]);
  push_window(p.window(), SDL_WINDOWEVENT_FOCUS_GAINED);
  p.pump();
  EXPECT_FALSE(in.suspended);

  push_window(p.window(), SDL_WINDOWEVENT_CLOSE);
  p.pump();
  EXPECT_TRUE(in.close_requested);
  in.close_requested = false;
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  p.pump();
  EXPECT_TRUE(in.close_requested);
}

// Nobody sees new frames while the window is hidden, minimised or without the
// focus; a window uncovered meanwhile is drawn once more (until the next
// present). A present while unseen takes the next event in (the wake-up).
TEST(SdlPlatform, FramesAreUnseenWhileHiddenMinimisedOrUnfocused) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  // The X server's own first events (mapping, and a focus that may or may not
  // be given without a window manager) come in first; then the window is
  // shown and focused by our own events, so the steps below start alike on
  // every server.
  for (int i = 0; i < 5; ++i) {
    SDL_Delay(20);
    p.pump();
  }
  push_window(p.window(), SDL_WINDOWEVENT_SHOWN);
  push_window(p.window(), SDL_WINDOWEVENT_FOCUS_GAINED);
  p.pump();
  p.present(0);  // the window's first uncovering is drawn
  ASSERT_FALSE(p.frames_unseen());
  constexpr int kPresent = -1;  // a present in place of a window event
  struct Step {
    const char* what;
    int event;
    bool unseen;
  };
  const Step steps[] = {
      {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, true},
      {"uncovered", SDL_WINDOWEVENT_EXPOSED, false},
      {"presented", kPresent, true},
      {"presented again", kPresent, true},
      {"focus back", SDL_WINDOWEVENT_FOCUS_GAINED, false},
      {"minimised", SDL_WINDOWEVENT_MINIMIZED, true},
      {"uncovered while minimised", SDL_WINDOWEVENT_EXPOSED, true},
      {"restored", SDL_WINDOWEVENT_RESTORED, false},
      {"hidden", SDL_WINDOWEVENT_HIDDEN, true},
      {"shown", SDL_WINDOWEVENT_SHOWN, false},
  };
  for (const Step& s : steps) {
    if (s.event == kPresent) {
      p.present(0);
    } else {
      push_window(p.window(), static_cast<SDL_WindowEventID>(s.event));
      p.pump();
    }
    EXPECT_EQ(p.frames_unseen(), s.unseen) << s.what;
  }
  // An unseen present takes the focus coming back in before it returns.
  p.present(0);  // drawn: the uncovering while minimised is done with
  push_window(p.window(), SDL_WINDOWEVENT_FOCUS_LOST);
  p.pump();
  ASSERT_TRUE(p.frames_unseen());
  push_window(p.window(), SDL_WINDOWEVENT_FOCUS_GAINED);
  p.present(-1);
  EXPECT_FALSE(p.frames_unseen());
  EXPECT_FALSE(p.input().suspended);
}

TEST(SdlPlatform, LateEventsOfAClosedWindowDoNotSuspendItsSuccessor) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.windowID = SDL_GetWindowID(p.window());
  p.close_display();
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  // Let the new window's own focus traffic from the display settle first, so
  // only the stale event is judged.
  SDL_Delay(50);
  p.pump();
  p.input().suspended = false;
  SDL_PushEvent(&e);
  p.pump();
  EXPECT_FALSE(p.input().suspended);
}

TEST(SdlPlatform, ScancodeTable) {
  const struct {
    SDL_Scancode sc;
    int vk;
  } keys[] = {{SDL_SCANCODE_ESCAPE, 27},   {SDL_SCANCODE_RETURN, 13},    {SDL_SCANCODE_KP_ENTER, 13},
              {SDL_SCANCODE_SPACE, 32},    {SDL_SCANCODE_LEFT, 37},      {SDL_SCANCODE_UP, 38},
              {SDL_SCANCODE_RIGHT, 39},    {SDL_SCANCODE_DOWN, 40},      {SDL_SCANCODE_A, 65},
              {SDL_SCANCODE_Z, 90},        {SDL_SCANCODE_0, 48},         {SDL_SCANCODE_1, 49},
              {SDL_SCANCODE_9, 57},        {SDL_SCANCODE_KP_0, 96},      {SDL_SCANCODE_KP_1, 97},
              {SDL_SCANCODE_KP_9, 105},    {SDL_SCANCODE_KP_PLUS, 107},  {SDL_SCANCODE_KP_MINUS, 109},
              {SDL_SCANCODE_F1, 112},      {SDL_SCANCODE_F12, 123},      {SDL_SCANCODE_LSHIFT, 160},
              {SDL_SCANCODE_RSHIFT, 161},  {SDL_SCANCODE_LCTRL, 162},    {SDL_SCANCODE_RCTRL, 163},
              {SDL_SCANCODE_LALT, 164},    {SDL_SCANCODE_RALT, 165},     {SDL_SCANCODE_EQUALS, 187},
              {SDL_SCANCODE_MINUS, 189},   {SDL_SCANCODE_BACKSPACE, 8},  {SDL_SCANCODE_TAB, 9},
              {SDL_SCANCODE_CAPSLOCK, 0}};
  for (const auto& k : keys) EXPECT_EQ(eng::vk_from_scancode(k.sc), k.vk) << SDL_GetScancodeName(k.sc);
}

TEST(SdlPlatform, PacedPresentKeepsTo60Hz) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 11; ++i) p.present(-1);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // The first frame opens slot 0; the eleventh cannot end before slot 10. A
  // floor only: sleeping never comes early, and a slow frame only delays more.
  EXPECT_GE(ms, 166);
}

TEST(SdlPlatform, AnUntouchedCostlyMenuSlowsDownAndAKeyBringsSixtyBack) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  // Menu frames that cost 7 ms of CPU each: 60 a second would take 42 % of a core.
  const auto costly_frame = [&p] {
    timespec t0{}, t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    do clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 7000000L);
    p.present(-1);
  };
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (seconds() < 1.5) {
    costly_frame();
    ASSERT_EQ(p.paced_steps(), 1) << "a window just opened counts as touched";
  }
  while (seconds() < 2.6) costly_frame();
  EXPECT_EQ(p.paced_steps(), 3) << "20 frames a second, three sixtieths each";
  // A key during the wait: taken at once, and the next frame is back at 60.
  push_key(SDL_KEYDOWN, SDL_SCANCODE_DOWN);
  costly_frame();
  EXPECT_EQ(p.input().hits[eng::KEY_DOWN], 1);
  costly_frame();
  EXPECT_EQ(p.paced_steps(), 1);
  // Frames of other kinds are never slowed.
  for (int i = 0; i < 5; ++i) p.present(0);
  EXPECT_EQ(p.paced_steps(), 1);
}

TEST(SdlPlatform, SyncedPresentWaitsForTheRefreshEvenWithoutDriverVsync) {
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  for (int i = 0; i < 40; ++i) p.present(1);  // enough for a driver without vsync to show itself
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 11; ++i) p.present(1);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Either the driver waits or the backend does: ten refresh periods at least.
  EXPECT_GE(ms, 10 * 1000.0 / p.refresh_hz() - 2.0) << (p.vsync_emulated() ? "own pacing" : "driver vsync");
  p.close_display();
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  EXPECT_FALSE(p.vsync_emulated());  // a new context is judged afresh
}

TEST(SdlPlatform, SoundWithoutADeviceIsSilentAndChannelsStillEnd) {
  eng::UsePlatform(std::make_unique<eng::SdlPlatform>());
  testing::internal::CaptureStderr();
  const eng::SoundHandle s =
      eng::LoadSound(std::string(IFOLD_SHARED_TESTDATA_DIR) + "/ogg/default_sand_footstep.1.ogg");
  ASSERT_NE(s, 0);
  const eng::ChannelHandle ch = eng::PlaySound(s);
  EXPECT_TRUE(eng::ChannelPlaying(ch));
  for (int i = 0; i < 50 && eng::ChannelPlaying(ch); ++i) eng::Delay(20);
  EXPECT_FALSE(eng::ChannelPlaying(ch));  // 0.28 s sound, at most 1 s waited
  eng::FreeSound(s);
  const std::string said = testing::internal::GetCapturedStderr();
  // The sound libraries' own pages stay off stderr; what is said is one line
  // of the game's that sound is off (none where a device did open).
  std::size_t lines = 0;
  for (char c : said) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(own_lines(said))) << said;
  EXPECT_EQ(own_lines(said), said.empty() ? 0 : 1) << said;
  if (!said.empty()) {
    EXPECT_EQ(said.rfind("Ironfold: sound is off: ", 0), 0u) << said;
  }
  eng::UsePlatform(nullptr);
}

TEST(VirtualPlatform, RenderOpensAHiddenGlWindow) {
  eng::VirtualPlatform vp({.render = true});
  int w = 0, h = 0;
  ASSERT_TRUE(vp.open_display({.width = 400, .height = 300}, w, h));
  EXPECT_TRUE(vp.has_gl());
  EXPECT_TRUE(vp.offscreen());
  SDL_Window* win = SDL_GL_GetCurrentWindow();
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(win) & SDL_WINDOW_HIDDEN);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win, &ww, &wh);
  EXPECT_EQ(ww, 400);
  EXPECT_EQ(wh, 300);
  vp.present(1);
  EXPECT_EQ(vp.millisecs(), 16);  // still the virtual clock
  vp.close_display();
  EXPECT_FALSE(vp.has_gl());
  EXPECT_EQ(live_windows(), 0);
}

}  // namespace
