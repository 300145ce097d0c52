// The two ways the real game can be told to end from outside: its X server goes
// away, or a signal asks it to stop. Both must end the process promptly
// whatever it is doing.
//
// Lost display: Xlib's default handler calls exit(), whose exit handlers then
// run the window's teardown on the dead connection, which can spin forever.
// Our handler says so and leaves with _exit(), running nothing else.
//
// Some GL drivers do not check their replies: losing the server in the middle
// of creating a window crashes them (a null reply) before Xlib notices. A
// crash signal is therefore checked against the display: when its socket no
// longer answers, it is the lost display, said and ended as above; otherwise
// the crash goes on to the handler that was there before (a core dump, or a
// sanitizer's report).
//
// Between X requests (a level loading, a long frame) Xlib notices nothing, so a
// watcher thread also waits on the X connection's socket for the server's
// hang-up and ends the process then, whatever the game thread is doing.
//
// SIGTERM, SIGINT, SIGHUP: the first one becomes a close request, so the game
// ends through its own path (a settings file being written is finished); an
// alarm one second later ends the process anyway, and a second signal at once.
// Either way the status is 128 + the signal's number, as a shell reports it.
//
// SIGPIPE is ignored: the notes on stderr are all the game writes to a pipe.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/platform/sdl/sdl_common.h"

namespace eng::sdl {

namespace {

std::atomic<int> g_stop_signal{0};

// The process's stderr as it was at start-up: the audio device is opened with
// stderr pointed at /dev/null (its libraries are noisy), and a display lost
// in that moment must still be said where the player reads it.
int g_message_fd = STDERR_FILENO;

void say(const char* text) {
  const ssize_t n = ::write(g_message_fd, text, std::strlen(text));
  (void)n;
}

int on_display_lost(Display*) {
  say("Ironfold: the connection to the display was lost; ending.\n");
  ::_exit(1);
}

// Xlib's default for a refused request prints its raw report and calls
// exit(), whose handlers would tear down a window that is gone. The same end
// (status 1) in the game's words; the common case is a window destroyed by
// another program, which every later drawing request then runs into.
int on_x_error(Display* d, XErrorEvent* e) {
  char text[160] = "";
  XGetErrorText(d, e->error_code, text, sizeof text);
  if (e->error_code == BadWindow || e->error_code == BadDrawable || std::strstr(text, "BadDrawable") ||
      std::strstr(text, "BadWindow")) {
    say("Ironfold: the game's window was destroyed by another program; ending.\n");
  } else {
    char line[320];
    std::snprintf(line, sizeof line,
                  "Ironfold: the display refused a request of the game (%s, request %d.%d); ending.\n",
                  text[0] ? text : "an X error", e->request_code, e->minor_code);
    say(line);
  }
  ::_exit(1);
}

void on_stop_signal(int sig) {
  if (g_stop_signal.exchange(sig) != 0) {
    say("Ironfold: ended by a second signal.\n");
    ::_exit(128 + sig);
  }
  ::alarm(1);  // the close request has one second to end the game
}

void on_alarm(int) {
  const int sig = g_stop_signal.load();
  say("Ironfold: ended by a signal (the game did not stop within a second).\n");
  ::_exit(128 + (sig > 0 ? sig : SIGALRM));
}

// The local socket of $DISPLAY (":N" or "unix:N", screen part ignored), taken
// once at start-up because the crash handler may not allocate. Abstract
// sockets start with a zero byte; both forms are tried.
struct DisplaySocket {
  bool known = false;
  sockaddr_un path{};
  sockaddr_un abstract{};
  socklen_t abstract_len = 0;
} g_display_socket;

void remember_display_socket() {
  const char* d = std::getenv("DISPLAY");
  if (!d) return;
  std::string s = d;
  if (s.rfind("unix:", 0) == 0) s = s.substr(4);
  if (s.empty() || s[0] != ':') return;  // a remote display: cannot be checked this way
  std::string number;
  for (std::size_t i = 1; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) number.push_back(s[i]);
  if (number.empty()) return;
  const std::string file = "/tmp/.X11-unix/X" + number;
  if (file.size() + 2 > sizeof g_display_socket.path.sun_path) return;
  g_display_socket.path.sun_family = AF_UNIX;
  std::memcpy(g_display_socket.path.sun_path, file.c_str(), file.size() + 1);
  g_display_socket.abstract.sun_family = AF_UNIX;
  std::memcpy(g_display_socket.abstract.sun_path + 1, file.c_str(), file.size());
  g_display_socket.abstract_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + file.size());
  g_display_socket.known = true;
}

// Async-signal-safe: true when the X server no longer accepts connections.
bool display_gone() {
  if (!g_display_socket.known) return false;
  auto answers = [](const sockaddr_un& addr, socklen_t len) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: assume it is there
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
  };
  return !answers(g_display_socket.abstract, g_display_socket.abstract_len) &&
         !answers(g_display_socket.path, sizeof g_display_socket.path);
}

struct sigaction g_previous_crash[2];
constexpr int kCrashSignals[2] = {SIGSEGV, SIGBUS};

void on_crash(int sig) {
  if (display_gone()) {
    say("Ironfold: the connection to the display was lost; ending.\n");
    ::_exit(1);
  }
  // A crash of its own: put back what was there and let the fault happen again.
  for (int i = 0; i < 2; ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_previous_crash[i], nullptr);
}

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

// The X connection's socket, or -1. Set again whenever a window opens (the
// connection may be a new one after a display restart).
std::atomic<int> g_x_fd{-1};

// A hang-up on the socket ends the process once the server is confirmed gone
// (the descriptor may be stale after a restart: then it only waits).
void watch_x_connection() {
  for (;;) {
    const int fd = g_x_fd.load();
    if (fd < 0) {
      ::usleep(100 * 1000);
      continue;
    }
    pollfd p{fd, POLLRDHUP, 0};
    const int n = ::poll(&p, 1, 250);
    if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
      if (display_gone()) {
        say("Ironfold: the connection to the display was lost; ending.\n");
        ::_exit(1);
      }
      ::usleep(100 * 1000);  // not the server's hang-up: do not spin on it
    }
  }
}

}  // namespace

void watch_display(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_x_fd.store(ConnectionNumber(info.info.x11.display));
  static bool started = false;
  if (started) return;
  started = true;
  std::thread(watch_x_connection).detach();
}

void install_exit_guards() {
  // Set every time: whatever SDL may have put there while opening a window.
  XSetIOErrorHandler(on_display_lost);
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Once, before SDL's video starts: SDL keeps the handler it finds and calls
  // it from its own (which first puts back the display mode).
  XSetErrorHandler(on_x_error);
  // SDL would otherwise install its own handlers (a close request only).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  handle(SIGTERM, on_stop_signal);
  handle(SIGINT, on_stop_signal);
  handle(SIGHUP, on_stop_signal);
  handle(SIGALRM, on_alarm);
  // A note written to a pipe whose reader has gone (a closed log) fails and
  // is dropped; it must not end the game.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  remember_display_socket();
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) g_message_fd = fd;
  for (int i = 0; i < 2; ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kCrashSignals[i], &sa, &g_previous_crash[i]);
  }
}

bool stop_requested() { return g_stop_signal.load() != 0; }

int stop_signal() { return g_stop_signal.load(); }

}  // namespace eng::sdl
