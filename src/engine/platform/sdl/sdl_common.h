// SDL helpers of the SDL backend: video start-up and GL windows (the game's
// window, and the hidden one the virtual backend renders into).
#pragma once

#include <SDL.h>

namespace eng::sdl {

// Initialises SDL video once per caller (SDL counts the calls). False and a
// message on stderr, once per process, when no video driver is available.
// retry_ms: how long to keep trying while the X server refuses connections.
bool init_video(int retry_ms = 0);
void quit_video();

// Requests an OpenGL 3.3 core context with a 24-bit depth buffer, double buffered.
void set_gl_attributes();

// Creates a window with an OpenGL context made current. Null (and nothing left
// behind) when either cannot be had.
SDL_Window* create_gl_window(const char* title, int w, int h, Uint32 flags, SDL_GLContext& context);
void destroy_gl_window(SDL_Window*& window, SDL_GLContext& context);

// For the real game's process (exit_guard.cpp): a lost X connection ends the
// process at once with a message (no exit handlers run on the dead
// connection), as does a request the display refuses (a window destroyed
// from outside); SIGTERM, SIGINT and SIGHUP become a close request and end the
// process within a second in any case; SIGPIPE is ignored. Signals and the
// error handler are set once; the lost-connection handler every call (after a
// window opens, in case anything replaced it).
void install_exit_guards();
// Watches the X connection of `window` from a thread of its own, so that the
// server's loss ends the process even while the game makes no X request.
void watch_display(SDL_Window* window);
// True once a stop signal arrived.
bool stop_requested();
// The first stop signal that arrived (SIGTERM, SIGINT, SIGHUP), 0 for none.
int stop_signal();

}  // namespace eng::sdl
