// The HUD: score rules and ranks, construction, the per-tick pass in its six
// layouts, the level card, and that everything it makes is freed again.
#include <gtest/gtest.h>

#include <cmath>

#include "hud/hud.h"
#include "hud/hud_fixture.h"
#include "world/data_error.h"

namespace ifold {
namespace {

using hud_test::frame_of;
using hud_test::HudTest;
using hud_test::texture_of;

// Each rank starts one point above its threshold. 2000 is still rank 1 and 2001 is rank 2, and the
// same holds at 8000, 15000, 30000, 40000, 50000 and 75000. 45600 stays inside rank 6, and no
// score, however large, goes past rank 8.
TEST(ScoreRules, RanksChangeJustAboveEachThreshold) {
  const struct {
    int score, rank;
  } cases[] = {{0, 1},      {2000, 1},  {2001, 2},  {8000, 2},  {8001, 3},  {15000, 3},
               {15001, 4},  {30000, 4}, {30001, 5}, {40000, 5}, {40001, 6}, {45600, 6},
               {50000, 6},  {50001, 7}, {75000, 7}, {75001, 8}, {2000000, 8}};
  for (const auto& c : cases) EXPECT_EQ(rank_of(c.score), c.rank) << c.score;
}

// The three sums fit 100, 200, 300 and 500 points per kill of the four kinds: 100+200+500 = 800,
// 2·100+2·300+500 = 1300 and 20·500 = 10000. The four digits read thousands, hundreds, tens and
// units, so 1300 gives {1, 3, 0, 0}.
TEST(ScoreRules, LevelScoreAndItsFourDigits) {
  EXPECT_EQ(level_score(1, 1, 0, 1), 800);
  EXPECT_EQ(level_score(2, 0, 2, 1), 1300);
  EXPECT_EQ(level_score(0, 0, 0, 20), 10000);
  const struct {
    int score;
    std::array<int, 4> digits;
  } cases[] = {{0, {0, 0, 0, 0}},    {100, {0, 1, 0, 0}},  {800, {0, 8, 0, 0}},
               {1300, {1, 3, 0, 0}}, {9900, {9, 9, 0, 0}},
               // Five digits peg the counter at its top rather than reading 1000.
               {10000, {9, 9, 0, 0}}};
  for (const auto& c : cases) EXPECT_EQ(hud_score_digits(c.score), c.digits) << c.score;
}

// two_digit_split takes the first and last decimal characters, which is why 105 gives {1, 5}. The
// blink frame changes every 110 ms of its argument: 0 to 109 give 0, 110 gives 1, and 220 gives 0
// again.
TEST(ScoreRules, TwoDigitSplitLivesDigitAndBlink) {
  EXPECT_EQ(two_digit_split(0), (std::array<int, 2>{0, 0}));
  EXPECT_EQ(two_digit_split(7), (std::array<int, 2>{0, 7}));
  EXPECT_EQ(two_digit_split(12), (std::array<int, 2>{1, 2}));
  EXPECT_EQ(two_digit_split(20), (std::array<int, 2>{2, 0}));
  EXPECT_EQ(two_digit_split(105), (std::array<int, 2>{1, 5})) << "first and last characters";
  EXPECT_EQ(lives_digit_frame(3), 3);
  EXPECT_EQ(lives_digit_frame(9), 9);
  EXPECT_EQ(lives_digit_frame(12), 9) << "ten or more lives read 9, never a misleading 0 or 2";
  EXPECT_EQ(lives_blink_frame(0), 0);
  EXPECT_EQ(lives_blink_frame(109), 0);
  EXPECT_EQ(lives_blink_frame(110), 1);
  EXPECT_EQ(lives_blink_frame(220), 0);
}

// All plates of the HUD (not the needles or pivots).
std::vector<Handle> all_plates(const Game& g) {
  // Forty handles in all, matching the 40 plates counted in the construction test. The compass
  // pivots and needles are checked on their own.
  return {g.p1_foot_plate_a,  g.p1_foot_plate_b,  g.p2_foot_plate_a,  g.p2_foot_plate_b,
          g.p1_head_plate,    g.p2_head_plate,    g.p1_mid_plate,     g.p2_mid_plate,
          g.p1_star_plate,    g.p2_star_plate,    g.p1_rank_plate,    g.p2_rank_plate,
          g.p1_score_label,   g.p2_score_label,   g.p1_score_digit_1, g.p1_score_digit_2,
          g.p1_score_digit_3, g.p1_score_digit_4, g.p2_score_digit_1, g.p2_score_digit_2,
          g.p2_score_digit_3, g.p2_score_digit_4, g.level_label,      g.level_digit_1,
          g.level_digit_2,    g.enemy_label,      g.enemy_digit_1,    g.enemy_digit_2,
          g.p1_lives_plate,   g.p2_lives_plate,   g.p1_compass_plate, g.p2_compass_plate,
          g.alt_plate_5a,     g.alt_plate_5b,     g.alt_plate_8,      g.alt_plate_7,
          g.alt_plate_6a,     g.alt_plate_6b,     g.p1_lives_digit,   g.p2_lives_digit};
}

using Hud = HudTest;

// The live counts are taken before building, so the test measures only what build_hud adds. After
// free_hud the same counts must come back, and every plate handle must be reset to 0.
TEST_F(Hud, BuildsEveryPlateHiddenAndTheFirstPassShowsThem) {
  const int entities = eng::LiveEntityCount(), textures = eng::LiveTextureCount();
  build_hud(g);
  // 2 banners, the template, 40 plates, 2 pivots and 2 needles; 13 textures.
  EXPECT_EQ(eng::LiveEntityCount() - entities, 47);
  EXPECT_EQ(eng::LiveTextureCount() - textures, 13);
  for (Handle p : all_plates(g)) {
    ASSERT_NE(p, 0);
    EXPECT_TRUE(eng::EntityHidden(p)) << p;
  }
  EXPECT_TRUE(eng::EntityHidden(g.p1_compass_arrow));
  EXPECT_EQ(eng::GetParent(g.p1_compass_arrow), g.p1_compass_pivot);
  EXPECT_EQ(texture_of(g.p1_head_plate), "gui/megagui3.png");
  EXPECT_EQ(frame_of(g.p1_head_plate), 9);
  EXPECT_EQ(frame_of(g.p2_foot_plate_b), 14);
  EXPECT_EQ(frame_of(g.alt_plate_8), 8);
  EXPECT_FLOAT_EQ(hud_test::entity(g.p1_lives_digit).sz, 0.045f);
  EXPECT_NE(hud_test::entity(g.p1_lives_digit).mesh_id, hud_test::entity(g.p1_head_plate).mesh_id)
      << "the lives digits have meshes of their own";

  // Plates start hidden. The first update with a known view mode places and shows the ones its
  // layout uses.
  g.view_mode = 1;
  g.widescreen = 1;
  update_hud(g);
  EXPECT_FALSE(eng::EntityHidden(g.p1_head_plate));
  EXPECT_FALSE(eng::EntityHidden(g.level_digit_2));
  EXPECT_TRUE(eng::EntityHidden(g.alt_plate_7)) << "only the narrow tilted layout shows it";

  free_hud(g);
  EXPECT_EQ(eng::LiveEntityCount(), entities);
  EXPECT_EQ(eng::LiveTextureCount(), textures);
  for (Handle p : all_plates(g)) EXPECT_EQ(p, 0);
  EXPECT_EQ(g.hud_atlas, 0);
  EXPECT_EQ(g.p1_compass_arrow, 0);
}

// Removing a required image must end construction with FatalDataError naming that file. An 8 by 8
// image written in its place is readable but too small to cut into frames, so it must fail the
// same way.
TEST_F(Hud, AMissingOrTooSmallImageEndsTheGameNamingIt) {
  std::filesystem::remove("gui/megarang.png");
  try {
    build_hud(g);
    FAIL() << "no error";
  } catch (const FatalDataError& e) {
    EXPECT_NE(std::string(e.what()).find("gui/megarang.png"), std::string::npos) << e.what();
  }
  // An image too small for one frame cannot be cut into frames.
  eng::Image small;
  small.width = small.height = 8;
  small.rgba.assign(8 * 8 * 4, 90);
  ASSERT_TRUE(eng::write_png("gui/megarang.png", small));
  EXPECT_THROW(build_hud(g), FatalDataError);
}

// In this two-player, view-mode-2 case the kills give level scores of 800 and 1300, which the
// digit plates show as 0800 and 1300. The banked scores 2000 and 75001 give ranks 1 and 8, shown
// as rank frames 0 and 7. Level 12 shows as 1 and 2. With no enemy spawned yet, the enemy counter
// reads 20.
TEST_F(Hud, ShowsScoresRanksLevelEnemiesStarsAndLives) {
  load_level(g);
  g.player_count = 2;
  g.view_mode = 2;
  g.level_number = 12;
  g.level.p1_kills_t1 = g.level.p1_kills_t2 = g.level.p1_kills_t4 = 1;  // 800
  g.level.p2_kills_t1 = 2, g.level.p2_kills_t3 = 2, g.level.p2_kills_t4 = 1;  // 1300
  g.p1_score = 2000;
  g.p2_score = 75001;
  g.p1_star_level = 1;
  g.p2_star_level = 5;
  g.p1_lives = 3;
  g.p2_lives = 12;
  g.level.enemies_spawned = 0;
  update_hud(g);
  EXPECT_EQ(g.level.p1_level_score, 800);
  EXPECT_EQ(g.level.p2_level_score, 1300);
  const Handle p1[4] = {g.p1_score_digit_1, g.p1_score_digit_2, g.p1_score_digit_3, g.p1_score_digit_4};
  const Handle p2[4] = {g.p2_score_digit_1, g.p2_score_digit_2, g.p2_score_digit_3, g.p2_score_digit_4};
  const int p1_expect[4] = {0, 8, 0, 0}, p2_expect[4] = {1, 3, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(texture_of(p1[i]), "gui/megadiggb.png");
    EXPECT_EQ(frame_of(p1[i]), p1_expect[i]) << i;
    EXPECT_EQ(frame_of(p2[i]), p2_expect[i]) << i;
  }
  EXPECT_EQ(g.p1_rank_index, 1);
  EXPECT_EQ(frame_of(g.p1_rank_plate), 0);
  EXPECT_EQ(g.p2_rank_index, 8);
  EXPECT_EQ(frame_of(g.p2_rank_plate), 7);
  EXPECT_EQ(frame_of(g.p1_star_plate), 2);
  EXPECT_EQ(frame_of(g.p2_star_plate), 3);
  EXPECT_EQ(frame_of(g.level_digit_1), 1);
  EXPECT_EQ(frame_of(g.level_digit_2), 2);
  EXPECT_EQ(frame_of(g.enemy_digit_1), 2);
  EXPECT_EQ(frame_of(g.enemy_digit_2), 0);
  EXPECT_EQ(texture_of(g.p1_lives_plate), "gui/animcu3.png");
  EXPECT_EQ(texture_of(g.p2_lives_plate), "gui/animcu5.png");
  EXPECT_EQ(frame_of(g.p1_lives_digit), 3);
  EXPECT_EQ(frame_of(g.p2_lives_digit), 9);

  // This level's points do not raise the rank; the banked score does.
  g.level.p1_kills_t4 = 10;
  // Ten kills of the fourth kind raise the level score to 100+200+5000 = 5300, well past the 2000
  // threshold. The rank still stays 1, because only p1_score decides it.
  update_hud(g);
  EXPECT_EQ(g.p1_rank_index, 1);
  g.p1_score = 2001;
  update_hud(g);
  EXPECT_EQ(frame_of(g.p1_rank_plate), 1);

  // The last enemy has come onto the field; the lives blink every 110 ms.
  g.level.enemies_spawned = 20;
  g.p1_lives = 0;
  // With all 20 enemies spawned the counter reads 00, and zero lives switch player 1's plate to
  // the 0 image. Waiting until just past a multiple of 110 ms puts this update at the start of a
  // blink phase. The update 110 ms later then falls in the other phase, so player 2's lives plate
  // must change frame.
  eng::Delay(110 - eng::MilliSecs() % 110);
  update_hud(g);
  const int blink = frame_of(g.p2_lives_plate);
  EXPECT_EQ(frame_of(g.enemy_digit_1), 0);
  EXPECT_EQ(frame_of(g.enemy_digit_2), 0);
  EXPECT_EQ(texture_of(g.p1_lives_plate), "gui/animcu0.png");
  eng::Delay(110);
  update_hud(g);
  EXPECT_EQ(frame_of(g.p2_lives_plate), 1 - blink);
}

// With one player, the second column keeps its plates but shows nothing of player 2. It shows rank
// index 0 with rank frame 8, all four score digits at 0 despite a score of 90000, the 0 lives
// image, and a hidden compass needle.
TEST_F(Hud, OnePlayerGameShowsAnEmptyPlayerTwoColumn) {
  load_level(g);
  g.player_count = 1;
  g.p2_lives = 0;
  g.view_mode = 1;
  g.p2_star_level = 2;
  g.p2_score = 90000;
  update_hud(g);
  EXPECT_EQ(frame_of(g.p2_star_plate), 4);
  EXPECT_EQ(frame_of(g.p2_rank_plate), 8);
  EXPECT_EQ(g.p2_rank_index, 0);
  EXPECT_EQ(texture_of(g.p2_lives_plate), "gui/animcu0.png");
  for (Handle d : {g.p2_score_digit_1, g.p2_score_digit_2, g.p2_score_digit_3, g.p2_score_digit_4})
    EXPECT_EQ(frame_of(d), 0);
  EXPECT_FALSE(eng::EntityHidden(g.p2_lives_plate)) << "the column stands, empty";
  EXPECT_TRUE(eng::EntityHidden(g.p2_compass_arrow));
  EXPECT_FALSE(eng::EntityHidden(g.p1_compass_arrow));
}

// One expected layout: the positions of p1_head_plate, p1_score_digit_1 and level_digit_1, and the
// pitch that the star plate and the compass pivots take.
struct Expect {
  int widescreen, view_mode;
  float head[3], digit1[3], level1[3];  // p1_head_plate, p1_score_digit_1, level_digit_1
  float pitch;
};

// Six cases cover both widths with view modes 1 to 3. Player 2's plates must stand at the negated
// x with the same y and z.
TEST_F(Hud, PlacesEveryLayoutAndMirrorsPlayerTwo) {
  load_level(g);
  g.player_count = 2;
  const Expect cases[] = {
      {1, 1, {96, 1, 70}, {91.5f, 1.1f, 24.5f}, {-98, 1.1f, -18}, 0},
      {1, 2, {97, 0, 10}, {85, -4.5f, 33}, {-113, 0.5f, 58}, -17},
      {1, 3, {105, 10, 55}, {45, 30, 56}, {-94.5f, 30, 57}, -30},
      {0, 1, {86, 1, 70}, {81.5f, 1.1f, 24.5f}, {-88, 1.1f, -18}, 0},
      {0, 2, {99.75f, -3, 56}, {55.25f, 25, -2.5f}, {-61, 24, 40}, -17},
      {0, 3, {105, 10, 55}, {45, 30, 55}, {-92.5f, 30, 56}, -30},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE("widescreen " + std::to_string(c.widescreen) + ", view mode " +
                 std::to_string(c.view_mode));
    g.widescreen = c.widescreen;
    g.view_mode = c.view_mode;
    update_hud(g);
    auto at = [](Handle h, const float* p, float mirror = 1) {
      EXPECT_FLOAT_EQ(eng::EntityX(h), mirror * p[0]);
      EXPECT_FLOAT_EQ(eng::EntityY(h), p[1]);
      EXPECT_FLOAT_EQ(eng::EntityZ(h), p[2]);
      EXPECT_FALSE(eng::EntityHidden(h));
    };
    at(g.p1_head_plate, c.head);
    at(g.p2_head_plate, c.head, -1);
    at(g.p1_score_digit_1, c.digit1);
    at(g.p2_score_digit_4, c.digit1, -1);  // player 2's digits mirror in reverse order
    at(g.level_digit_1, c.level1);
    EXPECT_FLOAT_EQ(eng::EntityPitch(g.p2_star_plate), c.pitch);
    EXPECT_LT(eng::EntityX(g.p2_score_digit_1), eng::EntityX(g.p2_score_digit_2))
        << "player 2's score reads left to right";
    // Only the narrow view-mode-2 layout swaps the usual lives, compass and enemy plates for
    // alt_plate_8 and the second lives digit. Foot plate b is hidden in every view mode 2 and also
    // in narrow mode 3.
    const bool narrow2 = c.widescreen == 0 && c.view_mode == 2;
    EXPECT_EQ(eng::EntityHidden(g.p1_lives_plate), narrow2);
    EXPECT_EQ(eng::EntityHidden(g.p2_compass_plate), narrow2);
    EXPECT_EQ(eng::EntityHidden(g.enemy_label), narrow2);
    EXPECT_EQ(eng::EntityHidden(g.alt_plate_8), !narrow2);
    EXPECT_EQ(eng::EntityHidden(g.p2_lives_digit), !narrow2);
    EXPECT_EQ(eng::EntityHidden(g.p1_compass_arrow), narrow2);
    EXPECT_EQ(eng::EntityHidden(g.p2_foot_plate_b), narrow2 || c.view_mode == 2 ||
                                                        (c.widescreen == 0 && c.view_mode == 3));
    if (!narrow2) {
      EXPECT_FLOAT_EQ(eng::EntityX(g.p2_compass_pivot), -eng::EntityX(g.p1_compass_plate));
      EXPECT_FLOAT_EQ(eng::EntityPitch(g.p1_compass_pivot), c.pitch);
    }
  }
  // The narrow view-mode-2 layout left the pivots where N3 put them.
  EXPECT_FLOAT_EQ(eng::EntityX(g.p1_compass_pivot), 30);
  // The level group is not the mirror of the enemy group in the N, 3 column.
  EXPECT_FLOAT_EQ(eng::EntityX(g.level_label), -91);
  EXPECT_FLOAT_EQ(eng::EntityX(g.enemy_label), 90);

  // F5 from view mode 2: every plate and both pivots flat on the next tick.
  g.view_mode = 1;
  update_hud(g);
  for (Handle p : all_plates(g))
    if (!eng::EntityHidden(p)) {
      EXPECT_FLOAT_EQ(eng::EntityPitch(p), 0) << p;
    }
  EXPECT_FLOAT_EQ(eng::EntityPitch(g.p1_compass_pivot), 0);
  EXPECT_FLOAT_EQ(eng::EntityPitch(g.p2_compass_pivot), 0);

  // An unknown view mode places nothing.
  g.view_mode = 0;
  // The plate is moved by hand and then updated with view mode 0, to show that an unknown mode
  // leaves positions untouched.
  eng::PositionEntity(g.p1_head_plate, 1, 2, 3);
  update_hud(g);
  EXPECT_FLOAT_EQ(eng::EntityX(g.p1_head_plate), 1);

  // The next level's HUD is all new plates: its first pass places them in the
  // layout the old plates already stood in.
  g.widescreen = 0;
  g.view_mode = 1;
  update_hud(g);
  // The narrow flat layout is first set on the old plates, and then a new level is loaded. This
  // checks that the fresh plates are still placed on their first update, even though the layout
  // did not change; 86 is the narrow head x from the table above.
  load_level(g);
  g.player_count = 2;
  g.widescreen = 0;
  g.view_mode = 1;
  update_hud(g);
  EXPECT_FLOAT_EQ(eng::EntityX(g.p1_head_plate), 86);
  EXPECT_FLOAT_EQ(eng::EntityZ(g.p1_head_plate), 70);
  EXPECT_FALSE(eng::EntityHidden(g.p1_head_plate));
  EXPECT_FLOAT_EQ(eng::EntityX(g.p2_head_plate), -86);
  EXPECT_FLOAT_EQ(eng::EntityX(g.p1_compass_pivot), 86);
}

// Each needle's yaw copies its own tank's yaw, here 90 and 180 degrees.
TEST_F(Hud, CompassNeedlesTurnWithTheTanks) {
  load_level(g);
  g.player_count = 2;
  g.view_mode = 3;
  eng::RotateEntity(g.p1_tank, 0, 90, 0);
  eng::RotateEntity(g.p2_tank, 0, 180, 0);
  update_hud(g);
  EXPECT_FLOAT_EQ(eng::EntityYaw(g.p1_compass_arrow), 90);
  EXPECT_FLOAT_EQ(eng::EntityYaw(g.p2_compass_arrow), 180);
  EXPECT_FALSE(eng::EntityHidden(g.p2_compass_arrow));
}

// Two hundred updates cycle view modes 1 to 3 and change a kill count. They may only move, show,
// hide or re-frame existing entities, so the scene structure version, the plate's mesh version and
// both live counts must stay the same.
TEST_F(Hud, UpdatingChangesNoGeometryTexturesOrEntityLists) {
  load_level(g);
  g.player_count = 2;
  g.view_mode = 2;
  update_hud(g);
  const auto structure = eng::SceneStructureVersion();
  const auto mesh_version = hud_test::entity(g.p1_head_plate).mesh_version;
  const int entities = eng::LiveEntityCount(), textures = eng::LiveTextureCount();
  for (int i = 0; i < 200; ++i) {
    g.level.p1_kills_t1 = i % 7;
    g.view_mode = 1 + i % 3;
    update_hud(g);
  }
  EXPECT_EQ(eng::SceneStructureVersion(), structure);
  EXPECT_EQ(hud_test::entity(g.p1_head_plate).mesh_version, mesh_version);
  EXPECT_EQ(eng::LiveEntityCount(), entities);
  EXPECT_EQ(eng::LiveTextureCount(), textures);
}

// A typed key and ESC are queued before each card to show that neither shortens it. The hook runs
// at every present. Frames showing mgui0 plates count as card frames and record their frames left
// to right, so seen ends with the last card frame's digits: 0 and 7 for level 7, 1 and 2 for level
// 12.
TEST_F(Hud, LevelCardShowsTheTwoDigitsAndFreesEverything) {
  load_level(g);
  for (int level : {7, 12}) {
    g.level_number = level;
    std::vector<int> seen;
    int frames_with_card = 0;
    watched().presents = 0;
    watched().on_present = [&] {
      auto digits = hud_test::shown_plates("gui/mgui0.png");
      if (digits.empty()) return;
      ++frames_with_card;
      seen.clear();
      for (const auto& d : digits) seen.push_back(d.frame);
      // Every card frame must also show exactly one 3dgui plate and one tscal plate next to the
      // digits.
      EXPECT_EQ(hud_test::shown_plates("gui/3dgui.png").size(), 1u);
      EXPECT_EQ(hud_test::shown_plates("gui/tscal.png").size(), 1u);
    };
    const int entities = eng::LiveEntityCount(), textures = eng::LiveTextureCount();
    eng::AmbientLight(10, 10, 10);
    input().type_char('x');
    input().press(eng::KEY_ESC);
    show_level_card(g);
    watched().on_present = nullptr;
    EXPECT_EQ(frames_with_card, 150) << "no key ends the card early";
    // The count is 150 card frames among 153 presents, so three presents show no card digits.
    EXPECT_EQ(watched().presents, 153);
    const int expect[2] = {level / 10, level % 10};
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], expect[0]);
    EXPECT_EQ(seen[1], expect[1]);
    EXPECT_EQ(eng::LiveEntityCount(), entities);
    EXPECT_EQ(eng::LiveTextureCount(), textures);
    float ambient[3];
    eng::AmbientLightNow(ambient[0], ambient[1], ambient[2]);
    EXPECT_FLOAT_EQ(ambient[0], 155.0f / 255.0f) << "the card's light stays";
    EXPECT_EQ(eng::GetKey(), 0) << "the card flushed the keys";
    // ESC is released so that the next level's pass can press it again from the up state.
    input().release(eng::KEY_ESC);
  }
}

// Requesting a close at the twentieth present must throw ProgramEnd at once, so at most one more
// frame is presented.
TEST_F(Hud, ClosingTheWindowDuringTheLevelCardEndsTheProgram) {
  load_level(g);
  watched().presents = 0;
  watched().on_present = [&] {
    if (watched().presents == 20) input().close_requested = true;
  };
  EXPECT_THROW(show_level_card(g), eng::ProgramEnd);
  watched().on_present = nullptr;
  EXPECT_LE(watched().presents, 21) << "no waiting out the card's 150 frames";
}

// One tick of play runs the HUD pass: three kills of the second kind give 600 and show the
// hundreds digit. Finishing with the tally marked done banks the 600, clears the level score and
// zeroes the HUD handles. It leaves no live entity or texture at all.
TEST_F(Hud, TheTickRunsTheHudFirstAndATeardownLeavesNothingOfIt) {
  load_and_start();
  g.view_mode = 1;
  g.level.p1_kills_t2 = 3;
  ticks(1);
  EXPECT_EQ(g.level.p1_level_score, 600);
  EXPECT_FALSE(eng::EntityHidden(g.p1_score_digit_2));
  g.tally_done = 1;
  finish_level_play(g);
  EXPECT_EQ(g.p1_score, 600) << "banked by the tally";
  EXPECT_EQ(g.level.p1_level_score, 0);
  EXPECT_EQ(g.p1_score_digit_2, 0);
  EXPECT_EQ(g.p1_compass_pivot, 0);
  EXPECT_EQ(eng::LiveEntityCount(), 0);
  EXPECT_EQ(eng::LiveTextureCount(), 0);
}

}  // namespace
}  // namespace ifold
