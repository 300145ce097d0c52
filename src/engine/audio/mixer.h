// Software mixer: float stereo at a fixed rate, one sound per channel, with
// per-channel volume, pause and seamless looping. The SDL backend pulls from it
// in its audio callback; the virtual backend only advances it with its clock;
// tests call mix() directly. Every method is safe to call from two threads.
//
// It sits below both the backends (which own one) and the sound decoder
// (which fills SoundData), and includes nothing else of the engine.
// Nothing clicks: volume changes glide, and a pause, a stop or a sound cut off
// by a new one on its channel fades out over kFade frames (a resume fades in).
// Nothing clips: a limiter holds the sum under kCeiling by turning the whole
// mix down for a moment, and leaves it untouched while it stays under (every
// single sound of the game peaks below the ceiling).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace eng {

// A sound that decodes while it plays (long music tracks, and any sound that
// should not hold up a level load). Frames are decoded on the first request
// for them, on whichever thread mixes, and kept, so a loop decodes only once.
class SoundStream {
 public:
  virtual ~SoundStream() = default;
  // Frames [pos, pos + n) as contiguous stereo floats, 0 < n <= want, decoding
  // up to there first; n = 0 past the end of the sound.
  virtual const float* frames_at(std::int64_t pos, std::int64_t want, std::int64_t& n) = 0;
  // Length in frames: the file's own figure until the decoder reaches the end,
  // then the exact count.
  virtual std::int64_t length() const = 0;
};

// A decoded sound: interleaved stereo frames at the mixer rate, either all in
// `samples` or decoded on demand by `stream`.
struct SoundData {
  std::vector<float> samples;  // L R L R ...
  bool loop = false;
  std::shared_ptr<SoundStream> stream;  // set: samples stays empty
  std::int64_t frames() const {
    return stream ? stream->length() : static_cast<std::int64_t>(samples.size() / 2);
  }
  const float* frames_at(std::int64_t pos, std::int64_t want, std::int64_t& n) const;
};

class Mixer {
 public:
  static constexpr int kRate = 44100;
  // Frames over which a volume change glides, so that it does not click.
  static constexpr int kVolumeRamp = 256;
  // Frames over which a paused, stopped or cut-off sound fades out (2.9 ms).
  static constexpr int kFade = 128;
  // The limiter: the highest output level (-1 dBFS, headroom for the device's
  // own conversions), the frames over which it holds the gain a coming peak
  // needs (1.5 ms), the steepest fall of its gain per frame before that (full
  // scale in 1.5 ms) and its rise per frame afterwards (full scale in 100 ms).
  static constexpr float kCeiling = 0.891f;
  static constexpr int kLimitHold = 64;
  static constexpr float kLimitAttack = 1.0f / 64;
  static constexpr float kLimitRelease = 1.0f / 4410;

  Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int rate() const { return kRate; }

  // Makes an idle channel known (volume 1). Unknown ids are created on demand
  // by play(), so a channel only needs add() to keep a volume before playing.
  void add(int ch);
  // Starts `sound` from its beginning on `ch`, replacing what the channel
  // played. Paused: cued, waits for resume().
  void play(int ch, std::shared_ptr<const SoundData> sound, bool paused);
  void pause(int ch);
  void resume(int ch);
  void stop(int ch);
  // Forgets the channel; a sound it played still fades out first.
  void remove(int ch);
  void set_volume(int ch, float volume);  // clamped to 0..1
  // True while the channel holds an unfinished sound and is not paused.
  bool playing(int ch) const;
  bool paused(int ch) const;
  float volume(int ch) const;
  // Frames of its current sound the channel has played (0 when idle).
  std::int64_t position(int ch) const;
  // Stops every channel that plays `sound` (the sound is being freed).
  void stop_sound(const SoundData* sound);
  // Number of channels that currently hold a sound (paused or not).
  int busy_channels() const;
  // Number of channels known (added, played on, not removed).
  int channel_count() const;
  // Frames produced by mix() so far.
  std::int64_t frames_mixed() const;

  // Adds the playing channels into `out` (frames * 2 floats, overwritten),
  // limited to -kCeiling..kCeiling, and advances them. The limiter looks
  // ahead within the block: its gain comes down before a peak of the block
  // (after a peak at the very start of a block it steps down at once).
  void mix(float* out, int frames);
  // Advances the playing channels as mix() would, without producing samples
  // (fades are skipped: a pause holds at once).
  void advance(std::int64_t frames);

  // Lets go of the sounds the mixing side finished with. The last reference
  // to a freed sound may sit here, so that its memory is given back on the
  // caller's thread rather than the audio thread. Every request calls it.
  void collect();

 private:
  struct Voice {
    std::shared_ptr<const SoundData> sound;
    std::int64_t pos = 0;
  };
  struct Channel {
    Voice voice;
    bool paused = false;
    float volume = 1.0f;  // target
    float gain = 1.0f;    // current, glides toward volume
    float fade = 1.0f;    // pause envelope: glides to 0 while paused, to 1 otherwise
    Voice tail;           // a sound cut off by stop() or play(), fading out
    float tail_amp = 0;   // its amplitude when cut
    int tail_left = 0;    // frames of its fade still to go
    bool removed = false; // forgotten once the tail has faded
  };
  Channel& get(int ch);
  const Channel* find(int ch) const;
  void cut(Channel& c);                  // current voice -> fading tail
  void retire(Voice& v);                 // drop a voice's sound (kept for collect())
  void mix_voice(Channel& c, float* out, int frames);
  void mix_tail(Channel& c, float* out, int frames);
  void limit(float* out, int frames);

  mutable std::mutex mutex_;
  std::unordered_map<int, Channel> channels_;
  std::vector<std::shared_ptr<const SoundData>> retired_;
  std::int64_t frames_mixed_ = 0;
  float limit_gain_ = 1.0f;  // the limiter's gain at the end of the last block
  // Per frame of the block being limited: the gain it needs, the gain given,
  // and the window of frames whose need is held.
  std::vector<float> limit_need_, limit_gain_curve_;
  std::vector<int> limit_window_;
};

}  // namespace eng
