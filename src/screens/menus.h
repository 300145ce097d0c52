// Menu screens: the state handlers (states 0, 4, 5, 6) and the two screens
// that open over play (pause menu, in-game options).
#pragma once

#include <string>

#include "core/game.h"

namespace ifold {

void main_menu(Game& g);     // state 0
void mission_menu(Game& g);  // state 4
void players_menu(Game& g);  // state 5
void options_menu(Game& g);  // state 6

// Esc during play: runs inside the play loop and returns to it.
void pause_menu(Game& g);
// Opened from the pause menu; saves every change at once.
void ingame_options(Game& g);

// Where the main menu's scrolling message sends the player: the README's
// section that answers it, where the package installs the README.
inline constexpr const char* kMessageAddress = "README.md in /usr/share/doc/ironfold, section Supporting Ironfold";
// The main menu's scrolling message.
std::string scroll_message();
// The line the main menu and the players screen show while a campaign of the
// player's own is in force: its folder's name and how many maps it has.
std::string own_levels_caption(const Game& g);
// One frame of the message's scroll: the offset falls by one and restarts
// after -2000 (a cycle of 2001 frames).
int next_scroll_offset(int offset);

}  // namespace ifold
