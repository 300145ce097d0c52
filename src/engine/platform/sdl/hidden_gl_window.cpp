// The hidden GL window of the virtual backend, made with SDL.
#include "engine/platform/hidden_gl_window.h"

#include "engine/platform/sdl/sdl_common.h"

namespace eng {

struct HiddenGlWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool video_ready = false;
};

HiddenGlWindow::HiddenGlWindow() : impl_(std::make_unique<Impl>()) {}

HiddenGlWindow::~HiddenGlWindow() {
  close();
  if (impl_->video_ready) sdl::quit_video();
}

bool HiddenGlWindow::open(const std::string& title, int w, int h) {
  close();
  if (!impl_->video_ready) {
    // Ctrl+C must still stop a harness run: SDL would turn it into a quit
    // event that nobody reads here.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    impl_->video_ready = sdl::init_video();
  }
  if (!impl_->video_ready) return false;
  impl_->window = sdl::create_gl_window(title.c_str(), w, h, SDL_WINDOW_HIDDEN, impl_->context);
  return impl_->window != nullptr;
}

void HiddenGlWindow::close() {
  if (impl_->window || impl_->context) sdl::destroy_gl_window(impl_->window, impl_->context);
}

bool HiddenGlWindow::is_open() const { return impl_->context != nullptr; }

void HiddenGlWindow::swap() {
  if (impl_->window) SDL_GL_SwapWindow(impl_->window);
}

void HiddenGlWindow::drain_events() {
  if (!impl_->window) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}

}  // namespace eng
