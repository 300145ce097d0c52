/*
 * Starts SDL video, retrying while the display refuses, and builds or tears down an SDL window
 * with a current OpenGL context, undoing each finished step when a later one fails so that callers
 * get a whole window or nothing.
 */
#include "engine/platform/sdl/sdl_common.h"

#include <cstdio>

namespace eng::sdl {

bool init_video(int retry_ms) {
  // An X server refuses connections for a moment while it starts or resets
  // (after its last client left): try again for a while before giving up.
  for (int waited = 0; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; waited += 50) {
    // Attempts come 50 ms apart: retry_ms 1000 gives 21 tries (waited 0, 50, …, 1000), while 0
    // gives one.
    if (waited >= retry_ms) {
      // Static, so repeated failures print the message only once per process.
      static bool said = false;
      if (!said) {
        std::fprintf(stderr, "Ironfold: cannot open the display: %s\n", SDL_GetError());
        said = true;
      }
      return false;
    }
    SDL_Delay(50);
  }
  return true;
}

void quit_video() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

void set_gl_attributes() {
  // Clears earlier attribute settings so each window gets only these.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

SDL_Window* create_gl_window(const char* title, int w, int h, Uint32 flags, SDL_GLContext& context) {
  set_gl_attributes();
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        flags | SDL_WINDOW_OPENGL);
  if (!window) return nullptr;
  context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    SDL_GL_DeleteContext(context);
    // Nulled so the caller never holds a deleted context.
    context = nullptr;
    SDL_DestroyWindow(window);
    return nullptr;
  }
  return window;
}

void destroy_gl_window(SDL_Window*& window, SDL_GLContext& context) {
  if (context) {
    // Released from current first, so no deleted context stays current.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    context = nullptr;
  }
  if (window) {
    SDL_DestroyWindow(window);
    window = nullptr;
  }
}

}  // namespace eng::sdl
