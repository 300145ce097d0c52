// The engine against a bare OpenGL loop on the same scene, in the same run:
// 500 lit, textured cubes and 300 blended sprites seen from above at
// 1024x768. The bare loop (bare_scene_a.h) does the GPU work the engine does
// on this scene (two instanced draw calls, the same shading) without the
// engine's bookkeeping; tests/render_bench_gl checks that both draw the same
// picture. Rounds alternate so that both see the same machine load; the ratio
// of the engine's frame rate to the bare loop's is printed at the end.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/scene/math.h"
#include "engine/system.h"
#include "bare_scene_a.h"
#include "scene_a.h"

using namespace eng;

namespace {

using namespace bench_scene;

// ---- measuring ---------------------------------------------------------------------------

BareLoop g_bare;
bool g_ready = false;

bool setup() {
  if (g_ready) return true;
  VirtualConfig cfg;
  cfg.render = true;
  UsePlatform(std::make_unique<VirtualPlatform>(cfg));
  if (!Graphics3D(kW, kH, 0, 2, 60) || !render::gl_ready()) return false;
  build_engine_scene();
  RenderWorld();
  if (!g_bare.init()) return false;
  g_bare.draw();
  glFinish();
  g_ready = true;
  return true;
}

void BM_Bare(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no GL display");
    return;
  }
  for (auto _ : state) {
    g_bare.draw();
    Flip(0);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = BareLoop::kDrawCalls;
}

void BM_Engine(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no GL display");
    return;
  }
  int calls = 0;
  for (auto _ : state) {
    RenderWorld();
    calls = LastDrawCalls();
    Flip(0);
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls"] = calls;
}

// Adds up frames and seconds of each side from the reports, and keeps each
// round's ratio (engine against the bare round just before it).
double g_frames[2] = {0, 0}, g_seconds[2] = {0, 0};
std::vector<double> g_round_ratio;
double g_last_bare_fps = 0;
// Main-thread CPU milliseconds per frame of each round, per side: what each
// side itself spends (the software renderer's raster threads not counted),
// steadier than wall time when other work shares the machine.
std::vector<double> g_cpu_ms[2];

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.real_accumulated_time <= 0) continue;
      const bool engine = r.benchmark_name().rfind("engine", 0) == 0;
      const double fps = static_cast<double>(r.iterations) / r.real_accumulated_time;
      g_frames[engine] += static_cast<double>(r.iterations);
      g_seconds[engine] += r.real_accumulated_time;
      if (r.iterations > 0) g_cpu_ms[engine].push_back(1000.0 * r.cpu_accumulated_time / static_cast<double>(r.iterations));
      if (!engine) g_last_bare_fps = fps;
      else if (g_last_bare_fps > 0) g_round_ratio.push_back(fps / g_last_bare_fps);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int main(int argc, char** argv) {
  // --rounds=N: alternating rounds of each side (default 5).
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  for (int round = 1; round <= rounds; ++round) {
    benchmark::RegisterBenchmark(("bare_loop/round" + std::to_string(round)).c_str(), BM_Bare)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.5)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("engine/round" + std::to_string(round)).c_str(), BM_Engine)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.5)
        ->UseRealTime();
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_seconds[0] > 0 && g_seconds[1] > 0) {
    const double bare = g_frames[0] / g_seconds[0], engine = g_frames[1] / g_seconds[1];
    std::vector<double> r = g_round_ratio;
    std::sort(r.begin(), r.end());
    std::printf("bare loop %.1f fps, engine %.1f fps over all rounds: engine / bare = %.2f (target 0.8)\n", bare,
                engine, engine / bare);
    if (!r.empty())
      std::printf("per-round ratios: min %.2f, median %.2f, max %.2f\n", r.front(), r[r.size() / 2], r.back());
    std::printf("main-thread cpu per frame, median of rounds: bare loop %.2f ms, engine %.2f ms\n",
                median(g_cpu_ms[0]), median(g_cpu_ms[1]));
  }
  if (render::gl_ready()) std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  g_bare.release();
  ClearWorld(true, true);
  EndGraphics();
  benchmark::Shutdown();
  return 0;
}
