// The driver's floor for a frame that covers the screen: a framebuffer of the
// given size (colour plus depth-stencil, as the game's), cleared, then one
// full-screen quad with a bilinear texture lit through a normal map (what the
// battlefield's ground needs at least), finished with glFinish. Plain GL in
// the engine's context; it keeps to texture units 6 and 7 and leaves the
// engine's framebuffer bound to be bound again by its next call.
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// A compiled shader of the given kind; a compile error is said on stderr and
// ends the benchmark.
inline GLuint compile_shader(GLenum kind, const char* src) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader: %s\n", log);
    std::exit(1);
  }
  return s;
}

class LitQuad {
 public:
  LitQuad(int width, int height) : width_(width), height_(height) {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(2, rbo_);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rbo_[1]);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    // Two 256x256 textures of fixed noise, repeated 8 times across the screen.
    std::vector<unsigned char> texels(256 * 256 * 4);
    unsigned state = 12345;
    for (unsigned char& t : texels) {
      state = state * 1103515245u + 12345u;
      t = static_cast<unsigned char>(state >> 16);
    }
    glGenTextures(2, tex_);
    for (int k = 0; k < 2; ++k) {
      glActiveTexture(GL_TEXTURE6 + k);
      glBindTexture(GL_TEXTURE_2D, tex_[k]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    prog_ = glCreateProgram();
    attach(GL_VERTEX_SHADER,
           "#version 330 core\nlayout(location = 0) in vec2 p;\nout vec2 uv;\n"
           "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.5, 1.0); }\n");
    attach(GL_FRAGMENT_SHADER,
           "#version 330 core\nin vec2 uv; uniform sampler2D t; uniform sampler2D n; out vec4 o;\n"
           "void main() {\n"
           "  vec3 nn = normalize(texture(n, uv * 8.0).xyz * 2.0 - 1.0);\n"
           "  float d = max(dot(nn, normalize(vec3(0.3, 0.8, 0.5))), 0.0);\n"
           "  o = texture(t, uv * 8.0) * (0.3 + 0.7 * d);\n"
           "}\n");
    glLinkProgram(prog_);
    glUseProgram(prog_);
    glUniform1i(glGetUniformLocation(prog_, "t"), 6);
    glUniform1i(glGetUniformLocation(prog_, "n"), 7);
    glUseProgram(0);
  }

  // One frame: clear, the quad, glFinish.
  void draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(0.1f, 0.1f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glUseProgram(prog_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glFinish();
  }

  void free() {
    glDeleteProgram(prog_);
    glDeleteTextures(2, tex_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteRenderbuffers(2, rbo_);
    glDeleteFramebuffers(1, &fbo_);
  }

 private:
  void attach(GLenum kind, const char* src) {
    const GLuint s = compile_shader(kind, src);
    glAttachShader(prog_, s);
    glDeleteShader(s);
  }

  int width_, height_;
  GLuint fbo_ = 0, rbo_[2] = {}, vao_ = 0, vbo_ = 0, tex_[2] = {}, prog_ = 0;
};

}  // namespace bench
