// Scene (a) of the renderer benchmarks: 500 lit, textured brick cubes and 300
// blended glow sprites seen from a camera 110 above, at 1024x768. Shared by the
// engine benchmark, the bare OpenGL loop (bare_scene_a.h) and the test that
// checks both draw the same picture.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/scene/math.h"

namespace bench_scene {

using namespace eng;

constexpr int kW = 1024, kH = 768, kCubes = 500, kSprites = 300;

// A brick texture with mortar lines, or a round glow whose alpha is its brightness.
inline Image make_texture(bool glow) {
  Image img;
  img.width = img.height = 64;
  img.rgba.resize(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      if (glow) {
        const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
        const auto v = static_cast<std::uint8_t>(255 * std::fmax(0.0f, 1 - d));
        p[0] = v;
        p[1] = static_cast<std::uint8_t>(v * 0.6f);
        p[2] = static_cast<std::uint8_t>(v * 0.2f);
        p[3] = v;  // a soft round edge
      } else {
        const bool mortar = (y % 16) < 2 || ((x + (y / 16) * 8) % 32) < 2;
        p[0] = mortar ? 180 : 150;
        p[1] = mortar ? 180 : 60;
        p[2] = mortar ? 170 : 40;
        p[3] = 255;
      }
    }
  return img;
}

inline Vec3 cube_pos(int i) { return {static_cast<float>(i % 25) * 5 - 60, 2.5f, static_cast<float>(i / 25) * 5 - 50}; }
inline Vec3 sprite_pos(int i) { return {std::sin(i * 0.7f) * 55, 6.0f + static_cast<float>(i % 7), std::cos(i * 1.3f) * 55}; }

// The camera and the light, as both sides place them.
constexpr float kCameraHeight = 110, kCameraPitch = 90;
constexpr float kLightPitch = 60, kLightYaw = 30;
constexpr float kAmbient = 127;  // of 255: the engine's starting ambient light
constexpr float kCubeScale = 2.5f, kSpriteScale = 3, kSpriteAlpha = 0.8f;

// The scene built through the engine.
inline void build_engine_scene() {
  ClearWorld(true, true);
  Handle cam = CreateCamera();
  PositionEntity(cam, 0, kCameraHeight, 0);
  RotateEntity(cam, kCameraPitch, 0, 0);
  Handle light = CreateLight(1);
  RotateEntity(light, kLightPitch, kLightYaw, 0);
  AmbientLight(kAmbient, kAmbient, kAmbient);
  // Through files, as a game loads them. The names are unique to the process
  // so that a benchmark and a test running at once do not share them.
  const auto dir = std::filesystem::temp_directory_path();
  const std::string tag = std::to_string(static_cast<long>(::getpid()));
  const std::string brick = (dir / ("ifold_scene_a_brick_" + tag + ".png")).string();
  const std::string glow = (dir / ("ifold_scene_a_glow_" + tag + ".png")).string();
  write_png(brick, make_texture(false));
  // The glow keeps its alpha channel in the file, and the sprite keeps the
  // alpha its file carries: the same texels the bare loop uploads.
  write_png(glow, make_texture(true));
  Handle cube = CreateCube();
  ScaleEntity(cube, kCubeScale, kCubeScale, kCubeScale);
  EntityTexture(cube, LoadTexture(brick, 1));
  HideEntity(cube);
  for (int i = 0; i < kCubes; ++i) {
    Handle c = CopyEntity(cube);
    const Vec3 p = cube_pos(i);
    PositionEntity(c, p.x, p.y, p.z);
  }
  Handle sprite = LoadSprite(glow, 2);
  ScaleSprite(sprite, kSpriteScale, kSpriteScale);
  HideEntity(sprite);
  for (int i = 0; i < kSprites; ++i) {
    Handle s = CopyEntity(sprite);
    const Vec3 p = sprite_pos(i);
    PositionEntity(s, p.x, p.y, p.z);
    EntityAlpha(s, kSpriteAlpha);
  }
  std::filesystem::remove(brick);
  std::filesystem::remove(glow);
}

}  // namespace bench_scene
