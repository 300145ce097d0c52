// Enemy tanks and the spawn cycle, with the numbers the game is built to:
// spawn timing and column order, the four-on-field limit, backing onto the
// grid, turning alone and with the shared accumulator, firing, hits per kind
// and star level.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "app/counters.h"
#include "common/battle_fixture.h"
#include "common/enemies_fixture.h"
#include "combat/bonuses.h"
#include "combat/effects.h"
#include "combat/shells.h"
#include "tanks/enemy.h"
#include "world/creators.h"

namespace ifold {
namespace {

using testing_fixture::BattleTest;
using testing_fixture::write_text;
using Enemies = testing_fixture::EnemiesTest;


// ---- the spawn cycle --------------------------------------------------------

TEST_F(Enemies, SpawnCycleMarkersColumnsRosterOrderAndTheFourOnFieldLimit) {
  // Arrivals come at ticks 300, 601, 902 and 1203, which is every 301 ticks. They take the columns
  // -60, 0 and 60 in turn, and the type is the roster kind plus one.
  start();
  struct Arrival {
    int tick;
    float x;
    int type;  // the fixture roster holds kinds 0, 1, 2, 3, 0, ...
  };
  const Arrival arrivals[] = {{300, -60, 1}, {601, 0, 2}, {902, 60, 3}, {1203, -60, 4}};
  int tick = 0;
  float marker_yaw = eng::EntityYaw(g.spawn_flash_a);
  for (const Arrival& a : arrivals) {
    SCOPED_TRACE(a.tick);
    while (tick < a.tick - 1) {
      run_tick(g);
      ++tick;
      const bool shown = !eng::EntityHidden(g.spawn_flash_a);
      // The marker is visible exactly on the ticks when enemy_spawn_timer is above 150.
      ASSERT_EQ(shown, g.level.enemy_spawn_timer > 150) << "tick " << tick;
      if (shown) {
        EXPECT_EQ(eng::EntityX(g.spawn_flash_a), a.x);
        EXPECT_FALSE(eng::EntityHidden(g.spawn_flash_b));
        EXPECT_NEAR(eng::EntityYaw(g.spawn_flash_a), marker_yaw - 2, 1e-3) << "2 degrees a tick";
      }
      marker_yaw = eng::EntityYaw(g.spawn_flash_a);
    }
    // The arrival tick must add exactly one tank.
    const size_t before = g.tank_list.size();
    run_tick(g);
    ++tick;
    ASSERT_EQ(g.tank_list.size(), before + 1);
    const TankT& t = *g.tank_list.records().back();
    EXPECT_EQ(t.TypeOfTank, a.type);
    EXPECT_FLOAT_EQ(eng::EntityX(t.Entity), a.x);
    // The tank is created at z 60 and has already driven a little within the same tick, hence the
    // 0.25 tolerance.
    EXPECT_NEAR(eng::EntityZ(t.Entity), 60, 0.25f) << "it drives off in its first pass";
    EXPECT_TRUE(eng::EntityHidden(g.spawn_flash_a));
    EXPECT_TRUE(eng::EntityHidden(g.spawn_flash_b));
  }
  EXPECT_EQ(g.level.enemies_on_field, 4);
  EXPECT_EQ(g.level.enemies_spawned, 4);

  // Four on the field: no marker and no spawn through the next point of the cycle.
  while (tick < 1600) {
    run_tick(g);
    ++tick;
    ASSERT_TRUE(eng::EntityHidden(g.spawn_flash_a)) << "tick " << tick;
  }
  EXPECT_EQ(g.tank_list.size(), 4u);
  // One goes: the next arrives at the next tick 300 of the cycle (tick 1805), from x = 0.
  TankT& victim = *g.tank_list.first();
  // Marking the tank with kKillMarker does not lower the count; the test lowers enemies_on_field
  // itself, and that is what lets the cycle spawn again.
  victim.Life = kKillMarker;
  g.level.enemies_on_field -= 1;
  while (g.level.enemies_spawned == 4) {
    run_tick(g);
    ++tick;
  }
  // 1805 = 1203 + 2 × 301. The cycle point at 1504 fell while four tanks were on the field, so it
  // was skipped.
  EXPECT_EQ(tick, 1805);
  EXPECT_FLOAT_EQ(eng::EntityX(g.tank_list.records().back()->Entity), 0);
  EXPECT_EQ(g.tank_list.records().back()->TypeOfTank, 1) << "the fifth roster entry";
}

TEST_F(Enemies, RosterCodesOutsideTheKindsSpawnTheNearestKind) {
  // The roster holds twenty entries: -1, then 7, then eighteen 2s. After 601 ticks two tanks have
  // arrived, one from each out-of-range code.
  std::string roster = "-1\n7\n";
  for (int k = 0; k < 18; ++k) roster += "2\n";
  write_text("level/level1.rsp", roster);
  start();
  std::vector<int> types;
  for (int i = 0; i < 601; ++i) run_tick(g);
  for (const TankT* t : g.tank_list.records()) types.push_back(t->TypeOfTank);
  EXPECT_EQ(types, (std::vector<int>{1, 4})) << "-1 gives a StuG, 7 an Elefant";
  EXPECT_EQ(g.level.enemies_spawned, 2);
}

// For each kind, create_enemy is called 400 times. bonustn is drawn at random, and across those
// draws it must reach both 1 and that kind's ticket_max.
TEST_F(Enemies, CreatorsTable) {
  start();
  const struct {
    int kind, type, life, attack;
    float speed;
    int ticket_max;
  } rows[] = {{0, 1, 100, 100, 1.0f, 12}, {1, 2, 100, 175, 1.5f, 15},
              {2, 3, 150, 150, 1.0f, 17}, {3, 4, 300, 175, 1.0f, 20}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    std::map<int, int> tickets;
    for (int i = 0; i < 400; ++i) {
      ASSERT_TRUE(create_enemy(g, r.kind, 60));
      TankT& t = *g.tank_list.records().back();
      EXPECT_EQ(t.TypeOfTank, r.type);
      EXPECT_EQ(t.Life, r.life);
      EXPECT_EQ(t.AttackSpeed, r.attack);
      EXPECT_FLOAT_EQ(t.Speed, r.speed);
      tickets[t.bonustn] += 1;
      if (i == 0) {
        EXPECT_FLOAT_EQ(eng::EntityX(t.Entity), 60);
        EXPECT_FLOAT_EQ(eng::EntityY(t.Entity), 1.5f);
        EXPECT_FLOAT_EQ(eng::EntityZ(t.Entity), 60);
        EXPECT_FLOAT_EQ(yaw(t), 0);
        EXPECT_FALSE(eng::EntityHidden(t.Entity));
      }
      // Each tank is freed and removed at once, so the list is empty for the final check.
      free_handle(t.Entity);
      g.tank_list.remove(t);
    }
    EXPECT_EQ(tickets.begin()->first, 1);
    EXPECT_EQ(tickets.rbegin()->first, r.ticket_max);
  }
  // Kinds outside 0..3 are refused and add nothing to the list.
  EXPECT_FALSE(create_enemy(g, 4, 0));
  EXPECT_FALSE(create_enemy(g, -1, 0));
  EXPECT_TRUE(g.tank_list.empty());
}

// ---- the enemy pass -----------------------------------------------------------

TEST(EnemyMath, BackingOffOntoTheGridLineBehind) {
  // Headings 180 and 90 move the value down to a multiple of 5, and headings 0 and 270 move it up;
  // 45 and -90 leave it unchanged. A value already on a line keeps or leaves it depending on its
  // sign: at 180, 10 stays 10 but -10 goes to -15.
  const struct {
    float heading, from, to;
  } cases[] = {{180, 12.4f, 10}, {180, -12.4f, -15}, {180, -10, -15}, {180, 10, 10},
               {0, 12.4f, 15},   {0, -12.4f, -10},   {0, 0, 0},       {0, 10, 15},
               {270, 7, 10},     {270, -7, -5},      {90, 7, 5},      {90, -7, -10},
               {45, 12.4f, 12.4f}, {-90, 12.4f, 12.4f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(back_off(c.heading, c.from), c.to) << c.heading << " from " << c.from;
}

// Targets are 0 for terot 1, 180 for 2, 90 for 3 and 270 for 4, compared modulo 360. A step counts
// when it lands in or jumps over the window around the target; ending on the window's edge, as 70
// → 85 does, does not.
TEST(EnemyMath, AStepOverTheTargetSnapsAtAnyWholeTurn) {
  const struct {
    int terot;
    float from, to;
    bool passes;
  } cases[] = {
      {1, 352, 367, true},     // jumped the (355, 365) window
      {1, 367, 352, true},     // and back: it used to swing so for ever
      {1, -350, -365, true},   // -360 is the same heading
      {1, 300, 315, false},    // on its way
      {2, 530, 545, true},     // a heading past 360 turning on: 540 is 180
      {3, 80, 96, true},
      {3, 70, 85, false},      // the window's edge, not yet its centre
      {4, -80, -95, true},     // -90 is 270
      {4, 0, -15, false},
      {0, 0, 360, false},      // no turn pending
  };
  for (const auto& c : cases)
    EXPECT_EQ(enemy_turn_passes_target(c.terot, c.from, c.to), c.passes)
        << c.terot << ": " << c.from << " -> " << c.to;
}

// Draws 151–199 give 1 (49 values), 101–150 give 2, 51–100 give 3 and 1–50 give 4; the four
// asserts below pin each boundary.
TEST(EnemyMath, TurnCodesFromTheDraw) {
  std::map<int, int> count;
  for (int draw = 1; draw <= 199; ++draw) count[turn_code(draw)] += 1;
  EXPECT_EQ(count, (std::map<int, int>{{1, 49}, {2, 50}, {3, 50}, {4, 50}}));
  EXPECT_EQ(turn_code(151), 1);
  EXPECT_EQ(turn_code(150), 2);
  EXPECT_EQ(turn_code(100), 3);
  EXPECT_EQ(turn_code(50), 4);
}

// The tank faces 180 at z 12.4, so backing off puts it on z = 10 (see back_off), and x stays 30.
TEST_F(Enemies, ABlockedTankBacksOffStopsAndPicksATurn) {
  start();
  TankT& t = enemy(0, 30, 12.4f);
  eng::RotateEntity(t.Entity, 0, 180, 0);
  t.rotate_enemy = 1;
  update_enemies(g);
  EXPECT_FLOAT_EQ(eng::EntityX(t.Entity), 30);
  EXPECT_EQ(t.rotate_enemy, 0);
  if (t.terot == 0) {
    // Drew "up" again: the snap comes in the same pass and it drives on from z = 10.
    EXPECT_FLOAT_EQ(yaw(t), 180);
    // 10.15 is the line at 10 plus one tick's drive of 0.15 at kind 0's speed.
    EXPECT_NEAR(eng::EntityZ(t.Entity), 10.15f, 1e-4);
  } else {
    EXPECT_LE(t.terot, 4);
    EXPECT_FLOAT_EQ(eng::EntityZ(t.Entity), 10);
    EXPECT_FLOAT_EQ(t.Speed, 0);
  }
}

// Kind 1 resumes at speed 1.5 after the turn. Terot 1 targets 0, which it already faces, so it
// snaps on the first tick.
TEST_F(Enemies, TurnsAloneSnapOnTheDocumentedTick) {
  start();
  const struct {
    int terot;
    float target;
    int ticks;
  } cases[] = {{3, 90, 86}, {4, 270, 86}, {2, 180, 176}, {1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terot);
    TankT& t = enemy(1, 0, 0);  // a Hetzer: it resumes 1.5
    t.terot = c.terot;
    t.Speed = 0;
    int n = 0;
    while (t.terot != 0 && n < 400) {
      update_enemies(g);
      ++n;
      if (n == 1 && c.terot != 1) {
        EXPECT_FLOAT_EQ(std::fabs(yaw(t)), 1) << "1 degree a tick when alone";
      }
    }
    EXPECT_EQ(n, c.ticks);
    EXPECT_FLOAT_EQ(yaw(t), c.target);
    EXPECT_FLOAT_EQ(t.Speed, 1.5f);
    free_handle(t.Entity);
    g.tank_list.remove(t);
    g.level.enemies_on_field -= 1;
  }
}

// With 17 tanks turning in one pass, tank i turns min(i + 1, 15) degrees. The shared step grows by
// one for each turning tank and stops at 15.
TEST_F(Enemies, TurningTanksShareOneAccumulatorPerPassCappedAt15) {
  start();
  std::vector<TankT*> tanks;
  for (int i = 0; i < 17; ++i) {
    TankT& t = enemy(0, -60 + 7.0f * i, 0);
    t.terot = 3;
    t.Speed = 0;
    tanks.push_back(&t);
  }
  update_enemies(g);
  for (int i = 0; i < 17; ++i) EXPECT_FLOAT_EQ(yaw(*tanks[i]), std::min(i + 1, 15)) << i;

  // Two alone: the second turns 2 a tick and snaps on tick 43, which leaves the
  // first turning 1 a tick to its own snap on tick 86.
  for (TankT* t : tanks) {
    free_handle(t->Entity);
    g.tank_list.remove(*t);
  }
  TankT& a = enemy(0, -30, 0);
  TankT& b = enemy(0, 30, 0);
  a.terot = b.terot = 3;
  a.Speed = b.Speed = 0;
  int b_done = 0, a_done = 0;
  for (int n = 1; n <= 120 && !a_done; ++n) {
    update_enemies(g);
    if (!b_done && b.terot == 0) b_done = n;
    if (a.terot == 0) a_done = n;
  }
  EXPECT_EQ(b_done, 43);
  EXPECT_EQ(a_done, 86);
}

// Kind 0 steps 0.15 a tick and kind 1 steps 0.225, which is 1.5 times as far. With ground_speed
// 0.75, kind 0 steps 0.1125 = 0.15 × 0.75.
TEST_F(Enemies, DrivesDownAtItsSpeedAndKeepsToTheField) {
  start();
  TankT& stug = enemy(0, -30, 40);
  TankT& hetzer = enemy(1, 30, 40);
  stug.AttackSpeed = hetzer.AttackSpeed = 0;
  update_enemies(g);
  EXPECT_NEAR(eng::EntityZ(stug.Entity), 40 - 0.15f, 1e-4);
  EXPECT_NEAR(eng::EntityZ(hetzer.Entity), 40 - 0.225f, 1e-4);
  g.ground_speed = 0.75f;
  update_enemies(g);
  EXPECT_NEAR(eng::EntityZ(stug.Entity), 40 - 0.15f - 0.1125f, 1e-4);

  // From x 70 the tank comes back to x 0, z restarts at 60 less one step, and y returns to 1.5.
  eng::PositionEntity(stug.Entity, 70, 0.5f, 0);  // pushed out and sunk
  update_enemies(g);
  EXPECT_FLOAT_EQ(eng::EntityX(stug.Entity), 0);
  EXPECT_NEAR(eng::EntityZ(stug.Entity), 60 - 0.1125f, 1e-4);
  EXPECT_FLOAT_EQ(eng::EntityY(stug.Entity), 1.5f);
  eng::PositionEntity(hetzer.Entity, 30, 3, 0);
  update_enemies(g);
  EXPECT_FLOAT_EQ(eng::EntityY(hetzer.Entity), 1.5f);
}

TEST_F(Enemies, FiringEvery75TicksNeverStoppedOrFrozen) {
  start();
  TankT& t = enemy(0, 0, 40);
  t.AttackSpeed = 15001;  // every allowed tick fires
  std::vector<int> shots;
  for (int n = 1; n <= 160; ++n) {
    const size_t before = g.efire_list.size();
    update_enemies(g);
    if (g.efire_list.size() > before) shots.push_back(n);
  }
  // Shots fall 75 ticks apart: ticks 1, 76 and 151.
  EXPECT_EQ(shots, (std::vector<int>{1, 76, 151}));
  EXPECT_EQ(plays_on(g.enemy_fire_channel), 3);
  EXPECT_EQ(g.spark_list.size(), 3u) << "a muzzle flash per shot";
  // The shell flies the way the tank drives (down the field), from 2 above it.
  const EFire& shell = *g.efire_list.first();
  EXPECT_NEAR(eng::EntityY(shell.entity), 3.5f, 1e-4);
  const float z0 = eng::EntityZ(shell.entity);
  // Moving the shell forward along its own axis lowers world z by 1, so it faces down the field.
  eng::MoveEntity(shell.entity, 0, 0, 1);
  EXPECT_NEAR(eng::EntityZ(shell.entity), z0 - 1, 1e-4);

  // Stopped for a turn: no shot, no move.
  t.time_fire = 0;
  t.Speed = 0;
  t.terot = 2;
  const size_t shells = g.efire_list.size();
  update_enemies(g);
  EXPECT_EQ(g.efire_list.size(), shells);
  // Frozen: it still turns but neither drives nor fires.
  t.Speed = 1;
  g.level.enemies_frozen = 1;
  const float z = eng::EntityZ(t.Entity), h = yaw(t);
  for (int i = 0; i < 100; ++i) update_enemies(g);
  EXPECT_EQ(g.efire_list.size(), shells);
  EXPECT_FLOAT_EQ(eng::EntityZ(t.Entity), z);
  EXPECT_NE(yaw(t), h);
}

// Kind 2 smokes below 100 life and kind 3 below 110; kinds 0 and 1 do not smoke even at 1.
TEST_F(Enemies, DamageSmokeAndWrecks) {
  start();
  const struct {
    int kind, life;
    bool smokes;
  } cases[] = {{2, 99, true}, {2, 100, false}, {3, 109, true}, {3, 110, false},
               {0, 1, false}, {1, 1, false}};
  for (const auto& c : cases) {
    TankT& t = enemy(c.kind, 0, 0);
    t.Life = c.life;
    t.AttackSpeed = 0;
    const size_t puffs = g.dym_list.size();
    update_enemies(g);
    EXPECT_EQ(g.dym_list.size() - puffs, c.smokes ? 1u : 0u) << c.kind << " at " << c.life;
    free_handle(t.Entity);
    g.tank_list.remove(t);
  }
  TankT& dead = enemy(2, -12.7f, 20.9f);
  dead.Life = kKillMarker;
  update_enemies(g);
  EXPECT_TRUE(g.tank_list.empty());
  ASSERT_EQ(g.wreck_list.size(), 1u);
  // The wreck at -12.7, 20.9 is stored as -12, 20, truncated toward zero.
  EXPECT_EQ(g.wreck_list.first()->x, -12);
  EXPECT_EQ(g.wreck_list.first()->z, 20);
  EXPECT_EQ(g.babah_list.size(), 1u);
}

TEST_F(Enemies, HitsToKillEachKindAtEachStarLevel) {
  start();
  // Rows: roster kind; columns: star level 0, 1, 2.
  const int hits[4][3] = {{1, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 2}};
  int* const per_type[4] = {&g.level.p1_kills_t1, &g.level.p1_kills_t2, &g.level.p1_kills_t3, &g.level.p1_kills_t4};
  for (int kind = 0; kind < 4; ++kind) {
    for (int star = 0; star < 3; ++star) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " star " << star);
      g.p1_star_level = star;
      TankT& t = enemy(kind, 0, 30);
      t.bonustn = 0;
      const int kills = *per_type[kind];
      int n = 0;
      // The cap of 5 ends the loop even if the tank never dies, and the count check then fails.
      while (t.Life != kKillMarker && n < 5) {
        Fire& f = g.fire_list.add();
        f.entity = eng::CopyEntity(g.p1_shell_template);
        eng::PositionEntity(f.entity, 0, 3, 27);
        resolve_tank_hits(g);
        update_fire(g);  // the marked shell goes
        ++n;
      }
      EXPECT_EQ(n, hits[kind][star]);
      EXPECT_EQ(*per_type[kind], kills + 1);
      // The pass removes the killed tank and leaves a wreck; walking the list with Walk::remove
      // clears it for the next round.
      update_enemies(g);
      g.wreck_list.walk([](ostov& w) {
        free_handle(w.entity);
        return Walk::remove;
      });
    }
  }
}

}  // namespace
}  // namespace ifold
