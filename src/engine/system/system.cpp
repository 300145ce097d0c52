// Backend selection, process end, window title, clock and key queries.
#include "engine/system.h"

#include "engine/platform/platform.h"
#include "engine/platform/virtual/virtual_platform.h"

namespace eng {

namespace {
// Every key, clock and sound call asks for the platform, hundreds of times a
// tick, so the owner's pointer is also kept plainly for a one-load answer.
Platform* g_platform = nullptr;
std::uint64_t g_generation = 0;

struct Owner {
  std::unique_ptr<Platform> platform;
  ~Owner() { g_platform = nullptr; }  // nothing reaches a platform going away at exit
};

std::unique_ptr<Platform>& current() {
  static Owner owner;
  return owner.platform;
}
}  // namespace

void UsePlatform(std::unique_ptr<Platform> platform) {
  auto& cur = current();
  // The renderer gives its GL objects back before the old display goes.
  if (cur && cur->display_open()) EndGraphics();
  cur = std::move(platform);
  g_platform = cur.get();
  ++g_generation;
}

Platform& CurrentPlatform() {
  if (g_platform) return *g_platform;
  auto& cur = current();
  // Facilities used before any backend was chosen (tools, tests) get a silent
  // virtual one rather than a null dereference.
  if (!cur) {
    cur = std::make_unique<VirtualPlatform>();
    ++g_generation;
  }
  g_platform = cur.get();
  return *cur;
}

bool HasPlatform() { return current() != nullptr; }
std::uint64_t PlatformGeneration() { return g_generation; }

void End() { throw ProgramEnd{0}; }

void AppTitle(const std::string& title) { CurrentPlatform().set_title(title); }
void HidePointer() { CurrentPlatform().hide_pointer(); }
void ShowPointer() { CurrentPlatform().show_pointer(); }

void Delay(int ms) { CurrentPlatform().delay(ms); }
std::int32_t MilliSecs() { return CurrentPlatform().millisecs(); }

int KeyHit(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  auto& hits = CurrentPlatform().input().hits;
  const int n = hits[static_cast<size_t>(vk)];
  hits[static_cast<size_t>(vk)] = 0;
  return n;
}

bool KeyDown(int vk) {
  if (vk <= 0 || vk > 255) return false;
  return CurrentPlatform().input().down[static_cast<size_t>(vk)];
}

int GetKey() {
  auto& chars = CurrentPlatform().input().chars;
  if (chars.empty()) return 0;
  const int c = chars.front();
  chars.pop_front();
  return c;
}

void FlushKeys() { CurrentPlatform().input().flush(); }

bool CloseRequested() {
  InputState& in = CurrentPlatform().input();
  const bool r = in.close_requested;
  in.close_requested = false;
  return r;
}

bool Suspended() { return CurrentPlatform().input().suspended; }

int MouseX() { return CurrentPlatform().input().mouse_x; }
int MouseY() { return CurrentPlatform().input().mouse_y; }
int MouseZ() { return CurrentPlatform().input().mouse_wheel; }
int MousePressX() { return CurrentPlatform().input().press_x; }
int MousePressY() { return CurrentPlatform().input().press_y; }

bool MouseDown(int button) {
  if (button < 1 || button > 3) return false;
  return CurrentPlatform().input().mouse_down[static_cast<size_t>(button)];
}

int MouseHit(int button) {
  if (button < 1 || button > 3) return 0;
  auto& hits = CurrentPlatform().input().mouse_hits;
  const int n = hits[static_cast<size_t>(button)];
  hits[static_cast<size_t>(button)] = 0;
  return n;
}

bool FramesUnseen() { return CurrentPlatform().frames_unseen(); }

int PacedSteps() { return CurrentPlatform().paced_steps(); }

}  // namespace eng
