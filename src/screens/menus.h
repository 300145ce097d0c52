// Menu screen handlers (states 0, 4, 5, 6).
#pragma once

#include "core/game.h"

namespace ifold {

void main_menu(Game& g);     // state 0
void mission_menu(Game& g);  // state 4
void players_menu(Game& g);  // state 5
void options_menu(Game& g);  // state 6

// Esc during play. Not built yet: Esc does nothing in play.
void pause_menu(Game& g);

}  // namespace ifold
