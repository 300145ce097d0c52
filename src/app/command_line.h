// The game's command line.
//
// Options live in one table in command_line.cpp: a row names the option, says
// whether it takes a value (none, required, or optional, as in "--host [PORT]"),
// gives its help line and stores what it read into LaunchOptions. A new option
// is one row there and its fields in core/launch.h.
#pragma once

#include <string>
#include <vector>

#include "core/launch.h"

namespace ifold {

enum class LaunchAction {
  kRun,     // start the game with the options read
  kExitOk,  // --help or --version answered on stdout
  kError,   // a bad command line, said on stderr
};

struct ParsedCommandLine {
  LaunchAction action = LaunchAction::kRun;
  LaunchOptions options;
  std::string output;  // what --help/--version print, or the error message
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// A path the player gave on the command line, made absolute. The launcher
// changes to the player's folder before it starts the game, so it passes the
// folder it was started in as IRONFOLD_START_DIR; relative paths are taken
// from there (or from the working folder when it is not set).
std::string resolve_user_path(const std::string& path);

}  // namespace ifold
