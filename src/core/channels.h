// Small helpers for the level's sound channels. A sound or channel handle of 0
// (a sound that failed to load, a bank not built) is skipped quietly.
#pragma once

#include "engine/system.h"

namespace ifold {

// Plays a sound on a fixed channel, replacing what it played.
inline void play_on(eng::SoundHandle sound, eng::ChannelHandle channel) {
  if (sound && channel) eng::PlaySound(sound, channel);
}
inline void pause_channel(eng::ChannelHandle channel) {
  if (channel) eng::PauseChannel(channel);
}
inline void resume_channel(eng::ChannelHandle channel) {
  if (channel) eng::ResumeChannel(channel);
}

}  // namespace ifold
