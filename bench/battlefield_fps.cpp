// Frames per second of the battlefield in each view mode: the busiest level is
// loaded through the game's own loaders, the play camera and light set up as
// in play, and each frame is RenderWorld, Flip(0) and glFinish on the hidden
// GL window of the virtual backend (under Xvfb: Mesa's software renderer).
//
//   bench_battlefield_fps [frames] [--size WxH] [--view M]
//     frames   frames measured per view mode (default 300)
//     --size   display size (default 1024x768)
//     --view   only view mode M (1-3), e.g. to profile one view
//
// The data tree comes from IFOLD_DATA (default: ../data beside the binary's
// build folder, i.e. the tree the `data` target generates). With IFOLD_SHOTS
// set to a folder, the last frame of each view mode is saved there.
#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/display_mode.h"
#include "core/game.h"
#include "app/level_load.h"
#include "bench_common.h"
#include "gl_bench.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"
#include "world/collisions.h"

namespace fs = std::filesystem;
using namespace ifold;

int main(int argc, char** argv) {
  fs::path data = std::getenv("IFOLD_DATA") ? fs::path(std::getenv("IFOLD_DATA"))
                                            : fs::absolute(argv[0]).parent_path().parent_path() / "data";
  int frames = 300, width = 1024, height = 768, only_view = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 200, width, height)) return 2;
    } else if (arg == "--view" && i + 1 < argc) {
      only_view = std::atoi(argv[++i]);
      if (only_view < 1 || only_view > 3) {
        std::fprintf(stderr, "--view wants 1, 2 or 3\n");
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && std::atoi(arg.c_str()) > 0) {
      frames = std::atoi(arg.c_str());
    } else {
      std::fprintf(stderr, "usage: %s [frames] [--size WxH] [--view 1|2|3]\n", argv[0]);
      return 2;
    }
  }
  if (!bench::enter_data_tree(data)) return 1;

  if (!bench::open_gl_display(width, height)) return 1;
  eng::SeedRnd(1);
  auto game = std::make_unique<Game>();
  Game& g = *game;
  g.screen_width = eng::GraphicsWidth();
  g.screen_height = eng::GraphicsHeight();
  derive_display_mode(g);
  g.dot3_enabled = 1;
  g.level_set = 2;
  g.level_number = 3;
  g.player_count = 2;
  g.game_state = 1;
  load_level(g);
  setup_collisions(g);
  // Both players' tanks on the field, as in a two-player game.
  eng::ShowEntity(g.p1_tank);
  eng::ShowEntity(g.p2_tank);
  eng::PositionEntity(g.p1_tank, -20, 0, -55);
  eng::PositionEntity(g.p2_tank, 20, 0, -55);

  std::printf("battlefield level %d (set %d), %dx%d, %d frames per view mode\n", g.level_number, g.level_set,
              g.screen_width, g.screen_height, frames);
  for (int mode = 1; mode <= 3; ++mode) {
    if (only_view && mode != only_view) continue;
    g.view_mode = mode;
    place_game_camera(g);
    for (int i = 0; i < 20; ++i) {  // warm-up: shaders, textures, buffers
      eng::RenderWorld();
      eng::Flip(0);
    }
    glFinish();
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      eng::RenderWorld();
      eng::Flip(0);
    }
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // CPU time of all threads (the renderer's raster threads included): steadier than
    // wall time when other work shares the machine.
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    if (std::getenv("IFOLD_SHOTS"))
      eng::SaveBackBuffer(std::string(std::getenv("IFOLD_SHOTS")) + "/view" + std::to_string(mode) + ".png");
    std::printf("view mode %d: %7.1f fps  (%.2f ms/frame, %.2f cpu ms/frame, %d draw calls)\n", mode,
                frames * 1000.0 / ms, ms / frames, cpu_ms / frames, eng::LastDrawCalls());
  }
  eng::EndGraphics();
  return 0;
}
