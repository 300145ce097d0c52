// The software mixer, driven directly: no sound card needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/mixer.h"

namespace {

// A sound whose left sample is the frame index (scaled) and right is constant.
std::shared_ptr<eng::SoundData> ramp(int frames, float right = 0.25f, bool loop = false) {
  auto s = std::make_shared<eng::SoundData>();
  for (int i = 0; i < frames; ++i) {
    s->samples.push_back(static_cast<float>(i + 1) / 1000.0f);
    s->samples.push_back(right);
  }
  s->loop = loop;
  return s;
}

std::vector<float> mix(eng::Mixer& m, int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * 2, 99.0f);  // mix() must overwrite
  m.mix(out.data(), frames);
  return out;
}

TEST(Mixer, PlaysWithChannelVolumeAndEndsOneShots) {
  eng::Mixer m;
  m.set_volume(1, 0.5f);  // a volume set before playing is kept
  m.play(1, ramp(4), false);
  EXPECT_TRUE(m.playing(1));
  const auto out = mix(m, 6);
  const std::vector<float> want = {0.0005f, 0.125f, 0.001f, 0.125f, 0.0015f, 0.125f, 0.002f, 0.125f, 0, 0, 0, 0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  EXPECT_FALSE(m.playing(1));
  EXPECT_EQ(m.busy_channels(), 0);
}

TEST(Mixer, OneShotEndingOnTheLastFrameOfABlockIsDone) {
  eng::Mixer m;
  m.play(1, ramp(4), false);
  mix(m, 4);
  EXPECT_FALSE(m.playing(1));
}

TEST(Mixer, LoopWrapsWithoutAGap) {
  eng::Mixer m;
  m.play(3, ramp(3, 0.0f, true), false);
  const auto out = mix(m, 8);
  const float want[] = {0.001f, 0.002f, 0.003f, 0.001f, 0.002f, 0.003f, 0.001f, 0.002f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[2 * i], want[i]) << i;
  EXPECT_TRUE(m.playing(3));
  // Across block boundaries too.
  const auto next = mix(m, 2);
  EXPECT_FLOAT_EQ(next[0], 0.003f);
  EXPECT_FLOAT_EQ(next[2], 0.001f);
}

constexpr int kFade = eng::Mixer::kFade;

TEST(Mixer, PauseFadesOutHoldsThePositionAndResumeFadesIn) {
  eng::Mixer m;
  m.play(1, ramp(1000, 0.5f), false);
  mix(m, 2);
  m.pause(1);
  EXPECT_FALSE(m.playing(1));
  EXPECT_TRUE(m.paused(1));
  const auto out = mix(m, kFade + 10);
  EXPECT_GT(out[1], 0.49f);  // no jump to silence
  for (int i = 1; i < kFade + 10; ++i) EXPECT_LE(out[2 * i + 1], out[2 * i - 1]) << i;
  EXPECT_EQ(out[2 * kFade + 1], 0.0f);
  const std::int64_t held = m.position(1);
  EXPECT_EQ(held, 2 + kFade);
  for (float v : mix(m, 50)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(m.position(1), held);
  m.resume(1);
  const auto back = mix(m, kFade + 2);
  EXPECT_FLOAT_EQ(back[0], (held + 1) / 1000.0f / kFade);  // the held frame, faded in
  EXPECT_LT(back[1], 0.01f);
  EXPECT_FLOAT_EQ(back[2 * kFade + 1], 0.5f);
}

TEST(Mixer, CueStartsPausedAndStopFadesOutAndClears) {
  eng::Mixer m;
  m.play(2, ramp(1000, 0.5f, true), true);
  EXPECT_FALSE(m.playing(2));
  EXPECT_EQ(mix(m, 1)[1], 0.0f);
  EXPECT_EQ(m.position(2), 0);
  m.resume(2);
  const auto in = mix(m, kFade + 1);
  EXPECT_LT(in[1], 0.01f);
  EXPECT_FLOAT_EQ(in[2 * kFade + 1], 0.5f);
  m.stop(2);
  EXPECT_FALSE(m.playing(2));
  EXPECT_EQ(m.busy_channels(), 0);
  const auto out = mix(m, kFade + 1);
  EXPECT_GT(out[1], 0.49f);
  EXPECT_EQ(out[2 * kFade + 1], 0.0f);
  m.resume(2);  // nothing left to resume
  EXPECT_EQ(mix(m, 1)[1], 0.0f);
}

TEST(Mixer, PlayOnABusyChannelReplacesItsSoundUnderAShortFade) {
  eng::Mixer m;
  m.play(1, ramp(1000, 0.1f), false);
  mix(m, 5);
  m.play(1, ramp(1000, 0.3f), false);
  EXPECT_EQ(m.position(1), 0);
  const auto out = mix(m, kFade + 1);
  EXPECT_FLOAT_EQ(out[0], 0.001f + 0.006f * (kFade - 1) / kFade);  // new start + old, fading
  EXPECT_FLOAT_EQ(out[1], 0.3f + 0.1f * (kFade - 1) / kFade);
  EXPECT_FLOAT_EQ(out[2 * kFade + 1], 0.3f);  // then only the new one
  EXPECT_EQ(m.busy_channels(), 1);
}

TEST(Mixer, ACutNeverJumpsFurtherThanTheSoundItself) {
  // A loud steady level (the worst moment to cut a sound) cut by a silent
  // sound, by a stop and by a pause: no step bigger than 1/kFade of it.
  auto loud = std::make_shared<eng::SoundData>();
  loud->samples.assign(8000, 0.8f);
  loud->loop = true;
  auto quiet = std::make_shared<eng::SoundData>();
  quiet->samples.assign(2000, 0.0f);
  for (int how = 0; how < 3; ++how) {
    eng::Mixer m;
    m.play(1, loud, false);
    std::vector<float> out = mix(m, 20);  // mid-plateau at 0.8
    if (how == 0) m.play(1, quiet, false);
    if (how == 1) m.stop(1);
    if (how == 2) m.pause(1);
    const auto after = mix(m, 2 * kFade);
    out.insert(out.end(), after.begin(), after.end());
    float worst = 0;
    for (size_t i = 2; i < out.size(); i += 2) worst = std::max(worst, std::abs(out[i] - out[i - 2]));
    EXPECT_LE(worst, 0.8f / kFade + 1e-5f) << "cut " << how;
    EXPECT_EQ(out.back(), 0.0f) << "cut " << how;
  }
}

TEST(Mixer, ARemovedChannelFadesOutThenIsForgotten) {
  eng::Mixer m;
  m.add(1);
  m.play(2, ramp(1000, 0.5f, true), false);
  EXPECT_EQ(m.channel_count(), 2);
  m.remove(1);  // idle: gone at once
  m.remove(2);
  EXPECT_EQ(m.channel_count(), 0);
  EXPECT_FALSE(m.playing(2));
  const auto out = mix(m, kFade + 1);
  EXPECT_GT(out[1], 0.49f) << "no jump to silence";
  EXPECT_EQ(out[2 * kFade + 1], 0.0f);
  m.remove(3);  // unknown: nothing
  EXPECT_EQ(m.busy_channels(), 0);
}

TEST(Mixer, ChannelsAddAndASumUnderTheCeilingPassesUntouched) {
  eng::Mixer m;
  m.play(1, ramp(1000, 0.6f), false);
  m.play(2, ramp(1000, 0.2f), false);
  EXPECT_FLOAT_EQ(mix(m, 1)[1], 0.8f);
  m.play(3, ramp(1000, 0.7f), false);
  m.play(4, ramp(1000, -0.9f), false);
  EXPECT_FLOAT_EQ(mix(m, 1)[1], 0.6f);
}

// Sums far over full scale: two players' shots over explosions and the music.
// `level` scales a stereo pair of unrelated tones on each of six channels.
std::shared_ptr<eng::SoundData> tone(int frames, float level, float hz_l, float hz_r, int onset = 0) {
  auto s = std::make_shared<eng::SoundData>();
  for (int i = 0; i < frames; ++i) {
    const float env = i < onset ? static_cast<float>(i) / onset : 1.0f;
    s->samples.push_back(level * env * std::sin(2 * 3.14159265f * hz_l * i / eng::Mixer::kRate));
    s->samples.push_back(level * env * std::sin(2 * 3.14159265f * hz_r * i / eng::Mixer::kRate + 1));
  }
  return s;
}

TEST(Mixer, TheLimiterHoldsAnyLoudSumUnderTheCeilingWithoutClipping) {
  const struct {
    int block;      // frames per mix() call
    float level;    // of each of the six tones
  } cases[] = {{512, 0.8f}, {512, 0.3f}, {1, 0.8f}, {37, 0.8f}, {4096, 0.5f}};
  for (const auto& c : cases) {
    eng::Mixer m;
    std::vector<std::vector<float>> dry(6);
    for (int ch = 0; ch < 6; ++ch) {
      auto s = tone(20000, c.level, 110.0f * (ch + 1), 97.0f * (ch + 2));
      dry[ch] = s->samples;
      m.play(ch + 1, s, false);
    }
    float worst = 0;
    int frame = 0;
    bool scaled_alike = true;
    while (frame < 20000) {
      const int n = std::min(c.block, 20000 - frame);
      const auto out = mix(m, n);
      for (int i = 0; i < n; ++i, ++frame) {
        worst = std::max({worst, std::abs(out[2 * i]), std::abs(out[2 * i + 1])});
        // Turned down, not cut off: both sides keep the shape of the sum,
        // scaled by one gain of at most 1.
        float l = 0, r = 0;
        for (const auto& d : dry) l += d[2 * frame], r += d[2 * frame + 1];
        const float g = std::abs(l) > std::abs(r) ? out[2 * i] / l : out[2 * i + 1] / r;
        if (!(g <= 1.0f + 1e-5f) || std::abs(out[2 * i] - g * l) > 1e-4f || std::abs(out[2 * i + 1] - g * r) > 1e-4f)
          scaled_alike = false;
      }
    }
    EXPECT_LE(worst, eng::Mixer::kCeiling * 1.0001f) << "block " << c.block << ", level " << c.level;
    EXPECT_GT(worst, eng::Mixer::kCeiling * 0.95f) << "block " << c.block << ", level " << c.level;
    EXPECT_TRUE(scaled_alike) << "block " << c.block << ", level " << c.level;
  }
}

TEST(Mixer, TheLimiterComesDownBeforeAPeakAndRecoversAfterIt) {
  // A loud burst rising over 200 frames within one device block, then a
  // quiet sound alone.
  eng::Mixer m;
  m.play(1, tone(3000, 1.6f, 220, 220, 200), false);
  const auto loud = mix(m, 3000);
  float g_prev = 1;
  int i_prev = -1;
  float steepest = 0;  // fall of the gain per frame
  for (int i = 0; i < 3000; ++i) {
    const float in = 1.6f * std::min(1.0f, i / 200.0f) * std::sin(2 * 3.14159265f * 220 * i / eng::Mixer::kRate);
    EXPECT_LE(std::abs(loud[2 * i]), eng::Mixer::kCeiling * 1.0001f) << i;
    if (std::abs(in) < 0.2f) continue;  // the gain reads reliably away from zero crossings
    const float g = loud[2 * i] / in;
    steepest = std::max(steepest, (g_prev - g) / static_cast<float>(i - i_prev));
    g_prev = g, i_prev = i;
  }
  EXPECT_LE(steepest, eng::Mixer::kLimitAttack * 1.01f) << "the gain glides down rather than jumps";
  EXPECT_LT(g_prev, 0.6f) << "and is well down at the loudest";
  auto quiet = std::make_shared<eng::SoundData>();
  quiet->samples.assign(2 * 100000, 0.5f);
  m.play(1, quiet, false);
  mix(m, eng::Mixer::kFade);
  const auto back = mix(m, static_cast<int>(1 / eng::Mixer::kLimitRelease) + 10);
  EXPECT_LT(back[1], 0.5f) << "still recovering";
  EXPECT_FLOAT_EQ(back[back.size() - 1], 0.5f) << "a quiet sound alone is untouched again";
}

TEST(Mixer, VolumeChangesGlideAndAreClamped) {
  eng::Mixer m;
  m.play(1, ramp(2000, 0.8f, true), false);
  m.set_volume(1, 0.0f);
  const auto out = mix(m, eng::Mixer::kVolumeRamp + 10);
  EXPECT_GT(out[1], 0.79f);   // no jump to silence
  EXPECT_LT(out[1], 0.8f);
  for (int i = 1; i < eng::Mixer::kVolumeRamp; ++i) EXPECT_LE(out[2 * i + 1], out[2 * i - 1]);
  EXPECT_EQ(out[2 * (eng::Mixer::kVolumeRamp + 5) + 1], 0.0f);
  m.set_volume(1, 7.0f);
  EXPECT_EQ(m.volume(1), 1.0f);
  m.set_volume(1, -1.0f);
  EXPECT_EQ(m.volume(1), 0.0f);
  m.set_volume(1, std::nanf(""));
  EXPECT_EQ(m.volume(1), 0.0f);
}

TEST(Mixer, AdvanceMovesLikeMix) {
  eng::Mixer a, b;
  a.play(1, ramp(7, 0.0f, true), false);
  b.play(1, ramp(7, 0.0f, true), false);
  a.advance(23);
  mix(b, 23);
  EXPECT_EQ(mix(a, 1)[0], mix(b, 1)[0]);
  a.play(2, ramp(5), false);
  a.advance(5);
  EXPECT_FALSE(a.playing(2));
}

TEST(Mixer, StopSoundStopsEveryChannelPlayingIt) {
  eng::Mixer m;
  auto s = ramp(10, 0.1f, true);
  m.play(1, s, false);
  m.play(2, s, true);
  m.play(3, ramp(10), false);
  m.stop_sound(s.get());
  EXPECT_FALSE(m.playing(1));
  EXPECT_FALSE(m.paused(2));
  EXPECT_TRUE(m.playing(3));
  // The playing one fades out first; its last reference then waits for
  // collect(), on the game's side, instead of being freed while mixing.
  mix(m, kFade + 1);
  EXPECT_GT(s.use_count(), 1);
  m.collect();
  EXPECT_EQ(s.use_count(), 1);  // the mixer let go of it
}

}  // namespace
