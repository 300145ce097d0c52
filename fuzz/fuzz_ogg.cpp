// Fuzzes the Ogg Vorbis decoder: anything it accepts is whole stereo frames
// of finite samples at the mixer's rate, within the length bound; anything it
// refuses says why.
#include <cmath>
#include <cstdlib>

#include "engine/audio/mixer.h"
#include "engine/media/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto sound = eng::decode_ogg_memory(data, size, error);
  if (!sound) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (sound->samples.size() % 2 != 0) std::abort();
  if (sound->frames() > static_cast<std::int64_t>(eng::kMaxSoundSeconds) * eng::Mixer::kRate + eng::Mixer::kRate)
    std::abort();
  for (float s : sound->samples)
    if (!std::isfinite(s)) std::abort();
  return 0;
}
