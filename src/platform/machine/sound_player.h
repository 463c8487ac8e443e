// What the music player's calls hand to the sound renderer. The calls run
// in the intro's flow; the renderer runs wherever the samples are pulled
// (the audio device's thread, or the machine clock). Each command carries
// the machine time of its call and takes effect at that time's sample, or
// at once if that sample has already been rendered.
#pragma once

#include <cstdint>

#include "platform/machine/hsc_engine.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"

namespace pc::sound {

// The first sample at or after machine time t.
constexpr int64_t SampleAt(int64_t t) {
  return static_cast<int64_t>((static_cast<__int128>(t) * kSampleRate + kSecond - 1) / kSecond);
}
// The sample on which timer tick k runs.
constexpr int64_t TickSample(int64_t k) { return SampleAt(TickTime(k)); }

// Output scale of the chip's mix.
inline constexpr double kOutputGain = 1.0;
// Ticks over which a fade takes the volume to silence.
inline constexpr int kFadeTicks = 63;

}  // namespace pc::sound
