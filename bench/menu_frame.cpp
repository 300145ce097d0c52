// Menu figures with the real SDL backend. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1440x24" bench_menu_frame [--size WxH] [--scale S] [DATA_DIR]
// (DATA_DIR defaults to ../data beside the binary; --size measures only the
// frame at that size, --scale fixes the scale the third figure is drawn at,
// both for profiling.) Prints:
//  - one main-menu frame's cost (board pass + wave step + view render +
//    Flip(-1) presented at once, GPU work finished), median of 300 frames,
//    at 800x600 and 1920x1200: the renderer's reference path and its current
//    one at render scale 1, then the automatic render scale once it has
//    settled (3 s; menu frames aim at 7.5 ms),
//    then the same with the board pass twice a second only, as the menus
//    redraw the board when it changes (median and p99);
//  - the idle main menu (the real handler, 60 frames a second until it is
//    left untouched, then fewer where a frame costs much CPU):
//    frames per second and the process's CPU use over 5 s;
//  - the display restart: options left with Esc -> states 7 and 8 -> the main
//    menu's first banner frame on screen, median of 10.
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state_machine.h"
#include "core/config.h"
#include "engine/engine.h"
#include "engine/render/render.h"
#include "engine/platform/sdl/sdl_platform.h"
#include "engine/system.h"

#include "bench_common.h"
#include "screens/banner.h"
#include "screens/menus.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The SDL backend with a hook after every present (keys, timing). Unpaced,
// menu frames (Flip(-1)) are presented at once instead of at 60 a second:
// the renderer still takes them for menu frames.
class BenchPlatform : public eng::SdlPlatform {
 public:
  bool unpaced = false;
  void present(int sync) override {
    eng::SdlPlatform::present(unpaced && sync == -1 ? 0 : sync);
    if (after_present) after_present();
  }
  void hit(int vk) {
    input().press(vk);
    input().release(vk);
  }
  std::function<void()> after_present;
};

void write_config(int w, int h) {
  Game c;
  c.screen_width = w;
  c.screen_height = h;
  c.color_depth = 32;
  c.fullscreen_mode = 2;
  c.view_mode = 2;
  c.dot3_enabled = 1;
  c.sound_volume = 20;
  c.music_volume = 20;
  save_config(c);
}

void frame_cost(BenchPlatform& p, int w, int h, float second_scale) {
  p.unpaced = true;
  write_config(w, h);
  Game g;
  open_display(g);
  MainBoard m;
  build_main_board(m);
  Banner banner = build_banner(true);
  const auto frame = [&](bool board = true) {
    if (board) board_pass(banner, m.board);
    wave_step(banner, eng::MilliSecs());
    eng::UpdateWorld(1);
    eng::RenderWorld();
    eng::Text(w - 80, 20, "ver 1.10");
    eng::Flip(-1);  // a menu frame; the render scale's scale-up happens here
    glFinish();
  };
  // The renderer's reference path and its current one, frame by frame in
  // turn, at render scale 1; then the automatic scale.
  std::vector<double> times[3], cpu[3];
  eng::RenderScale(1);
  for (int i = 0; i < 660; ++i) {
    const int path = i % 2;
    eng::render::set_reference_path(path == 0);
    const double t0 = bench::now_ms(), c0 = bench::process_cpu_ms();
    frame();
    if (i >= 60) {  // after warm-up
      times[path].push_back(bench::now_ms() - t0);
      cpu[path].push_back(bench::process_cpu_ms() - c0);
    }
  }
  eng::render::set_reference_path(false);
  eng::RenderScale(second_scale);
  for (const double start = bench::now_ms(); bench::now_ms() - start < 3000;) frame();
  const float settled = eng::CurrentRenderScale();
  std::map<float, std::vector<double>> at_scale;  // wall times per scale drawn at
  for (int i = 0; i < 300; ++i) {
    const float scale = eng::CurrentRenderScale();
    const double t0 = bench::now_ms(), c0 = bench::process_cpu_ms();
    frame();
    at_scale[scale].push_back(bench::now_ms() - t0);
    times[2].push_back(bench::now_ms() - t0);
    cpu[2].push_back(bench::process_cpu_ms() - c0);
  }
  const float last = eng::CurrentRenderScale();
  // The menus redraw the board only when it changes (a cursor move): the
  // same frames with the board pass twice a second, as a player moving the
  // cursor busily would have it. The scale goes on as it was.
  std::vector<double> usual, usual_cpu;
  std::map<float, int> usual_at;
  for (int i = 0; i < 300; ++i) {
    ++usual_at[eng::CurrentRenderScale()];
    const double t0 = bench::now_ms(), c0 = bench::process_cpu_ms();
    frame(i % 30 == 0);
    usual.push_back(bench::now_ms() - t0);
    usual_cpu.push_back(bench::process_cpu_ms() - c0);
  }
  eng::RenderScale(1);
  const char* names[3] = {"reference path", "current path", second_scale > 0 ? "fixed scale" : "automatic scale"};
  for (int k = 0; k < 3; ++k)
    std::printf("menu frame %dx%d, %-15s: median %.3f ms, cpu median %.3f ms (board pass + wave step + "
                "view render + Flip)\n",
                w, h, names[k], median(times[k]), median(cpu[k]));
  std::printf("  the automatic scale settled at %.1f, drew its last frame at %.1f; frames drawn at:", settled, last);
  for (auto it = at_scale.rbegin(); it != at_scale.rend(); ++it)
    std::printf(" %.1f x%zu (median %.1f ms)", it->first, it->second.size(), median(it->second));
  std::printf("\n");
  std::printf("menu frame %dx%d, %-15s: median %.3f ms, p99 %.3f ms, cpu median %.3f ms (the board pass "
              "twice a second, as the menus redraw it)\n  frames drawn at:",
              w, h, names[2], median(usual), bench::percentile(usual, 99), median(usual_cpu));
  for (auto it = usual_at.rbegin(); it != usual_at.rend(); ++it) std::printf(" %.1f x%d", it->first, it->second);
  std::printf("\n");
  m.board.free_all();
  free_banner(banner);
  eng::ClearWorld();
  eng::EndGraphics();
  p.unpaced = false;
}

void idle_menu(BenchPlatform& p) {
  write_config(800, 600);
  Game g;
  open_display(g);
  int frames = 0;
  double t0 = 0, c0 = 0;
  p.after_present = [&] {
    ++frames;
    if (frames == 60) {  // settled
      t0 = bench::now_ms();
      c0 = bench::process_cpu_ms();
    }
    if (frames > 60 && bench::now_ms() - t0 >= 5000) {
      const double wall = bench::now_ms() - t0, cpu = bench::process_cpu_ms() - c0;
      std::printf("idle main menu 800x600: %.1f frames/s, CPU %.1f %% of one core (%.0f ms CPU in %.0f ms)\n",
                  (frames - 60) * 1000.0 / wall, 100.0 * cpu / wall, cpu, wall);
      p.hit(eng::KEY_ESC);
    }
  };
  try {
    main_menu(g);
  } catch (const eng::ProgramEnd&) {
  }
  p.after_present = nullptr;
  eng::ClearWorld();
  eng::EndGraphics();
}

void display_restart(BenchPlatform& p) {
  write_config(800, 600);
  Game g;
  open_display(g);
  int state = -1, presents = 0;
  double left_options = 0;
  std::vector<double> times;
  p.after_present = [&] {
    if (g.game_state != state) {
      state = g.game_state;
      presents = 0;
    }
    ++presents;
    if (state == kStateOptions && presents == 6) p.hit(eng::KEY_ESC);  // after its entry flush
    if (state == kStateMainMenu) {
      // 1: the state loop's present, 2: the menu's blank frame, 3: its first banner frame.
      if (presents == 3 && left_options > 0) times.push_back(bench::now_ms() - left_options);
      if (presents == 4) p.hit(eng::KEY_DOWN);
      if (presents == 6) p.hit(eng::KEY_ENTER);
    }
  };
  g.game_state = kStateOptions;
  while (times.size() < 10) {
    const int before = g.game_state;
    run_state(g);
    if (before == kStateOptions) left_options = bench::now_ms();
  }
  p.after_present = nullptr;
  std::printf("display restart (options -> main menu's first frame), 800x600 window: median %.1f ms, "
              "slowest %.1f ms\n",
              median(times), *std::max_element(times.begin(), times.end()));
  // The main menu decodes its whole music track on every entry.
  std::vector<double> decode;
  for (int i = 0; i < 5; ++i) {
    const double t0 = bench::now_ms();
    const eng::SoundHandle s = eng::LoadSound("music\\track0.ogg", 1);
    decode.push_back(bench::now_ms() - t0);
    eng::FreeSound(s);
  }
  std::printf("  of which decoding \"music\\track0.ogg\": median %.1f ms\n", median(decode));
  eng::ClearWorld();
  eng::EndGraphics();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "data";
  int only_w = 0, only_h = 0;
  float second_scale = 0;  // automatic
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 64, only_w, only_h)) return 2;
    } else if (arg == "--scale" && i + 1 < argc) {
      if (!eng::ParseRenderScale(argv[++i], second_scale)) {
        std::fprintf(stderr, "--scale wants auto or a number from 0.5 to 1\n");
        return 2;
      }
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: %s [--size WxH] [--scale S] [DATA_DIR]\n", argv[0]);
      return 2;
    } else {
      data = arg;
    }
  }
  data = fs::absolute(data);
  if (!fs::exists(data / "gui" / "main2.png")) {
    std::fprintf(stderr, "no data tree at %s\n", data.c_str());
    return 1;
  }
  // A folder of its own for config.cfg, showing the data tree through links.
  const fs::path work = fs::temp_directory_path() / ("ifold_bench_menu_" + std::to_string(::getpid()));
  fs::create_directories(work);
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename() != "config.cfg") fs::create_symlink(e.path(), work / e.path().filename());
  fs::current_path(work);

  auto owned = std::make_unique<BenchPlatform>();
  BenchPlatform& p = *owned;
  eng::UsePlatform(std::move(owned));
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  eng::AppTitle("Ironfold menu benchmark");
  if (only_w > 0) {
    frame_cost(p, only_w, only_h, second_scale);
  } else {
    frame_cost(p, 800, 600, second_scale);
    frame_cost(p, 1920, 1200, second_scale);
    idle_menu(p);
    display_restart(p);
  }
  fs::remove_all(work);
  return 0;
}
