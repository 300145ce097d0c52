/*
 * Turns a folder of the player's own .map files into a campaign. list_own_levels gathers the
 * regular files ending in .map and sorts them so numbered names run in numeric order. It then
 * reads each one strictly and hands back the paths only when every map passes. open_own_levels
 * ends the program on any error. Otherwise it stores the list, names the campaign after the folder
 * and starts at level 1.
 */
#include "world/own_levels.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "world/data_check.h"
#include "world/file_bytes.h"
#include "world/level_map.h"

namespace ifold {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as a's name comes before, with or after b's.
int compare_names(const std::string& a, const std::string& b) {
  // Runs of digits compare as numbers and other characters byte by byte, so "level2" comes before
  // "level10" and "a07" equals "a7". Where one name is a prefix of the other, the shorter comes
  // first.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t i1 = i, j1 = j;
      while (i1 < a.size() && is_digit(a[i1])) ++i1;
      while (j1 < b.size() && is_digit(b[j1])) ++j1;
      // The values compare by their digits once leading zeros are gone.
      std::size_t i0 = i, j0 = j;
      while (i0 + 1 < i1 && a[i0] == '0') ++i0;
      while (j0 + 1 < j1 && b[j0] == '0') ++j0;
      // The zero-skipping loops stop one digit short, so "000" compares as "0". Once zeros are
      // gone, a longer run is the larger number: 100 comes after 99.
      const std::size_t la = i1 - i0, lb = j1 - j0;
      if (la != lb) return la < lb ? -1 : 1;
      if (const int c = a.compare(i0, la, b, j0, lb); c != 0) return c < 0 ? -1 : 1;
      i = i1;
      j = j1;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return 0;
}

bool has_map_extension(const std::string& name) {
  // A name that is just ".map" has nothing before the extension and is not taken.
  if (name.size() <= 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".map";
}

}  // namespace

bool level_name_before(const std::string& a, const std::string& b) {
  const int c = compare_names(a, b);
  // Names that compare equal, such as "a7" and "a07", are split by plain string order, so the sort
  // always gets a strict order.
  return c != 0 ? c < 0 : a < b;
}

bool list_own_levels(const std::string& dir, std::vector<std::string>& files, std::string& error) {
  files.clear();
  std::error_code ec;
  // Made absolute and normalised so the stored paths do not depend on the working directory and
  // the folder's own name can become the title.
  const fs::path folder = fs::absolute(fs::path(dir), ec).lexically_normal();
  const std::string shown = "\"" + dir + "\"";
  if (ec || !fs::exists(folder, ec)) {
    error = "the folder of levels " + shown + " is not there";
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    error = shown + " is not a folder of levels (give the folder that holds the .map files)";
    return false;
  }
  std::vector<std::string> names;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    error = "cannot read the folder of levels " + shown + ": " + ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Hidden names starting with '.' and names without a .map ending are dropped before the file
    // kind is asked.
    if (name.empty() || name[0] == '.' || !has_map_extension(name)) continue;
    std::error_code kind_ec;
    if (!fs::is_regular_file(it->path(), kind_ec)) continue;  // folders, pipes, broken links
    names.push_back(name);
  }
  if (ec) {
    error = "cannot read the folder of levels " + shown + ": " + ec.message();
    return false;
  }
  if (names.empty()) {
    error = "the folder of levels " + shown + " holds no maps (files ending in .map)";
    return false;
  }
  // Too many maps fails outright rather than trimming the list.
  if (names.size() > static_cast<std::size_t>(kMaxOwnLevels)) {
    error = "the folder of levels " + shown + " holds " + std::to_string(names.size()) +
            " maps; a campaign takes at most " + std::to_string(kMaxOwnLevels);
    return false;
  }
  // Sorting before the checks means the first bad map reported is the first one in play order.
  std::sort(names.begin(), names.end(), level_name_before);
  std::vector<std::string> checked;  // handed over only when every map is good
  for (const std::string& name : names) {
    const std::string path = (folder / name).string();
    // Game paths take '\' for a separator, so such a name could not be read back.
    if (path.find('\\') != std::string::npos) {
      error = "the map \"" + path + "\" has a backslash in its path, which the game cannot read; rename it";
      return false;
    }
    // Every map is checked now so a campaign never starts with a bad one; build_level still reads
    // each map again when its level loads.
    const FileBytes file = read_file_bytes(path);
    MapImage image;
    std::string problem;
    if (!file.ok) {
      error = "cannot read the map \"" + path + "\": " + file.problem;
      return false;
    }
    if (!read_map_image(file.bytes, image, problem)) {
      error = "the map \"" + path + "\" is damaged: " + problem;
      return false;
    }
    checked.push_back(path);
  }
  files = std::move(checked);
  return true;
}

void open_own_levels(Game& g, const std::string& dir) {
  std::vector<std::string> files;
  std::string error;
  if (!list_own_levels(dir, files, error)) fail_data(error);
  g.level_files = std::move(files);
  // The title is the folder's own name. The root folder has none, so it shows as "/". front()
  // exists because list_own_levels fails on a folder with no maps.
  std::string title = fs::path(g.level_files.front()).parent_path().filename().string();
  g.level_files_title = title.empty() ? "/" : title;
  g.level_number = 1;
}

}  // namespace ifold
