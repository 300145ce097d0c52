// The set-up the GL benchmarks share: the data tree as the working folder, a
// virtual platform that renders into a hidden GL window, the busiest scene,
// and one finished frame of the open scene.
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"

#include "bench_common.h"
#include "busy_field.h"

namespace bench {

// Makes DATA the working folder; false (said on stderr) when it holds no data tree.
inline bool enter_data_tree(const std::filesystem::path& data = data_dir()) {
  if (!std::filesystem::exists(data / "level")) {
    std::fprintf(stderr, "no data tree at %s (set IFOLD_DATA or build the data target)\n", data.c_str());
    return false;
  }
  std::filesystem::current_path(data);
  return true;
}

// A rendering virtual platform with a width x height display; false (said on
// stderr) without a GL 3.3 context.
inline bool open_gl_display(int width, int height) {
  eng::VirtualConfig cfg;
  cfg.render = true;
  eng::UsePlatform(std::make_unique<eng::VirtualPlatform>(cfg));
  if (!eng::Graphics3D(width, height, 0, 2, 60) || !eng::render::gl_ready()) {
    std::fprintf(stderr, "no GL 3.3 context\n");
    return false;
  }
  return true;
}

// One frame of the scene, the GPU's work finished.
inline void draw_frame() {
  eng::RenderWorld();
  eng::Flip(0);
  glFinish();
}

// The busiest scene ready in g: the data tree entered, stdout unbuffered, a
// width x height display at render scale 1, the generator seeded. False (said
// on stderr) without a data tree or GL.
inline bool open_busy_scene(int width, int height, ifold::Game& g) {
  if (!enter_data_tree()) return false;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!open_gl_display(width, height)) return false;
  eng::RenderScale(1);
  eng::SeedRnd(1);
  start_busy_level(g);
  return true;
}

}  // namespace bench
