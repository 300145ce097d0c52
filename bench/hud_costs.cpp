// What the HUD costs: the HUD pass per tick (median), the frame rate at
// 1024x768 in each view mode with the HUD shown against the same field without
// it, and the live counts between the levels of a 20-level run with the level
// card and the tally (each closed by a typed key after its ranks show).
//
// Runs on the virtual backend's hidden GL window (under Xvfb: Mesa's software
// renderer) with the generated data tree: IFOLD_DATA, default ../data beside
// the binary's build folder.
//   bench_hud_costs [frames per measurement, default 300] [levels, default 20]
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/level_load.h"
#include "app/level_play.h"
#include "core/display_mode.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/scene/scene_internal.h"
#include "engine/system.h"
#include "hud/hud.h"
#include "world/collisions.h"

#include "gl_bench.h"

namespace fs = std::filesystem;
using namespace ifold;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

eng::VirtualPlatform& platform() { return static_cast<eng::VirtualPlatform&>(eng::CurrentPlatform()); }

void new_level(Game& g, int level) {
  g.level_number = level;
  g.game_state = kStateLevelLoad;
  load_level(g);
}

struct Rate {
  double fps = 0, cpu_ms = 1e9;  // best of the rounds
};

// Frames of RenderWorld and Flip(0), with the HUD pass before each frame when
// the HUD is there (about one tick per frame at these rates).
void measure(int frames, bool with_hud, Game& g, Rate& best) {
  for (int i = 0; i < 20; ++i) {  // warm-up: shaders, textures, buffers
    if (with_hud) update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  glFinish();
  const std::clock_t c0 = std::clock();
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (with_hud) update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  glFinish();
  // CPU time of all threads (the software renderer's included): steadier than
  // wall time when other work shares the machine.
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC / frames;
  best.fps = std::max(best.fps, frames * 1000.0 / ms_since(t0));
  best.cpu_ms = std::min(best.cpu_ms, cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = std::getenv("IFOLD_DATA") ? fs::path(std::getenv("IFOLD_DATA"))
                                            : fs::absolute(argv[0]).parent_path().parent_path() / "data";
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const int levels = argc > 2 ? std::atoi(argv[2]) : 20;
  if (!bench::enter_data_tree(data)) return 1;
  if (!bench::open_gl_display(1024, 768)) return 1;
  eng::SeedRnd(1);
  auto game = std::make_unique<Game>();
  Game& g = *game;
  g.screen_width = 1024;
  g.screen_height = 768;
  derive_display_mode(g);
  g.player_count = 2;
  g.level_set = 1;
  new_level(g, 3);
  setup_collisions(g);
  eng::ShowEntity(g.p1_tank);
  eng::ShowEntity(g.p2_tank);
  g.view_mode = 2;
  place_game_camera(g);

  // ---- the HUD pass ------------------------------------------------------------
  for (int mode : {1, 2}) {  // every HUD texture drawn once (the narrow mode 2 hides some)
    g.view_mode = mode;
    update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  const int gl_before = eng::render::live_gl_objects();
  const auto structure_before = eng::scene::world().structure_version;
  std::vector<unsigned> names_before;
  for (Handle t : {g.hud_atlas, g.digit_atlas, g.rank_atlas, g.lives_texture_3})
    names_before.push_back(eng::scene::find_texture(t)->gl_name);
  for (int changing = 0; changing < 2; ++changing) {
    std::vector<double> samples;
    for (int i = 0; i < 20000; ++i) {
      if (changing) {  // a kill, a star and a view-mode change on every call
        g.level.p1_kills_t1 = i % 30;
        g.p1_star_level = i % 3;
        g.view_mode = 1 + i % 3;
      }
      const auto t0 = Clock::now();
      update_hud(g);
      samples.push_back(ms_since(t0) * 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    std::printf("update_hud, %s: median %.2f us, p90 %.2f us per tick (%zu calls)\n",
                changing ? "values and view mode changing every tick" : "nothing changing",
                samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.size());
  }
  for (int i = 0; i < 200; ++i) {
    g.level.p1_kills_t2 = i % 5;
    g.view_mode = 1 + i % 2;
    update_hud(g);
    eng::RenderWorld();
    eng::Flip(0);
  }
  bool same_names = true;
  int k = 0;
  for (Handle t : {g.hud_atlas, g.digit_atlas, g.rank_atlas, g.lives_texture_3}) {
    const auto* tex = eng::scene::find_texture(t);
    same_names &= tex->gl_name != 0 && tex->gl_name == names_before[k++] && !tex->gl_dirty;
  }
  std::printf("200 ticks of changing HUD values, rendered: GL objects %d -> %d, scene structure %s, "
              "HUD textures %s\n\n",
              gl_before, eng::render::live_gl_objects(),
              eng::scene::world().structure_version == structure_before ? "unchanged" : "CHANGED",
              same_names ? "not re-uploaded" : "RE-UPLOADED");

  // ---- frame rate with and without the HUD ------------------------------------------
  std::printf("frame rate, level 3 (set 1), two players, 1024x768, %d frames per measurement\n", frames);
  for (int mode = 1; mode <= 3; ++mode) {
    g.view_mode = mode;
    place_game_camera(g);
    Rate with_hud, without;
    int calls_with = 0, calls_without = 0;
    for (int round = 0; round < 3; ++round) {  // alternating, best of three each
      update_hud(g);
      measure(frames, true, g, with_hud);
      calls_with = eng::LastDrawCalls();
      free_hud(g);  // the same field without a single HUD plate
      measure(frames, false, g, without);
      calls_without = eng::LastDrawCalls();
      build_hud(g);
    }
    std::printf("view mode %d: with HUD %6.1f fps, %5.2f cpu ms/frame (%d draw calls); without %6.1f fps, "
                "%5.2f cpu ms/frame (%d draw calls); HUD adds %+.1f%% cpu time per frame\n",
                mode, with_hud.fps, with_hud.cpu_ms, calls_with, without.fps, without.cpu_ms, calls_without,
                100.0 * (with_hud.cpu_ms - without.cpu_ms) / without.cpu_ms);
  }
  eng::ClearWorld();

  // ---- live counts over a run of levels -----------------------------------------------
  std::printf("\n%d levels won in a row (set 1, two players), each with its card, 300 ticks and its tally:\n",
              levels);
  std::printf("level  in play: entities textures   after teardown: entities textures sounds GL objects\n");
  auto fresh = std::make_unique<Game>();
  Game& r = *fresh;
  r.screen_width = 1024;
  r.screen_height = 768;
  derive_display_mode(r);
  r.player_count = 2;
  r.level_set = 1;
  r.view_mode = 2;
  r.level_number = 1;
  const auto t_run = Clock::now();
  for (int i = 0; i < levels; ++i) {
    const int level = r.level_number;
    r.game_state = kStateLevelLoad;
    load_level(r);
    start_level_play(r);
    for (int t = 0; t < 300; ++t) run_tick(r);
    eng::RenderWorld();
    const int play_entities = eng::LiveEntityCount(), play_textures = eng::LiveTextureCount();
    r.level_won = 1;
    // The tally closes on a key typed once its ranks have shown.
    eng::ScriptEvent key;
    key.when = eng::ScriptEvent::When::Frame;
    key.at = platform().frames() + 205;
    key.action = eng::ScriptEvent::Action::Type;
    key.text.assign(1, 'x');
    platform().schedule({key});
    finish_level_play(r);
    std::printf("%5d  %18d %8d   %24d %8d %6d %10d\n", level, play_entities, play_textures,
                eng::LiveEntityCount(), eng::LiveTextureCount(), eng::LiveSoundCount(),
                eng::render::live_gl_objects());
  }
  std::printf("(%.1f s)\n", ms_since(t_run) / 1000.0);
  eng::EndGraphics();
  return 0;
}
