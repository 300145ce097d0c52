// What the command line asked for, kept on Game so the screens it starts can
// read it. The menus and config.cfg are unchanged by any of it: these are extra
// ways in, for the desktop actions and for players who want them.
#pragma once

#include <string>

namespace ifold {

struct LaunchOptions {
  // Each option of the command line sets one or more fields here (see the
  // table in src/app/command_line.cpp).
};

}  // namespace ifold
