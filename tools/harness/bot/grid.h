// The bot's picture of the field: one cell per crossing of the tanks' 5-unit
// grid lines (-60, -55, ..., 60 on each axis), the four directions a player
// drives in, and the flags that say what stands on a cell.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ifold::harness::bot {

constexpr int kSide = 25;  // grid lines per axis
constexpr int N = kSide;

// Directions by the player's heading: 0 up (+z), 1 left (-x), 2 down (-z), 3 right (+x).
constexpr float kDx[4] = {0, -1, 0, 1};
constexpr float kDz[4] = {1, 0, -1, 0};
constexpr int kDi[4] = {0, -1, 0, 1};
constexpr int kDj[4] = {1, 0, -1, 0};

// Cell flags: what stands where a tank centred on the cell would be.
enum : std::uint8_t {
  kBrick = 1,     // bricks: a shell clears them
  kConcrete = 2,  // stops shells too
  kHard = 4,      // no tank passes: concrete, blocks, the base
  kBase = 8,
  kWreck = 16,    // a burning wreck: stops tanks, a shell clears it
  kEnemy = 32,
  kMate = 64,     // the other player
  kGuard = 128,   // bricks that shield the base: never shot away on the way somewhere
};

// std::lround without the library call, for the small values it gets here:
// a float less its whole part is exact, and so is the halfway test.
inline int round_int(float v) {
  if (!(std::fabs(v) < 1e6f)) return static_cast<int>(std::lround(v));  // never here in play
  const int t = static_cast<int>(v);
  const float frac = v - static_cast<float>(t);
  return t + (frac >= 0.5f) - (frac <= -0.5f);
}

// The grid line nearest to a coordinate, and a grid line's coordinate.
inline int cell_of(float v) { return std::clamp(round_int((v + 60) / 5), 0, N - 1); }
inline float line_of(int i) { return float(i * 5 - 60); }

inline bool in_field(int i, int j) { return i >= 0 && j >= 0 && i < N && j < N; }

// True when a shell fired from (x, z) in direction d could reach the base.
inline bool base_ahead(float x, float z, int d) {
  const float dx = 0 - x, dz = -60 - z;
  const float along = dx * kDx[d] + dz * kDz[d];
  const float across = std::fabs(dx * kDz[d] - dz * kDx[d]);
  return along > -3 && across < 6.5f;
}

// A heading in degrees brought into [0, 360).
inline float heading_of(float yaw) {
  float h = std::fmod(yaw, 360.0f);
  if (h < 0) h += 360;
  return h;
}

// True when heading h (in [0, 360)) lies within a degree of quarter q.
inline bool squared_to(float h, int q) {
  return std::fabs(h - q * 90.0f) < 1.0f || std::fabs(h - q * 90.0f) > 359.0f;
}

}  // namespace ifold::harness::bot
