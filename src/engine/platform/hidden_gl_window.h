// A hidden window holding a current OpenGL 3.3 core context, for a backend
// that renders offscreen (the virtual one). The window system behind it is
// the SDL backend's business (platform/sdl/hidden_gl_window.cpp), so a backend
// that uses this includes no window-system header.
#pragma once

#include <memory>
#include <string>

namespace eng {

class HiddenGlWindow {
 public:
  HiddenGlWindow();
  ~HiddenGlWindow();  // closes the window and lets go of the video system
  HiddenGlWindow(const HiddenGlWindow&) = delete;
  HiddenGlWindow& operator=(const HiddenGlWindow&) = delete;

  // Opens a w x h window with its context made current, closing any earlier
  // one first. False (and nothing left open) when either cannot be had.
  bool open(const std::string& title, int w, int h);
  void close();
  bool is_open() const;
  void swap();
  // Throws away the window's pending events: offscreen they mean nothing, and
  // unread they would pile up.
  void drain_events();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng
