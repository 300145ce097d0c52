// Decoding real Ogg Vorbis files, failures, and the sound and channel
// facilities under the virtual backend (which records every request).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/media/sound.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/system.h"

namespace fs = std::filesystem;

namespace {

const std::string kOgg = std::string(IFOLD_SHARED_TESTDATA_DIR) + "/ogg/";

// Each file is checked three ways: the interleaved sample count must be even, the frame count
// divided by the mixer rate must match the expected seconds within 0.02 s, and the largest
// left-minus-right difference must be exactly zero for a mono source and above zero for a stereo
// one.
TEST(OggDecode, RealFilesComeOutStereoAtTheMixerRate) {
  // name, seconds (granule / rate), first-half stereo difference expected
  const struct {
    const char* file;
    double seconds;
    // True when the source has one channel, so the decoder must write the same value into both
    // output channels of every frame.
    bool mono;
  } files[] = {
      {"tnt_gunpowder_burning.ogg", 1.01, true},   // 8000 Hz mono
      {"default_sand_footstep.1.ogg", 0.28, true},  // 48000 Hz mono
      {"armor_wood_walk.ogg", 0.245, false},       // 44100 Hz stereo
  };
  for (const auto& f : files) {
    std::string err;
    // A failed decode gives a result that tests false and fills err; the ASSERT ends the test
    // there, so the checks below never read through an empty result.
    auto s = eng::decode_ogg_file(kOgg + f.file, err);
    ASSERT_TRUE(s) << f.file << ": " << err;
    EXPECT_EQ(s->samples.size() % 2, 0u);
    // frames() counts stereo frames at the output rate, so dividing by Mixer::kRate gives seconds
    // whatever the source rate was; the 8000 Hz file must still come out near 1.01 s.
    EXPECT_NEAR(static_cast<double>(s->frames()) / eng::Mixer::kRate, f.seconds, 0.02) << f.file;
    float peak = 0, side = 0;
    // Stepping by 2 visits the left sample of each frame, and i + 1 is its right partner; this
    // stays in range while the count is even.
    for (size_t i = 0; i < s->samples.size(); i += 2) {
      peak = std::max(peak, std::abs(s->samples[i]));
      side = std::max(side, std::abs(s->samples[i] - s->samples[i + 1]));
      // The bound leaves some headroom above full scale, so it fails only on samples far out of
      // range.
      ASSERT_LE(std::abs(s->samples[i]), 1.5f);
    }
    // A decoder that returned the right length of zeros would pass every check above, so the peak
    // must show real signal.
    EXPECT_GT(peak, 0.01f) << f.file << " decoded to silence";
    if (f.mono) {
      EXPECT_EQ(side, 0.0f) << f.file;  // mono is doubled
    } else {
      EXPECT_GT(side, 0.0f) << f.file;
    }
  }
}

// Input is interleaved stereo: frames (0,0), (1,-1), (2,-2), (3,-3). Going from 1000 to 2000 Hz
// doubles 4 frames to 8, which is 16 floats. Output frame 1 falls halfway between source frames 0
// and 1, giving (0.5,-0.5) at out[2] and out[3]. Output frame 2 lands exactly on source frame 1,
// giving out[4] = 1. Going from 4000 to 1000 Hz keeps one frame in four, so 4 frames become 1,
// which is 2 floats.
TEST(OggDecode, ResampleKeepsDurationAndInterpolates) {
  std::vector<float> in = {0, 0, 1, -1, 2, -2, 3, -3};  // 4 frames
  auto out = eng::resample_stereo(in, 1000, 2000);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  EXPECT_FLOAT_EQ(out[3], -0.5f);
  EXPECT_FLOAT_EQ(out[4], 1.0f);
  EXPECT_EQ(eng::resample_stereo(in, 4000, 1000).size(), 2u);
  // Empty input gives empty output at any rates, not a frame of silence.
  EXPECT_TRUE(eng::resample_stereo({}, 8000, 44100).empty());
}

TEST(OggStream, DecodesWhilePlayingToTheSameFramesAsAWholeDecode) {
  for (const char* file : {"armor_wood_walk.ogg", "default_sand_footstep.1.ogg", "tnt_gunpowder_burning.ogg"}) {
    std::string err;
    auto whole = eng::decode_ogg_file(kOgg + file, err);
    auto streamed = eng::open_ogg_stream_file(kOgg + file, err);
    ASSERT_TRUE(whole && streamed) << file << ": " << err;
    ASSERT_TRUE(streamed->stream);
    // Asked for in uneven pieces, as the mixer does.
    std::vector<float> got;
    std::int64_t pos = 0, n = 0;
    // Requests are 37·piece mod 1000 + 1 frames long, so they vary between 1 and 1000 (38, 75,
    // 112, ...) and cross the decoder's own block edges. frames_at returns null when there are no
    // more frames, which ends the loop; otherwise it sets n to the frames it delivered.
    for (int piece = 1; const float* p = streamed->frames_at(pos, 37 * piece % 1000 + 1, n); ++piece) {
      // Each frame is two floats, so 2 * n values are copied.
      got.insert(got.end(), p, p + 2 * n);
      pos += n;
    }
    // The stream's length is exact only once decoding has reached the end, and then it must equal
    // the sum of the pieces.
    EXPECT_EQ(streamed->frames(), pos) << file << ": exact length once decoded";
    // Within one source frame (5.5 frames at 8 kHz): the stream does not hold the last one.
    ASSERT_NEAR(static_cast<double>(pos), static_cast<double>(whole->frames()), 6.0) << file;
    // The comparison stops at the shorter of the two, because their lengths may differ by the up
    // to 6 frames allowed above.
    const size_t common = std::min(got.size(), whole->samples.size());
    float worst = 0;
    for (size_t i = 0; i < common; ++i) worst = std::max(worst, std::abs(got[i] - whole->samples[i]));
    EXPECT_LT(worst, 1e-3f) << file;
    // Frames already decoded come back without decoding again, from any position.
    const float* again = streamed->frames_at(pos / 2, 4, n);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], got[2 * static_cast<size_t>(pos / 2)]);
  }
}

// The device thread mixes 512-frame blocks in a loop until done is set. Meanwhile the game thread
// runs 60 rounds of play, volume, pause or stop, resume and free.
TEST(OggStream, AMixingThreadAndTheGameThreadShareSoundsSafely) {
  // The SDL shape: one thread mixes device blocks while the game thread
  // starts, cuts, pauses, resumes and frees streamed sounds on the same mixer.
  eng::Mixer m;
  // Both threads touch these flags without a lock, so they are atomics; bad records any sample
  // that falls outside -1..1.
  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::thread device([&] {
    std::vector<float> out(2 * 512);
    while (!done.load()) {
      m.mix(out.data(), 512);
      for (float v : out)
        if (!(v >= -1.0f && v <= 1.0f)) bad.store(true);
    }
  });
  const char* files[] = {"armor_wood_walk.ogg", "default_sand_footstep.1.ogg", "tnt_gunpowder_burning.ogg"};
  for (int round = 0; round < 60; ++round) {
    std::string err;
    auto s = eng::open_ogg_stream_file(kOgg + files[round % 3], err);
    ASSERT_TRUE(s) << err;
    // Even rounds loop, so a channel can still hold a looping stream when a later round replaces
    // it.
    s->loop = round % 2 == 0;
    // Channels 1 to 4 are reused in turn, so a play often replaces a sound that the device thread
    // is mixing at that moment.
    const int ch = 1 + round % 4;
    m.play(ch, s, false);
    // round % 5 steps the volume through 0, 0.25, 0.5, 0.75 and 1.0.
    m.set_volume(ch, 0.25f * static_cast<float>(round % 5));
    // The sleep gives the device thread time to mix part of the sound before the requests below
    // change it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Rounds with remainder 0 pause and rounds with remainder 1 stop; resume follows in every
    // round, so it reaches paused, stopped and still-playing channels alike.
    if (round % 3 == 0) m.pause(ch);
    if (round % 3 == 1) m.stop(ch);
    m.resume(ch);
    if (round % 5 == 0) m.stop_sound(s.get());  // as FreeSound does
    // The test drops its own hold on the sound here, while the mixer may still be playing it.
    s.reset();
  }
  done.store(true);
  device.join();
  EXPECT_FALSE(bad.load()) << "a mixed sample left -1..1 or was not a number";
  // A count above zero shows the device loop really mixed, so the range check above was not
  // vacuous.
  EXPECT_GT(m.frames_mixed(), 0);
}

TEST(OggStream, RefusesWhatIsNotOggVorbis) {
  std::string err;
  EXPECT_FALSE(eng::open_ogg_stream_memory({}, err));
  // This input starts with the Ogg capture pattern but stops short of a complete page.
  EXPECT_FALSE(eng::open_ogg_stream_memory({'O', 'g', 'g', 'S', 0, 2, 0, 0}, err));
  EXPECT_FALSE(err.empty());
}

// Each test installs a fresh VirtualPlatform as the engine's platform. UsePlatform takes the
// unique_ptr, so the fixture keeps only the raw pointer vp_ for reading the sound log and the
// mixer.
class Sounds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<eng::VirtualPlatform>();
    vp_ = p.get();
    eng::UsePlatform(std::move(p));
    // Putting the process id in the name keeps test processes that run side by side from sharing a
    // directory.
    dir_ = fs::temp_directory_path() / ("ifold_snd_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The log pointer is read anew on each call, so log() follows vp_ when a test installs another
  // platform.
  const std::vector<eng::SoundEvent>& log() { return *vp_->sound_log(); }

  eng::VirtualPlatform* vp_ = nullptr;
  fs::path dir_;
};

// The three failing paths are a file that does not exist, a text file that starts with the Ogg
// capture pattern, and a real file cut to its first 200 bytes.
TEST_F(Sounds, MissingOrCorruptFilesGiveZeroAndOneMessageNamingTheFile) {
  const std::string junk = (dir_ / "junk.ogg").string();
  std::ofstream(junk) << "OggS this is not really an ogg stream at all";
  const std::string truncated = (dir_ / "half.ogg").string();
  {
    std::ifstream in(kOgg + "armor_wood_walk.ogg", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 200);
  }
  // Comparing LiveSoundCount before and after shows that failed loads leave no sound registered.
  const int before = eng::LiveSoundCount();
  for (const std::string& path : {(dir_ / "missing.ogg").string(), junk, truncated}) {
    // Stderr is captured for each path separately, so each failure must print exactly one line and
    // that line must name the path.
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng::LoadSound(path), 0) << path;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  EXPECT_EQ(eng::LiveSoundCount(), before);
  // Playing "no sound" is harmless.
  EXPECT_EQ(eng::PlaySound(0), 0);
}

TEST_F(Sounds, ChannelRequestsAreRecordedAndHandlesNeverReused) {
  const eng::SoundHandle shot = eng::LoadSound(kOgg + "default_sand_footstep.1.ogg");
  const eng::SoundHandle engine = eng::LoadSound(kOgg + "armor_wood_walk.ogg", 1);
  ASSERT_NE(shot, 0);
  ASSERT_NE(engine, 0);
  EXPECT_NE(shot, engine);
  EXPECT_EQ(eng::LiveSoundCount(), 2);

  const eng::ChannelHandle fire = eng::AllocChannel();
  // CueSound hands out a channel holding the sound paused, so it counts as not playing until
  // ResumeChannel.
  const eng::ChannelHandle eng1 = eng::CueSound(engine);
  EXPECT_NE(fire, 0);
  EXPECT_NE(eng1, 0);
  EXPECT_NE(fire, eng1);
  EXPECT_FALSE(eng::ChannelPlaying(fire));
  EXPECT_FALSE(eng::ChannelPlaying(eng1));  // cued: paused

  eng::ChannelVolume(fire, 0.9f);
  EXPECT_EQ(eng::PlaySound(shot, fire), fire);
  EXPECT_TRUE(eng::ChannelPlaying(fire));
  eng::ResumeChannel(eng1);
  EXPECT_TRUE(eng::ChannelPlaying(eng1));

  // The footstep is 0.28 s: still playing after 0.2 s of virtual time, done after 0.4 s.
  eng::Delay(200);
  EXPECT_TRUE(eng::ChannelPlaying(fire));
  eng::Delay(200);
  EXPECT_FALSE(eng::ChannelPlaying(fire));
  EXPECT_TRUE(eng::ChannelPlaying(eng1));  // loops

  eng::PauseChannel(eng1);
  EXPECT_FALSE(eng::ChannelPlaying(eng1));
  eng::StopChannel(eng1);

  // Reading entries by index depends on the exact order of ops below. ChannelPlaying queries and
  // Delay add no entries, and the pause, at index 7, is stamped 400, the total of the two delays.
  const auto& l = log();
  std::vector<std::string> ops;
  for (const auto& e : l) ops.push_back(e.op);
  const std::vector<std::string> want = {"load",   "load",   "alloc", "cue",  "volume",
                                         "play",   "resume", "pause", "stop"};
  EXPECT_EQ(ops, want);
  EXPECT_EQ(l[2].channel, fire);
  EXPECT_EQ(l[4].channel, fire);
  EXPECT_FLOAT_EQ(l[4].value, 0.9f);
  EXPECT_EQ(l[5].sound, shot);
  EXPECT_EQ(l[7].time, 400);

  // Freeing a sound stops its channels; handles never come back.
  eng::PlaySound(engine, eng1);
  // Freeing the sound stops eng1 even though the sound was just started on it.
  eng::FreeSound(engine);
  EXPECT_FALSE(eng::ChannelPlaying(eng1));
  EXPECT_EQ(eng::LiveSoundCount(), 1);
  EXPECT_EQ(eng::PlaySound(engine), 0);  // stale handle: nothing
  const eng::SoundHandle again = eng::LoadSound(kOgg + "armor_wood_walk.ogg");
  EXPECT_NE(again, engine);
  EXPECT_NE(again, shot);
  const eng::ChannelHandle spare = eng::AllocChannel();
  // Channel numbers keep growing, so a new channel never takes the number of an older one.
  EXPECT_GT(spare, eng1);
  // A released channel is gone: requests on it do nothing, its number stays unused.
  const int channels = eng::LiveChannelCount();
  eng::FreeChannel(spare);
  EXPECT_EQ(eng::LiveChannelCount(), channels - 1);
  EXPECT_EQ(eng::PlaySound(shot, spare), 0);
  // FreeChannel logs as "release", and the refused PlaySound on the freed channel adds no entry
  // after it.
  EXPECT_EQ(log().back().op, "release");
  eng::FreeChannel(spare);  // twice: harmless
  EXPECT_GT(eng::AllocChannel(), spare);
  eng::FreeSound(shot);
  eng::FreeSound(again);
  eng::FreeSound(again);  // twice: harmless
  EXPECT_EQ(eng::LiveSoundCount(), 0);
}

TEST_F(Sounds, WithTheLogOffRequestsStillActButLeaveNoEntries) {
  const eng::SoundHandle shot = eng::LoadSound(kOgg + "default_sand_footstep.1.ogg");
  ASSERT_NE(shot, 0);
  const size_t before = log().size();
  // With the log off, requests still act: the volume below reaches the mixer, but the log size
  // stays as it was.
  vp_->keep_sound_log(false);
  const eng::ChannelHandle ch = eng::AllocChannel();
  eng::ChannelVolume(ch, 0.4f);
  EXPECT_EQ(eng::PlaySound(shot, ch), ch);
  EXPECT_TRUE(eng::ChannelPlaying(ch));
  EXPECT_FLOAT_EQ(vp_->mixer()->volume(ch), 0.4f);
  EXPECT_EQ(log().size(), before);
  vp_->keep_sound_log(true);
  eng::StopChannel(ch);
  EXPECT_FALSE(eng::ChannelPlaying(ch));
  // Only the stop, made after logging was turned back on, adds an entry.
  ASSERT_EQ(log().size(), before + 1);
  EXPECT_EQ(log().back().op, "stop");
  EXPECT_EQ(log().back().channel, ch);
  eng::FreeChannel(ch);
  eng::FreeSound(shot);
}

// The engine sends every volume request on, even one equal to the last, so a platform installed
// later still receives it.
TEST_F(Sounds, ARepeatedVolumeIsLoggedAndStillReachesANewBackendsMixer) {
  const eng::ChannelHandle ch = eng::AllocChannel();
  for (float v : {0.4f, 0.4f, 0.7f, 0.4f}) eng::ChannelVolume(ch, v);
  EXPECT_FLOAT_EQ(vp_->mixer()->volume(ch), 0.4f);
  int volume_lines = 0;
  for (const eng::SoundEvent& e : log()) volume_lines += e.op == "volume" && e.channel == ch;
  EXPECT_EQ(volume_lines, 4) << "every request is logged, changed or not";
  // Another backend's mixer has not heard of the channel's volume yet.
  auto next = std::make_unique<eng::VirtualPlatform>();
  eng::VirtualPlatform* vp = next.get();
  eng::UsePlatform(std::move(next));
  // Updating vp_ makes log() read the platform that is now installed.
  vp_ = vp;
  eng::ChannelVolume(ch, 0.4f);
  EXPECT_FLOAT_EQ(vp->mixer()->volume(ch), 0.4f);
  eng::FreeChannel(ch);
}

// Sound a lasts 1.01 s and would still play at 400 ms. Sound b starts at 100 ms and ends near 380
// ms, so silence at 400 ms shows that b replaced a.
TEST_F(Sounds, ANewPlayOnABusyChannelCutsTheOldSound) {
  const eng::SoundHandle a = eng::LoadSound(kOgg + "tnt_gunpowder_burning.ogg");
  const eng::SoundHandle b = eng::LoadSound(kOgg + "default_sand_footstep.1.ogg");
  const eng::ChannelHandle ch = eng::AllocChannel();
  eng::PlaySound(a, ch);  // 1.01 s
  eng::Delay(100);
  eng::PlaySound(b, ch);  // 0.28 s, replaces
  eng::Delay(300);
  EXPECT_FALSE(eng::ChannelPlaying(ch));  // had the first kept going, it would still play
  // Requests on channels that were never handed out do nothing.
  EXPECT_EQ(eng::PlaySound(a, ch + 1000), 0);
  eng::ChannelVolume(-3, 0.5f);
  eng::PauseChannel(0);
  EXPECT_FALSE(eng::ChannelPlaying(ch + 1000));
  eng::FreeSound(a);
  eng::FreeSound(b);
}

}  // namespace
