// Cost of one game tick on a busy battlefield, and of loading a busy level.
//
//   bench_tick [--benchmark_filter=...]
//   Data tree: $IFOLD_DATA, else ../data beside the binary (run the asset
//   generator first).
//
//   BM_TickBusyField   the busiest field: two players firing, four enemies driving
//                      and firing, six burning wrecks and every sprite they make,
//                      on level 1; median and p99 tick (budget 0.2 ms median)
//   BM_TickPassProfile the same field, each named pass of the tick timed alone
//   BM_StateHash       the game-state digest on the same field (a replay or a
//                      network game takes one every 16 ticks), beside the tick
//   BM_HeadlessLevel   a whole bot-played level through the harness, no rendering:
//                      virtual seconds per wall second (target 500)
//   BM_LevelLoad       state 1 (all loaders, the map, the roster) for the level
//                      with the most map entries (budget 200 ms); teardown untimed
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/game.h"
#include "app/level_load.h"
#include "app/level_play.h"
#include "app/state_hash.h"
#include "combat/effects.h"
#include "combat/shells.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"
#include "world/collisions.h"
#include "app/teardown.h"
#include "world/creators.h"
#include "tanks/enemy.h"

#include "bench_common.h"
#include "busy_field.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

bool enter_data_dir(benchmark::State& state) {
  std::error_code ec;
  fs::current_path(bench::data_dir(), ec);
  if (ec || !fs::exists("level")) {
    state.SkipWithError("no data tree: set IFOLD_DATA or build the data beside the binary");
    return false;
  }
  eng::UsePlatform(std::make_unique<eng::VirtualPlatform>());
  eng::SeedRnd(1);
  return true;
}

size_t effect_count(const Game& g) {
  return g.red_kirp_list.size() + g.babah_list.size() + g.spark_list.size() +
         g.flame_list.size() + g.dym_list.size() + g.hell_fire_list.size();
}

void start_busy_level(Game& g) {
  g.level_number = 1;
  g.level_set = 1;
  g.player_count = 2;
  g.view_mode = 2;
  load_level(g);
  start_level_play(g);
  auto& in = eng::CurrentPlatform().input();
  in.press(eng::KEY_RCTRL);
  in.press(eng::KEY_LCTRL);
  for (int i = 0; i < 150; ++i) {  // let the sprites build up
    bench::top_up(g);
    run_tick(g);
  }
}

// A fresh busy level every 400 ticks (the shells wear the field down).
struct BusyField {
  std::unique_ptr<Game> g = std::make_unique<Game>();
  int ticks = 0;
  BusyField() { start_busy_level(*g); }
  ~BusyField() {
    g->tally_done = 1;  // leave the tally without waiting for a key
    finish_level_play(*g);
  }
  Game& next() {
    if (++ticks == 400) {
      g->tally_done = 1;
      finish_level_play(*g);
      g = std::make_unique<Game>();
      start_busy_level(*g);
      ticks = 0;
    }
    bench::top_up(*g);
    return *g;
  }
};

void BM_TickBusyField(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  std::vector<double> samples, cpu;
  size_t sprites = 0, shells = 0;
  {
    BusyField field;
    for (auto _ : state) {
      Game& g = field.next();
      const double c0 = bench::thread_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      run_tick(g);
      const auto t1 = std::chrono::steady_clock::now();
      cpu.push_back(bench::thread_cpu_seconds() - c0);
      const double s = std::chrono::duration<double>(t1 - t0).count();
      samples.push_back(s);
      state.SetIterationTime(s);
      sprites += effect_count(g);
      shells += g.fire_list.size() + g.fire2_list.size() + g.efire_list.size();
    }
  }
  const double median = bench::percentile(samples, 0.5) * 1e3, p99 = bench::percentile(samples, 0.99) * 1e3;
  const double cpu_median = bench::percentile(cpu, 0.5) * 1e3, cpu_p99 = bench::percentile(cpu, 0.99) * 1e3;
  state.counters["tick_median_ms"] = median;
  state.counters["tick_p99_ms"] = p99;
  state.counters["cpu_median_ms"] = cpu_median;
  state.counters["cpu_p99_ms"] = cpu_p99;
  state.counters["budget_ratio"] = median / 0.2;
  state.counters["sprites"] = double(sprites) / double(samples.size());
  std::printf("tick on the busiest field: median %.4f ms, p99 %.4f ms (budget 0.2 ms; %zu ticks, "
              "%.0f sprites and %.1f shells on average)\n",
              median, p99, samples.size(), double(sprites) / double(samples.size()),
              double(shells) / double(samples.size()));
  std::printf("  the same ticks in this thread's CPU time (what a busy shared machine's "
              "preemption does not add): median %.4f ms, p99 %.4f ms\n",
              cpu_median, cpu_p99);
}
BENCHMARK(BM_TickBusyField)->UseManualTime()->Iterations(4000)->Unit(benchmark::kMicrosecond);

// Each named pass of the tick on the same busy field: median microseconds per pass.
void BM_TickPassProfile(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  const size_t n = kTickPreludeCount + kTickPlayCount;
  std::vector<std::vector<double>> samples(n);
  {
    BusyField field;
    for (auto _ : state) {
      Game& g = field.next();
      double total = 0;
      size_t i = 0;
      for (const TickPass* table : {kTickPrelude, kTickPlay}) {
        const size_t count = table == kTickPrelude ? kTickPreludeCount : kTickPlayCount;
        for (size_t k = 0; k < count; ++k, ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          table[k].run(g);
          const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
          samples[i].push_back(s);
          total += s;
        }
      }
      if (g.after_tick) g.after_tick(g);
      state.SetIterationTime(total);
    }
  }
  std::printf("per-pass profile on the busiest field (median us per pass):\n");
  size_t i = 0;
  double sum = 0;
  for (const TickPass* table : {kTickPrelude, kTickPlay}) {
    const size_t count = table == kTickPrelude ? kTickPreludeCount : kTickPlayCount;
    for (size_t k = 0; k < count; ++k, ++i) {
      const double us = bench::percentile(samples[i], 0.5) * 1e6;
      sum += us;
      std::printf("  %-24s %8.2f\n", table[k].name, us);
      state.counters[table[k].name] = us;
    }
  }
  std::printf("  %-24s %8.2f\n", "(sum of medians)", sum);
}
BENCHMARK(BM_TickPassProfile)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The game-state digest on the busiest field, timed beside the tick it follows.
void BM_StateHash(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  std::vector<double> hash, tick;
  std::uint64_t sink = 0;
  size_t bricks = 0;
  {
    BusyField field;
    for (auto _ : state) {
      Game& g = field.next();
      const auto t0 = std::chrono::steady_clock::now();
      run_tick(g);
      const auto t1 = std::chrono::steady_clock::now();
      sink ^= game_state_hash(g);
      const auto t2 = std::chrono::steady_clock::now();
      tick.push_back(std::chrono::duration<double>(t1 - t0).count());
      hash.push_back(std::chrono::duration<double>(t2 - t1).count());
      state.SetIterationTime(hash.back());
      bricks += g.brick_list.size() + g.concrete_list.size();
    }
  }
  benchmark::DoNotOptimize(sink);
  const double h = bench::percentile(hash, 0.5) * 1e6, h99 = bench::percentile(hash, 0.99) * 1e6;
  const double t = bench::percentile(tick, 0.5) * 1e6;
  state.counters["hash_median_us"] = h;
  state.counters["tick_median_us"] = t;
  std::printf("state digest on the busiest field: median %.2f us, p99 %.2f us (%.0f bricks and blocks); "
              "the tick itself %.2f us: one digest every 16 ticks adds %.2f %% to play\n",
              h, h99, double(bricks) / double(hash.size()), t, 100.0 * h / (16.0 * t));
}
BENCHMARK(BM_StateHash)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A whole level played by the harness bot without rendering: virtual seconds
// of play per wall-clock second (the harness binary beside this one).
void BM_HeadlessLevel(benchmark::State& state) {
  char buf[4096];
  const ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) {
    state.SkipWithError("cannot find the harness");
    return;
  }
  buf[len] = 0;
  const fs::path harness = fs::path(buf).parent_path() / "ironfold-harness";
  if (!fs::exists(harness) || !fs::exists(bench::data_dir() / "level")) {
    state.SkipWithError("build ironfold-harness and the data tree first");
    return;
  }
  double virtual_ms = 0, wall_ms = 0, cpu_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    const std::string cmd = harness.string() + " --no-render --data " + bench::data_dir().string() +
                            " --state 1 --level 1 --players 2 --bot --one-level --frames 0"
                            " --time 1200000 --seed " + std::to_string(++runs);
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    auto field = [&](const char* name) {
      const std::string key = std::string("\"") + name + "\": ";
      const size_t at = out.find(key);
      return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + key.size());
    };
    virtual_ms += field("virtual_ms");
    wall_ms += field("wall_ms");
    cpu_ms += field("cpu_ms");
    state.SetIterationTime(field("wall_ms") / 1e3);
  }
  const double speed = wall_ms > 0 ? virtual_ms / wall_ms : 0;
  state.counters["virtual_s_per_wall_s"] = speed;
  std::printf("headless bot level: %.0f virtual seconds per wall second over %d levels "
              "(%.1f virtual s in %.2f wall s; target 500); per CPU second: %.0f\n",
              speed, runs, virtual_ms / 1e3, wall_ms / 1e3, cpu_ms > 0 ? virtual_ms / cpu_ms : 0);
}
BENCHMARK(BM_HeadlessLevel)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LevelLoad(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  // The level with the most map entries.
  int best_level = 1, best_set = 1;
  std::uintmax_t best_size = 0;
  for (int set : {1, 2}) {
    const fs::path dir = set == 1 ? "level/classic" : "level/extended";
    for (int n = 1; n <= 99; ++n) {
      std::error_code ec;
      const auto size = fs::file_size(dir / ("level" + std::to_string(n) + ".map"), ec);
      if (!ec && size > best_size) best_size = size, best_level = n, best_set = set;
    }
  }
  std::vector<double> samples;
  for (auto _ : state) {
    Game g;
    g.level_number = best_level;
    g.level_set = best_set;
    g.player_count = 2;
    const auto t0 = std::chrono::steady_clock::now();
    load_level(g);
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    samples.push_back(s);
    state.SetIterationTime(s);
    state.counters["items"] = double(g.brick_list.size() + g.concrete_list.size() +
                                     g.block_list.size() + g.bush_list.size());
    teardown_world(g);
  }
  std::sort(samples.begin(), samples.end());
  const double median = samples[samples.size() / 2] * 1e3;
  state.counters["load_median_ms"] = median;
  state.counters["budget_ratio"] = median / 200.0;
  std::printf("level load (set %d level %d, %ju map bytes): median %.2f ms (budget 200 ms)\n",
              best_set, best_level, best_size, median);
}
BENCHMARK(BM_LevelLoad)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
