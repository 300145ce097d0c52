// The mesh and sprite shader, one source compiled into variants by defines
// (see the variant bits in render_internal.h), and the link step.
#include <cstdio>
#include <string>

#include "engine/render/render_internal.h"

namespace eng::render {

namespace {

// Compiles one shader stage from a null-terminated source string; on failure it prints the info
// log to stderr but still returns the shader object, so the failure surfaces again as a failed
// link in link().
GLuint compile(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  // A null length array tells GL that the one string is null-terminated, which c_str() guarantees.
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    // Logs longer than the buffer are cut off at 2047 characters plus the terminator.
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "Ironfold: shader compile failed: %s\n", log);
  }
  return s;
}

}  // namespace

// Builds a program from vertex and fragment source, prints the link log on failure, and returns
// the program either way; the caller cannot tell a failed link from the returned value alone.
GLuint link(const std::string& vs, const std::string& fs) {
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting the shaders after linking only flags them while they are attached, so GL frees them
  // together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::fprintf(stderr, "Ironfold: shader link failed: %s\n", log);
  }
  // Counted for every program created, linked or not.
  ++gl().live;
  return p;
}

namespace {

// Has no #version line because program() puts the version and the variant defines in front of it.
// Each instance's affine transform arrives as three row vectors (i_row0..2), so world position is
// three dot products. With LIT the normal matrix is built from cross products of the columns (the
// cofactor matrix), times the sign of the determinant so mirrored instances keep outward normals.
// Layer mode 5 is the normal-map mode, the only one that needs the uv gradients a_gu/a_gv.
const char* kVertexShader = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_nrm;
layout(location = 2) in vec2 a_uv0;
layout(location = 3) in vec2 a_uv1;
layout(location = 4) in vec4 a_col;
layout(location = 5) in vec4 i_row0;
layout(location = 6) in vec4 i_row1;
layout(location = 7) in vec4 i_row2;
layout(location = 8) in vec4 i_color;
layout(location = 9) in vec4 i_frames;
#if defined(LIT) && !defined(REFERENCE) && MODE0 == 5
layout(location = 10) in vec3 a_gu0;
layout(location = 11) in vec3 a_gv0;
FRAME_QUALIFIER out vec3 v_gu0;
FRAME_QUALIFIER out vec3 v_gv0;
#endif
#if defined(LIT) && !defined(REFERENCE) && MODE1 == 5
layout(location = 12) in vec3 a_gu1;
layout(location = 13) in vec3 a_gv1;
FRAME_QUALIFIER out vec3 v_gu1;
FRAME_QUALIFIER out vec3 v_gv1;
#endif
uniform mat4 u_viewproj;
uniform vec2 u_scale0;
uniform vec2 u_scale1;
out vec3 v_wpos;
#ifdef FLAT
flat out vec3 v_nrm;
#else
out vec3 v_nrm;
#endif
#if defined(SMOOTH_LIGHT) && NLIGHTS > 0
uniform vec3 u_ldir[NLIGHTS];
out vec4 v_ldot;  // each light's angle, clamped per pixel
#endif
#ifdef VERTEX_LIGHT
uniform vec3 u_ambient;
#if NLIGHTS > 0
uniform vec3 u_ldir[NLIGHTS];
uniform vec3 u_lcol[NLIGHTS];
#endif
#ifdef REFERENCE
flat out vec3 v_light;
#endif
#endif
#ifdef REFERENCE
out vec3 v_uv0;
out vec3 v_uv1;
#else
// The texture frames are the same over an instance: not interpolated.
out vec2 v_st0;
out vec2 v_st1;
flat out vec2 v_frames;
#endif
COLOR_QUALIFIER out vec4 v_col;

// Flat triangles: the normal-map frame's scaling (see the fragment shader)
// done once per triangle; a zero frame stands for none.
void tangent_frame(inout vec3 t, inout vec3 b) {
  float m = max(dot(t, t), dot(b, b));
  float inv = m < 1e-20 ? 0.0 : inversesqrt(m);
  t *= inv;
  b *= -inv;
}

void main() {
  vec4 r0 = i_row0, r1 = i_row1, r2 = i_row2, col = i_color, frm = i_frames;
  vec4 p = vec4(a_pos, 1.0);
  vec3 w = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
  v_wpos = w;
  gl_Position = u_viewproj * vec4(w, 1.0);
#ifdef LIT
  vec3 c0 = vec3(r0.x, r1.x, r2.x), c1 = vec3(r0.y, r1.y, r2.y), c2 = vec3(r0.z, r1.z, r2.z);
  vec3 x12 = cross(c1, c2);
  // inverse transpose up to a positive factor: keeps normals right under any scale
  mat3 to_world = mat3(x12, cross(c2, c0), cross(c0, c1)) * sign(dot(c0, x12));
  v_nrm = to_world * a_nrm;
  // The uv gradients are covectors too: they turn like the normal, and
  // scaling a texture scales them.
#if !defined(REFERENCE) && MODE0 == 5
  v_gu0 = to_world * a_gu0 / u_scale0.x;
  v_gv0 = to_world * a_gv0 / u_scale0.y;
#ifdef FLAT
  tangent_frame(v_gu0, v_gv0);
#endif
#endif
#if !defined(REFERENCE) && MODE1 == 5
  v_gu1 = to_world * a_gu1 / u_scale1.x;
  v_gv1 = to_world * a_gv1 / u_scale1.y;
#ifdef FLAT
  tangent_frame(v_gu1, v_gv1);
#endif
#endif
#ifdef FLAT
  v_nrm = normalize(v_nrm);
#endif
#if defined(SMOOTH_LIGHT) && NLIGHTS > 0
  vec3 n = normalize(v_nrm);
  v_ldot = vec4(0.0);
  for (int i = 0; i < NLIGHTS; ++i) v_ldot[i] = dot(n, -u_ldir[i]);
#endif
#ifdef VERTEX_LIGHT
  // Flat triangles: the same light as per pixel, worked out once.
  vec3 light = u_ambient;
#if NLIGHTS > 0
  for (int i = 0; i < NLIGHTS; ++i) light += u_lcol[i] * max(dot(v_nrm, -u_ldir[i]), 0.0);
#endif
#ifdef REFERENCE
  v_light = light;
#else
  col.rgb *= light;  // the same for all three corners of a flat triangle
#endif
#endif
#else
  v_nrm = vec3(0.0, 1.0, 0.0);
#endif
#ifdef REFERENCE
  v_uv0 = vec3(a_uv0 / u_scale0, frm.x);
  v_uv1 = vec3(a_uv1 / u_scale1, frm.y);
#else
  v_st0 = a_uv0 / u_scale0;
  v_st1 = a_uv1 / u_scale1;
  v_frames = frm.xy;
#endif
#ifdef VERTEX_COLOR
  col.rgb *= a_col.rgb;
#endif
#ifdef VERTEX_ALPHA
  col.a *= a_col.a;
#endif
  v_col = col;
}
)";

// Shades in a fixed order: lighting (per-vertex result, SMOOTH_LIGHT's per-vertex angles, or full
// per-pixel LIT with normal maps), then the texture layers in modes other than 0 and 5, then
// specular, then alpha test. VERTEX_LIGHT takes precedence over SMOOTH_LIGHT through the #elif
// chain. Specular uses a fixed exponent of 32, scaled afterwards by u_shininess, and an alpha
// below 0.5 discards the pixel.
const char* kFragmentShader = R"(
in vec3 v_wpos;
#ifdef FLAT
flat in vec3 v_nrm;
#else
in vec3 v_nrm;
#endif
#ifdef VERTEX_LIGHT
#ifdef REFERENCE
flat in vec3 v_light;
#endif
#endif
#ifdef REFERENCE
in vec3 v_uv0;
in vec3 v_uv1;
#define UV0 v_uv0
#define UV1 v_uv1
#else
in vec2 v_st0;
in vec2 v_st1;
flat in vec2 v_frames;
#define UV0 vec3(v_st0, v_frames.x)
#define UV1 vec3(v_st1, v_frames.y)
#endif
COLOR_QUALIFIER in vec4 v_col;
#if defined(SMOOTH_LIGHT) && NLIGHTS > 0
in vec4 v_ldot;
#endif
#if defined(LIT) && !defined(REFERENCE) && MODE0 == 5
FRAME_QUALIFIER in vec3 v_gu0;
FRAME_QUALIFIER in vec3 v_gv0;
#endif
#if defined(LIT) && !defined(REFERENCE) && MODE1 == 5
FRAME_QUALIFIER in vec3 v_gu1;
FRAME_QUALIFIER in vec3 v_gv1;
#endif
uniform sampler2DArray u_tex0;
uniform sampler2DArray u_tex1;
uniform vec3 u_ambient;
uniform vec3 u_eye;
uniform float u_shininess;
#if NLIGHTS > 0
uniform vec3 u_ldir[NLIGHTS];
uniform vec3 u_lcol[NLIGHTS];
#endif
out vec4 o_color;

vec4 apply_layer(vec4 base, vec4 t, int mode) {
  if (mode == 1) return vec4(t.rgb, base.a * t.a);                 // replace
  if (mode == 2) return vec4(mix(base.rgb, t.rgb, t.a), base.a);   // alpha
  if (mode == 3) return base * t;                                  // multiply
  if (mode == 4) return vec4(base.rgb + t.rgb, base.a);            // add
  if (mode == 6) return vec4(base.rgb * t.rgb * 2.0, base.a * t.a); // multiply 2x
  return base;                                                     // dot3: in the lighting
}

// The normal-map layer's tangent frame: the surface gradients of u and v,
// both divided by the longer one's length.
vec3 perturb_by(vec3 n, vec3 t, vec3 b, vec3 tn) {
#ifdef FLAT
  // t and b come scaled (and b turned) from the vertex shader.
  if (dot(t, t) == 0.0) return n;
  return normalize(mat3(t, b, n) * tn);
#else
  float m = max(dot(t, t), dot(b, b));
  if (m < 1e-20) return n;
  float inv = inversesqrt(m);
  return normalize(mat3(t * inv, -b * inv, n) * tn);
#endif
}

// Reference path: the same frame from screen-space derivatives at every
// pixel. The world is left-handed, so the perpendiculars are taken the other
// way round from the usual right-handed derivation.
vec3 perturb(vec3 n, vec3 p, vec2 uv, vec3 tn) {
  vec3 dp1 = dFdx(p), dp2 = dFdy(p);
  vec2 duv1 = dFdx(uv), duv2 = dFdy(uv);
  vec3 dp2perp = cross(n, dp2), dp1perp = cross(dp1, n);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float m = max(dot(t, t), dot(b, b));
  if (m < 1e-20) return n;
  float inv = inversesqrt(m);
  return normalize(mat3(t * inv, -b * inv, n) * tn);
}

void main() {
  vec4 base = v_col;
#ifdef VERTEX_LIGHT
#ifdef REFERENCE
  base.rgb *= v_light;
#endif
#elif defined(SMOOTH_LIGHT)
  vec3 light = u_ambient;
#if NLIGHTS > 0
  for (int i = 0; i < NLIGHTS; ++i) light += u_lcol[i] * max(v_ldot[i], 0.0);
#endif
  base.rgb *= light;
#elif defined(LIT)
#ifdef FLAT
  vec3 n = v_nrm;  // normalised once per triangle
#else
  vec3 n = normalize(v_nrm);
#endif
#ifdef TWO_SIDED
  if (!gl_FrontFacing) n = -n;
#endif
#if MODE0 == 5
#ifdef REFERENCE
  n = perturb(n, v_wpos, v_uv0.xy, texture(u_tex0, v_uv0).xyz * 2.0 - 1.0);
#else
  n = perturb_by(n, v_gu0, v_gv0, texture(u_tex0, UV0).xyz * 2.0 - 1.0);
#endif
#endif
#if MODE1 == 5
#ifdef REFERENCE
  n = perturb(n, v_wpos, v_uv1.xy, texture(u_tex1, v_uv1).xyz * 2.0 - 1.0);
#else
  n = perturb_by(n, v_gu1, v_gv1, texture(u_tex1, UV1).xyz * 2.0 - 1.0);
#endif
#endif
  vec3 light = u_ambient;
#ifdef SPECULAR
  vec3 spec = vec3(0.0);
  vec3 to_eye = normalize(u_eye - v_wpos);
#endif
#if NLIGHTS > 0
  for (int i = 0; i < NLIGHTS; ++i) {
    light += u_lcol[i] * max(dot(n, -u_ldir[i]), 0.0);
#ifdef SPECULAR
    spec += u_lcol[i] * pow(max(dot(n, normalize(to_eye - u_ldir[i])), 0.0), 32.0);
#endif
  }
#endif
  base.rgb *= light;
#endif
#if MODE0 != 0 && MODE0 != 5
  base = apply_layer(base, texture(u_tex0, UV0), MODE0);
#endif
#if MODE1 != 0 && MODE1 != 5
  base = apply_layer(base, texture(u_tex1, UV1), MODE1);
#endif
#ifdef SPECULAR
  base.rgb += spec * u_shininess;
#endif
#ifdef ALPHA_TEST
  if (base.a < 0.5) discard;
#endif
#ifdef REFERENCE
  o_color = clamp(base, 0.0, 1.0);
#else
  o_color = base;  // the 8-bit colour buffer clamps it
#endif
}
)";

}  // namespace

// Returns the cached program for a variant bitmask, building it on first use, so each distinct key
// compiles once. Bits 0..2 give MODE0, bits 3..5 MODE1, the bits from kLightShift up give the
// light count, and flag bits turn on the matching defines.
Program& program(std::uint32_t variant) {
  GlState& g = gl();
  // Kept before the reference bit is cleared, so the cache and the COLOR_QUALIFIER choice still
  // see it.
  const std::uint32_t key = variant;
  auto it = g.programs.find(key);
  if (it != g.programs.end()) return it->second;
  // #version must come first in each stage, so the defines follow it and the shader body follows
  // them.
  std::string defs = "#version 330 core\n";
  if (variant & kReferenceKey) defs += "#define REFERENCE\n";
  // Cleared so that the fields read below, above all the light count shifted down from
  // kLightShift, do not include the reference bit.
  variant &= ~kReferenceKey;
  // Example: low bits 0b101 give MODE0 5 (normal map); bits 0b011 at positions 3..5 give MODE1 3
  // (multiply).
  defs += "#define MODE0 " + std::to_string(variant & 7) + "\n";
  defs += "#define MODE1 " + std::to_string((variant >> 3) & 7) + "\n";
  if (variant & kLit) defs += "#define LIT\n";
  if (variant & kVertexColor) defs += "#define VERTEX_COLOR\n";
  if (variant & kAlphaTest) defs += "#define ALPHA_TEST\n";
  if (variant & kVertexAlpha) defs += "#define VERTEX_ALPHA\n";
  if (variant & kTwoSided) defs += "#define TWO_SIDED\n";
  if (variant & kSpecular) defs += "#define SPECULAR\n";
  // FLAT needs LIT. VERTEX_LIGHT lights each corner once in the vertex shader, and only when
  // nothing must be done per pixel: a normal map, specular, or the per-pixel normal flip of
  // TWO_SIDED each rule it out.
  if ((variant & kFlat) && (variant & kLit)) {
    defs += "#define FLAT\n";
    const bool normal_map = (variant & 7) == 5 || ((variant >> 3) & 7) == 5;
    if (!normal_map && !(variant & (kSpecular | kTwoSided))) defs += "#define VERTEX_LIGHT\n";
  } else if ((variant & kSmoothLight) && (variant & kLit)) {
    defs += "#define SMOOTH_LIGHT\n";
  }
  // Both stages get the same defs, so the flat qualifier on v_gu/v_gv matches between them, as
  // GLSL requires for linking.
  defs += (variant & kFlat) && (variant & kLit) ? "#define FRAME_QUALIFIER flat\n" : "#define FRAME_QUALIFIER\n";
  // Without vertex colours the colour is the instance's own (times, on flat
  // triangles, their one light): the same at every corner, not interpolated.
  const bool uniform_colour = !(variant & (kVertexColor | kVertexAlpha)) && !(key & kReferenceKey);
  defs += uniform_colour ? "#define COLOR_QUALIFIER flat\n" : "#define COLOR_QUALIFIER\n";
  // Example: variant >> kLightShift equal to 2 gives NLIGHTS 2, sizing the u_ldir and u_lcol
  // arrays and the light loops.
  defs += "#define NLIGHTS " + std::to_string(variant >> kLightShift) + "\n";
  Program p;
  // The same defines prefix both stages, so both compile the same variant.
  p.id = link(defs + kVertexShader, defs + kFragmentShader);
  // Uniforms that a variant does not declare, or that the compiler drops, give -1; GL ignores
  // glUniform calls at location -1.
  p.u_viewproj = glGetUniformLocation(p.id, "u_viewproj");
  p.u_tex0 = glGetUniformLocation(p.id, "u_tex0");
  p.u_tex1 = glGetUniformLocation(p.id, "u_tex1");
  p.u_scale0 = glGetUniformLocation(p.id, "u_scale0");
  p.u_scale1 = glGetUniformLocation(p.id, "u_scale1");
  p.u_ambient = glGetUniformLocation(p.id, "u_ambient");
  p.u_ldir = glGetUniformLocation(p.id, "u_ldir");
  p.u_eye = glGetUniformLocation(p.id, "u_eye");
  p.u_shininess = glGetUniformLocation(p.id, "u_shininess");
  p.u_lcol = glGetUniformLocation(p.id, "u_lcol");
  // glUniform1i sets uniforms on the current program, so the program has to be bound first; it
  // stays bound afterwards.
  glUseProgram(p.id);
  // The two sampler arrays are fixed to texture units 1 and 2 once here, so draws only bind
  // textures to those units.
  glUniform1i(p.u_tex0, 1);
  glUniform1i(p.u_tex1, 2);
  // Stores a copy of p under the original key, reference bit included, and returns the stored
  // entry.
  return g.programs.emplace(key, p).first->second;
}

}  // namespace eng::render
