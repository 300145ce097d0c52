/*
 * Mixes stereo sounds on numbered channels into an interleaved float buffer. Each channel holds a
 * voice, the sound now playing, and a tail, the previous sound fading out after a cut, so
 * switching or stopping fades rather than ending abruptly. Requests change channel state under one
 * mutex, and mix reads and advances that state under the same mutex, while advance moves positions
 * on with no output. Finished sounds go into retired_ instead of being released in place, and the
 * next request, collect or advance lets them go after unlocking.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace eng {

// Stored samples are interleaved left/right, so 10 floats are 5 frames; at pos 3 with want 4 this
// returns the last 2 frames with n = 2, and past the end it returns null with n = 0.
const float* SoundData::frames_at(std::int64_t pos, std::int64_t want, std::int64_t& n) const {
  if (stream) return stream->frames_at(pos, want, n);
  const std::int64_t len = static_cast<std::int64_t>(samples.size() / 2);
  if (pos < 0 || pos >= len || want <= 0) {
    n = 0;
    return nullptr;
  }
  n = std::min(want, len - pos);
  return samples.data() + 2 * pos;
}

namespace {

using Retired = std::vector<std::shared_ptr<const SoundData>>;

// Moves v toward target by at most step without overshooting: 0.95 toward 1 with step 0.1 gives 1.
float approach(float v, float target, float step) {
  return v < target ? std::min(target, v + step) : std::max(target, v - step);
}

}  // namespace

Mixer::Mixer() { retired_.reserve(64); }

Mixer::Channel& Mixer::get(int ch) { return channels_[ch]; }

const Mixer::Channel* Mixer::find(int ch) const {
  auto it = channels_.find(ch);
  return it == channels_.end() ? nullptr : &it->second;
}

// Every caller holds the mutex; the reference moves into retired_ instead of being dropped here,
// so no sound is released under the lock.
void Mixer::retire(Voice& v) {
  if (v.sound) retired_.push_back(std::move(v.sound));
  v.sound.reset();
  v.pos = 0;
}

// The voice becomes the tail and fades from its present loudness to silence over kFade frames; a
// tail already fading is dropped at once, since a channel keeps only one.
void Mixer::cut(Channel& c) {
  if (!c.voice.sound) return;
  const float amp = c.gain * c.fade;
  if (amp <= 0.0f) {  // already silent: nothing to fade
    retire(c.voice);
    return;
  }
  retire(c.tail);
  c.tail = std::move(c.voice);
  c.tail_amp = amp;
  c.tail_left = kFade;
  c.voice = {};
}

// dead is declared before lock, so it is destroyed after the mutex is released and the last
// references go outside it.
void Mixer::collect() {
  Retired dead;
  std::lock_guard<std::mutex> lock(mutex_);
  dead.assign(std::make_move_iterator(retired_.begin()), std::make_move_iterator(retired_.end()));
  retired_.clear();
}

// Each request below takes the retired sounds out under the lock and lets
// them go after unlocking (`dead` is destroyed after `lock`).
#define IFOLD_MIXER_REQUEST                                                                 \
  Retired dead;                                                                             \
  std::lock_guard<std::mutex> lock(mutex_);                                                 \
  if (!retired_.empty()) {                                                                  \
    dead.assign(std::make_move_iterator(retired_.begin()), std::make_move_iterator(retired_.end())); \
    retired_.clear();                                                                       \
  }

void Mixer::add(int ch) {
  IFOLD_MIXER_REQUEST
  get(ch);
}

void Mixer::play(int ch, std::shared_ptr<const SoundData> sound, bool paused) {
  IFOLD_MIXER_REQUEST
  Channel& c = get(ch);
  cut(c);  // the old sound fades out under the new one
  // A null or empty sound leaves the channel silent once the old one is cut.
  c.voice.sound = sound && sound->frames() > 0 ? std::move(sound) : nullptr;
  c.voice.pos = 0;
  c.paused = paused;
  c.fade = paused ? 0.0f : 1.0f;  // a fresh sound starts with its own attack
  c.gain = c.volume;               // and at its volume: nothing to glide from
}

void Mixer::pause(int ch) {
  IFOLD_MIXER_REQUEST
  auto it = channels_.find(ch);
  if (it != channels_.end()) it->second.paused = true;
}

void Mixer::resume(int ch) {
  IFOLD_MIXER_REQUEST
  auto it = channels_.find(ch);
  if (it != channels_.end()) it->second.paused = false;
}

void Mixer::stop(int ch) {
  IFOLD_MIXER_REQUEST
  auto it = channels_.find(ch);
  if (it == channels_.end()) return;
  cut(it->second);
  it->second.paused = false;
  it->second.fade = 1.0f;
}

void Mixer::remove(int ch) {
  IFOLD_MIXER_REQUEST
  auto it = channels_.find(ch);
  if (it == channels_.end()) return;
  cut(it->second);
  // While the cut sound is still fading the channel stays, marked removed, and mix erases it once
  // the tail is gone; channel_count already leaves it out.
  if (it->second.tail.sound) {
    it->second.removed = true;
  } else {
    channels_.erase(it);
  }
}

void Mixer::set_volume(int ch, float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;  // also catches NaN
  if (volume > 1.0f) volume = 1.0f;
  IFOLD_MIXER_REQUEST
  Channel& c = get(ch);
  c.volume = volume;
  // With nothing playing the gain jumps to the new volume; with a voice playing, mix_voice glides
  // toward it by 1/kVolumeRamp per frame.
  if (!c.voice.sound) c.gain = volume;
}

void Mixer::stop_sound(const SoundData* sound) {
  IFOLD_MIXER_REQUEST
  for (auto& [id, c] : channels_) {
    // Only voices match the pointer; a tail of the same sound keeps fading.
    if (c.voice.sound.get() == sound) {
      cut(c);
      c.paused = false;
      c.fade = 1.0f;
    }
  }
}

#undef IFOLD_MIXER_REQUEST

bool Mixer::playing(int ch) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Channel* c = find(ch);
  return c && c->voice.sound && !c->paused;
}

bool Mixer::paused(int ch) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Channel* c = find(ch);
  return c && c->voice.sound && c->paused;
}

float Mixer::volume(int ch) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Channel* c = find(ch);
  return c ? c->volume : 1.0f;
}

std::int64_t Mixer::position(int ch) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Channel* c = find(ch);
  return c && c->voice.sound ? c->voice.pos : 0;
}

int Mixer::busy_channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // Counts voices only; a channel holding just a fading tail is not busy.
  for (const auto& [id, c] : channels_) n += c.voice.sound ? 1 : 0;
  return n;
}

int Mixer::channel_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& [id, c] : channels_) n += c.removed ? 0 : 1;
  return n;
}

std::int64_t Mixer::frames_mixed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_mixed_;
}

void Mixer::mix_tail(Channel& c, float* out, int frames) {
  int i = 0;
  while (i < frames && c.tail_left > 0) {
    std::int64_t n = 0;
    // frames_at may return fewer frames than asked, so the loop keeps reading until the buffer or
    // the countdown is used up.
    const float* src = c.tail.sound->frames_at(c.tail.pos, std::min(frames - i, c.tail_left), n);
    if (n == 0) break;
    float* dst = out + 2 * i;
    const float per = c.tail_amp / kFade;
    for (std::int64_t k = 0; k < n; ++k) {
      // The gain falls linearly with the countdown: with tail_left at kFade the first frame gets
      // tail_amp × (kFade − 1)/kFade and the last gets 0.
      const float g = per * static_cast<float>(c.tail_left - 1 - k);
      dst[2 * k] += src[2 * k] * g;
      dst[2 * k + 1] += src[2 * k + 1] * g;
    }
    c.tail.pos += n;
    c.tail_left -= static_cast<int>(n);
    i += static_cast<int>(n);
  }
  if (i < frames || c.tail_left <= 0) {  // faded out, or the sound ended first
    retire(c.tail);
    c.tail_left = 0;
  }
}

void Mixer::mix_voice(Channel& c, float* out, int frames) {
  const float vstep = 1.0f / kVolumeRamp;
  const float fstep = 1.0f / kFade;
  const float fade_target = c.paused ? 0.0f : 1.0f;
  int i = 0;
  while (i < frames && c.voice.sound) {
    if (c.paused && c.fade <= 0.0f) return;  // held where it paused
    std::int64_t n = 0;
    const float* src = c.voice.sound->frames_at(c.voice.pos, frames - i, n);
    if (n == 0) {
      // pos > 0 keeps a looping sound that yields nothing at its start from spinning here forever.
      if (c.voice.sound->loop && c.voice.pos > 0) {
        c.voice.pos = 0;  // the loop restarts on the very next frame: no gap
        continue;
      }
      retire(c.voice);
      return;
    }
    float* dst = out + 2 * i;
    // Settled: one constant gain for the whole run, and a silent one adds nothing.
    if (c.gain == c.volume && c.fade == fade_target) {
      const float g = c.gain * c.fade;
      if (g > 0.0f) {
        for (std::int64_t k = 0; k < 2 * n; ++k) dst[k] += src[k] * g;
      }
    } else {
      // Glide frame by frame until volume and envelope settle.
      std::int64_t k = 0;
      while (k < n) {
        c.gain = approach(c.gain, c.volume, vstep);
        c.fade = approach(c.fade, fade_target, fstep);
        const float g = c.gain * c.fade;
        dst[2 * k] += src[2 * k] * g;
        dst[2 * k + 1] += src[2 * k + 1] * g;
        ++k;
        // Once both settle the run stops early and n becomes the frames actually mixed, so the
        // rest goes through the constant-gain path on the next pass.
        if (c.gain == c.volume && c.fade == fade_target) break;
      }
      n = k;
    }
    c.voice.pos += n;
    i += static_cast<int>(n);
  }
  // A one-shot that ended exactly on the last frame is done too.
  if (c.voice.sound && !c.voice.sound->loop) {
    std::int64_t n = 0;
    c.voice.sound->frames_at(c.voice.pos, 1, n);
    if (n == 0) retire(c.voice);
  }
}

void Mixer::mix(float* out, int frames) {
  if (frames <= 0) return;
  std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = channels_.begin(); it != channels_.end();) {
    Channel& c = it->second;
    // Tails first, then voices, both adding into the same buffer; a removed channel is erased once
    // its tail has been retired.
    if (c.tail.sound) mix_tail(c, out, frames);
    if (c.voice.sound) mix_voice(c, out, frames);
    it = c.removed && !c.tail.sound ? channels_.erase(it) : std::next(it);
  }
  limit(out, frames);
  frames_mixed_ += frames;
}

void Mixer::limit(float* out, int frames) {
  float peak = 0;
  for (int i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::abs(out[i]));
  if (peak <= kCeiling && limit_gain_ == 1.0f) return;  // the usual case: untouched
  const size_t n = static_cast<size_t>(frames);
  // The work buffers only grow, so later blocks of the same or smaller size reuse them.
  if (limit_need_.size() < n) {
    limit_need_.resize(n);
    limit_gain_curve_.resize(n);
    limit_window_.resize(n);
  }
  float* need = limit_need_.data();
  float* gain = limit_gain_curve_.data();
  int* window = limit_window_.data();
  // The gain each frame needs to stay under the ceiling.
  for (int i = 0; i < frames; ++i) {
    const float level = std::max(std::abs(out[2 * i]), std::abs(out[2 * i + 1]));
    // A frame peaking at twice the ceiling needs gain 0.5; frames under it need 1.
    need[i] = level > kCeiling ? kCeiling / level : 1.0f;
  }
  // Backward: hold the lowest need of the next kLimitHold frames (a crest's
  // gain is in force on its way up, so the wave keeps its shape), and fall no
  // faster than the attack toward it. The window keeps the frames whose need
  // is lower than every later one's, latest first.
  int head = 0, tail = 0;
  float next = 1.0f;
  for (int i = frames - 1; i >= 0; --i) {
    while (tail > head && need[window[tail - 1]] >= need[i]) --tail;
    window[tail++] = i;
    // i falls by one each step, so at most one index leaves the window's front per step; the front
    // then holds the lowest need among frames i to i + kLimitHold.
    if (window[head] > i + kLimitHold) ++head;
    // Walking backward the gain may rise by kLimitAttack per frame, which forward in time is the
    // most it may fall per frame as a crest approaches.
    next = std::min(need[window[head]], next + kLimitAttack);
    gain[i] = next;
  }
  // Forward: rise no faster than the release, from where the last block ended.
  float g = limit_gain_;
  for (int i = 0; i < frames; ++i) {
    // g carries over from the previous block through limit_gain_, and never exceeds the backward
    // curve or 1.
    g = std::min(gain[i], std::min(g + kLimitRelease, 1.0f));
    out[2 * i] *= g;
    out[2 * i + 1] *= g;
  }
  limit_gain_ = g;
}

void Mixer::advance(std::int64_t frames) {
  if (frames <= 0) return;
  Retired dead;
  std::lock_guard<std::mutex> lock(mutex_);
  limit_gain_ = 1.0f;  // nothing was heard: the limiter starts afresh
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second.removed) {
      retire(it->second.tail);
      it = channels_.erase(it);
      continue;
    }
    Channel& c = (it++)->second;
    if (c.tail.sound) retire(c.tail);
    c.tail.pos = 0;
    c.tail_left = 0;
    // Skipped time drops every tail and snaps envelope and gain to their targets, as if their
    // ramps had finished.
    c.fade = c.paused ? 0.0f : 1.0f;
    if (!c.voice.sound || c.paused) continue;
    const std::int64_t len = c.voice.sound->frames();
    c.gain = c.volume;
    if (len <= 0) {
      retire(c.voice);
    } else if (c.voice.sound->loop) {
      // A loop wraps: length 100, position 90, advanced 25 frames, lands on 15.
      c.voice.pos = (c.voice.pos + frames) % len;
    } else if (c.voice.pos + frames >= len) {
      retire(c.voice);
    } else {
      c.voice.pos += frames;
    }
  }
  if (retired_.empty()) return;
  dead.assign(std::make_move_iterator(retired_.begin()), std::make_move_iterator(retired_.end()));
  retired_.clear();
}

}  // namespace eng
