// Sounds and channels. Sounds live here; channel state lives in the backend's
// mixer (which the SDL backend plays and the virtual one advances with its
// clock). Every request is also handed to the backend's record() when it keeps them.
//
// A sound is read into memory and checked at load, and decoded as it plays
// (once; the decoded frames stay), so loading a level's sounds and a minute
// and a half of music takes milliseconds instead of half a second.
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "engine/audio/mixer.h"
#include "engine/media/sound.h"
#include "engine/platform/platform.h"
#include "engine/system.h"

namespace eng {

namespace {

struct SoundTable {
  std::unordered_map<SoundHandle, std::shared_ptr<const SoundData>> sounds;
  SoundHandle next_sound = 0;
  ChannelHandle next_channel = 0;
  // Channels handed out and not yet freed, with the volume last given to
  // mixer of backend generation `volumes_for` (NaN: none yet).
  std::unordered_map<ChannelHandle, float> channels;
  std::uint64_t volumes_for = 0;
  Mixer fallback;  // for a backend without a mixer of its own
};

SoundTable& table() {
  static SoundTable t;
  return t;
}

Mixer& mixer() {
  Mixer* m = CurrentPlatform().mixer();
  return m ? *m : table().fallback;
}

void record(const char* op, int sound, int channel, float value = 0.0f,
            const std::string& file = {}) {
  Platform& p = CurrentPlatform();
  if (!p.records_sounds()) return;
  SoundEvent ev;
  ev.file = file;
  ev.op = op;
  ev.sound = sound;
  ev.channel = channel;
  ev.value = value;
  ev.time = p.millisecs();
  p.record(ev);
}

std::shared_ptr<const SoundData> find_sound(SoundHandle s) {
  auto it = table().sounds.find(s);
  return it == table().sounds.end() ? nullptr : it->second;
}

bool known_channel(ChannelHandle ch) { return table().channels.count(ch) != 0; }

ChannelHandle new_channel() {
  const ChannelHandle ch = ++table().next_channel;
  table().channels.emplace(ch, std::nanf(""));
  return ch;
}

ChannelHandle start(SoundHandle s, ChannelHandle ch, bool paused) {
  auto sound = find_sound(s);
  if (!sound) return 0;
  if (ch == 0) {
    ch = new_channel();
  } else if (!known_channel(ch)) {
    return 0;
  }
  mixer().play(ch, sound, paused);
  record(paused ? "cue" : "play", s, ch);
  return ch;
}

}  // namespace

SoundHandle LoadSound(const std::string& file, int flags) {
  const std::string path = NativePath(file);
  std::string error;
  std::shared_ptr<SoundData> data = open_ogg_stream_file(path, error);
  if (!data) {
    std::fprintf(stderr, "Ironfold: cannot load sound \"%s\": %s\n", path.c_str(), error.c_str());
    return 0;
  }
  data->loop = (flags & 1) != 0;
  SoundTable& t = table();
  const SoundHandle h = ++t.next_sound;
  t.sounds.emplace(h, std::move(data));
  record("load", h, 0, static_cast<float>(flags), file);
  return h;
}

void FreeSound(SoundHandle s) {
  auto it = table().sounds.find(s);
  if (it == table().sounds.end()) return;
  mixer().stop_sound(it->second.get());
  table().sounds.erase(it);
  record("free", s, 0);
}

ChannelHandle AllocChannel() {
  const ChannelHandle ch = new_channel();
  mixer().add(ch);
  record("alloc", 0, ch);
  return ch;
}

void FreeChannel(ChannelHandle ch) {
  if (!known_channel(ch)) return;
  mixer().remove(ch);
  table().channels.erase(ch);
  record("release", 0, ch);
}

int LiveChannelCount() { return static_cast<int>(table().channels.size()); }

ChannelHandle PlaySound(SoundHandle s, ChannelHandle ch) { return start(s, ch, false); }
ChannelHandle CueSound(SoundHandle s, ChannelHandle ch) { return start(s, ch, true); }

void PauseChannel(ChannelHandle ch) {
  if (!known_channel(ch)) return;
  mixer().pause(ch);
  record("pause", 0, ch);
}

void ResumeChannel(ChannelHandle ch) {
  if (!known_channel(ch)) return;
  mixer().resume(ch);
  record("resume", 0, ch);
}

void StopChannel(ChannelHandle ch) {
  if (!known_channel(ch)) return;
  mixer().stop(ch);
  record("stop", 0, ch);
}

void ChannelVolume(ChannelHandle ch, float volume) {
  SoundTable& t = table();
  auto it = t.channels.find(ch);
  if (it == t.channels.end()) return;
  // The game sets every channel's volume every tick; the mixer is only asked
  // when the volume differs from the last one it was given.
  CurrentPlatform();  // installs the default backend if there is none yet
  const std::uint64_t generation = PlatformGeneration();
  if (t.volumes_for != generation) {
    for (auto& kv : t.channels) kv.second = std::nanf("");
    t.volumes_for = generation;
  }
  if (!(it->second == volume)) {
    mixer().set_volume(ch, volume);
    it->second = volume;
  }
  record("volume", 0, ch, volume);
}

bool ChannelPlaying(ChannelHandle ch) { return known_channel(ch) && mixer().playing(ch); }

int LiveSoundCount() { return static_cast<int>(table().sounds.size()); }

}  // namespace eng
