// The keys an input state holds or was hit, as sets, for tests that compare
// what a backend makes of keyboard or pad events.
#pragma once

#include <set>

#include "engine/platform/platform.h"

namespace testing_input {

inline std::set<int> held(const eng::InputState& in) {
  std::set<int> out;
  for (int vk = 0; vk < 256; ++vk)
    if (in.down[static_cast<size_t>(vk)]) out.insert(vk);
  return out;
}

// Keys hit since the last call (each once, however many hits), then cleared.
inline std::set<int> take_hits(eng::InputState& in) {
  std::set<int> out;
  for (int vk = 0; vk < 256; ++vk)
    if (in.hits[static_cast<size_t>(vk)] > 0) out.insert(vk);
  in.hits.fill(0);
  return out;
}

}  // namespace testing_input
