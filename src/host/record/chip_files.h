// The sound card's register stream as chip-music files: VGM (YM3812) and
// DOSBox's raw OPL capture (DRO 2.0). The card tells a ChipRecorder every
// write it receives with its sample; the files carry those writes at those
// samples, relative to the start of the recorded span.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/sound.h"

namespace host::record {

struct RegisterWrite {
  int64_t sample = 0;  // from the start of the span
  uint8_t reg = 0, value = 0;
  bool operator==(const RegisterWrite&) const = default;
};

// Keeps the writes of samples [from, to) (to < 0: no end). A span that
// starts while the chip already holds values begins with them, written at
// its first sample: the channels' settings first, the rhythm and key-on
// registers last, as a player sets up a chip before it plays notes.
class ChipRecorder : public pc::sound::ChipListener {
 public:
  ChipRecorder(int64_t from, int64_t to) : from_(from), to_(to) {}

  void OnWrite(int64_t sample, uint8_t reg, uint8_t value) override;
  void OnReset(int64_t sample) override;

  // The writes so far, the chip's state at the span's start included.
  const std::vector<RegisterWrite>& Writes();

 private:
  bool InSpan(int64_t sample) const { return sample >= from_ && (to_ < 0 || sample < to_); }
  void StartSpan();

  int64_t from_, to_;
  bool started_ = false;
  std::array<uint8_t, 256> registers_{};
  std::vector<RegisterWrite> writes_;
};

// The texts of a VGM's GD3 tag (UTF-8).
struct ChipTags {
  std::string title, board, author;
};

// A VGM 1.51 file: YM3812 at 3.579545 MHz, one 0x5A command per write,
// waits in samples of 44.1 kHz, no loop, `samples` long in all, with a
// GD3 tag.
std::vector<uint8_t> VgmFile(std::span<const RegisterWrite> writes, int64_t samples, const ChipTags& tags);

// The millisecond of a sample, as a DRO file times its writes.
constexpr int64_t DroMillisecond(int64_t sample) { return sample * 1000 / pc::sound::kSampleRate; }
// A DRO 2.0 file (OPL2, interleaved, uncompressed) of `samples` in all.
// Nothing if the writes use more registers than its code map can name.
std::optional<std::vector<uint8_t>> DroFile(std::span<const RegisterWrite> writes, int64_t samples);

}  // namespace host::record
