/*
 * Decodes Ogg Vorbis data into interleaved stereo float frames at Mixer::kRate, either all at once
 * (decode_ogg_memory) or lazily through an OggStream that the mixer reads with frames_at. Both
 * paths read bytes held in memory through the mem_* callbacks, copy mono to both channels, refuse
 * links with out-of-range rates or no channels, zero non-finite samples, and convert other rates
 * by linear interpolation. The file entry for streams first asks the prefetch store for a stream
 * opened ahead, and otherwise reads and opens the file itself, recording the file's stamp when
 * asked.
 */
#include "engine/media/sound.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <atomic>

#include "engine/media/file_write.h"
#include "engine/media/prefetch.h"

namespace eng {

std::vector<float> resample_stereo(const std::vector<float>& in, int from_rate, int to_rate) {
  // Equal or non-positive rates return a copy of the input unchanged.
  if (from_rate == to_rate || from_rate <= 0 || to_rate <= 0) return in;
  const std::int64_t n_in = static_cast<std::int64_t>(in.size() / 2);
  if (n_in == 0) return {};
  // Rounds up in 64 bits so n_in * to_rate cannot overflow. For 3 frames going from 22050 to
  // 44100: (132300 + 22049) / 22050 = 6 output frames.
  const std::int64_t n_out = (n_in * to_rate + from_rate - 1) / from_rate;
  std::vector<float> out(static_cast<size_t>(n_out) * 2);
  const double ratio = static_cast<double>(from_rate) / to_rate;
  for (std::int64_t i = 0; i < n_out; ++i) {
    const double src = static_cast<double>(i) * ratio;
    std::int64_t a = static_cast<std::int64_t>(src);
    // Guards against floating rounding past the last frame.
    if (a >= n_in) a = n_in - 1;
    // At the end b is held at a. In the example, output 5 maps to src 2.5, with a = 2 and b = 2.
    const std::int64_t b = a + 1 < n_in ? a + 1 : a;
    const float t = static_cast<float>(src - static_cast<double>(a));
    for (int k = 0; k < 2; ++k) {
      const float va = in[static_cast<size_t>(2 * a + k)];
      const float vb = in[static_cast<size_t>(2 * b + k)];
      out[static_cast<size_t>(2 * i + k)] = va + (vb - va) * t;
    }
  }
  return out;
}

namespace {

// A read cursor over bytes in memory for libvorbisfile.
struct MemoryStream {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// Reads whole items only: with 10 bytes left and size 4, 2 items (8 bytes) are copied and 2
// returned.
size_t mem_read(void* out, size_t size, size_t count, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  if (size == 0) return 0;
  const size_t left = m->size - m->pos;
  const size_t n = std::min(count, left / size);
  std::memcpy(out, m->data + m->pos, n * size);
  m->pos += n * size;
  return n;
}

int mem_seek(void* user, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryStream*>(user);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(m->pos);
  else if (whence == SEEK_END) base = static_cast<ogg_int64_t>(m->size);
  else if (whence != SEEK_SET) return -1;
  // Bounding offset to ±size first keeps base + offset from overflowing, since base is at most
  // size.
  if (offset > static_cast<ogg_int64_t>(m->size) || offset < -static_cast<ogg_int64_t>(m->size)) return -1;
  const ogg_int64_t to = base + offset;
  // The position may sit at the end but never before the start or past it; -1 reports the failed
  // seek to libvorbisfile.
  if (to < 0 || to > static_cast<ogg_int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(to);
  return 0;
}

long mem_tell(void* user) { return static_cast<long>(static_cast<MemoryStream*>(user)->pos); }

// Appends a run of frames decoded at one rate, converting it to the mixer rate.
void flush_run(std::vector<float>& run, int rate, std::vector<float>& out) {
  // The first call, with run_rate still 0, always meets an empty run and returns here.
  if (run.empty()) return;
  if (rate == Mixer::kRate) {
    if (out.empty()) {
      // The swap leaves run holding out's old, empty buffer.
      out.swap(run);  // the usual case: one link at the mixer rate, no copy
    } else {
      out.insert(out.end(), run.begin(), run.end());
    }
  } else {
    std::vector<float> conv = resample_stereo(run, rate, Mixer::kRate);
    out.insert(out.end(), conv.begin(), conv.end());
  }
  run.clear();
}

}  // namespace

namespace {

// Through the one reader of outside bytes: only a regular file within the
// bound for sounds (never a FIFO or device, which would block or never end).
bool read_file_bytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  // Caps the read at kMaxSoundFileBytes.
  return read_file(path, bytes, error, kMaxSoundFileBytes);
}

}  // namespace

std::shared_ptr<SoundData> decode_ogg_file(const std::string& path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!read_file_bytes(path, bytes, error)) return nullptr;
  return decode_ogg_memory(bytes.data(), bytes.size(), error);
}

std::shared_ptr<SoundData> decode_ogg_memory(const unsigned char* bytes, size_t size, std::string& error) {
  if (!bytes || size == 0) {
    error = "empty file";
    return nullptr;
  }
  MemoryStream stream{bytes, size, 0};
  // No close callback: the bytes stay the caller's, and ov_clear does not free them.
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  OggVorbis_File vf;
  if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) {
    error = "not an Ogg Vorbis file";
    return nullptr;
  }
  // ov_clear runs on every return once the open has succeeded, including the error returns in the
  // loop.
  struct Cleanup {
    OggVorbis_File* vf;
    ~Cleanup() { ov_clear(vf); }
  } cleanup{&vf};

  auto data = std::make_shared<SoundData>();
  std::vector<float> run;  // stereo frames at run_rate, not yet converted
  int run_rate = 0;
  // Counted at the highest accepted rate, so the frame bound holds whatever each link's rate is.
  const std::int64_t max_frames = static_cast<std::int64_t>(kMaxSoundSeconds) * 192000;
  std::int64_t total = 0;
  const ogg_int64_t expected = ov_pcm_total(&vf, -1);  // a hint only: the data may lie
  // Reserves only for a plausible total below the length limit at the mixer rate.
  if (expected > 0 && expected < static_cast<ogg_int64_t>(Mixer::kRate) * kMaxSoundSeconds) {
    run.reserve(static_cast<size_t>(expected) * 2);
  }
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    // got is frames per channel; link says which logical stream they came from, and so which rate.
    const long got = ov_read_float(&vf, &pcm, 4096, &link);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the data: skip it and go on
    if (got < 0) {
      error = "damaged Ogg Vorbis data";
      return nullptr;
    }
    const vorbis_info* info = ov_info(&vf, link);
    if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 192000) {
      error = "unsupported channel count or sample rate";
      return nullptr;
    }
    const int rate = static_cast<int>(info->rate);
    // A link at a new rate closes the run, which is converted at its own rate before the new one
    // starts.
    if (rate != run_rate) {
      flush_run(run, run_rate, data->samples);
      run_rate = rate;
    }
    const float* left = pcm[0];
    // Mono feeds both sides; channels past the second are not read.
    const float* right = info->channels == 1 ? pcm[0] : pcm[1];
    const size_t at = run.size();
    run.resize(at + 2 * static_cast<size_t>(got));
    float* dst = run.data() + at;
    for (long i = 0; i < got; ++i) {
      dst[2 * i] = left[i];
      dst[2 * i + 1] = right[i];
    }
    total += got;
    // Seconds are taken as all frames so far over the current link's rate, so with mixed rates
    // they are a rough figure; max_frames still bounds the total.
    if (total / rate > kMaxSoundSeconds || total > max_frames) {
      error = "longer than " + std::to_string(kMaxSoundSeconds / 60) + " minutes";
      return nullptr;
    }
  }
  flush_run(run, run_rate, data->samples);
  if (data->samples.empty()) {
    error = "no audio in the file";
    return nullptr;
  }
  // Non-finite values, which the data may hold, become silence after conversion.
  for (float& s : data->samples) {
    if (!std::isfinite(s)) s = 0.0f;
  }
  return data;
}

// ---- streaming -------------------------------------------------------------------

namespace {

// Linear resampling to the mixer rate, chunk by chunk, keeping the last input
// frame so that chunk seams interpolate like the inside of a chunk.
class StreamResampler {
 public:
  // step_ is input frames per output frame: a source at half the mixer rate gives 0.5.
  void reset(int from_rate) {
    step_ = static_cast<double>(from_rate) / Mixer::kRate;
    pos_ = 0;
    have_prev_ = false;
  }
  // pos_ is the next output's place in input frames, counted from this chunk's start; a value in
  // [-1, 0) lies between prev_ and in[0]. With step 0.5 and n = 3, outputs fall at 0, 0.5, 1, 1.5;
  // pos_ then stops at 2 and becomes -1 after rebasing, so the next chunk's first output is prev_
  // itself.
  void push(const float* in, std::int64_t n, std::vector<float>& out) {
    if (n <= 0) return;
    for (;;) {
      const double fl = std::floor(pos_);
      const auto a = static_cast<std::int64_t>(fl);
      // Frame a + 1 must lie in this chunk; otherwise the output waits for the next push.
      if (a + 1 > n - 1) break;
      // Before any chunk there is no prev_ to interpolate from, so the position restarts at the
      // chunk's first frame.
      if (a < 0 && !have_prev_) {
        pos_ = 0;
        continue;
      }
      const float t = static_cast<float>(pos_ - fl);
      const float* fa = a < 0 ? prev_ : in + 2 * a;
      const float* fb = in + 2 * (a + 1);
      out.push_back(fa[0] + (fb[0] - fa[0]) * t);
      out.push_back(fa[1] + (fb[1] - fa[1]) * t);
      pos_ += step_;
    }
    prev_[0] = in[2 * (n - 1)];
    prev_[1] = in[2 * (n - 1) + 1];
    have_prev_ = true;
    // Rebased so that the next chunk's frame 0 is position 0.
    pos_ -= static_cast<double>(n);
  }

 private:
  double step_ = 1.0;
  double pos_ = 0;
  float prev_[2] = {0, 0};
  bool have_prev_ = false;
};

// An Ogg Vorbis file held in memory and decoded block by block as the mixer
// asks for frames. Decoded blocks stay, so every frame is decoded once. Block
// addresses never move (the table is sized for the longest sound at the start),
// and the count of ready frames is published after the frames are written.
class OggStream : public SoundStream {
 public:
  static constexpr std::int64_t kBlock = 32768;  // frames per block

  // Copying is deleted and no move is declared, so the object never moves; vf_ keeps a pointer to
  // mem_.
  explicit OggStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  ~OggStream() override {
    if (open_) ov_clear(&vf_);
  }
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // On failure the caller drops the stream and its destructor clears the decoder.
  bool open(std::string& error) {
    mem_ = MemoryStream{bytes_.data(), bytes_.size(), 0};
    const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
    if (bytes_.empty()) {
      error = "empty file";
      return false;
    }
    if (ov_open_callbacks(&mem_, &vf_, nullptr, 0, callbacks) != 0) {
      error = "not an Ogg Vorbis file";
      return false;
    }
    open_ = true;
    double estimate = 0;
    const long links = ov_streams(&vf_);
    for (long i = 0; i < links; ++i) {
      const vorbis_info* info = ov_info(&vf_, static_cast<int>(i));
      if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 192000) {
        error = "unsupported channel count or sample rate";
        return false;
      }
      const ogg_int64_t n = ov_pcm_total(&vf_, static_cast<int>(i));
      if (n > 0) estimate += static_cast<double>(n) * Mixer::kRate / static_cast<double>(info->rate);
    }
    const std::int64_t max_frames = static_cast<std::int64_t>(kMaxSoundSeconds) * Mixer::kRate;
    // The table is sized once for the longest allowed sound, so append never reallocates it and
    // frames_at can read it unlocked.
    blocks_.resize(static_cast<size_t>(max_frames / kBlock + 1));
    // A sum of each link's total scaled to the mixer rate, clamped to at least 1 frame and at most
    // the length limit.
    estimate_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(estimate), 1, max_frames);
    // Decode the first packets now: a file whose audio cannot be decoded at
    // all is refused at load rather than found out while playing.
    std::lock_guard<std::mutex> lock(mutex_);
    // Decodes until at least one frame is ready or the file ends; ready_ stays 0 only if no audio
    // came out.
    decode_until(1);
    if (ready_.load() == 0) {
      error = damaged_.load() ? "damaged Ogg Vorbis data" : "no audio in the file";
      return false;
    }
    return true;
  }

  // Fast path without the lock: the acquire load of ready_ pairs with append's release store, so
  // frames below ready are fully written. Past the end it returns null with n = 0.
  const float* frames_at(std::int64_t pos, std::int64_t want, std::int64_t& n) override {
    n = 0;
    if (pos < 0 || want <= 0) return nullptr;
    std::int64_t ready = ready_.load(std::memory_order_acquire);
    if (pos >= ready && !done_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Decodes at most one block beyond pos, keeping each call's decoding work bounded.
      decode_until(pos + std::min(want, kBlock));
      ready = ready_.load(std::memory_order_acquire);
    }
    if (pos >= ready) return nullptr;
    const std::int64_t block = pos / kBlock, off = pos % kBlock;
    // n stops at the block's end, so the caller asks again for the rest. With kBlock 32768, pos
    // 32760, want 100 and ready 40000: n = min(100, 7240, 8) = 8.
    n = std::min({want, ready - pos, kBlock - off});
    return blocks_[static_cast<size_t>(block)].get() + 2 * off;
  }

  std::int64_t length() const override {
    const std::int64_t ready = ready_.load(std::memory_order_acquire);
    // Until the end is reached, the length is the header estimate, or the decoded count once that
    // is larger.
    return done_.load(std::memory_order_acquire) ? ready : std::max(estimate_, ready);
  }

 private:
  // Decodes until `end` frames are ready or the file ends. Caller holds mutex_.
  void decode_until(std::int64_t end) {
    // Relaxed loads are enough here: ready_ and done_ are only written under mutex_, which the
    // caller holds.
    while (!done_.load(std::memory_order_relaxed) && ready_.load(std::memory_order_relaxed) < end) {
      float** pcm = nullptr;
      int link = 0;
      const long got = ov_read_float(&vf_, &pcm, 4096, &link);
      if (got == OV_HOLE) continue;  // a gap in the data: skip it and go on
      // 0 marks the end and a negative value an error; either way decoding stops for good.
      if (got <= 0) {
        if (got < 0) damaged_.store(true);
        finish();
        return;
      }
      const vorbis_info* info = ov_info(&vf_, link);
      if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 192000) {
        damaged_.store(true);
        finish();
        return;
      }
      const float* left = pcm[0];
      const float* right = info->channels == 1 ? pcm[0] : pcm[1];
      chunk_.resize(2 * static_cast<size_t>(got));
      for (long i = 0; i < got; ++i) {
        // Non-finite values become silence before they reach the resampler.
        chunk_[2 * static_cast<size_t>(i)] = std::isfinite(left[i]) ? left[i] : 0.0f;
        chunk_[2 * static_cast<size_t>(i) + 1] = std::isfinite(right[i]) ? right[i] : 0.0f;
      }
      const int rate = static_cast<int>(info->rate);
      if (rate == Mixer::kRate) {
        append(chunk_.data(), got);
        // rate_ records the mixer rate, so a later link at any other rate resets the resampler.
        rate_ = rate;
      } else {
        if (rate != rate_) {
          // A new source rate restarts the interpolation; the carried frame from the earlier link
          // is dropped.
          resampler_.reset(rate);
          rate_ = rate;
        }
        converted_.clear();
        resampler_.push(chunk_.data(), got, converted_);
        append(converted_.data(), static_cast<std::int64_t>(converted_.size() / 2));
      }
    }
  }

  void append(const float* frames, std::int64_t n) {
    std::int64_t ready = ready_.load(std::memory_order_relaxed);
    while (n > 0) {
      const auto block = static_cast<size_t>(ready / kBlock);
      // The table is full: decoding stops and done_ is set, so length becomes exact.
      if (block >= blocks_.size()) {  // longer than any sound may be: cut here
        finish();
        return;
      }
      // Not zeroed: frames are written before ready_ lets anyone read them.
      if (!blocks_[block]) blocks_[block] = std::make_unique_for_overwrite<float[]>(2 * kBlock);
      const std::int64_t off = ready % kBlock;
      const std::int64_t take = std::min(n, kBlock - off);
      std::memcpy(blocks_[block].get() + 2 * off, frames, sizeof(float) * 2 * static_cast<size_t>(take));
      frames += 2 * take;
      n -= take;
      ready += take;
      // Published after each piece's memcpy, so readers never see a frame count ahead of its data.
      ready_.store(ready, std::memory_order_release);
    }
  }

  void finish() {
    // Set before the decoder is freed. Readers stop asking for decoding once they see it, and the
    // decoder is only touched under mutex_.
    done_.store(true, std::memory_order_release);
    ov_clear(&vf_);  // the decoder is no longer needed; decoded frames stay
    // Cleared so the destructor does not call ov_clear a second time.
    open_ = false;
    std::vector<unsigned char>().swap(bytes_);
  }

  std::vector<unsigned char> bytes_;
  MemoryStream mem_{nullptr, 0, 0};
  OggVorbis_File vf_{};
  bool open_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<float[]>> blocks_;
  // Frames decoded so far; written only under mutex_, and read without it in frames_at and length.
  std::atomic<std::int64_t> ready_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> damaged_{false};
  // Reported by length until done_.
  std::int64_t estimate_ = 1;
  std::vector<float> chunk_, converted_;
  StreamResampler resampler_;
  // 0 until the first packet, so the first resampled link always resets the resampler.
  int rate_ = 0;
};

}  // namespace

// The SoundData holds only the stream, and its samples stay empty; on failure the stream is freed
// here.
std::shared_ptr<SoundData> open_ogg_stream_memory(std::vector<unsigned char> bytes, std::string& error) {
  auto stream = std::make_shared<OggStream>(std::move(bytes));
  if (!stream->open(error)) return nullptr;
  auto data = std::make_shared<SoundData>();
  data->stream = std::move(stream);
  return data;
}

std::shared_ptr<SoundData> open_ogg_stream_file_now(const std::string& path, std::string& error,
                                                    FileStamp* stamp) {
  std::vector<unsigned char> bytes;
  // stamp is filled from the file that was read; the prefetch thread passes its own FileStamp, and
  // a plain load passes null.
  if (!read_file(path, bytes, error, kMaxSoundFileBytes, nullptr, stamp)) return nullptr;
  return open_ogg_stream_memory(std::move(bytes), error);
}

std::shared_ptr<SoundData> open_ogg_stream_file(const std::string& path, std::string& error) {
  std::shared_ptr<SoundData> data;
  // A stream made ahead stands for the load itself, including a null result with its error.
  if (prefetch::take_sound(path, data, error)) return data;
  return open_ogg_stream_file_now(path, error, nullptr);
}

}  // namespace eng
