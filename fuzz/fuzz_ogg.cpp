// Fuzzes sound decoding: the stream decoder that plays every sound of the
// game, read back in uneven pieces and through the mixer, and the whole-file
// decoder. Whatever comes out must be finite, in order and as long as it says.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/media/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto whole = eng::decode_ogg_memory(data, size, error);
  if (whole && whole->samples.size() % 2 != 0) std::abort();

  auto s = eng::open_ogg_stream_memory(std::vector<unsigned char>(data, data + size), error);
  if (!s) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (s->frames() < 1) std::abort();
  std::int64_t pos = 0, n = 0;
  for (int piece = 1; pos < 60 * eng::Mixer::kRate; ++piece) {
    const float* p = s->frames_at(pos, piece * 97 % 5000 + 1, n);
    if (!p) break;
    if (n < 1) std::abort();
    for (std::int64_t i = 0; i < 2 * n; ++i)
      if (!std::isfinite(p[i])) std::abort();
    pos += n;
  }
  if (pos < 60 * eng::Mixer::kRate && s->frames() != pos) std::abort();  // exact once read to the end

  // Looped and cut on a mixer, from the start.
  s->loop = true;
  eng::Mixer m;
  m.play(1, s, false);
  std::vector<float> out(2 * 512);
  for (int b = 0; b < 8; ++b) {
    m.mix(out.data(), 512);
    for (float v : out)
      if (!(v >= -1.0f && v <= 1.0f)) std::abort();
    if (b == 3) m.play(1, s, false);
  }
  return 0;
}
