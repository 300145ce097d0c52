/*
 * Runs the online game inside the real program. start_online_game opens a hosting or joining
 * session and shows the Lobby screen until the link reaches play or ends. It then reads the agreed
 * Welcome, hooks the lockstep input, the pause menu and the waiting sign into the Game, and sets
 * up a fresh two-player game at level load. MessageSign tells the player why a session could not
 * start or has ended. end_online_game closes the session and clears the same hooks. Link state is
 * read and changed inside the session's with() callbacks, which hand over a net::Link.
 */
#include "app/online_play.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/online.h"
#include "app/replay.h"
#include "core/frame.h"
#include "engine/engine.h"
#include "engine/system.h"
#include "screens/menus.h"

namespace ifold {

namespace {

// Centred lines of text on a dark screen.
void draw_lines(const std::vector<std::string>& lines) {
  // The block is centred vertically: it starts at half the height minus 12 px per line, and each
  // line takes 24 px. For example, 6 lines on a 480-high screen start at 240 - 72 = 168. Empty
  // strings keep their row but draw nothing.
  const int h = eng::GraphicsHeight();
  int y = h / 2 - int(lines.size()) * 12;
  for (const std::string& s : lines) {
    if (!s.empty()) eng::PanelText((eng::GraphicsWidth() - eng::TextWidth(s)) / 2, y, s);
    y += 24;
  }
}

// Waits for the partner with a sign; Esc gives up.
class Lobby : public Screen {
 public:
  Lobby(OnlineGame& online, std::string first_line, bool host, int level_set)
      : online_(online), first_(std::move(first_line)), host_(host), level_set_(level_set) {}
  bool done(const Game&) const override { return done_; }
  // Flushing keys here keeps a key hit before the lobby opened, such as a stray Esc, from giving
  // up at once.
  void enter(Game&) override {
    eng::FlushKeys();
    started_ = eng::MilliSecs();
  }
  void frame(Game&) override {
    if (eng::CloseRequested()) eng::End();
    // Ends with ok_ false and message_ empty, which start_online_game takes as giving up: the
    // session is closed with no sign.
    if (eng::KeyHit(eng::KEY_ESC)) {  // given up: straight to the main menu
      done_ = true;
      return;
    }
    // The host chooses the level set the two will play until a partner is in.
    if (host_ && eng::KeyHit('1')) level_set_ = 1;
    if (host_ && eng::KeyHit('2')) level_set_ = 2;
    // On either side, each frame passes the link's Welcome to offer() with level_set_ put in, so
    // the host's latest 1/2 choice is what is offered. State and end message are read in the same
    // callback.
    const auto [state, message] = online_.session->with([this](net::Link& l) {
      net::Welcome w = l.game();
      w.level_set = std::uint8_t(level_set_);
      l.offer(w);
      return std::make_pair(l.state(), l.end_message());
    });
    // The link plays: the lobby ends with ok_, and start_online_game reads the agreed game next.
    if (state == net::LinkState::kPlaying) {
      done_ = true;
      ok_ = true;
      return;
    }
    // The link ended before play; its message is kept for start_online_game to show.
    if (state == net::LinkState::kEnded) {
      message_ = message;
      done_ = true;
      return;
    }
    eng::Cls();
    // One dot more every 500 ms, wrapping after three: 1700 ms gives 3 dots, and 2100 ms gives 0.
    const int dots = (eng::MilliSecs() - started_) / 500 % 4;
    const std::string set = level_set_ == 2 ? "EXTENDED" : "CLASSIC";
    draw_lines({first_ + std::string(std::size_t(dots), '.'),
                state == net::LinkState::kWaiting ? "" : "PARTNER FOUND: MEASURING THE CONNECTION", "",
                host_ ? "LEVEL SET: " + set + "   (1: CLASSIC  2: EXTENDED)" : "", "",
                "ESC: BACK TO THE MAIN MENU"});
    // Paces this waiting loop instead of spinning.
    eng::Delay(10);
  }
  int sync() const override { return 1; }
  bool ok() const { return ok_; }
  const std::string& message() const { return message_; }

 private:
  OnlineGame& online_;
  std::string first_, message_;
  bool done_ = false, ok_ = false;
  bool host_;
  int level_set_;
  int started_ = 0;
};

class MessageSign : public Screen {
 public:
  MessageSign(std::string title, std::string text) : title_(std::move(title)), text_(std::move(text)) {}
  void enter(Game&) override {
    eng::FlushKeys();
    started_ = eng::MilliSecs();
  }
  bool done(const Game&) const override { return done_; }
  void frame(Game&) override {
    if (eng::CloseRequested()) eng::End();
    const int shown = eng::MilliSecs() - started_;
    // Half a second before a key counts, so that a key held in play does not
    // close it unread; on its own it goes after eight seconds.
    if ((shown > 500 && eng::GetKey() != 0) || shown > 8000) done_ = true;
    eng::Cls();
    std::vector<std::string> lines = {title_, ""};
    // Long messages are broken at spaces to fit the screen.
    const std::size_t width = std::size_t(std::max(20, eng::GraphicsWidth() / std::max(1, eng::TextWidth("M")) - 4));
    std::string rest = text_;
    while (rest.size() > width) {
      // Breaks at the last space within the width. With no space there, or only one at the very
      // start, the text is cut hard at the width.
      std::size_t cut = rest.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      lines.push_back(rest.substr(0, cut));
      // The space at the cut is dropped, so the next line does not begin with it.
      rest = rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(rest);
    draw_lines(lines);
    eng::Delay(10);
  }
  int sync() const override { return 1; }

 private:
  std::string title_, text_;
  bool done_ = false;
  int started_ = 0;
};

// Runs the sign until a key or its timeout, then one blank frame.
void show_message(Game& g, const std::string& title, const std::string& message) {
  MessageSign sign(title, message);
  run_screen(g, sign);
  blank_frame(1);
}

}  // namespace

// The last colon splits, so "name:7777" gives host "name" and port 7777. "name:" fails because the
// port is empty, and "name:80x" fails because strtol stops at 'x'. With no colon, the whole text
// is the host and the port is the default.
bool parse_join_address(const std::string& text, OnlineRequest& out) {
  std::string host = text;
  long port = net::kDefaultPort;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    char* end = nullptr;
    const std::string p = text.substr(colon + 1);
    port = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || !end || *end || port < 1 || port > 65535) return false;
  }
  if (host.empty()) return false;
  out.join_address = host;
  out.join_port = std::uint16_t(port);
  return true;
}

void show_online_message(Game& g, const std::string& message) {
  std::fprintf(stderr, "Ironfold: online game over: %s\n", message.c_str());
  show_message(g, "ONLINE GAME OVER", message);
}

void start_online_game(Game& g, const OnlineRequest& request) {
  // Set first so every early return below leaves the program at the main menu; only success
  // replaces it with level load.
  g.game_state = kStateMainMenu;
  net::LinkConfig cfg;
  // The same version and data identity as the replays name (app/replay.h).
  cfg.version = game_version();
  cfg.data_id = data_identity();
  // The bits a side's word may carry, as side_word builds them.
  cfg.valid_keys = kSideWordMask;
  // The host's game: the level set chosen while it waits, from level 1, with
  // a fresh seed.
  cfg.start.seed = std::uint32_t(eng::MilliSecs()) * 2654435761u + 1u;
  // Any set other than 2 is sent as 1.
  cfg.start.level_set = std::uint8_t(g.level_set == 2 ? 2 : 1);
  cfg.start.level = 1;
  auto online = std::make_shared<OnlineGame>();
  std::string error, first;
  if (request.host_port >= 0) {
    online->session = net::Session::host(std::uint16_t(request.host_port), cfg, error);
    // The port shown is the one the link reports, not the requested one.
    if (online->session)
      first = "WAITING FOR A PARTNER ON PORT " +
              std::to_string(online->session->with([](net::Link& l) { return int(l.port()); }));
  } else {
    online->session = net::Session::join(request.join_address, request.join_port, cfg, error);
    first = "CONNECTING TO " + request.join_address + " PORT " + std::to_string(request.join_port);
  }
  // No session: the error text is logged, then shown with its first letter raised and a full stop.
  if (!online->session) {
    std::fprintf(stderr, "Ironfold: no online game: %s\n", error.c_str());
    if (!error.empty()) error[0] = char(std::toupper(static_cast<unsigned char>(error[0])));
    show_message(g, "NO ONLINE GAME", error + ".");
    return;
  }
  std::fprintf(stderr, "Ironfold: %s\n", first.c_str());
  Lobby lobby(*online, first, request.host_port >= 0, cfg.start.level_set);
  run_screen(g, lobby);
  blank_frame(1);
  // Given up (empty message) or ended: the session is closed as a quit with no wait, and a sign is
  // shown only when there is a message.
  if (!lobby.ok()) {
    const std::string message = lobby.message();
    online->session->close(net::ByeReason::kQuit, 0);
    std::fprintf(stderr, "Ironfold: no online game: %s\n", message.empty() ? "given up" : message.c_str());
    if (!message.empty()) show_message(g, "NO ONLINE GAME", message);
    return;
  }
  int delay = 0;
  // This side's player number, the input delay and the agreed game are read together in one
  // callback.
  const net::Welcome w = online->session->with([&](net::Link& l) {
    online->me = l.me();
    delay = l.stats().delay;
    return l.game();
  });
  std::fprintf(stderr, "Ironfold: online game on: player %d, level set %d, input delay %d ticks\n",
               online->me + 1, w.level_set, delay);
  // Called each time the lockstep takes this side's next word, so it reads the keyboard then.
  online->local_word = [] { return own_word_from_keyboard(read_keyboard_input()); };
  attach_online(g, *online);
  // The hook from attach_online holds a reference into this OnlineGame, and g.online keeps it
  // alive. end_online_game clears the hook before releasing it.
  g.online = online;
  // Esc in play: the pause menu, with the partner told (its game holds too and
  // says who paused); over the field, the sign while play waits for the partner.
  g.play_escape = [](Game& game) {
    online_pause(game, true);
    pause_menu(game);
    online_pause(game, false);
  };
  g.draw_play_overlay = [](Game& game) { draw_online_sign(game); };
  // Both sides seed from the same Welcome, so their random numbers match tick for tick.
  eng::SeedRnd(w.seed);
  g.level_set = w.level_set;
  g.level_number = w.level;
  g.player_count = 2;
  g.p1_lives = g.p2_lives = 3;
  g.p1_score = g.p2_score = 0;
  g.p1_star_level = g.p2_star_level = 0;
  g.level_won = 0;
  g.game_state = kStateLevelLoad;
}

bool online_game_on(const Game& g) { return g.online != nullptr; }

// Does nothing when no online game is on.
void online_pause(Game& g, bool paused) {
  if (!g.online) return;
  g.online->session->with([paused](net::Link& l) { l.set_paused(paused); });
}

// Drawn centred 40 px above the middle, and only when online_sign has text, that is after a 250 ms
// wait.
void draw_online_sign(const Game& g) {
  if (!g.online) return;
  const std::string sign = online_sign(*g.online);
  if (sign.empty()) return;
  const int x = (eng::GraphicsWidth() - eng::TextWidth(sign)) / 2;
  eng::PanelText(x, eng::GraphicsHeight() / 2 - 40, sign);
}

// A finished game closes as kFinished with 3000 passed to close(); leaving closes as kQuit with 0.
// The hooks are cleared before g.online is reset, so nothing still refers to the released
// OnlineGame.
void end_online_game(Game& g, bool finished) {
  if (!g.online) return;
  if (finished) std::fprintf(stderr, "Ironfold: online game over: the level was lost or left\n");
  g.online->session->close(finished ? net::ByeReason::kFinished : net::ByeReason::kQuit, finished ? 3000 : 0);
  g.tick_input_source = nullptr;
  g.play_escape = nullptr;
  g.draw_play_overlay = nullptr;
  g.online.reset();
}

}  // namespace ifold
