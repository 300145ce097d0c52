// The enemy and bonus tests' fixture: a level under way with every sound the
// passes play pointed at one short sound, so that each request is logged.
#pragma once

#include <string>

#include "common/battle_fixture.h"
#include "tanks/enemy.h"

namespace ifold::testing_fixture {

class EnemiesTest : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    // A short sound so that every play request reaches the sound log.
    sound_ = eng::LoadSound(std::string(IFOLD_SHARED_TESTDATA_DIR) + "/ogg/armor_wood_walk.ogg");
    ASSERT_NE(sound_, 0);
  }
  void start() {
    load_and_start();
    activate_players();
    for (eng::SoundHandle* s : {&g.enemy_shot_sound, &g.bonus_sound, &g.pickup_sound,
                                &g.freeze_sound, &g.air_sound, &g.armour_sound, &g.blast_sound})
      *s = sound_;
    for (eng::ChannelHandle* c : {&g.enemy_fire_channel, &g.fire_channel, &g.hit_channel,
                                  &g.bonus_channel, &g.blast_channel, &g.impact_channel})
      *c = eng::AllocChannel();
  }
  // A tank of roster kind 0..3 placed at (x, z) with heading 0.
  TankT& enemy(int kind, float x, float z) {
    create_enemy(g, kind, 0);
    TankT& t = *g.tank_list.records().back();
    eng::PositionEntity(t.Entity, x, 1.5f, z);
    eng::ResetEntity(t.Entity);
    g.level.enemies_on_field += 1;
    return t;
  }
  // Play requests on a channel since the log position `from`.
  int plays_on(eng::ChannelHandle ch, size_t from = 0) {
    int n = 0;
    const auto& log = *platform().sound_log();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].op == "play" && log[i].channel == ch) ++n;
    return n;
  }
  size_t log_size() { return platform().sound_log()->size(); }
  float yaw(const TankT& t) { return eng::EntityYaw(t.Entity); }

  eng::SoundHandle sound_ = 0;
};

}  // namespace ifold::testing_fixture
