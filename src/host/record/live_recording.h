// A recording of the intro while it runs in a window, started and stopped
// by a capture key: one of --record's sinks fed by the window's machine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/machine/sound.h"

namespace pc {
struct Vga;
}

namespace host::record {

class LiveRecording {
 public:
  virtual ~LiveRecording() = default;
  // Told of the card's register writes from the start on, for a chip file.
  virtual pc::sound::ChipListener* Listener() { return nullptr; }
  // The machine's samples from the start on, in order, for a sound file.
  virtual void Sound(std::span<const int16_t> /*samples*/) {}
  // Refresh `index`, shown from machine time `time`: each refresh from the
  // start on, in order, for a video.
  virtual void Frame(const pc::Vga& /*vga*/, int64_t /*index*/, int64_t /*time*/) {}
  // The machine stood still for `ns` after the last refresh given (the
  // Pause key): a video shows that refresh for as long.
  virtual void Hold(int64_t /*ns*/) {}
  // Completes the file at machine time `time`. False with `error` set.
  virtual bool Stop(int64_t time, std::string& error) = 0;
};

// A chip stream (DRO, as DOSBox writes it) into `path` from machine time
// `time` on, whose chip then holds `registers`; `title` goes into its tag.
// Null with `error` set when the file cannot be started.
std::unique_ptr<LiveRecording> StartChipRecording(const std::string& path, int64_t time,
                                                  const std::array<uint8_t, 256>& registers, const std::string& title,
                                                  std::string& error);

// A WAV file of the machine's sound into `path`, fed by Sound() from its
// start on. Null with `error` set when the file cannot be started.
std::unique_ptr<LiveRecording> StartSoundRecording(const std::string& path, std::string& error);

// A video (.mp4: H.264 and AAC, 1440x1080 at one frame a refresh, as
// --record writes it) into `path`, whose first frame is refresh `index`,
// fed by Frame() and Sound() from then on. Null with `error` set when the
// file cannot be started.
std::unique_ptr<LiveRecording> StartVideoRecording(const std::string& path, int64_t index, std::string& error);

}  // namespace host::record
