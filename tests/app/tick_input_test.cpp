// The tick's input: what the keyboard gives, a supplied input driving play
// exactly as the same keys would, and the game-state digest (what it sees and
// what it leaves out).
#include <gtest/gtest.h>

#include <vector>

#include "app/state_hash.h"
#include "combat/bonuses.h"
#include "common/battle_fixture.h"
#include "core/tick_input.h"

namespace ifold {
namespace {

using testing_fixture::BattleTest;

struct Held {
  std::vector<int> keys;
  bool suspended;
  TickInput want;
};

TEST_F(BattleTest, KeyboardInputHasTheHeldKeysOfEachPlayerAndTheFocus) {
  const Held cases[] = {
      {{}, false, {}},
      {{eng::KEY_LEFT, eng::KEY_UP}, false, {{kKeyLeft | kKeyUp, 0}, 0, false}},
      {{eng::KEY_RIGHT, eng::KEY_DOWN, eng::KEY_NUM0}, false,
       {{kKeyRight | kKeyDown | kKeyFire, 0}, 0, false}},
      {{eng::KEY_RCTRL}, false, {{kKeyFire, 0}, 0, false}},
      {{'A', 'W', eng::KEY_SPACE}, false, {{0, kKeyLeft | kKeyUp | kKeyFire}, 0, false}},
      {{'D', 'S', eng::KEY_LCTRL, eng::KEY_UP}, false,
       {{kKeyUp, kKeyRight | kKeyDown | kKeyFire}, 0, false}},
      {{eng::KEY_LEFT}, true, {{kKeyLeft, 0}, 0, true}},
  };
  for (const Held& c : cases) {
    keys().release_all();
    for (int k : c.keys) keys().press(k);
    keys().suspended = c.suspended;
    EXPECT_EQ(read_keyboard_input(), c.want) << "case with " << c.keys.size() << " keys";
  }
}

TEST_F(BattleTest, DeveloperKeysCountOnlyWithLeftAltAndOncePerHit) {
  keys().press('T');
  keys().press('V');
  keys().release('T');
  keys().release('V');
  EXPECT_EQ(read_keyboard_input().dev, 0) << "no Left Alt: no developer key";
  keys().press(eng::KEY_LALT);
  for (int k : {'H', 'P', 'U', 'B', 'G'}) {
    keys().press(k);
    keys().release(k);
  }
  // The hits of T and V made without Alt were never taken: they count now,
  // as they always did.
  EXPECT_EQ(read_keyboard_input().dev, kDevKeysMask);
  EXPECT_EQ(read_keyboard_input().dev, 0) << "a hit is taken once";
  keys().press(eng::KEY_RALT);
  keys().release(eng::KEY_LALT);
  keys().press('B');
  EXPECT_EQ(read_keyboard_input().dev, 0) << "Right Alt is not the developer modifier";
}

// A short game on the fixture's field, both players, with keys by tick: the
// tanks drive and fire, developer keys place a bonus and shield, the window
// loses the focus for a while. Each tick's digest is noted.
struct KeyPlan {
  int from, to;  // ticks [from, to)
  std::vector<int> held;
  std::vector<int> dev_hits;  // with Left Alt
  bool blur;
};
const KeyPlan kPlan[] = {
    {0, 60, {eng::KEY_UP, 'W', eng::KEY_RCTRL}, {}, false},
    {60, 61, {eng::KEY_UP}, {'T'}, false},
    {61, 120, {eng::KEY_LEFT, 'D', eng::KEY_SPACE}, {}, false},
    {120, 140, {eng::KEY_DOWN, eng::KEY_NUM0, 'S'}, {}, true},
    {140, 141, {}, {'G', 'U'}, false},
    {141, 260, {eng::KEY_RIGHT, eng::KEY_DOWN, 'A', eng::KEY_LCTRL}, {}, false},
};

class SuppliedInput : public BattleTest {
 protected:
  // Plays the plan from a fresh start: by the keys when `supplied` is empty,
  // else with each tick's input taken from it. Returns every tick's digest;
  // `seen` gets the inputs the ticks ran with.
  std::vector<std::uint64_t> play(const std::vector<TickInput>* supplied,
                                  std::vector<TickInput>& seen) {
    eng::UsePlatform(std::make_unique<eng::VirtualPlatform>());
    eng::ClearWorld(true, true);
    eng::ClearCollisions();
    eng::SeedRnd(11);
    auto game = std::make_unique<Game>();
    Game& gm = *game;
    gm.game_state = 1;
    gm.player_count = 2;
    gm.view_mode = 1;
    load_level(gm);
    start_level_play(gm);
    gm.level.p1_spawn_guard = gm.level.p2_spawn_guard = 151;
    std::size_t next = 0;
    if (supplied)
      gm.tick_input_source = [&](Game&, TickInput& in) {
        if (next >= supplied->size()) return false;
        in = (*supplied)[next++];
        return true;
      };
    gm.on_tick_input = [&](Game&, const TickInput& in) { seen.push_back(in); };
    std::vector<std::uint64_t> digests;
    for (const KeyPlan& p : kPlan) {
      for (int t = p.from; t < p.to; ++t) {
        eng::InputState& in = eng::CurrentPlatform().input();
        in.release_all();
        in.suspended = false;
        if (!supplied) {
          for (int k : p.held) in.press(k);
          if (!p.dev_hits.empty()) in.press(eng::KEY_LALT);
          for (int k : p.dev_hits) in.hit(k);
          in.suspended = p.blur;
        }
        EXPECT_TRUE(run_tick(gm));
        digests.push_back(game_state_hash(gm));
      }
    }
    eng::ClearWorld(true, true);
    return digests;
  }
};

TEST_F(SuppliedInput, DrivesTheGameExactlyAsTheSameKeys) {
  std::vector<TickInput> by_keys, replayed, idle_seen;
  const std::vector<std::uint64_t> keyed = play(nullptr, by_keys);
  ASSERT_EQ(by_keys.size(), keyed.size());
  const std::vector<std::uint64_t> supplied = play(&by_keys, replayed);
  EXPECT_EQ(replayed, by_keys) << "the observer sees what the ticks ran with";
  ASSERT_EQ(supplied.size(), keyed.size());
  for (std::size_t t = 0; t < keyed.size(); ++t)
    ASSERT_EQ(supplied[t], keyed[t]) << "the games part at tick " << t;
  // The plan's keys did change the game: with no keys it goes otherwise.
  const std::vector<TickInput> idle(by_keys.size());
  const std::vector<std::uint64_t> still = play(&idle, idle_seen);
  EXPECT_NE(still, keyed);
  EXPECT_EQ(by_keys[60].dev, kDevBonus);
  EXPECT_EQ(by_keys[140].dev, kDevShield | kDevStars);
  EXPECT_TRUE(by_keys[130].suspended);
}

// What the digest sees, and what it must not: each change from the same
// started level either moves it or leaves it.
TEST_F(BattleTest, DigestSeesPlayAndNotPresentation) {
  g.player_count = 2;
  load_and_start();
  activate_players();
  ticks(5);
  struct Change {
    const char* what;
    void (*apply)(Game&);
    bool seen;
  };
  const Change changes[] = {
      {"player 1 moved", [](Game& x) { eng::MoveEntity(x.p1_tank, 0, 0, 0.25f); }, true},
      {"player 2 turned", [](Game& x) { eng::TurnEntity(x.p2_tank, 0, 3, 0); }, true},
      {"a brick hit", [](Game& x) { x.brick_list.first()->hit += 1; }, true},
      {"a concrete block worn", [](Game& x) { x.concrete_list.first()->hit -= 1; }, true},
      {"a draw of the generator", [](Game&) { eng::Rand(0, 1); }, true},
      {"a life lost", [](Game& x) { x.p1_lives -= 1; }, true},
      {"a score", [](Game& x) { x.p2_score += 100; }, true},
      {"firepower", [](Game& x) { x.p1_star_level = 1; }, true},
      {"a kill counted", [](Game& x) { x.level.kills += 1; }, true},
      {"a reload timer", [](Game& x) { x.level.p2_reload = 7; }, true},
      {"a bonus placed", [](Game& x) { place_bonus(x); }, true},
      {"the drive budget", [](Game& x) { x.p1_coast = 1.5f; }, true},
      {"view mode", [](Game& x) { x.view_mode = x.view_mode == 1 ? 2 : 1; }, false},
      {"camera", [](Game& x) { eng::MoveEntity(x.game_camera, 3, 0, 0); }, false},
      {"help plates", [](Game& x) { x.show_help = 1 - x.show_help; }, false},
      {"volumes", [](Game& x) { x.sound_volume += 10, x.music_volume -= 10; }, false},
      {"tick clock", [](Game& x) { x.frame_clock += 13, x.ticks_run += 1; }, false},
  };
  for (const Change& c : changes) {
    const std::uint64_t before = game_state_hash(g);
    EXPECT_EQ(game_state_hash(g), before) << "the same state twice";
    c.apply(g);
    if (c.seen)
      EXPECT_NE(game_state_hash(g), before) << c.what;
    else
      EXPECT_EQ(game_state_hash(g), before) << c.what;
  }
}

}  // namespace
}  // namespace ifold
