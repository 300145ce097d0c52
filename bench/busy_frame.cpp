// Frame time of the busiest scene the game makes, drawn by the reference
// renderer path and the current one side by side: two players holding fire,
// four enemies driving and firing, six burning wrecks with every sprite they
// make, the HUD, view mode 2, Dot3=1, on level 1. Each round runs one game
// tick, then draws the same state once with each path (which goes first
// alternates), each frame RenderWorld + Flip(0) + glFinish on the hidden GL
// window of the virtual backend (under Xvfb: Mesa's software renderer).
//
//   bench_busy_frame [--size WxH] [--seconds S] [--first-frame]
//     --size         display size (default 1920x1200)
//     --seconds      wall seconds of drawing per path (default 10)
//     --first-frame  also time the level's first frame against later ones
//                    (run it once per path: IFOLD_REFERENCE=1 for the old one)
//
// Prints per path: median frames per second, p99 frame time, and the median
// CPU time of all the process's threads per frame (the raster threads
// included; steadier than wall time on a shared machine).
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/level_load.h"
#include "app/level_play.h"
#include "app/teardown.h"
#include "core/display_mode.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"
#include "tanks/enemy.h"
#include "world/creators.h"

#include "bench_common.h"
#include "gl_bench.h"
#include "busy_field.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

struct Samples {
  std::vector<double> wall, cpu;
  double total = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1200;
  double seconds = 10;
  bool first_frame = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 200, width, height)) return 2;
    } else if (arg == "--seconds" && i + 1 < argc) {
      if (!bench::parse_seconds("--seconds", argv[++i], seconds)) return 2;
    } else if (arg == "--first-frame") {
      first_frame = true;
    } else {
      std::fprintf(stderr, "usage: %s [--size WxH] [--seconds S] [--first-frame]\n", argv[0]);
      return 2;
    }
  }
  if (!bench::enter_data_tree()) return 1;
  const char* ref_env = std::getenv("IFOLD_REFERENCE");
  const bool reference_first = ref_env && *ref_env && *ref_env != '0';
  eng::render::set_reference_path(reference_first);

  if (!bench::open_gl_display(width, height)) return 1;
  eng::SeedRnd(1);
  auto game = std::make_unique<Game>();
  Game& g = *game;
  bench::load_busy_level(g);

  if (first_frame) {
    // The level's first frame against the median of the next 30, wall and CPU.
    run_tick(g);
    double t = bench::now_ms(), c = bench::process_cpu_ms();
    bench::draw_frame();
    const double first = bench::now_ms() - t, first_cpu = bench::process_cpu_ms() - c;
    std::vector<double> later, later_cpu;
    for (int i = 0; i < 30; ++i) {
      run_tick(g);
      t = bench::now_ms();
      c = bench::process_cpu_ms();
      bench::draw_frame();
      later.push_back(bench::now_ms() - t);
      later_cpu.push_back(bench::process_cpu_ms() - c);
    }
    const double med = bench::percentile(later, 0.5), med_cpu = bench::percentile(later_cpu, 0.5);
    std::printf("%s path, %dx%d: first level frame %.1f ms (cpu %.1f ms), later frames median %.1f ms "
                "(cpu %.1f ms): ratio %.2f (cpu %.2f)\n",
                reference_first ? "reference" : "current", g.screen_width, g.screen_height, first, first_cpu, med,
                med_cpu, first / med, first_cpu / med_cpu);
  }

  auto& in = eng::CurrentPlatform().input();
  in.press(eng::KEY_RCTRL);
  in.press(eng::KEY_LCTRL);
  for (int i = 0; i < 150; ++i) {  // let the sprites build up
    bench::top_up(g);
    run_tick(g);
  }
  for (int k = 0; k < 6; ++k) {  // warm-up of both paths
    eng::render::set_reference_path(k % 2 == 0);
    bench::draw_frame();
  }

  Samples s[2];  // 0 reference, 1 current
  int round = 0;
  int draw_calls[2] = {0, 0};
  while (s[0].total < seconds * 1000 || s[1].total < seconds * 1000) {
    bench::top_up(g);
    run_tick(g);
    for (int k = 0; k < 2; ++k) {
      const int path = (round + k) % 2;
      eng::render::set_reference_path(path == 0);
      const double c0 = bench::process_cpu_ms(), t0 = bench::now_ms();
      bench::draw_frame();
      const double wall = bench::now_ms() - t0, cpu = bench::process_cpu_ms() - c0;
      s[path].wall.push_back(wall);
      s[path].cpu.push_back(cpu);
      s[path].total += wall;
      draw_calls[path] = eng::LastDrawCalls();
    }
    ++round;
  }
  eng::render::set_reference_path(false);
  std::size_t sprites = g.red_kirp_list.size() + g.babah_list.size() + g.spark_list.size() +
                        g.flame_list.size() + g.dym_list.size() + g.hell_fire_list.size();
  std::printf("busiest scene, %dx%d, %d rounds (one tick, then one frame per path, order alternating); "
              "%zu enemies, %zu wrecks, %zu sprites at the end\n",
              g.screen_width, g.screen_height, round, g.tank_list.size(), g.wreck_list.size(), sprites);
  const char* names[2] = {"reference", "current"};
  for (int p = 0; p < 2; ++p) {
    const double med = bench::percentile(s[p].wall, 0.5);
    std::printf("  %-9s median %6.1f fps (%6.2f ms), p99 %6.2f ms, mean %6.1f fps, "
                "cpu median %6.2f ms/frame, %d draw calls\n",
                names[p], 1000.0 / med, med, bench::percentile(s[p].wall, 0.99),
                1000.0 * static_cast<double>(s[p].wall.size()) / s[p].total, bench::percentile(s[p].cpu, 0.5),
                draw_calls[p]);
  }
  std::printf("  speed-up (median wall) %.2fx, (median cpu) %.2fx\n",
              bench::percentile(s[0].wall, 0.5) / bench::percentile(s[1].wall, 0.5),
              bench::percentile(s[0].cpu, 0.5) / bench::percentile(s[1].cpu, 0.5));
  if (const char* shots = std::getenv("IFOLD_SHOTS")) {
    for (int p = 0; p < 2; ++p) {
      eng::render::set_reference_path(p == 0);
      bench::draw_frame();
      eng::SaveBackBuffer(std::string(shots) + "/busy_" + names[p] + ".png");
    }
    eng::render::set_reference_path(false);
  }
  in.release(eng::KEY_RCTRL);
  in.release(eng::KEY_LCTRL);
  g.tally_done = 1;
  finish_level_play(g);
  eng::EndGraphics();
  return 0;
}
