// Fuzzes "config.cfg": whatever the file holds, reading it and deriving the
// display mode give a usable display size and flags, and the file itself is
// left as it was (a damaged file is never rewritten behind the player's back).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/display_mode.h"

namespace {

// Every input is written to config.cfg in a private folder, the working
// directory while the input runs (libFuzzer reads its corpus by relative
// paths between inputs, so the old one comes back after each).
struct InPrivateFolder {
  std::filesystem::path old = std::filesystem::current_path();
  InPrivateFolder() {
    static const auto dir =
        std::filesystem::temp_directory_path() / ("ifold_fuzz_config_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~InPrivateFolder() { std::filesystem::current_path(old); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InPrivateFolder here;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(ifold::kConfigFile, std::ios::binary | std::ios::trunc) << text;
  auto game = std::make_unique<ifold::Game>();
  ifold::Game& g = *game;
  ifold::read_config(g);
  ifold::derive_display_mode(g);
  if (g.screen_width < ifold::kMinDisplaySide || g.screen_width > ifold::kMaxDisplaySide) std::abort();
  if (g.screen_height < ifold::kMinDisplaySide || g.screen_height > ifold::kMaxDisplaySide) std::abort();
  if (g.widescreen != 0 && g.widescreen != 1) std::abort();
  if (g.resolution_index < 0 || g.resolution_index > 9 || g.resolution_choice != g.resolution_index) std::abort();
  std::ifstream in(ifold::kConfigFile, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (after != text) std::abort();
  return 0;
}
