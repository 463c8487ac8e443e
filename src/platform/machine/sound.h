// The machine side of the OPL2 card and the music player's timer tick.
// Sound is mono, 16-bit, at kSampleRate. Sample s plays at machine time
// s / kSampleRate; timer tick k runs at sample ceil(TickTime(k) * rate), so
// the samples are the same whoever pulls them (the audio device's thread in
// a window, the machine clock headless) for the same machine times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::sound {

inline constexpr int kSampleRate = 44100;

// A fresh machine: no song, every level idle, position 0.
void Reset();
// Renders the next n samples from the current position, running the timer
// ticks and the player's pending commands that fall on them.
void Render(int16_t* out, std::size_t n);
// Number of samples rendered so far.
int64_t Position();

}  // namespace pc::sound
