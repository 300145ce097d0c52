// The level tally: banking, its rows revealed pass by pass with the knock, the
// numbers it shows, the ways it closes, and that it leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "combat/tally.h"
#include "hud/hud.h"
#include "hud/hud_fixture.h"

namespace ifold {
namespace {

using hud_test::HudTest;
using hud_test::row_frames;
namespace fs = std::filesystem;

// Each case is traced through tally_digits: the value is written in decimal with zeros padded on
// the left up to `places`, so 900 in four places is 0,9,0,0, while 10000 in four places needs a
// fifth digit and gets it.
TEST(TallyNumbers, PlacesAndDigits) {
  const struct {
    int value, places;
    std::vector<int> digits;
  } cases[] = {
      {2300, 4, {2, 3, 0, 0}},
      {900, 4, {0, 9, 0, 0}},
      {0, 4, {0, 0, 0, 0}},
      {45600, 6, {0, 4, 5, 6, 0, 0}},
      {9, 2, {0, 9}},
      {12, 2, {1, 2}},
      // Numbers too long for their places grow by a place rather than lose digits.
      {10000, 4, {1, 0, 0, 0, 0}},
      {1234500, 6, {1, 2, 3, 4, 5, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tally_digits(c.value, c.places), c.digits) << c.value;
}

// When the level was won, level_number has already moved on, so the digits come from one less (4
// shows 03). When it was lost they come from level_number itself (3 shows 03, 12 shows 12).
TEST(TallyNumbers, LevelNumberIsTheLevelJustPlayed) {
  Game won;
  won.level_number = 4;  // level 3 won: already advanced
  won.level_won = 1;
  EXPECT_EQ(tally_level_digits(won), (std::vector<int>{0, 3}));
  Game lost;
  lost.level_number = 3;
  lost.level_won = 0;
  EXPECT_EQ(tally_level_digits(lost), (std::vector<int>{0, 3}));
  lost.level_number = 12;
  EXPECT_EQ(tally_level_digits(lost), (std::vector<int>{1, 2}));
}

TEST(TallyNumbers, BankingAddsTheLevelAndRanksBothPlayers) {
  Game g;
  g.player_count = 2;
  g.p1_score = 1900, g.level.p1_level_score = 100;
  g.p2_score = 74900, g.level.p2_level_score = 200;
  // Banking adds each level score to the player's total and sets the rank from the new total: 1900
  // + 100 = 2000 ranks at index 1, and 74900 + 200 = 75100 ranks at index 8.
  bank_level_score(g);
  EXPECT_EQ(g.p1_score, 2000);
  EXPECT_EQ(g.p1_rank_index, 1);
  EXPECT_EQ(g.p2_score, 75100);
  EXPECT_EQ(g.p2_rank_index, 8);
  g.player_count = 1;
  g.level.p2_level_score = 0;
  // With one player, banking again leaves player 2's rank at index 0, although p2_score still
  // holds 75100.
  bank_level_score(g);
  EXPECT_EQ(g.p2_rank_index, 0);
}

class Tally : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The real knock, so the sound requests can be counted.
    const fs::path knock = fs::path(IFOLD_DATA_DIR) / "sound" / "kick01.ogg";
    // Without the data file there is no knock to count, so have_knock_ stays false and the knock
    // assertions are skipped.
    if (fs::exists(knock)) {
      fs::create_directories("sound");
      fs::copy_file(knock, "sound/kick01.ogg", fs::copy_options::overwrite_existing);
      have_knock_ = true;
    }
    load_and_start();
    // A tally_done of 1 makes level_tally skip its loop (see the pause-menu test), so each test
    // starts from 0.
    g.tally_done = 0;
  }
  // Presents a typed character once the tally has shown `passes` frames of its loop.
  void type_after(int passes) {
    // The count is reset so that present numbers match the tally's own: present 1 is the entry
    // clear, and pass n is present n + 1.
    watched().presents = 0;
    watched().on_present = [this, passes] {
      // present 1 is the clear at entry; pass n presents n + 1.
      if (watched().presents == passes + 1) input().type_char(' ');
    };
  }
  // Counts every play request in the sound log, not only knocks, so it equals the knock count only
  // if nothing else plays during the tally.
  int knocks() const {
    int n = 0;
    for (const auto& ev : *eng::CurrentPlatform().sound_log())
      if (ev.op == "play") ++n;
    return n;
  }
  bool have_knock_ = false;
};

TEST_F(Tally, RevealsRowByRowWithKnocksAndBanks) {
  g.player_count = 2;
  g.level_won = 1;
  g.level_number = 4;  // level 3 won
  // Kills are scored by kind: 9 of the first kind at 100 and 7 of the second at 200 give player 1
  // 2300 points. Player 2's 3 of the third kind at 300 give 900.
  g.level.p1_kills_t1 = 9, g.level.p1_kills_t2 = 7;        // 900 + 1400 = 2300
  g.level.p2_kills_t3 = 3;                            // 900
  g.p1_score = 43300;                           // 45600 after banking
  update_hud(g);
  struct Seen {
    std::vector<int> kills1_p1, kills1_p2, kills2_p1, points_p1, points_p2, total_p1;
    std::vector<int> level, ranks;
  };
  // Slots 0..201 hold one snapshot per pass. The exit clear is present 203, which is pass 202 and
  // is dropped by the range check below.
  std::vector<Seen> at(202);
  watched().presents = 0;
  watched().on_present = [&] {
    const int pass = watched().presents - 1;
    // A key typed while pass 200 is presented is read by pass 201, so passes 200 and 201 both show
    // the full screen.
    if (pass == 200) input().type_char('q');
    if (pass < 0 || pass > 201) return;
    Seen& s = at[pass];
    s.kills1_p1 = row_frames("gui/megadiggb.png", 56, 1);
    s.kills1_p2 = row_frames("gui/megadiggb.png", 56, -1);
    s.kills2_p1 = row_frames("gui/megadiggb.png", 18, 1);
    s.points_p1 = row_frames("gui/megadiggb.png", -80, 1);
    s.points_p2 = row_frames("gui/megadiggb.png", -80, -1);
    s.total_p1 = row_frames("gui/mgui2.png", -100, 1);
    s.level = {};
    for (const auto& p : hud_test::shown_plates("gui/mgui2.png"))
      if (p.z == 92) s.level.push_back(p.frame);
    s.ranks = {};
    for (const auto& p : hud_test::shown_plates("gui/pranks2.png")) s.ranks.push_back(p.frame);
  };
  // These counts are taken after the HUD exists, so equal counts afterwards show that the tally
  // freed everything it built.
  const int entities = eng::LiveEntityCount(), textures = eng::LiveTextureCount();
  const int channels = eng::LiveChannelCount(), sounds = eng::LiveSoundCount();
  level_tally(g);
  watched().on_present = nullptr;

  EXPECT_EQ(g.p1_score, 45600);
  // 43300 + 2300 = 45600, which ranks at index 6.
  EXPECT_EQ(g.p1_rank_index, 6);
  EXPECT_EQ(g.tally_done, 0);
  EXPECT_EQ(watched().presents, 203)
      << "the clear at entry, passes 1..201 (the key typed during 200 is read by 201), the exit clear";
  // Each row is hidden until its pass: the first kill row at 25, the second at 50, the points at
  // 125, the totals at 150 and the ranks at 200.
  EXPECT_EQ(at[24].kills1_p1, std::vector<int>{}) << "hidden before pass 25";
  EXPECT_EQ(at[25].kills1_p1, (std::vector<int>{0, 9}));
  // Player 2's row is shown as zeros even with no kills of that kind.
  EXPECT_EQ(at[25].kills1_p2, (std::vector<int>{0, 0}));
  EXPECT_EQ(at[49].kills2_p1, std::vector<int>{});
  EXPECT_EQ(at[50].kills2_p1, (std::vector<int>{0, 7}));
  EXPECT_EQ(at[124].points_p1, std::vector<int>{});
  EXPECT_EQ(at[125].points_p1, (std::vector<int>{2, 3, 0, 0}));
  EXPECT_EQ(at[125].points_p2, (std::vector<int>{0, 9, 0, 0}));
  EXPECT_EQ(at[149].total_p1, std::vector<int>{});
  EXPECT_EQ(at[150].total_p1, (std::vector<int>{0, 4, 5, 6, 0, 0}));
  EXPECT_EQ(at[1].level, (std::vector<int>{0, 3}));
  EXPECT_EQ(at[199].ranks, std::vector<int>{});
  EXPECT_EQ(at[200].ranks, (std::vector<int>{1, 6})) << "player 2 on the left, rank 1";
  if (have_knock_) {
    EXPECT_EQ(knocks(), 8) << "4 rows, two for the points, totals, ranks";
  }
  EXPECT_EQ(eng::LiveEntityCount(), entities);
  EXPECT_EQ(eng::LiveTextureCount(), textures);
  EXPECT_EQ(eng::LiveChannelCount(), channels);
  EXPECT_EQ(eng::LiveSoundCount(), sounds);
  // The play camera is hidden while the tally shows, and must be shown again once it returns.
  EXPECT_FALSE(eng::EntityHidden(g.game_camera)) << "the play camera is shown again";
}

// Left and right edges of the shown plates of an image on a row (z), the
// plates being copies of the 140-unit plane.
std::vector<std::pair<float, float>> row_spans(const std::string& image, float z) {
  // Each shown mesh plate with the exact depth z and a texture ending in `image` gives one span.
  // Its half width is 70 times its x scale, so a plate at x = 10 with sx = 0.1 spans 3..17.
  std::vector<std::pair<float, float>> out;
  eng::ForEachEntity([&](Handle h) {
    const eng::EntityLook e = eng::LookAt(h);
    if (!e.mesh || !e.shown || e.z != z || !hud_test::ends_with(e.texture_name[0], image)) return;
    out.push_back({e.x - 70 * e.sx, e.x + 70 * e.sx});
  });
  return out;
}

TEST_F(Tally, TheSumsKeepClearOfTheirCaptions) {
  // The points and total score rows: a caption in the middle, each player's
  // digits beside it, with a visible gap on both sides.
  g.player_count = 2;
  // 9 kills of the fourth kind at 500 give 4500 points. The large totals make the digit runs as
  // wide as the rows allow.
  g.level.p1_kills_t4 = 9;
  g.p1_score = 987600;
  g.p2_score = 987600;
  update_hud(g);
  struct Row {
    const char* caption;
    float caption_z;
    const char* digits;
    float digits_z;
  };
  // The points row puts its caption and digits at the same depth -80. The total row has its
  // caption at -99 and its digits at -100.
  const Row rows[] = {{"gui/3dgui.png", -80, "gui/megadiggb.png", -80}, {"gui/tscal.png", -99, "gui/mgui2.png", -100}};
  std::vector<std::pair<float, float>> captions[2], digits[2];
  watched().presents = 0;
  watched().on_present = [&] {
    if (watched().presents - 1 != 200) return;
    for (int r = 0; r < 2; ++r) {
      captions[r] = row_spans(rows[r].caption, rows[r].caption_z);
      digits[r] = row_spans(rows[r].digits, rows[r].digits_z);
    }
    input().type_char('x');
  };
  level_tally(g);
  watched().on_present = nullptr;
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(captions[r].size(), 1u) << rows[r].caption;
    ASSERT_FALSE(digits[r].empty()) << rows[r].digits;
    const auto [left, right] = captions[r][0];
    // The caption sits around x = 0, so a span starting right of 0 belongs to player 1 and must
    // begin at least 2 units past the caption. Any other span is player 2's and must end 2 units
    // before it.
    for (const auto& [a, b] : digits[r]) {
      if (a > 0)
        EXPECT_GE(a - right, 2.0f) << rows[r].caption << ": player 1's digit at " << a;
      else
        EXPECT_GE(left - b, 2.0f) << rows[r].caption << ": player 2's digit ending at " << b;
    }
  }
}

TEST_F(Tally, OnePlayerGameShowsAnEmptyPlayerTwoSide) {
  g.player_count = 1;
  g.p2_score = 5000;
  update_hud(g);
  std::vector<int> ranks, total_p2;
  watched().presents = 0;
  watched().on_present = [&] {
    if (watched().presents - 1 == 200) {
      for (const auto& p : hud_test::shown_plates("gui/pranks2.png")) ranks.push_back(p.frame);
      // Player 2's total still shows all six digits in a one-player game.
      total_p2 = row_frames("gui/mgui2.png", -100, -1);
      input().type_char('x');
    }
  };
  level_tally(g);
  // Player 2's rank plate is on the left and shows frame 0 whatever p2_score holds.
  EXPECT_EQ(ranks, (std::vector<int>{0, 1})) << "player 2 shows rank frame 0";
  EXPECT_EQ(g.p2_rank_index, 0);
  // The play HUD's own player-2 rank plate is left at frame 8.
  EXPECT_EQ(hud_test::frame_of(g.p2_rank_plate), 8);
  EXPECT_EQ(total_p2.size(), 6u);
}

TEST_F(Tally, AKeyBeforePassTwentyFiveClosesAtOnceAndStillBanks) {
  g.level.p1_kills_t4 = 2;
  update_hud(g);
  // This key arrives before level_tally starts and is flushed at entry, so it does not close the
  // screen.
  input().type_char('k');  // typed during play: flushed at entry, does not close
  type_after(3);
  level_tally(g);
  watched().on_present = nullptr;
  EXPECT_EQ(watched().presents, 6) << "entry clear, passes 1..4 (the key came with pass 3), exit";
  // 2 kills of the fourth kind at 500 are banked as 1000 even though the screen closed early.
  EXPECT_EQ(g.p1_score, 1000);
  // The screen closed at pass 4, before any row was revealed at pass 25, so nothing knocked.
  EXPECT_EQ(knocks(), 0);
  EXPECT_EQ(g.tally_done, 0);
}

TEST_F(Tally, KeysThatTypeNothingDoNotClose) {
  watched().presents = 0;
  watched().on_present = [&] {
    if (watched().presents == 10) input().press(eng::KEY_LEFT);
    // A character typed at present n closes the screen at the next pass, so the total is n + 2:
    // here 62.
    if (watched().presents == 60) input().type_char('\r');
  };
  level_tally(g);
  watched().on_present = nullptr;
  EXPECT_EQ(watched().presents, 62) << "the arrow key did nothing; the Enter character closed";
}

TEST_F(Tally, APadClosesItWithANewPressOfTheSouthButtonOnly) {
  eng::Pads& pads = eng::CurrentPlatform().pads();
  pads.connect(1, input());
  // South is already held when the tally opens, so only a release followed by a new press counts.
  pads.button(1, eng::PadButton::South, true, input());  // firing as the level ends
  watched().presents = 0;
  watched().on_present = [&] {
    if (watched().presents == 10) pads.button(1, eng::PadButton::RightShoulder, true, input());
    if (watched().presents == 20) pads.button(1, eng::PadButton::Left, true, input());
    if (watched().presents == 30) pads.button(1, eng::PadButton::South, false, input());
    // This fresh South press types Enter at present 40, which gives 42 presents in all.
    if (watched().presents == 40) pads.button(1, eng::PadButton::South, true, input());
  };
  level_tally(g);
  watched().on_present = nullptr;
  EXPECT_EQ(watched().presents, 42) << "fire and directions type nothing; the new press types Enter";
  pads.disconnect(1, input());
}

TEST_F(Tally, LeavingFromThePauseMenuSkipsTheLoopButBanks) {
  g.player_count = 2;
  g.level.p1_kills_t1 = 3;
  g.level.p2_kills_t2 = 1;
  update_hud(g);
  const int entities = eng::LiveEntityCount(), textures = eng::LiveTextureCount();
  // The tally draws its screen and frees it again with only the two clears, yet it still banks (3
  // × 100 and 1 × 200) and resets tally_done.
  g.tally_done = 1;  // the pause menu's quit item
  watched().presents = 0;
  level_tally(g);
  EXPECT_EQ(watched().presents, 2) << "built and freed without a single pass";
  EXPECT_EQ(g.p1_score, 300);
  EXPECT_EQ(g.p2_score, 200);
  EXPECT_EQ(g.tally_done, 0);
  EXPECT_EQ(eng::LiveEntityCount(), entities);
  EXPECT_EQ(eng::LiveTextureCount(), textures);
}

TEST_F(Tally, PausesTheLoopsStopsTheMusicAndClosingTheWindowEndsTheProgram) {
  g.rumble_channel = eng::AllocChannel();
  g.level_music_channel = eng::AllocChannel();
  // A close request on the first present makes level_tally throw eng::ProgramEnd. The sound log
  // still shows that the rumble channel was paused and the level music stopped before that.
  watched().on_present = [&] { input().close_requested = true; };
  EXPECT_THROW(level_tally(g), eng::ProgramEnd);
  watched().on_present = nullptr;
  bool paused = false, stopped = false;
  for (const auto& ev : *eng::CurrentPlatform().sound_log()) {
    paused |= ev.op == "pause" && ev.channel == g.rumble_channel;
    stopped |= ev.op == "stop" && ev.channel == g.level_music_channel;
  }
  EXPECT_TRUE(paused);
  EXPECT_TRUE(stopped);
}

TEST_F(Tally, AMissingKnockLeavesTheScreenSilent) {
  std::error_code ec;
  fs::remove("sound/kick01.ogg", ec);
  // Typing at pass 130 lets the kill rows and the points row be revealed, so a knock would have
  // been requested had the file loaded.
  type_after(130);
  level_tally(g);
  watched().on_present = nullptr;
  EXPECT_EQ(knocks(), 0);
  EXPECT_EQ(g.tally_done, 0);
}

}  // namespace
}  // namespace ifold
