#include "core/config.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "engine/system.h"

namespace ifold {
namespace {

// Key texts in file order; each line's value starts after its key.
constexpr const char* kKeys[11] = {"WightScr=", "HighScr=", "Colorbits=", "FullScr=", "Vmode=",
                                   "Antialias=", "Dot3=", "Svol=", "Mvol=", "Showhelp=",
                                   "ShowFPS="};
// Characters taken from the end of each line; 0 = everything after the first '='.
constexpr int kTail[11] = {4, 4, 2, 1, 1, 1, 1, 0, 0, 1, 1};

// The setting a line holds (works for const and mutable games alike).
template <class G>
auto* setting(G& g, int line) {
  decltype(&g.screen_width) fields[11] = {&g.screen_width, &g.screen_height, &g.color_depth, &g.fullscreen_mode,
                     &g.view_mode,    &g.antialias,     &g.dot3_enabled, &g.sound_volume,
                     &g.music_volume, &g.show_help,     &g.show_fps};
  return fields[line];
}

// Width and height keep at least four digits ("0800").
std::string line_text(int line, int v) {
  return kKeys[line] + (line < 2 && v <= 999 ? "0" + eng::Str(v) : eng::Str(v));
}

// A directory or other non-file in place of the settings file cannot be used.
bool usable_path(const char* path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return ec || st.type() == std::filesystem::file_type::not_found ||
         st.type() == std::filesystem::file_type::regular;
}

using Values = std::array<int, 11>;

Values defaults(int view_mode) {
  if (view_mode < 1 || view_mode > 3) view_mode = kDefaultViewMode;
  return {800, 600, 32, 2, view_mode, 0, 1, 20, 20, 1, 0};
}

// One note on stderr for each new trouble, not one for every save.
void warn_once(const std::string& what) {
  static std::string said;
  if (said == what) return;
  said = what;
  std::fprintf(stderr, "Ironfold: %s; playing with the settings in memory.\n", what.c_str());
}

std::string working_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Settings a save could not put into the file. They are what the game plays
// with for the rest of the run: each display opening reads them in place of
// the file, which still holds the former ones. Kept per working folder.
struct Unsaved {
  bool held = false;
  std::string folder;
  Values values{};
};

Unsaved& unsaved() {
  static Unsaved u;
  return u;
}

// The file is replaced whole (see WriteFile): a save that fails, for a full
// disk or a crash, leaves the former file as it was.
bool write_values(const Values& v, std::string* why = nullptr) {
  if (!usable_path(kConfigFile)) {
    if (why) *why = "\"config.cfg\" in " + working_folder() + " is not a file";
    return false;
  }
  eng::FileHandle f = eng::WriteFile(kConfigFile);
  bool ok = f != 0;
  if (ok) {
    for (int i = 0; i < 11; ++i) eng::WriteLine(f, line_text(i, v[i]));
    ok = eng::CloseFile(f);
  }
  if (!ok && why) *why = eng::FileError();
  return ok;
}

Values values_of(const Game& g) {
  Values v{};
  for (int i = 0; i < 11; ++i) v[i] = *setting(g, i);
  return v;
}

void set_values(Game& g, const Values& v) {
  for (int i = 0; i < 11; ++i) *setting(g, i) = v[i];
}

}  // namespace

std::string config_line(const Game& g, int line) { return line_text(line, *setting(g, line)); }

bool write_default_config(Game& g) { return write_values(defaults(g.view_mode)); }

bool save_config(Game& g) {
  std::string why;
  Unsaved& u = unsaved();
  if (write_values(values_of(g), &why)) {
    if (u.folder == working_folder()) u.held = false;
    return true;
  }
  u.held = true;
  u.folder = working_folder();
  u.values = values_of(g);
  warn_once("cannot save the settings: " + why);
  return false;
}

void read_config(Game& g) {
  // What saves cut short by a crash or a signal left behind.
  eng::RemoveStaleTemporaries(kConfigFile);
  const Unsaved& u = unsaved();
  if (u.held && u.folder == working_folder()) {
    set_values(g, u.values);
    return;
  }
  eng::FileHandle f = usable_path(kConfigFile) ? eng::ReadFile(kConfigFile) : 0;
  std::string why;
  if (!f) {
    write_values(defaults(g.view_mode), &why);
    f = usable_path(kConfigFile) ? eng::ReadFile(kConfigFile) : 0;
  }
  if (!f) {
    warn_once("cannot read or write \"config.cfg\" in " + working_folder() + (why.empty() ? "" : " (" + why + ")"));
    set_values(g, defaults(g.view_mode));
    return;
  }
  for (int i = 0; i < 11; ++i) {
    std::string text = eng::Eof(f) ? std::string() : eng::ReadLine(f);
    std::string value;
    if (kTail[i] > 0) {
      value = eng::Right(text, kTail[i]);
    } else {
      auto eq = text.find('=');
      value = eq == std::string::npos ? text : text.substr(eq + 1);
    }
    *setting(g, i) = eng::ToInt(value);
  }
  eng::CloseFile(f);
}

}  // namespace ifold
