// The OPL2 card's output and the timer tick that drives the music player.
// Sound is mono, 16-bit, at kSampleRate. Sample s plays at machine time
// s / kSampleRate; timer tick k runs at sample ceil(TickTime(k) * rate), so
// the samples are the same whoever pulls them (the audio device's thread in
// a window, the machine clock headless) for the same machine times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc::sound {

inline constexpr int kSampleRate = 44100;

// Bytes of the music player's status block.
inline constexpr std::size_t kStatusSize = 40;
using StatusBlock = std::array<uint8_t, kStatusSize>;

class Card {
 public:
  Card();
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // A fresh card: no song, every level idle, position 0.
  void Reset();
  // Renders the next n samples from the current position, running the timer
  // ticks and the player's pending commands that fall on them. With `out`
  // null the ticks and commands run but no sound is synthesised (nobody
  // listens). Safe to call from another thread than the Post calls.
  void Render(int16_t* out, std::size_t n);
  // Number of samples rendered so far.
  int64_t Position() const;

  // The player's commands, each taking effect at the sample of its machine
  // time (or at once, if that sample has already been rendered).
  void PostStart(int64_t time, std::vector<uint8_t> module);
  void PostStop(int64_t time);
  void PostFade(int64_t time);
  // A consistent copy of the status block as of the last rendered tick.
  StatusBlock ReadStatus() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc::sound
