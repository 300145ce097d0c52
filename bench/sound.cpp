// The level's sound: load time, mixing cost and the delay from a request to
// the device.
//
//   bench_sound [--benchmark_filter=...]
//   Data tree: $IFOLD_DATA, else ../data beside the binary.
//
//   BM_LevelLoadWithMusic  state 1 for level 1 (all loaders, the sound bank and
//                          the level music), median over ten loads (budget 200 ms);
//                          also the sound bank and music alone
//   BM_MixTenChannels/V    ten channels playing the level's sounds (all looping)
//                          and the music at volume V % (20: the default mix; 100:
//                          a sum far above full scale, the limiter at work), mixed
//                          in device-sized blocks: CPU time per second of audio,
//                          as a share of one core, on the first pass (decoding as
//                          it plays) and once decoded
//   BM_RequestToDevice     SDL backend with its file-writing driver: time from
//                          a play request on the game thread to the audio
//                          callback taking the sound's first frames
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/level_load.h"
#include "app/sound_bank.h"
#include "app/teardown.h"
#include "core/game.h"
#include "engine/audio/mixer.h"
#include "engine/media/sound.h"
#include "engine/platform/sdl/sdl_platform.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

#include "bench_common.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

bool enter_data_dir(benchmark::State& state) {
  std::error_code ec;
  fs::current_path(bench::data_dir(), ec);
  if (ec || !fs::exists("music")) {
    state.SkipWithError("no data tree: set IFOLD_DATA or build the data beside the binary");
    return false;
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_LevelLoadWithMusic(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  eng::UsePlatform(std::make_unique<eng::VirtualPlatform>());
  std::vector<double> whole, sound, sound_cpu;
  for (auto _ : state) {
    Game g;
    g.level_number = 1;
    g.player_count = 2;
    const auto t0 = std::chrono::steady_clock::now();
    load_level(g);
    const auto t1 = std::chrono::steady_clock::now();
    whole.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(whole.back());
    teardown_world(g);
    // The sound bank and the music alone, on a fresh game.
    Game s;
    s.level_number = 1;
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = bench::thread_cpu_seconds();
    load_sound_bank(s);
    load_level_music(s);
    sound_cpu.push_back(bench::thread_cpu_seconds() - c2);
    const auto t3 = std::chrono::steady_clock::now();
    sound.push_back(std::chrono::duration<double>(t3 - t2).count());
    release_sound_bank(s);
  }
  state.counters["load_median_ms"] = median(whole) * 1e3;
  state.counters["sound_median_ms"] = median(sound) * 1e3;
  std::printf("level 1 load with its sound bank and music: median %.1f ms of %zu (budget 200 ms); "
              "sound bank and music alone: median %.2f ms (%.2f ms CPU)\n",
              median(whole) * 1e3, whole.size(), median(sound) * 1e3, median(sound_cpu) * 1e3);
}
BENCHMARK(BM_LevelLoadWithMusic)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

std::shared_ptr<eng::SoundData> looping(const std::string& path) {
  std::string err;
  auto s = eng::open_ogg_stream_file(path, err);
  if (s) s->loop = true;
  return s;
}

void BM_MixTenChannels(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  const char* files[] = {"sound/tmove01.ogg", "sound/tmove01.ogg", "sound/tmove02.ogg",
                         "sound/ch.ogg",      "sound/fire01.ogg",  "sound/kick.ogg",
                         "sound/kaboom.ogg",  "sound/kick01.ogg",  "sound/air.ogg",
                         "music/track2.ogg"};
  constexpr int kBlock = eng::SdlPlatform::kAudioBufferFrames;
  const double seconds = 90;  // past the end of the music: one whole first pass
  const int blocks = static_cast<int>(seconds * eng::Mixer::kRate / kBlock);
  std::vector<float> out(2 * kBlock);
  double first = 0, steady = 0, worst = 0;
  for (auto _ : state) {
    eng::Mixer m;
    for (int ch = 0; ch < 10; ++ch) {
      auto s = looping(files[ch]);
      if (!s) {
        state.SkipWithError("a sound of the data tree does not load");
        return;
      }
      m.set_volume(ch + 1, static_cast<float>(state.range(0)) / 100.0f);
      m.play(ch + 1, s, false);
    }
    const double c0 = bench::thread_cpu_seconds();
    for (int b = 0; b < blocks; ++b) {
      const double b0 = bench::thread_cpu_seconds();
      m.mix(out.data(), kBlock);
      worst = std::max(worst, bench::thread_cpu_seconds() - b0);
    }
    const double c1 = bench::thread_cpu_seconds();
    for (int b = 0; b < blocks; ++b) m.mix(out.data(), kBlock);
    const double c2 = bench::thread_cpu_seconds();
    benchmark::DoNotOptimize(out.data());
    if (m.busy_channels() != 10) state.SkipWithError("a channel stopped");
    first = (c1 - c0) / seconds;
    steady = (c2 - c1) / seconds;
  }
  state.counters["first_pass_core_pct"] = first * 100;
  state.counters["decoded_core_pct"] = steady * 100;
  state.counters["worst_block_ms"] = worst * 1e3;
  std::printf("ten channels at %d %% mixed in %d-frame blocks: %.3f %% of one core while decoding as they play, "
              "%.3f %% once decoded (target under 1 %%); costliest block %.3f ms CPU of its %.1f ms\n",
              static_cast<int>(state.range(0)), kBlock, first * 100, steady * 100, worst * 1e3,
              1000.0 * kBlock / eng::Mixer::kRate);
}
BENCHMARK(BM_MixTenChannels)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RequestToDevice(benchmark::State& state) {
  if (!enter_data_dir(state)) return;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  auto owned = std::make_unique<eng::SdlPlatform>();
  eng::SdlPlatform* p = owned.get();
  eng::UsePlatform(std::move(owned));
  const eng::SoundHandle shot = eng::LoadSound("sound\\ch.ogg");
  eng::Mixer* m = p->mixer();
  if (!p->audio_open() || !shot) {
    state.SkipWithError("no disk audio driver or no shot sound");
    eng::UsePlatform(nullptr);
    return;
  }
  const eng::ChannelHandle ch = eng::AllocChannel();
  std::vector<double> waits;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      // Requests at moments unrelated to the device's rhythm, like game ticks.
      std::this_thread::sleep_for(std::chrono::microseconds(13333 + 977 * (i % 7)));
      const auto t0 = std::chrono::steady_clock::now();
      eng::PlaySound(shot, ch);
      while (m->position(ch) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
      waits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  const double buffer_ms = 1000.0 * p->audio_buffer_frames() / eng::Mixer::kRate;
  std::sort(waits.begin(), waits.end());
  state.counters["median_ms"] = median(waits) * 1e3;
  state.counters["max_ms"] = waits.back() * 1e3;
  std::printf("request to device buffer: median %.1f ms, max %.1f ms over %zu shots; device buffer %d frames = "
              "%.1f ms\n",
              median(waits) * 1e3, waits.back() * 1e3, waits.size(), p->audio_buffer_frames(), buffer_ms);
  eng::FreeSound(shot);
  eng::UsePlatform(nullptr);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
}
BENCHMARK(BM_RequestToDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
