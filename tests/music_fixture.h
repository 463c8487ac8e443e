// Small HSC modules built in the tests, and a way to drive the machine's
// clock tick by tick while the music plays.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hsc_format.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"

namespace music_test {

// Registers of one instrument as the chip should receive them.
struct Voice {
  uint8_t modLevel = 16, carLevel = 8;  // 40h bytes (key scale level bits included)
  bool additive = false;
  bool sustained = true;
  uint8_t finetune = 0;
  uint8_t attackDecay = 0xF2;   // 60h: fast attack, slow decay
  uint8_t sustainRelease = 0x24;  // 80h
};

class ModuleBuilder {
 public:
  explicit ModuleBuilder(int patterns) : bytes_(hsc::ModuleSize(static_cast<std::size_t>(patterns)), 0) {
    for (std::size_t i = hsc::kOrderOffset; i < hsc::kPatternsOffset; ++i) bytes_[i] = 0xFF;
    for (int i = 0; i < 9; ++i) SetVoice(i, Voice{});
  }
  ModuleBuilder& SetVoice(int instrument, const Voice& v) {
    uint8_t* p = &bytes_[static_cast<std::size_t>(instrument) * 12];
    p[0] = p[1] = static_cast<uint8_t>((v.sustained ? 0x20 : 0) | 0x01);  // EG type, multiplier 1
    // The player toggles bit 7 when bit 6 is set; store it pre-toggled.
    p[2] = static_cast<uint8_t>(v.carLevel ^ ((v.carLevel & 0x40) << 1));
    p[3] = static_cast<uint8_t>(v.modLevel ^ ((v.modLevel & 0x40) << 1));
    p[4] = p[5] = v.attackDecay;
    p[6] = p[7] = v.sustainRelease;
    p[8] = static_cast<uint8_t>(v.additive ? 1 : 0);
    p[9] = p[10] = 0;
    p[11] = static_cast<uint8_t>(v.finetune << 4);
    return *this;
  }
  ModuleBuilder& Order(std::initializer_list<uint8_t> entries) {
    std::size_t i = hsc::kOrderOffset;
    for (uint8_t e : entries) bytes_[i++] = e;
    return *this;
  }
  ModuleBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    const std::size_t at = hsc::CellOffset(static_cast<std::size_t>(pattern), static_cast<std::size_t>(row),
                                           static_cast<std::size_t>(channel));
    bytes_[at] = note;
    bytes_[at + 1] = effect;
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The machine time just after the sample on which tick k runs, so that the
// tick has been rendered.
inline int64_t AfterTick(int64_t k) {
  const int64_t s = pc::sound::TickSample(k) + 1;
  return static_cast<int64_t>((static_cast<__int128>(s) * pc::kSecond + pc::sound::kSampleRate - 1) /
                              pc::sound::kSampleRate);
}

// The machine time just before tick k's sample is rendered.
inline int64_t BeforeTick(int64_t k) {
  const int64_t s = pc::sound::TickSample(k);
  return static_cast<int64_t>(static_cast<__int128>(s) * pc::kSecond / pc::sound::kSampleRate);
}

}  // namespace music_test
