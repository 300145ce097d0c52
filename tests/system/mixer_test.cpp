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

TEST(Mixer, ChannelsAddAndOutputIsClamped) {
  eng::Mixer m;
  m.play(1, ramp(1000, 0.7f), false);
  m.play(2, ramp(1000, 0.2f), false);
  EXPECT_FLOAT_EQ(mix(m, 1)[1], 0.9f);
  m.play(3, ramp(1000, 0.7f), false);
  m.play(4, ramp(1000, -0.9f), false);
  EXPECT_FLOAT_EQ(mix(m, 1)[1], 0.7f);
  m.stop(4);
  mix(m, kFade);
  EXPECT_EQ(mix(m, 1)[1], 1.0f);  // 1.6 clamped
  m.stop(1);
  m.stop(2);
  m.stop(3);
  m.play(5, ramp(1000, -0.8f), false);
  m.play(6, ramp(1000, -0.8f), false);
  mix(m, kFade);
  EXPECT_EQ(mix(m, 1)[1], -1.0f);
}

TEST(Mixer, VolumeChangesGlideAndAreClamped) {
  eng::Mixer m;
  m.play(1, ramp(2000, 1.0f, true), false);
  m.set_volume(1, 0.0f);
  const auto out = mix(m, eng::Mixer::kVolumeRamp + 10);
  EXPECT_GT(out[1], 0.9f);   // no jump to silence
  EXPECT_LT(out[1], 1.0f);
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
