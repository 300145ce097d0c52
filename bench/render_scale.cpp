// The render scale on the busiest scene the game makes (two players holding
// fire, four enemies driving and firing, six burning wrecks with every sprite
// they make, the HUD, view mode 2, Dot3=1, level 1), on the hidden GL window
// of the virtual backend (under Xvfb: Mesa's software renderer).
//
//   bench_render_scale [--size WxH] [--seconds S] [--settle S] [--scale S]
//     --size     display size (default 1920x1200)
//     --seconds  wall seconds measured per figure (default 10)
//     --settle   seconds the automatic scale gets before it is measured (default 6)
//     --scale    a fixed scale in place of the automatic one (to profile it)
//     --slowest N  also list the N slowest frames of part 2: their times
//                  (the render, the Flip with the scale-up), scale, draw
//                  calls and GL objects, to see what the slow ones share
//
// Two parts, every frame one game tick, then RenderWorld + Flip(0) + glFinish
// timed (the upscale happens in Flip):
//  1. side by side, in turns: the frame at scale 1 (the picture exactly as
//     without scaling) and the floor of the driver, one full-screen quad lit
//     through a normal map (the ground's shading) into a framebuffer of the
//     same size, cleared first: the ratio is the engine's own share;
//  2. the automatic scale, after it has settled: median frames per second,
//     p99 frame time, and the scale the frames were drawn at.
// With IFOLD_SHOTS=DIR the last frame of each part is saved there.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

#include "bench_common.h"
#include "gl_bench.h"
#include "busy_field.h"
#include "lit_quad.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

struct Samples {
  std::vector<double> wall, cpu, own;
  double total = 0;
  void add(double w, double c, double o = 0) {
    wall.push_back(w);
    cpu.push_back(c);
    own.push_back(o);
    total += w;
  }
  void print(const char* name) const {
    const double med = bench::percentile(wall, 0.5);
    std::printf("  %-22s median %6.1f fps (%6.2f ms), p99 %6.2f ms, cpu median %6.2f ms/frame, %zu frames\n", name,
                1000.0 / med, med, bench::percentile(wall, 0.99), bench::percentile(cpu, 0.5), wall.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1200;
  double seconds = 10, settle = 6;
  float second_scale = 0;  // automatic
  int slowest = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 200, width, height)) return 2;
    } else if ((arg == "--seconds" || arg == "--settle") && i + 1 < argc) {
      if (!bench::parse_seconds(arg.c_str(), argv[++i], arg == "--seconds" ? seconds : settle)) return 2;
    } else if (arg == "--scale" && i + 1 < argc) {
      if (!eng::ParseRenderScale(argv[++i], second_scale)) {
        std::fprintf(stderr, "--scale wants auto or a number from 0.5 to 1\n");
        return 2;
      }
    } else if (arg == "--slowest" && i + 1 < argc) {
      slowest = std::atoi(argv[++i]);
      if (slowest < 0 || slowest > 1000) {
        std::fprintf(stderr, "--slowest wants a count from 0 to 1000\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--size WxH] [--seconds S] [--settle S] [--scale S] [--slowest N]\n", argv[0]);
      return 2;
    }
  }
  auto game = std::make_unique<Game>();
  Game& g = *game;
  if (!bench::open_busy_scene(width, height, g)) return 1;
  bench::LitQuad floor(width, height);

  // 1. Scale 1 and the driver's floor, in turns.
  Samples full, lit;
  for (int k = 0; k < 4; ++k) {  // warm-up
    bench::draw_frame();
    floor.draw();
  }
  for (int round = 0; full.total < seconds * 1000 || lit.total < seconds * 1000; ++round) {
    bench::top_up(g);
    run_tick(g);
    for (int k = 0; k < 2; ++k) {
      const double c0 = bench::process_cpu_ms(), t0 = bench::now_ms(), o0 = bench::thread_cpu_ms();
      if ((round + k) % 2 == 0) {
        bench::draw_frame();
        full.add(bench::now_ms() - t0, bench::process_cpu_ms() - c0, bench::thread_cpu_ms() - o0);
      } else {
        floor.draw();
        lit.add(bench::now_ms() - t0, bench::process_cpu_ms() - c0);
      }
    }
  }
  const char* shots = std::getenv("IFOLD_SHOTS");
  if (shots) {
    bench::draw_frame();
    eng::SaveBackBuffer(std::string(shots) + "/busy_scale_1.png");
  }

  // 2. The automatic scale: it settles, then is measured.
  eng::RenderScale(second_scale);
  for (double start = bench::now_ms(); bench::now_ms() - start < settle * 1000;) {
    bench::top_up(g);
    run_tick(g);
    bench::draw_frame();
  }
  Samples autos;
  std::map<float, int> drawn_at;  // frames per scale
  const float settled = eng::CurrentRenderScale();
  struct Frame {
    double wall, render, flip;
    float scale;
    int draws, objects, index;
  };
  std::vector<Frame> frames;
  while (autos.total < seconds * 1000) {
    bench::top_up(g);
    run_tick(g);
    const float scale = eng::CurrentRenderScale();
    ++drawn_at[scale];
    const double c0 = bench::process_cpu_ms(), t0 = bench::now_ms();
    eng::RenderWorld();
    const int draws = eng::LastDrawCalls();
    glFinish();
    const double t1 = bench::now_ms();
    eng::Flip(0);
    glFinish();
    const double t2 = bench::now_ms();
    autos.add(t2 - t0, bench::process_cpu_ms() - c0);
    frames.push_back({t2 - t0, t1 - t0, t2 - t1, scale, draws, eng::render::live_gl_objects(),
                      static_cast<int>(frames.size())});
  }
  if (shots) {
    bench::draw_frame();
    eng::SaveBackBuffer(std::string(shots) + "/busy_scale_auto.png");
  }
  eng::RenderScale(1);

  std::printf("busiest scene, %dx%d, one tick then one frame (RenderWorld + Flip(0) + glFinish)\n", width, height);
  lit.print("lit-quad floor");
  full.print("scale 1.0 (forced)");
  std::printf("  %-22s %.2fx the floor (median wall), %.2fx (median cpu)\n", "scale 1.0 / floor",
              bench::percentile(full.wall, 0.5) / bench::percentile(lit.wall, 0.5), bench::percentile(full.cpu, 0.5) / bench::percentile(lit.cpu, 0.5));
  // The drawing thread's own CPU: the engine's scene walk, ordering and draw
  // calls, and the driver's vertex work and binning done on that thread. The
  // rest of the frame's CPU is the driver's rasterising threads.
  std::printf("  %-22s %.2f ms of the scale 1.0 frame's cpu median on the drawing thread, the rest on the "
              "driver's rasterising threads\n",
              "", bench::percentile(full.own, 0.5));
  autos.print(second_scale > 0 ? "fixed scale" : "automatic scale");
  std::printf("  %-22s settled at %.1f after %.0f s; frames drawn at:", "", settled, settle);
  for (auto it = drawn_at.rbegin(); it != drawn_at.rend(); ++it) std::printf(" %.1f x%d", it->first, it->second);
  std::printf("\n");
  if (slowest > 0) {
    std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.wall > b.wall; });
    std::vector<double> render, flip;
    for (const Frame& f : frames) {
      render.push_back(f.render);
      flip.push_back(f.flip);
    }
    std::printf("  the slowest frames of the automatic part (of %zu; median render %.2f ms, flip %.2f ms):\n",
                frames.size(), bench::percentile(render, 0.5), bench::percentile(flip, 0.5));
    for (int i = 0; i < slowest && i < static_cast<int>(frames.size()); ++i) {
      const Frame& f = frames[static_cast<std::size_t>(i)];
      std::printf("    frame %5d: %6.2f ms (render %6.2f, flip %6.2f) at %.1f, %d draws, %d GL objects\n", f.index,
                  f.wall, f.render, f.flip, f.scale, f.draws, f.objects);
    }
  }

  auto& in = eng::CurrentPlatform().input();
  in.release(eng::KEY_RCTRL);
  in.release(eng::KEY_LCTRL);
  g.tally_done = 1;
  finish_level_play(g);
  floor.free();
  eng::EndGraphics();
  return 0;
}
