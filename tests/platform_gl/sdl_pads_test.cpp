// Game controllers on the SDL backend: virtual joysticks attached through SDL
// come in through its game-controller layer (device added, buttons, axes,
// removed) and must give exactly the keys the virtual backend gives for the
// same pad events; hand-made controller events map the same way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "engine/platform/sdl/sdl_platform.h"
#include "common/input_sets.h"
#include "engine/platform/virtual/virtual_platform.h"

namespace {

using testing_input::held;
using testing_input::take_hits;

// A virtual joystick that SDL treats as a game controller (its buttons and
// axes in SDL's own controller order). Returns its device index.
int attach_pad(const char* name) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}

void push_button(int id, SDL_GameControllerButton b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = id;
  e.cbutton.button = static_cast<Uint8>(b);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

TEST(SdlPads, ControllerEventsGiveTheKeysTheVirtualBackendGives) {
  // Under Xvfb no window manager gives the window the focus, and SDL drops
  // controller events of an unfocused program unless told otherwise.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  eng::SdlPlatform p;
  int w = 0, h = 0;
  ASSERT_TRUE(p.open_display({.width = 320, .height = 240}, w, h));
  ASSERT_TRUE(p.pads_ready());
  p.pump();
  if (p.pads().count() > 0) GTEST_SKIP() << "a real game controller is plugged in; the seats would differ";
  eng::InputState& in = p.input();

  const int index1 = attach_pad("first pad");
  ASSERT_GE(index1, 0) << SDL_GetError();
  p.pump();
  const int index2 = attach_pad("second pad");
  ASSERT_GE(index2, 0) << SDL_GetError();
  p.pump();
  ASSERT_EQ(p.pads().count(), 2);
  const SDL_JoystickID id1 = SDL_JoystickGetDeviceInstanceID(index1);
  const SDL_JoystickID id2 = SDL_JoystickGetDeviceInstanceID(index2);
  EXPECT_EQ(p.pads().player_of(id1), 1);
  EXPECT_EQ(p.pads().player_of(id2), 2);
  SDL_Joystick* joy[2] = {SDL_JoystickFromInstanceID(id1), SDL_JoystickFromInstanceID(id2)};
  ASSERT_TRUE(joy[0] && joy[1]);
  in.flush();

  // The same pad events on the virtual backend, through its script.
  eng::VirtualPlatform vp;
  std::vector<eng::ScriptEvent> connect;
  std::string err;
  ASSERT_TRUE(eng::parse_script("f0 pad 1 connect\nf0 pad 2 connect", connect, err)) << err;
  vp.schedule(connect);
  vp.pump();

  const struct Step {
    int pad;  // 0 or 1
    bool axis;
    int which;  // SDL button or axis
    int value;  // 1/0 for buttons
    const char* script;
    std::set<int> held;  // on both backends after the step
  } steps[] = {
      {1, false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1, "pad 2 down DLEFT", {'A'}},
      {0, false, SDL_CONTROLLER_BUTTON_A, 1, "pad 1 down A", {'A', 163}},
      {1, false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1, "pad 2 down RB", {'A', 162, 163}},
      {0, true, SDL_CONTROLLER_AXIS_LEFTY, -32768, "pad 1 axis LY -32768", {'A', 38, 162, 163}},
      {0, true, SDL_CONTROLLER_AXIS_LEFTY, 3000, "pad 1 axis LY 3000", {'A', 162, 163}},
      {1, false, SDL_CONTROLLER_BUTTON_START, 1, "pad 2 down START", {'A', 162, 163}},
      {0, false, SDL_CONTROLLER_BUTTON_B, 1, "pad 1 down B", {'A', 162, 163}},
      {0, false, SDL_CONTROLLER_BUTTON_A, 0, "pad 1 up A", {'A', 162}},
      {0, false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, "pad 1 down DRIGHT", {'A', 39, 162}},
      {0, true, SDL_CONTROLLER_AXIS_RIGHTX, 32767, "", {'A', 39, 162}},  // the right stick does nothing
  };
  std::int64_t frame = 1;
  for (const Step& s : steps) {
    if (s.axis) {
      ASSERT_EQ(SDL_JoystickSetVirtualAxis(joy[s.pad], s.which, static_cast<Sint16>(s.value)), 0) << SDL_GetError();
    } else {
      ASSERT_EQ(SDL_JoystickSetVirtualButton(joy[s.pad], s.which, static_cast<Uint8>(s.value)), 0) << SDL_GetError();
    }
    p.pump();
    if (*s.script) {
      std::vector<eng::ScriptEvent> ev;
      ASSERT_TRUE(eng::parse_script("f" + std::to_string(frame) + " " + s.script, ev, err)) << err;
      vp.schedule(ev);
    }
    vp.present(0);
    ++frame;
    EXPECT_EQ(held(in), s.held) << s.script;
    EXPECT_EQ(held(vp.input()), s.held) << s.script;
    EXPECT_EQ(take_hits(in), take_hits(vp.input())) << s.script;
    EXPECT_EQ(in.chars, vp.input().chars) << s.script;
  }
  EXPECT_EQ(in.chars, (std::deque<int>{13, 27, 27}));

  // Hand-made events name a pad by its instance id; unknown ids do nothing.
  push_button(id1, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  push_button(12345, SDL_CONTROLLER_BUTTON_A, true);
  p.pump();
  EXPECT_EQ(held(in), (std::set<int>{'A', 38, 39, 162}));
  EXPECT_EQ(take_hits(in), std::set<int>{38});

  // Player 2's pad is pulled out: what it held comes up, player 1's stays.
  ASSERT_EQ(SDL_JoystickDetachVirtual(index2), 0) << SDL_GetError();
  p.pump();
  EXPECT_EQ(p.pads().count(), 1);
  EXPECT_EQ(held(in), (std::set<int>{38, 39}));
  // Plugged in again it drives player 2 once more, holding nothing yet.
  const int again = attach_pad("second pad");
  ASSERT_GE(again, 0) << SDL_GetError();
  p.pump();
  EXPECT_EQ(p.pads().player_of(SDL_JoystickGetDeviceInstanceID(again)), 2);
  EXPECT_EQ(held(in), (std::set<int>{38, 39}));

  // A hand-made removal works like a real one.
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = id1;
  SDL_PushEvent(&e);
  p.pump();
  EXPECT_EQ(held(in), std::set<int>{});
  EXPECT_EQ(p.pads().player_of(id1), 0);

  for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
  p.pump();
  EXPECT_EQ(p.pads().count(), 0);
}

}  // namespace
