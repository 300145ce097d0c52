// What the command line asked for, kept on Game so the screens it starts can
// read it. The menus and config.cfg are unchanged by any of it: these are extra
// ways in, for the desktop actions and for players who want them.
#pragma once

#include <string>

namespace ifold {

struct LaunchOptions {
  // Each option of the command line sets one or more fields here (see the
  // table in src/app/command_line.cpp).
  std::string levels_dir;  // --levels DIR: a folder of maps played as a campaign

  // --host [PORT] / --join HOST[:PORT]: an online game for two.
  int online_host_port = -1;  // >= 0: host on this UDP port
  std::string online_join_address;
  int online_join_port = 0;
  std::string replay_file;  // --replay FILE: play a recorded level back
};

}  // namespace ifold
