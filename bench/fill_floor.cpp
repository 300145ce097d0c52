// What the GL driver itself costs to fill a whole frame, with no game and no
// engine work: a framebuffer the size of the screen (colour plus depth-stencil,
// as the game's), cleared each frame, then one full-screen quad per step of
// shading, from a flat colour up to a bilinear texture lit through a normal
// map (the least the battlefield's ground needs). Each frame ends with
// glFinish. This is the ceiling for any picture that covers the screen on this
// machine's renderer: the game's frames cannot be cheaper than the step that
// matches their ground.
//   bench_fill_floor [--size WxH] [--frames N]
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "gl_bench.h"
#include "lit_quad.h"
#include "engine/engine.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"

namespace {

GLuint program(const char* fragment) {
  static const char* kVertex =
      "#version 330 core\n"
      "layout(location = 0) in vec2 p;\n"
      "out vec2 uv;\n"
      "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.5, 1.0); }\n";
  const GLuint p = glCreateProgram();
  glAttachShader(p, bench::compile_shader(GL_VERTEX_SHADER, kVertex));
  glAttachShader(p, bench::compile_shader(GL_FRAGMENT_SHADER, fragment));
  glLinkProgram(p);
  return p;
}

struct Step {
  const char* name;
  const char* fragment;  // nullptr: clear only
  GLint min_filter;
};

// The texture repeats 8 times across the screen: at 1920 pixels wide a 256-texel
// texture shows about one texel per pixel, as the ground does up close.
const Step kSteps[] = {
    {"clear only", nullptr, GL_LINEAR},
    {"flat colour quad", "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(0.3, 0.5, 0.2, 1.0); }\n",
     GL_LINEAR},
    {"bilinear texture", "#version 330 core\nin vec2 uv; uniform sampler2D t; out vec4 o;\n"
                         "void main() { o = texture(t, uv * 8.0); }\n",
     GL_LINEAR},
    {"trilinear texture", "#version 330 core\nin vec2 uv; uniform sampler2D t; out vec4 o;\n"
                          "void main() { o = texture(t, uv * 8.0); }\n",
     GL_LINEAR_MIPMAP_LINEAR},
    {"bilinear texture lit by a normal map",
     "#version 330 core\nin vec2 uv; uniform sampler2D t; uniform sampler2D n; out vec4 o;\n"
     "void main() {\n"
     "  vec3 nn = normalize(texture(n, uv * 8.0).xyz * 2.0 - 1.0);\n"
     "  float d = max(dot(nn, normalize(vec3(0.3, 0.8, 0.5))), 0.0);\n"
     "  o = texture(t, uv * 8.0) * (0.3 + 0.7 * d);\n"
     "}\n",
     GL_LINEAR},
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1200, frames = 120;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (!bench::parse_size(argv[++i], 64, width, height)) return 2;
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      if (frames < 10 || frames > 100000) {
        std::fprintf(stderr, "--frames wants 10 to 100000\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [--size WxH] [--frames N]\n", argv[0]);
      return 2;
    }
  }

  // The engine only opens the GL context; everything drawn here is plain GL.
  if (!bench::open_gl_display(width, height)) return 1;

  GLuint fbo = 0, colour = 0, depth = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    std::fprintf(stderr, "framebuffer incomplete\n");
    return 1;
  }
  glViewport(0, 0, width, height);
  glEnable(GL_DEPTH_TEST);

  const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

  // Two 256x256 textures of fixed noise: a colour map and a normal map.
  std::vector<unsigned char> texels(256 * 256 * 4);
  unsigned state = 12345;
  for (unsigned char& t : texels) {
    state = state * 1103515245u + 12345u;
    t = static_cast<unsigned char>(state >> 16);
  }
  GLuint tex[2];
  glGenTextures(2, tex);
  for (int k = 0; k < 2; ++k) {
    glActiveTexture(GL_TEXTURE0 + k);
    glBindTexture(GL_TEXTURE_2D, tex[k]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }

  std::printf("fill floor at %dx%d, %d frames per step (clear, one full-screen quad, glFinish)\n", width,
              height, frames);
  for (const Step& step : kSteps) {
    GLuint prog = 0;
    if (step.fragment) {
      prog = program(step.fragment);
      glUseProgram(prog);
      glUniform1i(glGetUniformLocation(prog, "t"), 0);
      glUniform1i(glGetUniformLocation(prog, "n"), 1);
    }
    for (int k = 0; k < 2; ++k) {
      glActiveTexture(GL_TEXTURE0 + k);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, step.min_filter);
    }
    std::vector<double> wall, cpu;
    for (int f = 0; f < frames + 5; ++f) {
      const double t = bench::now_ms(), c = bench::process_cpu_ms();
      glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      if (prog) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glFinish();
      if (f >= 5) {  // the first frames compile the program and page in the buffers
        wall.push_back(bench::now_ms() - t);
        cpu.push_back(bench::process_cpu_ms() - c);
      }
    }
    const double m = median(wall);
    std::printf("  %-38s median %6.2f ms (%6.1f fps), p99 %6.2f ms, cpu median %6.2f ms/frame\n", step.name, m,
                m > 0 ? 1000.0 / m : 0.0, p99(wall), median(cpu));
    if (prog) glDeleteProgram(prog);
  }
  glDeleteTextures(2, tex);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteRenderbuffers(1, &colour);
  glDeleteRenderbuffers(1, &depth);
  glDeleteFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  eng::EndGraphics();
  return 0;
}
