/*
 * Turns the argument words into a ParsedCommandLine and anchors player paths. parse_command_line
 * walks the words left to right. It answers help or version at once, splits "--name=value", finds
 * the row in kOptions and gathers the value by the row's Value kind. Then the row's apply stores
 * it into the shared LaunchOptions. The first bad word ends parsing with a kError result. usage
 * builds the help text from the same table.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/online_play.h"
#include "app/state_machine.h"
#include "net/link.h"

namespace ifold {

namespace {

// kNone refuses an inline value, kRequired fails on a missing or empty value, and kOptional hands
// apply an empty string when the value is left out.
enum class Value { kNone, kRequired, kOptional };

struct OptionRow {
  const char* name;  // "--edit"
  Value value;
  const char* value_name;  // shown in the help: "FILE"
  const char* help;
  // Stores the option; `value` is empty when an optional value was left out.
  // Returns an error message, or an empty string when the value was good.
  std::string (*apply)(LaunchOptions& o, const std::string& value);
};

// Every option the game takes, in the order the help lists them. --help and
// --version are answered by the parser itself.
const std::vector<OptionRow> kOptions = {
    {"--levels", Value::kRequired, "DIR", "play the maps (*.map) of folder DIR in name order as a campaign",
     [](LaunchOptions& o, const std::string& dir) {
       o.levels_dir = resolve_user_path(dir);
       return std::string();
     }},
    {"--host", Value::kOptional, "PORT", "host an online game for two on UDP port PORT (default 27027)",
     [](LaunchOptions& o, const std::string& v) -> std::string {
       // --host and --join each refuse when the other already stored something, so the pair fails
       // in either order: "--join a --host" fails here, "--host --join a" fails in the --join row.
       if (!o.online_join_address.empty()) return "not together with --join";
       long port = net::kDefaultPort;
       if (!v.empty()) {
         char* end = nullptr;
         port = std::strtol(v.c_str(), &end, 10);
         // Base 10 and a non-zero *end reject trailing text: "80x" fails, and "0" or "70000" fail
         // the range.
         if (!end || *end || port < 1 || port > 65535) return "the port is a number from 1 to 65535";
       }
       o.online_host_port = int(port);
       return "";
     }},
    {"--join", Value::kRequired, "HOST[:PORT]", "join the online game hosted at HOST (port 27027 unless given)",
     [](LaunchOptions& o, const std::string& v) -> std::string {
       if (o.online_host_port >= 0) return "not together with --host";
       OnlineRequest r;
       if (!parse_join_address(v, r)) return "expected HOST or HOST:PORT (a port from 1 to 65535)";
       o.online_join_address = r.join_address;
       o.online_join_port = r.join_port;
       return "";
     }},
    {"--replay", Value::kRequired, "FILE",
     "play a recorded level back (Space pauses, hold Tab for 4x, Esc quits)",
     [](LaunchOptions& o, const std::string& v) {
       o.replay_file = resolve_user_path(v);
       return std::string();
     }},
};

const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptions)
    if (name == row.name) return &row;
  return nullptr;
}

std::string usage() {
  std::string s = "Usage: ironfold [OPTION]\n";
  s += "Ironfold, a 3D tank game. With no option the game starts on its main menu.\n\n";
  for (const OptionRow& row : kOptions) {
    std::string left = std::string("  ") + row.name;
    if (row.value == Value::kRequired) left += std::string(" ") + row.value_name;
    if (row.value == Value::kOptional) left += std::string(" [") + row.value_name + "]";
    // Pads the left column to 24 characters so the help texts line up; "  --join HOST[:PORT]" is
    // 20 characters and gets 4 spaces, and a longer one gets two spaces instead.
    if (left.size() < 24) left.resize(24, ' ');
    else left += "  ";
    s += left + row.help + "\n";
  }
  // Hand padded to the same 24-character column as the table rows.
  s += "  --help                show this help and stop\n";
  s += "  --version             show the version and stop\n";
  return s;
}

ParsedCommandLine fail(std::string message) {
  ParsedCommandLine r;
  r.action = LaunchAction::kError;
  // Every error gets the program name in front and the hint to --help after it.
  r.output = "ironfold: " + std::move(message) + "\nTry 'ironfold --help'.\n";
  return r;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A copy, because it is cut at '=' below while the unknown-option message quotes the word as
    // given.
    std::string arg = args[i];
    // Answered only when reached, so "--help --bogus" prints the help but "--bogus --help" fails
    // on the first word.
    if (arg == "--help" || arg == "-h") {
      r.action = LaunchAction::kExitOk;
      r.output = usage();
      return r;
    }
    if (arg == "--version") {
      r.action = LaunchAction::kExitOk;
      r.output = std::string(kWindowTitle) + "\n";
      return r;
    }
    // "--name=value" is the same as "--name value".
    std::string inline_value;
    bool has_inline = false;
    // Only words that begin with "--" are split, at their first '=': "--levels=a=b" gives the
    // value "a=b", while "-h=1" stays whole and is unknown.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
      has_inline = true;
    }
    const OptionRow* row = find_option(arg);
    if (!row) return fail("unknown option '" + args[i] + "'");
    std::string value;
    switch (row->value) {
      case Value::kNone:
        if (has_inline) return fail(arg + " takes no value");
        break;
      case Value::kRequired:
        if (has_inline) {
          value = inline_value;
        } else if (i + 1 < args.size()) {
          // The next word is taken as it is, even when it begins with "--".
          value = args[++i];
        } else {
          return fail(arg + " needs a value (" + row->value_name + ")");
        }
        // "--levels=" gives an empty inline value and fails like a missing one.
        if (value.empty()) return fail(arg + " needs a value (" + row->value_name + ")");
        break;
      // "--host --join x" leaves the value empty, so the host row keeps its default port.
      case Value::kOptional:
        // Takes the next word unless it is another option.
        if (has_inline)
          value = inline_value;
        else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
          value = args[++i];
        break;
    }
    // apply sees the options stored so far, which lets a row check its neighbours; the message
    // names the option without its "=value".
    if (std::string error = row->apply(r.options, value); !error.empty())
      return fail(arg + ": " + error);
  }
  // With no words the result stays kRun with default options; a repeated option overwrites the
  // fields of the earlier one.
  return r;
}

std::string resolve_user_path(const std::string& path) {
  // Empty and absolute paths come back unchanged.
  if (path.empty() || path[0] == '/') return path;
  const char* start = std::getenv("IRONFOLD_START_DIR");
  // Joined only when the variable holds an absolute folder: "/home/p" and "maps" give
  // "/home/p/maps", and "/" gives "/maps".
  if (start && start[0] == '/') {
    std::string base = start;
    if (base.back() != '/') base += '/';
    return base + path;
  }
  return path;
}

}  // namespace ifold
