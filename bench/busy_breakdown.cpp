// Where the busiest frame's time goes. The busiest scene (two players firing,
// four enemies, six burning wrecks, the HUD, view mode 2, Dot3=1, level 1) is
// split into classes by the pictures its things wear (the textures of an
// entity's layers, else of its mesh's first textured surface; "untextured"
// otherwise). Each round runs one game tick, then draws the same state once
// whole, once with each class left out and once with each class alone, plus
// the lit-quad floor (lit_quad.h), an empty frame and a Flip alone, in an
// order shuffled every round (a frame's time depends a little on the frame
// before it). What a class adds is the whole frame's median less the median
// without it; the alone frames are printed as they are.
//
//   bench_busy_breakdown [--size WxH] [--seconds S] [--top N] [--only CLASS]
//     --size     display size (default 1920x1200)
//     --seconds  wall seconds of whole frames measured (default 8; every round
//                draws 2 * classes + 4 frames, so the run takes many times that)
//     --top      classes timed on their own, most entities first (default 12;
//                the rest are timed together as "other")
//     --only     draw only the named class (as printed; "all": the whole frame)
//                for --seconds, to profile it (perf record)
//
// Each frame is RenderWorld + Flip(0) + glFinish on the virtual backend's
// hidden GL window (under Xvfb: Mesa's software renderer); medians of wall
// time and of the CPU time of all the process's threads. With IFOLD_SHOTS=DIR
// the whole frame and each class alone are saved there as pictures.
#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/level_play.h"
#include "core/game.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/scene/scene_internal.h"
#include "engine/system.h"

#include "bench_common.h"
#include "gl_bench.h"
#include "busy_field.h"
#include "lit_quad.h"

namespace fs = std::filesystem;
using namespace ifold;

namespace {

struct Samples {
  std::vector<double> wall, cpu;
  double wall_med() const { return bench::percentile(wall, 0.5); }
  double cpu_med() const { return bench::percentile(cpu, 0.5); }
};

// The class an entity is counted in: the base names of the pictures it wears
// (its own layers, else its mesh's first textured surface's).
std::string class_of(const eng::scene::Entity* e) {
  const auto name = [](const eng::scene::Texture* t) {
    std::string n = t->name.empty() ? "(made in code)" : t->name;
    const auto slash = n.find_last_of("/\\");
    return slash == std::string::npos ? n : n.substr(slash + 1);
  };
  const auto layers = [&](const eng::scene::TexRef* tex) {
    std::string out;
    for (int l = 0; l < 2; ++l)
      if (tex[l] && !tex[l]->freed) out += (out.empty() ? "" : "+") + name(tex[l].get());
    return out;
  };
  const char* kind = e->kind == eng::scene::Kind::Sprite ? "sprite " : "mesh ";
  std::string n = layers(e->tex);
  if (n.empty() && e->mesh)
    for (const auto& s : e->mesh->surfaces)
      if (n.empty()) n = layers(s->brush.tex);
  return kind + (n.empty() ? std::string("untextured") : n);
}

bool drawn(const eng::scene::Entity* e) {
  using eng::scene::Kind;
  if (e->alpha <= 0 || !eng::scene::shown(e)) return false;
  if (e->kind == Kind::Sprite) return true;
  return e->kind == Kind::Mesh && e->mesh && !e->mesh->surfaces.empty();
}

struct Class {
  std::string name;
  int entities = 0, items = 0;
  std::size_t triangles = 0;
};

// The drawn entities by class, at this tick.
std::map<std::string, std::vector<eng::scene::Entity*>> classify() {
  std::map<std::string, std::vector<eng::scene::Entity*>> out;
  for (auto& kv : eng::scene::world().entities) {
    eng::scene::Entity* e = kv.second.get();
    if (drawn(e)) out[class_of(e)].push_back(e);
  }
  return out;
}

// Draws the frame with the entities of the named classes (all but `keep`
// when `invert`) left out: their alpha is zero for the frame and put back.
void draw_without(const std::vector<std::string>& names, bool invert) {
  auto by_class = classify();
  std::vector<std::pair<eng::scene::Entity*, float>> saved;
  for (auto& kv : by_class) {
    const bool listed = std::find(names.begin(), names.end(), kv.first) != names.end();
    if (listed == invert) continue;
    for (eng::scene::Entity* e : kv.second) {
      saved.emplace_back(e, e->alpha);
      e->alpha = 0;
    }
  }
  bench::draw_frame();
  for (auto& [e, a] : saved) e->alpha = a;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1200;
  double seconds = 8;
  int top = 12;
  std::string only;  // a class drawn alone for the whole run (to profile it)
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 200, width, height)) return 2;
    } else if (arg == "--seconds" && i + 1 < argc) {
      if (!bench::parse_seconds("--seconds", argv[++i], seconds)) return 2;
    } else if (arg == "--top" && i + 1 < argc) {
      top = std::atoi(argv[++i]);
      if (top < 1 || top > 100) {
        std::fprintf(stderr, "--top wants a number from 1 to 100\n");
        return 2;
      }
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--size WxH] [--seconds S] [--top N] [--only CLASS]\n", argv[0]);
      return 2;
    }
  }
  auto game = std::make_unique<Game>();
  Game& g = *game;
  if (!bench::open_busy_scene(width, height, g)) return 1;
  bench::LitQuad floor(width, height);

  if (!only.empty()) {
    const double start = bench::now_ms();
    int frames = 0;
    for (; bench::now_ms() - start < seconds * 1000; ++frames) {
      bench::top_up(g);
      run_tick(g);
      if (only == "all")
        bench::draw_frame();
      else
        draw_without({only}, true);
    }
    std::printf("%d frames of %s alone, %.2f ms each\n", frames, only.c_str(), (bench::now_ms() - start) / frames);
    return 0;
  }
  // The classes, largest first by entity count at the start; the smallest
  // are measured together.
  std::vector<Class> classes;
  for (auto& kv : classify()) {
    Class c;
    c.name = kv.first;
    c.entities = static_cast<int>(kv.second.size());
    for (auto* e : kv.second) {
      c.items += e->mesh ? static_cast<int>(e->mesh->surfaces.size()) : 1;
      if (!e->mesh) c.triangles += 2;
      else
        for (const auto& sf : e->mesh->surfaces) c.triangles += sf->idx.size() / 3;
    }
    classes.push_back(c);
  }
  std::sort(classes.begin(), classes.end(), [](const Class& a, const Class& b) { return a.entities > b.entities; });
  std::vector<std::vector<std::string>> groups;  // each timed left out
  std::vector<std::string> labels;
  std::vector<std::string> other;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (static_cast<int>(i) < top) {
      groups.push_back({classes[i].name});
      labels.push_back(classes[i].name);
    } else {
      other.push_back(classes[i].name);
    }
  }
  if (!other.empty()) {
    groups.push_back(other);
    labels.push_back("other (" + std::to_string(other.size()) + " classes)");
  }
  // Runs: 0 whole frame, 1 floor, 2 empty (everything left out), 3 Flip
  // alone, 4.. one group left out.
  constexpr std::size_t kFirstGroup = 4;
  // and then each group drawn alone.
  const std::size_t runs = kFirstGroup + 2 * groups.size();
  std::vector<Samples> s(runs);
  std::vector<std::string> everything;
  for (const Class& c : classes) everything.push_back(c.name);
  for (int k = 0; k < 3; ++k) {  // warm-up
    bench::draw_frame();
    floor.draw();
  }
  int round = 0;
  double whole_total = 0;
  std::vector<std::size_t> run_order(runs);
  for (std::size_t k = 0; k < runs; ++k) run_order[k] = k;
  std::mt19937 shuffle_rng(1);
  while (whole_total < seconds * 1000) {
    bench::top_up(g);
    run_tick(g);
    // A new order every round: a frame's time depends a little on the frame
    // before it (caches, the raster threads waking), so no run keeps the same
    // neighbour.
    std::shuffle(run_order.begin(), run_order.end(), shuffle_rng);
    for (std::size_t r : run_order) {
      const double c0 = bench::process_cpu_ms(), t0 = bench::now_ms();
      if (r == 0)
        bench::draw_frame();
      else if (r == 1)
        floor.draw();
      else if (r == 2)
        draw_without(everything, false);
      else if (r == 3) {
        eng::Flip(0);
        glFinish();
      } else if (r < kFirstGroup + groups.size())
        draw_without(groups[r - kFirstGroup], false);
      else
        draw_without(groups[r - kFirstGroup - groups.size()], true);
      const double wall = bench::now_ms() - t0;
      s[r].wall.push_back(wall);
      s[r].cpu.push_back(bench::process_cpu_ms() - c0);
      if (r == 0) whole_total += wall;
    }
    ++round;
  }

  std::printf("busiest scene, %dx%d, %d rounds (one tick, then every run once, in a shuffled order)\n", width, height,
              round);
  std::printf("  %-44s %7s %7s\n", "", "wall ms", "cpu ms");
  std::printf("  %-44s %7.2f %7.2f\n", "whole frame", s[0].wall_med(), s[0].cpu_med());
  std::printf("  %-44s %7.2f %7.2f\n", "lit-quad floor", s[1].wall_med(), s[1].cpu_med());
  std::printf("  %-44s %7.2f %7.2f\n", "nothing drawn (clear, flip)", s[2].wall_med(), s[2].cpu_med());
  std::printf("  %-44s %7.2f %7.2f\n", "Flip alone", s[3].wall_med(), s[3].cpu_med());
  std::printf("  what each class adds to the whole frame (whole less the frame without it), and the frame\n"
              "  with it alone (wall, cpu); entities, items and triangles at the start:\n");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    int ents = 0, items = 0;
    std::size_t tris = 0;
    for (const Class& c : classes)
      if (std::find(groups[i].begin(), groups[i].end(), c.name) != groups[i].end()) {
        ents += c.entities;
        items += c.items;
        tris += c.triangles;
      }
    const Samples& alone = s[kFirstGroup + groups.size() + i];
    std::printf("  %-44s %7.2f %7.2f   alone %6.2f %6.2f   %4d entities, %4d items, %6zu triangles\n", labels[i].c_str(),
                s[0].wall_med() - s[kFirstGroup + i].wall_med(), s[0].cpu_med() - s[kFirstGroup + i].cpu_med(),
                alone.wall_med(), alone.cpu_med(), ents, items, tris);
  }
  if (!other.empty()) {
    std::printf("  \"other\" holds:");
    for (const auto& n : other) std::printf(" %s;", n.c_str());
    std::printf("\n");
  }

  // With IFOLD_SHOTS=DIR: the whole frame, and each class alone, as pictures.
  if (const char* shots = std::getenv("IFOLD_SHOTS")) {
    bench::draw_frame();
    eng::SaveBackBuffer(std::string(shots) + "/whole.png");
    for (std::size_t i = 0; i < groups.size(); ++i) {
      draw_without(groups[i], true);
      std::string file = labels[i];
      for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
      eng::SaveBackBuffer(std::string(shots) + "/alone_" + file + ".png");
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
