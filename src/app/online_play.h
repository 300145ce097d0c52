// The online game in the real program: --host [PORT] waits for a partner,
// --join HOST[:PORT] joins one; then both play a two-player game from the
// host's level set, one tank each, until a level is lost, either player
// leaves, or the connection fails (a sign says why, and the main menu follows).
#pragma once

#include <cstdint>
#include <string>

#include "core/game.h"

namespace ifold {

struct OnlineRequest {
  int host_port = -1;        // >= 0: host on this port
  std::string join_address;  // not empty: join this host
  std::uint16_t join_port = 0;
  bool wanted() const { return host_port >= 0 || !join_address.empty(); }
};

// Splits HOST[:PORT] (the default port when none is given). False when the
// port is not a number from 1 to 65535 or the host is empty.
bool parse_join_address(const std::string& text, OnlineRequest& out);

// With the display open: the waiting sign until a partner is there (Esc
// gives up), then the game starts at level load. On failure a sign says why
// and the main menu follows.
void start_online_game(Game& g, const OnlineRequest& request);

// Whether an online game is on.
bool online_game_on(const Game& g);
// Tells the partner this side has its pause menu open (or closed again).
void online_pause(Game& g, bool paused);
// Draws the sign over play while it waits for the partner.
void draw_online_sign(const Game& g);
// Ends the online game: `finished` (a lost level) waits for the partner to
// have every key; otherwise the partner is told this side left.
void end_online_game(Game& g, bool finished);
// Shows a sign with `message` until a key or a few seconds pass.
void show_online_message(Game& g, const std::string& message);

}  // namespace ifold
