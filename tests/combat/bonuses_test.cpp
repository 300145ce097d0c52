// The bonuses, with the numbers the game is built to: the draw table, placing,
// pickups, each bonus's timing and the bomb acting in the next tick's hit pass.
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
using Bonuses = testing_fixture::EnemiesTest;

// ---- bonuses ---------------------------------------------------------------------

TEST(BonusTable, SixBlankDrawsAnd199ForEachKind) {
  // The six bonus model members, listed in the order the draw table hands them out; bonus_for_draw
  // returns one of these member pointers, or nullptr for a blank.
  const Handle Game::*kinds[6] = {&Game::bonus_life_model, &Game::bonus_time_model,
                                  &Game::bonus_star_model, &Game::bonus_bomb_model,
                                  &Game::bonus_stab_model, &Game::bonus_god_model};
  int count[6] = {};
  // Draws 1 to 1200 cover the table once. Every multiple of 200 is a blank, six in all, so each of
  // the six kinds gets 1200 minus 6, divided by 6, which is 199 draws.
  for (int draw = 1; draw <= 1200; ++draw) {
    Handle Game::*kind = bonus_for_draw(draw);
    EXPECT_EQ(kind == nullptr, draw % 200 == 0) << draw;
    for (int k = 0; k < 6; ++k)
      if (kind == kinds[k]) count[k] += 1;
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(count[k], 199) << k;
  // These checks sit at the edges of the 200-draw blocks. Draw 599 is still a star and 601 is
  // already a bomb, so the blanks at 200, 400 and so on split the blocks.
  EXPECT_EQ(bonus_for_draw(1), &Game::bonus_life_model);
  EXPECT_EQ(bonus_for_draw(201), &Game::bonus_time_model);
  EXPECT_EQ(bonus_for_draw(599), &Game::bonus_star_model);
  EXPECT_EQ(bonus_for_draw(601), &Game::bonus_bomb_model);
  EXPECT_EQ(bonus_for_draw(999), &Game::bonus_stab_model);
  EXPECT_EQ(bonus_for_draw(1199), &Game::bonus_god_model);
}

TEST_F(Bonuses, PlacingMovesOneModelOntoTheFieldWithItsSoundOrNothing) {
  start();
  const Handle Game::*kinds[6] = {&Game::bonus_life_model, &Game::bonus_time_model,
                                  &Game::bonus_star_model, &Game::bonus_bomb_model,
                                  &Game::bonus_stab_model, &Game::bonus_god_model};
  int placed = 0;
  // Each round records where all six models are and then places once. A model is found to be
  // placed because its position changed.
  for (int i = 0; i < 300; ++i) {
    float before[6][3];
    for (int k = 0; k < 6; ++k) {
      before[k][0] = eng::EntityX(g.*kinds[k]);
      before[k][1] = eng::EntityY(g.*kinds[k]);
      before[k][2] = eng::EntityZ(g.*kinds[k]);
    }
    const size_t log = log_size();
    place_bonus(g);
    int moved = 0;
    for (int k = 0; k < 6; ++k) {
      const Handle m = g.*kinds[k];
      // A model at exactly its old position was not placed this round.
      if (eng::EntityX(m) == before[k][0] && eng::EntityY(m) == before[k][1] &&
          eng::EntityZ(m) == before[k][2])
        continue;
      ++moved;
      // A placed bonus lies at height 8, within 60 units of the centre on X and Z, and on a
      // whole-number X, and it is shown.
      EXPECT_FLOAT_EQ(eng::EntityY(m), 8);
      EXPECT_LE(std::fabs(eng::EntityX(m)), 60);
      EXPECT_LE(std::fabs(eng::EntityZ(m)), 60);
      EXPECT_EQ(eng::EntityX(m), std::round(eng::EntityX(m)));
      EXPECT_FALSE(eng::EntityHidden(m));
    }
    // A placement moves at most one model. Because the fire_channel sound count must equal the
    // number moved, a blank draw is silent.
    EXPECT_LE(moved, 1);
    EXPECT_EQ(plays_on(g.fire_channel, log), moved) << "the sound only with a bonus";
    placed += moved;
  }
  // If every draw is equally likely, 300 placements give about 300 × 1194/1200 ≈ 298 bonuses; 250
  // leaves a wide margin.
  EXPECT_GT(placed, 250) << "blanks are 6 in 1200";
}

TEST_F(Bonuses, PickupsByBothTanksAndTheOnePlayerRule) {
  start();
  // put shows a model 3 units to the side of a tank at bonus height 8, well within pickup reach.
  auto put = [&](Handle model, Handle tank) {
    eng::PositionEntity(model, eng::EntityX(tank) + 3, 8, eng::EntityZ(tank));
    eng::ShowEntity(model);
  };
  const size_t log = log_size();
  // A life pickup adds one life, giving 4 here. It starts a 1.0 life marker 5.1 above the tank,
  // hides the model and parks it at y -100, and plays once on hit_channel.
  put(g.bonus_life_model, g.p1_tank);
  update_bonuses(g);
  EXPECT_EQ(g.p1_lives, 4);
  EXPECT_FLOAT_EQ(g.life_marker_timer, 1.0f);
  EXPECT_FALSE(eng::EntityHidden(g.life_marker));
  EXPECT_NEAR(eng::EntityY(g.life_marker), eng::EntityY(g.p1_tank) + 5.1f, 1e-4);
  EXPECT_TRUE(eng::EntityHidden(g.bonus_life_model));
  EXPECT_FLOAT_EQ(eng::EntityY(g.bonus_life_model), -100);
  EXPECT_EQ(plays_on(g.hit_channel, log), 1);

  // A star pickup raises player 1's star level by one and starts the star marker.
  put(g.bonus_star_model, g.p1_tank);
  update_bonuses(g);
  EXPECT_EQ(g.p1_star_level, 1);
  EXPECT_FLOAT_EQ(g.star_marker_timer, 1.0f);

  // Player 2's hidden tank in a one-player game takes nothing.
  g.player_count = 1;
  // With one player, the star lying beside tank 2 stays on the field and is not taken.
  put(g.bonus_star_model, g.p2_tank);
  update_bonuses(g);
  EXPECT_EQ(g.p2_star_level, 0);
  EXPECT_FALSE(eng::EntityHidden(g.bonus_star_model));
  // Back to two players, the same model is taken on the next update. The marker timer is cleared
  // first so the check can show that player 2 gets no marker.
  g.player_count = 2;
  g.star_marker_timer = 0;
  update_bonuses(g);
  EXPECT_EQ(g.p2_star_level, 1);
  EXPECT_FLOAT_EQ(g.star_marker_timer, 0) << "no marker for player 2";

  // The god bonus shields only the player who took it. Player 2's shield model is shown at the
  // pivot's height and the tank's X, both read with the true flag.
  put(g.bonus_god_model, g.p2_tank);
  update_bonuses(g);
  EXPECT_EQ(g.level.p2_shield, 1);
  EXPECT_EQ(g.level.p1_shield, 0);
  EXPECT_FALSE(eng::EntityHidden(g.p2_shield_model));
  EXPECT_NEAR(eng::EntityY(g.p2_shield_model), eng::EntityY(g.p2_shield_pivot, true), 1e-4);
  EXPECT_NEAR(eng::EntityX(g.p2_shield_model), eng::EntityX(g.p2_tank, true), 1e-4);
  EXPECT_TRUE(eng::EntityHidden(g.p1_shield_model));

  // Out of reach (10 units) stays.
  eng::PositionEntity(g.bonus_time_model, eng::EntityX(g.p1_tank) + 9.9f, 1.5f + 3, eng::EntityZ(g.p1_tank));
  eng::ShowEntity(g.bonus_time_model);
  // If the tank stands at height 1.5, an offset of 9.9 to the side and 3 up is about 10.34 away,
  // past the 10-unit reach, so the freeze never starts.
  update_bonuses(g);
  EXPECT_EQ(g.level.freeze_timer, 0);
}

TEST_F(Bonuses, FreezeFrom199TicksFor1300AndASecondOneRestartsIt) {
  start();
  const size_t log = log_size();
  // A time pickup plays bonus_channel once. The freeze begins after 199 ticks and lasts 1300, so
  // it ends on tick 1499.
  take_time_bonus(g);
  EXPECT_EQ(plays_on(g.bonus_channel, log), 1);
  int n = 0;
  while (g.level.enemies_frozen == 0) advance_counters(g), ++n;
  EXPECT_EQ(n, 199);
  while (g.level.enemies_frozen == 1) advance_counters(g), ++n;
  EXPECT_EQ(n, 1499);

  // At tick 1000 the enemies are frozen. A second pickup restarts the full 1499-tick count, and
  // enemies stay frozen all through it, the 199-tick lead included.
  take_time_bonus(g);
  for (int i = 0; i < 1000; ++i) advance_counters(g);
  take_time_bonus(g);  // 1000 ticks in: the freeze runs on
  n = 0;
  while (g.level.enemies_frozen == 1) advance_counters(g), ++n;
  EXPECT_EQ(n, 1499);
}

TEST_F(Bonuses, FortificationShieldsAndMarkersRunTheirTicks) {
  start();
  const size_t concrete = g.concrete_list.size(), bricks = g.brick_list.size();
  // Fortification shows the bunker and adds 5 concrete blocks to the list.
  take_stab_bonus(g);
  EXPECT_FALSE(eng::EntityHidden(g.bunker_mesh));
  EXPECT_EQ(g.concrete_list.size(), concrete + 5);
  // A shield and a 1.0 life marker are started together. The loop then records the first tick on
  // which each timer reaches 0.
  shield_p1(g);
  g.life_marker_timer = 1.0f;
  int shield_off = 0, fort_off = 0, marker_off = 0;
  for (int n = 1; n <= 1700; ++n) {
    // A second shield taken at tick 1000 does not move the end; it stays at tick 1600.
    if (n == 1000) shield_p1(g);  // does not extend it
    advance_counters(g);
    if (!marker_off && g.life_marker_timer == 0) marker_off = n;
    if (!shield_off && g.level.p1_shield == 0) shield_off = n;
    if (!fort_off && g.level.fortify_timer == 0) fort_off = n;
  }
  // The 1.0 marker is gone after 75 ticks, so it drops by about 1/75 a tick. The shield ends on
  // tick 1600 and the fortification one tick before it.
  EXPECT_EQ(marker_off, 75);
  EXPECT_EQ(shield_off, 1600);
  EXPECT_EQ(fort_off, 1599);
  // When fortification ends, the bunker is hidden, its 5 concrete blocks are removed and the base
  // wall comes back as 8 bricks.
  EXPECT_TRUE(eng::EntityHidden(g.bunker_mesh));
  EXPECT_EQ(g.concrete_list.size(), concrete);
  EXPECT_EQ(g.brick_list.size(), bricks + 8) << "the base wall is rebuilt";
}

TEST_F(Bonuses, ABombTakenActsInTheNextTicksHitPassOnEveryTankThen) {
  start();
  enemy(0, -40, 40);
  enemy(2, 0, 40);
  enemy(3, 40, 40);
  for (TankT* t : g.tank_list.records()) t->AttackSpeed = 0;
  eng::PositionEntity(g.bonus_bomb_model, eng::EntityX(g.p1_tank), 8, eng::EntityZ(g.p1_tank));
  eng::ShowEntity(g.bonus_bomb_model);
  // At 298 the spawn timer brings in a fourth tank during the next tick, before that tick's hit
  // pass, so the bomb takes 4 tanks.
  g.level.enemy_spawn_timer = 298;  // the next tick brings a fourth tank before its hit pass
  const size_t log = log_size();
  // The pickup tick only sets bomb_pending and plays the bonus sound.
  run_tick(g);
  EXPECT_EQ(g.level.bomb_pending, 1);
  EXPECT_EQ(plays_on(g.bonus_channel, log), 1);
  EXPECT_EQ(g.tank_list.size(), 3u) << "nothing happens in the pickup tick";
  EXPECT_EQ(g.level.kills, 0);
  // In the next tick's hit pass, every tank on the field is destroyed. Each one counts in kills
  // and bomb_kills, none counts in player 1's per-type kills, and each leaves a wreck.
  run_tick(g);
  EXPECT_EQ(g.level.bomb_pending, 0);
  EXPECT_EQ(g.level.bomb_kills, 4);
  EXPECT_EQ(g.level.kills, 4);
  EXPECT_TRUE(g.tank_list.empty());
  EXPECT_EQ(g.wreck_list.size(), 4u);
  EXPECT_EQ(g.level.p1_kills_t1 + g.level.p1_kills_t2 + g.level.p1_kills_t3 + g.level.p1_kills_t4, 0);
}

TEST_F(Bonuses, ACarrierDropsABonusOnItsFirstHit) {
  start();
  TankT& t = enemy(3, 0, 30);
  t.bonustn = 11;
  t.AttackSpeed = 0;
  int placed_sounds = 0;
  for (int hit = 0; hit < 3; ++hit) {
    const size_t log = log_size();
    // Each round puts a player shell at z 27, 3 units short of the carrier at z 30, then resolves
    // hits and moves the shells.
    Fire& f = g.fire_list.add();
    f.entity = eng::CopyEntity(g.p1_shell_template);
    eng::PositionEntity(f.entity, 0, 3, 27);
    resolve_tank_hits(g);
    update_fire(g);
    EXPECT_EQ(t.bonustn, 0);
    placed_sounds += plays_on(g.fire_channel, log);
    if (hit > 0) {
      EXPECT_EQ(plays_on(g.fire_channel, log), 0) << "later hits drop nothing";
    }
  }
  // Only the first hit clears bonustn and places a bonus, and that draw may be a blank, so at most
  // one placement sound is heard.
  EXPECT_LE(placed_sounds, 1);
}

TEST_F(Bonuses, DeveloperKeysForBonuses) {
  start();
  enemy(0, 0, 40);
  // With Left Alt held, G and H are tapped. Because player 2 has no lives, the next tick shields
  // player 1 only and starts the fortification with its bunker.
  keys().press(eng::KEY_LALT);
  for (int k : {'G', 'H'}) {
    keys().press(k);
    keys().release(k);
  }
  g.p2_lives = 0;
  run_tick(g);
  EXPECT_EQ(g.level.p1_shield, 1);
  EXPECT_EQ(g.level.p2_shield, 0) << "player 2 has no lives";
  EXPECT_GE(g.level.fortify_timer, 1);
  EXPECT_FALSE(eng::EntityHidden(g.bunker_mesh));
  // A bomb from the Alt+B key acts in the same tick it is pressed, while a bomb that is picked up
  // waits a tick.
  keys().press('B');
  keys().release('B');
  run_tick(g);
  EXPECT_EQ(g.level.bomb_kills, 1) << "the bomb key acts in its own tick's hit pass";
  keys().release(eng::KEY_LALT);
  size_t log = log_size();
  keys().press('T');
  keys().release('T');
  run_tick(g);
  EXPECT_EQ(plays_on(g.fire_channel, log), 0) << "T without Left Alt";
  keys().press(eng::KEY_LALT);
  log = log_size();
  // With Alt held, 20 taps of T must place at least 15 bonuses, which leaves room for blank draws.
  for (int i = 0; i < 20; ++i) {
    keys().press('T');
    keys().release('T');
    run_tick(g);
  }
  EXPECT_GE(plays_on(g.fire_channel, log), 15) << "Left Alt with T places bonuses";
}

}  // namespace
}  // namespace ifold
