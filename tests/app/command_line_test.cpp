// The command line: help and version, mistakes, and paths taken from the
// folder the player started in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"

using ifold::LaunchAction;
using ifold::parse_command_line;

// An empty argument list runs the game with nothing to print.
TEST(CommandLine, NothingStartsTheGame) {
  const auto r = parse_command_line({});
  EXPECT_EQ(r.action, LaunchAction::kRun);
  EXPECT_TRUE(r.output.empty());
}

// Help wins even when an unknown option follows it, and its text must mention --version.
TEST(CommandLine, HelpAndVersionAnswerAndStop) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--no-such-thing"}}) {
    const auto r = parse_command_line(args);
    EXPECT_EQ(r.action, LaunchAction::kExitOk) << args[0];
    EXPECT_NE(r.output.find("Usage: ironfold"), std::string::npos);
    EXPECT_NE(r.output.find("--version"), std::string::npos);
  }
  const auto v = parse_command_line({"--version"});
  EXPECT_EQ(v.action, LaunchAction::kExitOk);
  EXPECT_NE(v.output.find("1.10"), std::string::npos);
}

// Every word the parser does not know is an error. This holds for a bare file name, an option with
// "=value" and the empty string. The message quotes the word in single quotes and points to
// --help.
TEST(CommandLine, MistakesNameTheWordAndPointToHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--fly"}, "unknown option '--fly'"},
      {{"file.map"}, "unknown option 'file.map'"},
      {{"--fly=high"}, "unknown option '--fly=high'"},
      {{""}, "unknown option ''"},
  };
  for (const Case& c : cases) {
    const auto r = parse_command_line(c.args);
    EXPECT_EQ(r.action, LaunchAction::kError) << c.said;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ironfold --help"), std::string::npos);
  }
}

// Only an absolute IRONFOLD_START_DIR is put in front of a relative path. A relative start folder,
// or none at all, leaves the path as given. The variable is unset at the end because the
// environment is shared with later tests.
TEST(CommandLine, RelativePathsAreTakenFromTheStartFolder) {
  ::setenv("IRONFOLD_START_DIR", "/home/p/maps", 1);
  EXPECT_EQ(ifold::resolve_user_path("mine/a.map"), "/home/p/maps/mine/a.map");
  EXPECT_EQ(ifold::resolve_user_path("/abs/a.map"), "/abs/a.map");
  ::setenv("IRONFOLD_START_DIR", "relative/not/trusted", 1);
  EXPECT_EQ(ifold::resolve_user_path("a.map"), "a.map");
  ::unsetenv("IRONFOLD_START_DIR");
  EXPECT_EQ(ifold::resolve_user_path("a.map"), "a.map");
}

// The folder can come as the next argument or after "=", and the "=" form keeps its spaces. A
// relative "maps" becomes "/home/p/maps". A bare "--levels", or one with an empty value, is an
// error.
TEST(CommandLine, LevelsTakesAFolderFromTheStartFolder) {
  ::setenv("IRONFOLD_START_DIR", "/home/p", 1);
  const struct {
    std::vector<std::string> args;
    LaunchAction action;
    const char* dir_or_said;
  } cases[] = {
      {{"--levels", "maps"}, LaunchAction::kRun, "/home/p/maps"},
      {{"--levels=/srv/shared maps"}, LaunchAction::kRun, "/srv/shared maps"},
      {{"--levels"}, LaunchAction::kError, "--levels needs a value (DIR)"},
      {{"--levels="}, LaunchAction::kError, "--levels needs a value (DIR)"},
  };
  for (const auto& c : cases) {
    const auto r = parse_command_line(c.args);
    EXPECT_EQ(r.action, c.action) << c.args[0];
    if (c.action == LaunchAction::kRun)
      EXPECT_EQ(r.options.levels_dir, c.dir_or_said);
    else
      EXPECT_NE(r.output.find(c.dir_or_said), std::string::npos) << r.output;
  }
  ::unsetenv("IRONFOLD_START_DIR");
  // The help text lists the option with its DIR value.
  EXPECT_NE(parse_command_line({"--help"}).output.find("--levels DIR"), std::string::npos);
}
