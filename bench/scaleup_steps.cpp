// The CPU scale-up into a real window's back buffer, step by step, at
// 1920x1200 (or --size WxH) and a scale of 0.7 (or --scale S): the full-size
// picture kept as an RGBA texture with GL's row order (as a framebuffer of
// our own takes it), against one kept in the window's order (BGRA, top row
// first, copied with its rows turned over), which the renderer uses for a
// window. Both read the same picture back, scale it with the same code and
// copy it in; the two layouts alternate frame by frame. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1440x24" bench_scaleup_steps [--size WxH] [--scale S]
// Prints the median wall and CPU time of each step (the read-back, the
// scale-up, the upload into the texture, the copy into the window, the whole
// in eight bands as the renderer does it, the swap) and whether the two
// pictures in the window are the same.
#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/render/upscale.h"

namespace {

struct Layout {
  const char* name;
  bool window;  // BGRA, top row first
  GLuint small_tex = 0, small_fbo = 0, big_tex = 0, big_fbo = 0;
  std::vector<double> wall[6], cpu[6];
  std::vector<std::uint32_t> shot;
};

GLuint target(int w, int h, bool window, GLuint& tex) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  if (window)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "a %dx%d target is refused\n", w, h);
    std::exit(1);
  }
  return fbo;
}

}  // namespace

int main(int argc, char** argv) {
  int W = 1920, H = 1200;
  float scale = 0.7f;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 64, W, H)) return 2;
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::strtof(argv[++i], nullptr);
      if (!(scale >= 0.5f && scale <= 1.0f)) {
        std::fprintf(stderr, "--scale wants a number from 0.5 to 1\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--size WxH] [--scale S]\n", argv[0]);
      return 2;
    }
  }
  const int sw = std::max(1, static_cast<int>(W * scale + 0.5f)), sh = std::max(1, static_cast<int>(H * scale + 0.5f));
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "no display: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* win = SDL_CreateWindow("scale-up steps", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext ctx = win ? SDL_GL_CreateContext(win) : nullptr;
  glewExperimental = GL_TRUE;
  if (!ctx || glewInit() != GLEW_OK) {
    std::fprintf(stderr, "no GL 3.3 window\n");
    return 1;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  SDL_GL_SetSwapInterval(0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  // A picture with colour along both axes, in both small targets.
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(sw) * sh), small, big;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      picture[static_cast<std::size_t>(y) * sw + x] =
          0xFF000000u | static_cast<std::uint32_t>(x * 255 / sw) | static_cast<std::uint32_t>(y * 255 / sh) << 8 |
          static_cast<std::uint32_t>((x ^ y) & 255) << 16;
  Layout layouts[2] = {{"RGBA, GL's rows", false}, {"window's order", true}};
  for (Layout& l : layouts) {
    l.small_fbo = target(sw, sh, l.window, l.small_tex);
    l.big_fbo = target(W, H, l.window, l.big_tex);
    glBindTexture(GL_TEXTURE_2D, l.small_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
  }
  const char* steps[6] = {"read-back", "scale-up (2 threads)", "upload", "copy into the window", "whole, in 8 bands",
                          "swap"};
  for (int frame = 0; frame < 90; ++frame)
    for (Layout& l : layouts) {
      const GLenum order = l.window ? GL_BGRA : GL_RGBA;
      const auto copy_rows = [&](int first, int rows) {
        if (l.window)
          glBlitFramebuffer(0, first + rows, W, first, 0, H - first - rows, W, H - first, GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
        else
          glBlitFramebuffer(0, first, W, first + rows, 0, first, W, first + rows, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      };
      const auto bind = [&] {
        glBindTexture(GL_TEXTURE_2D, l.big_tex);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, l.big_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
      };
      const auto read_back = [&] {
        small.resize(static_cast<std::size_t>(sw) * sh);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, l.small_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, sw, sh, order, GL_UNSIGNED_BYTE, small.data());
      };
      const auto step = [&](int i, const auto& work) {
        glFinish();
        const double t0 = bench::now_ms(), c0 = bench::process_cpu_ms();
        work();
        glFinish();
        if (frame >= 10) {
          l.wall[i].push_back(bench::now_ms() - t0);
          l.cpu[i].push_back(bench::process_cpu_ms() - c0);
        }
      };
      step(0, read_back);
      step(1, [&] { eng::render::upscale(small, sw, sh, big, W, H, l.window); });
      step(2, [&] {
        glBindTexture(GL_TEXTURE_2D, l.big_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, order, GL_UNSIGNED_BYTE, big.data());
      });
      step(3, [&] {
        bind();
        copy_rows(0, H);
      });
      step(4, [&] {
        read_back();
        bind();
        eng::render::upscale_bands(small, sw, sh, big, W, H, l.window, 8, [&](int first, int rows) {
          glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, W, rows, order, GL_UNSIGNED_BYTE,
                          big.data() + static_cast<std::size_t>(first) * W);
          copy_rows(first, rows);
        });
      });
      if (frame == 89) {
        l.shot.resize(static_cast<std::size_t>(W) * H);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, l.shot.data());
      }
      step(5, [&] { SDL_GL_SwapWindow(win); });
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
    }
  std::printf("scale-up into a %dx%d window from %dx%d, median of 80 frames per layout, in turns\n", W, H, sw, sh);
  std::printf("  %-22s %20s %20s\n", "ms, wall / cpu", layouts[0].name, layouts[1].name);
  for (int i = 0; i < 6; ++i)
    std::printf("  %-22s %9.2f / %8.2f %9.2f / %8.2f\n", steps[i], bench::percentile(layouts[0].wall[i], 0.5),
                bench::percentile(layouts[0].cpu[i], 0.5), bench::percentile(layouts[1].wall[i], 0.5),
                bench::percentile(layouts[1].cpu[i], 0.5));
  std::printf("  the pictures in the window are %s\n", layouts[0].shot == layouts[1].shot ? "the same" : "DIFFERENT");
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
