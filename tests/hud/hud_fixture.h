// The battle fixture's data tree with a virtual backend that lets a test look
// at the scene each time a frame is presented (the level card and the tally
// run their own frame loops).
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/battle_fixture.h"
#include "engine/inspect.h"

namespace ifold::hud_test {

class WatchedPlatform : public eng::VirtualPlatform {
 public:
  std::function<void()> on_present;
  int presents = 0;
  void present(int sync) override {
    ++presents;
    if (on_present) on_present();
    eng::VirtualPlatform::present(sync);
  }
};

// One textured plate as the camera would see it.
struct Plate {
  float x, y, z;
  int frame;
};

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Shown mesh entities whose layer-0 texture is the named image, by x.
inline std::vector<Plate> shown_plates(const std::string& image) {
  std::vector<Plate> out;
  eng::ForEachEntity([&](Handle h) {
    const eng::EntityLook e = eng::LookAt(h);
    if (!e.mesh || !e.shown || !ends_with(e.texture_name[0], image)) return;
    out.push_back({e.x, e.y, e.z, e.frame[0]});
  });
  std::sort(out.begin(), out.end(), [](const Plate& a, const Plate& b) { return a.x < b.x; });
  return out;
}

// The frames of the shown plates of an image on one row (z), on one side of
// the screen (x > 0 right, x < 0 left), left to right.
inline std::vector<int> row_frames(const std::string& image, float z, int side) {
  std::vector<int> out;
  for (const Plate& p : shown_plates(image))
    if (p.z == z && (side > 0 ? p.x > 0 : p.x < 0)) out.push_back(p.frame);
  return out;
}

inline eng::EntityLook entity(Handle h) { return eng::LookAt(h); }

inline std::string texture_of(Handle h) { return eng::LookAt(h).texture_name[0]; }
inline int frame_of(Handle h) {
  const eng::EntityLook e = eng::LookAt(h);
  return e.exists ? e.frame[0] : -1;
}

class HudTest : public testing_fixture::BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    auto p = std::make_unique<WatchedPlatform>();
    watched_ = p.get();
    eng::UsePlatform(std::move(p));
    ASSERT_TRUE(eng::Graphics3D(640, 480, 0, 2, 60)) << "a display (without GL) so frames present";
  }
  WatchedPlatform& watched() { return *watched_; }
  eng::InputState& input() { return eng::CurrentPlatform().input(); }

 private:
  WatchedPlatform* watched_ = nullptr;
};

}  // namespace ifold::hud_test
