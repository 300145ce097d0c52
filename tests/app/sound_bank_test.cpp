// The level's sound bank, its ten channels, the level music, the volume keys,
// the focus rule and the teardown, read from the virtual backend's recorded
// sound requests. The battle fixture's data tree gets the generated sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/sound_bank.h"
#include "app/teardown.h"
#include "common/battle_fixture.h"
#include "combat/shells.h"
#include "engine/audio/mixer.h"
#include "world/creators.h"
#include "world/level_map.h"
#include "world/data_error.h"

namespace ifold {
namespace {

using testing_fixture::BattleTest;
namespace fs = std::filesystem;

// Eleven sound files, along with three music tracks, are copied into the fixture's data tree, so
// each test can remove or spoil some of them.
const char* const kSounds[] = {"tmove01.ogg", "tmove02.ogg", "ch.ogg",      "fire01.ogg",
                               "kaboom.ogg",  "bonus02up.ogg", "bonus02.ogg", "kick.ogg",
                               "kick01.ogg",  "air.ogg",     "freez.ogg"};

class SoundBank : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    fs::create_directories(tree_->root() / "sound");
    fs::create_directories(tree_->root() / "music");
    for (const char* f : kSounds)
      fs::copy_file(fs::path(IFOLD_DATA_DIR) / "sound" / f, tree_->root() / "sound" / f);
    for (int t = 1; t <= 3; ++t) {
      const std::string f = "track" + std::to_string(t) + ".ogg";
      fs::copy_file(fs::path(IFOLD_DATA_DIR) / "music" / f, tree_->root() / "music" / f);
    }
  }
  void TearDown() override {
    release_sound_bank(g);  // sounds are process-wide: leave none to the next test
    BattleTest::TearDown();
  }
  // The virtual backend records every sound request. mark() takes an index into that log, and
  // since() returns what was recorded after it.
  const std::vector<eng::SoundEvent>& log() { return *platform().sound_log(); }
  eng::Mixer& mixer() { return *platform().mixer(); }
  size_t mark() { return log().size(); }
  // Requests recorded since `from`.
  std::vector<eng::SoundEvent> since(size_t from) {
    return {log().begin() + static_cast<std::ptrdiff_t>(from), log().end()};
  }
  // The ten channel handles a started level holds. Tests use them to check that all ten exist,
  // that they differ, and that teardown zeroes each one.
  std::vector<eng::ChannelHandle> channels() const {
    return {g.p1_engine_channel, g.p2_engine_channel, g.rumble_channel, g.fire_channel,
            g.enemy_fire_channel, g.impact_channel, g.blast_channel, g.hit_channel,
            g.bonus_channel, g.level_music_channel};
  }
  // The last volume set on each channel among `events`.
  static std::map<int, float> volumes(const std::vector<eng::SoundEvent>& events) {
    // Keyed by channel, so a later volume request overwrites an earlier one.
    std::map<int, float> v;
    for (const auto& e : events)
      if (e.op == "volume") v[e.channel] = e.value;
    return v;
  }
  // A sound of -1 matches any sound on the channel.
  static int count(const std::vector<eng::SoundEvent>& events, const std::string& op, int channel,
                   int sound = -1) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
      return e.op == op && e.channel == channel && (sound < 0 || e.sound == sound);
    }));
  }
  // A press and a release before the next tick make one hit of the key.
  void hit(int key) {
    keys().press(key);
    keys().release(key);
  }
};

TEST_F(SoundBank, LoadsInOrderAndTheLevelHasTenChannels) {
  const size_t from = mark();
  load_level(g);
  const auto ev = since(from);
  std::vector<std::string> ops;
  for (const auto& e : ev) ops.push_back(e.op);
  // Expected order: the engine sound is loaded and cued on both engine channels, then the rumble
  // is loaded and cued, then six channels are allocated, then nine one-shots and the music are
  // loaded. That is 3 + 6 = 9 channels; the music's tenth channel comes only with
  // start_level_play.
  const std::vector<std::string> want = {
      "load", "cue",   "cue",   "load",  "cue",  "alloc", "alloc", "alloc", "alloc",
      "alloc", "alloc", "load", "load",  "load", "load",  "load",  "load",  "load",
      "load", "load",  "load"};
  EXPECT_EQ(ops, want);
  EXPECT_EQ(ev[0].value, 1.0f) << "the engine sound loops";
  EXPECT_EQ(ev[3].value, 1.0f) << "the rumble loops";
  EXPECT_EQ(ev[1].sound, g.engine_sound);
  EXPECT_EQ(ev[2].sound, g.engine_sound);
  EXPECT_EQ(ev[4].sound, g.rumble_sound);
  // Events 11 to 19 load the nine one-shots with no loop; event 20 is the music.
  for (size_t i = 11; i < 20; ++i) EXPECT_EQ(ev[i].value, 0.0f) << "one-shot " << i;
  EXPECT_EQ(ev[20].value, 1.0f) << "the music loops";
  EXPECT_EQ(g.music_loaded, 1);
  for (eng::ChannelHandle ch : {g.p1_engine_channel, g.p2_engine_channel, g.rumble_channel})
    EXPECT_TRUE(mixer().paused(ch)) << "cued, paused: " << ch;

  start_level_play(g);
  auto all = channels();
  // After start_level_play no handle may still be 0, which would mean a channel that was never
  // obtained.
  EXPECT_EQ(std::count(all.begin(), all.end(), 0), 0);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "ten different channels";
  EXPECT_TRUE(eng::ChannelPlaying(g.level_music_channel));
  for (eng::SoundHandle s : {g.shot_sound, g.enemy_shot_sound, g.blast_sound, g.pickup_sound,
                             g.bonus_sound, g.impact_sound, g.armour_sound, g.air_sound,
                             g.freeze_sound})
    EXPECT_NE(s, 0);
}

TEST_F(SoundBank, VolumesFollowTheSettingsOnEveryChannelFromTheStart) {
  // Effects at 20 give 0.2 on full-level channels, 0.16 on the engine channels (0.8 × 0.2) and
  // 0.18 on the gun and bonus channels (0.9 × 0.2). Music at 50 gives 0.5.
  g.sound_volume = 20;
  g.music_volume = 50;
  load_level(g);
  const size_t from = mark();
  start_level_play(g);
  const auto ev = since(from);
  // The music channel has its volume before the music starts.
  const auto play = std::find_if(ev.begin(), ev.end(), [](const auto& e) { return e.op == "play"; });
  ASSERT_NE(play, ev.end());
  EXPECT_EQ(play->sound, g.music_sound);
  EXPECT_EQ(play->channel, g.level_music_channel);
  const auto before_play = volumes({ev.begin(), play});
  ASSERT_TRUE(before_play.count(g.level_music_channel));
  EXPECT_FLOAT_EQ(before_play.at(g.level_music_channel), 0.5f);

  const auto v = volumes(ev);
  const std::pair<eng::ChannelHandle, float> want[] = {
      {g.p1_engine_channel, 0.16f}, {g.p2_engine_channel, 0.16f}, {g.rumble_channel, 0.2f},
      {g.fire_channel, 0.18f},      {g.enemy_fire_channel, 0.18f}, {g.impact_channel, 0.2f},
      {g.blast_channel, 0.2f},      {g.hit_channel, 0.2f},        {g.bonus_channel, 0.18f},
      {g.level_music_channel, 0.5f}};
  for (const auto& [ch, vol] : want) {
    ASSERT_TRUE(v.count(ch)) << ch;
    EXPECT_FLOAT_EQ(v.at(ch), vol) << ch;
    EXPECT_FLOAT_EQ(mixer().volume(ch), vol) << ch;
  }
}

TEST_F(SoundBank, FiveHitsOfEqualsFromEightyAndTwentyGiveFullEffectsAndSeventyMusic) {
  load_and_start();
  g.sound_volume = 80;
  g.music_volume = 20;
  // One hit per tick: each raises both levels by 10. Effects go 80 to 100 and stop there; music
  // goes 20 to 70. At 100 the scaled channels read 0.8 and 0.9, and the minus key then takes both
  // levels down by 10.
  for (int i = 0; i < 5; ++i) {
    hit(eng::KEY_PLUS);
    run_tick(g);
  }
  EXPECT_EQ(g.sound_volume, 100);
  EXPECT_EQ(g.music_volume, 70);
  EXPECT_FLOAT_EQ(mixer().volume(g.p1_engine_channel), 0.8f);
  EXPECT_FLOAT_EQ(mixer().volume(g.fire_channel), 0.9f);
  EXPECT_FLOAT_EQ(mixer().volume(g.blast_channel), 1.0f);
  EXPECT_FLOAT_EQ(mixer().volume(g.level_music_channel), 0.7f);
  hit(eng::KEY_MINUS);
  run_tick(g);
  EXPECT_FLOAT_EQ(mixer().volume(g.blast_channel), 0.9f);
  EXPECT_FLOAT_EQ(mixer().volume(g.level_music_channel), 0.6f);
}

TEST_F(SoundBank, TheKeypadsPlusAndMinusWorkTooAndTheNewLevelsShowForASecondAndAHalf) {
  load_and_start();
  g.sound_volume = 50;
  g.music_volume = 50;
  run_tick(g);
  EXPECT_EQ(g.level.volume_note_ticks, 0) << "nothing shown before a volume key";
  hit(eng::KEY_NUM_PLUS);
  run_tick(g);
  EXPECT_EQ(g.sound_volume, 60);
  EXPECT_EQ(g.music_volume, 60);
  // The note starts at 115 ticks and counts down by one per tick, so 114 more ticks leave 1 and
  // the next clears it.
  EXPECT_EQ(g.level.volume_note_ticks, 115);
  for (int i = 0; i < 114; ++i) run_tick(g);
  EXPECT_EQ(g.level.volume_note_ticks, 1);
  run_tick(g);
  EXPECT_EQ(g.level.volume_note_ticks, 0) << "gone after 115 ticks";
  hit(eng::KEY_NUM_MINUS);
  hit(eng::KEY_NUM_MINUS);  // two hits in one tick count once, like the main keys
  run_tick(g);
  // The two keypad minus hits in one tick lower 60 only to 50, not to 40.
  EXPECT_EQ(g.sound_volume, 50);
  EXPECT_FLOAT_EQ(mixer().volume(g.level_music_channel), 0.5f);
  EXPECT_EQ(g.level.volume_note_ticks, 115);
}

TEST_F(SoundBank, ASecondShotCutsOffTheFirstOnItsChannel) {
  load_and_start();
  // Two enemy shots 100 ms apart, as the enemy pass plays them.
  play_on(g.enemy_shot_sound, g.enemy_fire_channel);
  eng::Delay(100);
  // After 100 ms the first shot is well into its sound, so a restart to 0 can be told apart.
  EXPECT_GT(mixer().position(g.enemy_fire_channel), 4000);
  const size_t from = mark();
  play_on(g.enemy_shot_sound, g.enemy_fire_channel);
  EXPECT_EQ(count(since(from), "play", g.enemy_fire_channel, g.enemy_shot_sound), 1);
  EXPECT_EQ(mixer().position(g.enemy_fire_channel), 0) << "the second starts from its beginning";
  // fire01 lasts 1.1 s: the first would end at 1.1 s, the channel plays until 1.2 s.
  eng::Delay(1050);
  EXPECT_TRUE(eng::ChannelPlaying(g.enemy_fire_channel));
  eng::Delay(100);
  EXPECT_FALSE(eng::ChannelPlaying(g.enemy_fire_channel));

  // The player's gun: every fiftieth tick while Right Ctrl is held, on the fire channel.
  activate_players();
  const size_t shots = mark();
  keys().press(eng::KEY_RCTRL);
  // Holding fire for 51 ticks gives two shots, at the first tick and fifty ticks later, and none
  // on the enemy channel.
  ticks(51);
  keys().release(eng::KEY_RCTRL);
  EXPECT_EQ(count(since(shots), "play", g.fire_channel, g.shot_sound), 2);
  EXPECT_EQ(count(since(shots), "play", g.enemy_fire_channel), 0);
}

TEST_F(SoundBank, TheTrackFollowsTheLevelNumber) {
  // Level 1 takes track 2, and the tracks then cycle through 3, 1, 2. Level 99 is a multiple of 3,
  // so it takes track 1, as level 3 does.
  const std::pair<int, int> rule[] = {{1, 2}, {2, 3}, {3, 1}, {4, 2}, {5, 3}, {99, 1}};
  for (const auto& [level, track] : rule) EXPECT_EQ(level_music_track(level), track) << level;
  // Through the files: with only track 1 present, level 3 has music and level 4 has none.
  fs::remove(tree_->root() / "music/track2.ogg");
  fs::remove(tree_->root() / "music/track3.ogg");
  // Level 4 needs track 2, which was removed, so nothing loads and the message names that file.
  for (const auto& [level, loaded] : {std::pair{3, 1}, std::pair{4, 0}}) {
    Game fresh;
    fresh.level_number = level;
    testing::internal::CaptureStderr();
    load_level_music(fresh);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fresh.music_loaded, loaded) << level;
    EXPECT_EQ(fresh.music_sound != 0, loaded == 1) << level;
    if (!loaded) {
      EXPECT_NE(said.find("music/track2.ogg"), std::string::npos) << said;
    }
    // Sounds are process-wide, so each fresh Game's bank is released here.
    release_sound_bank(fresh);
  }
}

TEST_F(SoundBank, EnginesRunWhileDrivingAndFocusLossHoldsTheLoopingSounds) {
  load_and_start();
  activate_players();
  ticks(1);
  // The rumble plays while the level is undecided; an engine plays only while its tank is driven.
  EXPECT_TRUE(eng::ChannelPlaying(g.rumble_channel)) << "rumble while the level is undecided";
  EXPECT_FALSE(eng::ChannelPlaying(g.p1_engine_channel)) << "engine still while standing";
  keys().press(eng::KEY_UP);
  ticks(1);
  EXPECT_TRUE(eng::ChannelPlaying(g.p1_engine_channel));
  EXPECT_FALSE(eng::ChannelPlaying(g.p2_engine_channel)) << "player 2 is not in this game";

  // Losing the focus pauses every looping sound; the music's position must not move while paused.
  keys().suspended = true;
  ticks(3);
  for (eng::ChannelHandle ch : {g.rumble_channel, g.p1_engine_channel, g.level_music_channel})
    EXPECT_TRUE(mixer().paused(ch)) << ch;
  const std::int64_t music_at = mixer().position(g.level_music_channel);
  eng::Delay(500);
  EXPECT_EQ(mixer().position(g.level_music_channel), music_at) << "the music holds its place";

  keys().suspended = false;
  keys().release(eng::KEY_UP);
  ticks(1);
  EXPECT_TRUE(eng::ChannelPlaying(g.level_music_channel));
  EXPECT_TRUE(eng::ChannelPlaying(g.rumble_channel));
  // With the focus back, the music and the rumble resume, but the engine waits until the drive key
  // is pressed again.
  EXPECT_FALSE(eng::ChannelPlaying(g.p1_engine_channel)) << "engines wait for the driver";
  keys().press(eng::KEY_UP);
  ticks(1);
  EXPECT_TRUE(eng::ChannelPlaying(g.p1_engine_channel));

  // Once the level is decided, the rumble is paused.
  g.level.over = 1;
  ticks(1);
  EXPECT_TRUE(mixer().paused(g.rumble_channel)) << "rumble stops once the level is decided";
}

TEST_F(SoundBank, ABrokenBrickKnocksOnTheImpactChannel) {
  load_and_start();
  activate_players();
  place_brick(g, 0, 20);
  eng::RotateEntity(g.p1_shell_template, 0, 0, 0, true);
  // The shell is fired toward the brick placed just before, and it must reach it within three
  // ticks.
  launch_fire(g, 0, 3, 14, g.p1_shell_template);
  const size_t from = mark();
  ticks(3);
  EXPECT_EQ(count(since(from), "play", g.impact_channel, g.impact_sound), 1);
  EXPECT_TRUE(eng::ChannelPlaying(g.impact_channel));
}

TEST_F(SoundBank, NothingPlaysOrStaysLoadedAfterTheTeardown) {
  const int sounds_before = eng::LiveSoundCount();
  const int channels_before = eng::LiveChannelCount();
  load_and_start();
  // The bank holds twelve sounds (engine, rumble, nine one-shots, music) and ten channels.
  EXPECT_EQ(eng::LiveSoundCount(), sounds_before + 12);
  EXPECT_EQ(eng::LiveChannelCount(), channels_before + 10);
  activate_players();
  keys().press(eng::KEY_UP);
  keys().press(eng::KEY_RCTRL);
  ticks(5);
  play_on(g.blast_sound, g.blast_channel);
  ASSERT_GT(mixer().busy_channels(), 3);
  const size_t from = mark();
  // Teardown must release the ten channels and free the twelve sounds even while several channels
  // are playing, and must zero the handles.
  teardown_world(g);
  for (eng::ChannelHandle ch : channels()) EXPECT_EQ(ch, 0);
  EXPECT_EQ(g.music_loaded, 0);
  EXPECT_EQ(g.engine_sound | g.rumble_sound | g.music_sound | g.shot_sound | g.blast_sound, 0);
  EXPECT_EQ(mixer().busy_channels(), 0);
  EXPECT_EQ(eng::LiveSoundCount(), sounds_before);
  EXPECT_EQ(eng::LiveChannelCount(), channels_before);
  const auto ev = since(from);
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const auto& e) { return e.op == "release"; }), 10);
  EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const auto& e) { return e.op == "free"; }), 12);
}

TEST_F(SoundBank, AMissingOrUndecodableSoundCostsOnlyThatSound) {
  // Three faults: a sound file missing, a sound file that cannot be decoded, and an empty track 2.
  // Level 1 plays track 2, so it loses its music.
  fs::remove(tree_->root() / "sound/ch.ogg");
  testing_fixture::write_text(tree_->root() / "sound/tmove01.ogg", "OggS but not a sound");
  testing_fixture::write_text(tree_->root() / "music/track2.ogg", "");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(load_and_start());
  const std::string said = testing::internal::GetCapturedStderr();
  // One line on stderr for each of the three faults.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
  for (const char* f : {"sound/ch.ogg", "sound/tmove01.ogg", "music/track2.ogg"})
    EXPECT_NE(said.find(f), std::string::npos) << f << " in " << said;
  EXPECT_EQ(g.game_state, kStatePlay);
  // With ch.ogg missing, the shot sound is 0; with tmove01.ogg spoiled, the engine sound is 0.
  EXPECT_EQ(g.shot_sound, 0);
  EXPECT_EQ(g.engine_sound, 0);
  EXPECT_EQ(g.music_loaded, 0);
  EXPECT_NE(g.blast_sound, 0) << "the others load";
  auto all = channels();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0), 0) << "all ten channels exist";
  // The level plays on: driving and firing with those sounds missing.
  activate_players();
  keys().press(eng::KEY_UP);
  keys().press(eng::KEY_RCTRL);
  ticks(3);
  // The shell is still fired without its sound, and the fire channel stays silent.
  EXPECT_EQ(g.fire_list.size(), 1u);
  EXPECT_FALSE(eng::ChannelPlaying(g.fire_channel));
  EXPECT_TRUE(eng::ChannelPlaying(g.rumble_channel));
}

}  // namespace
}  // namespace ifold
