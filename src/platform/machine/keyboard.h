// The BIOS data area and the keyboard buffer in it: 16 two-byte slots at
// 001Eh..003Dh, head word at 001Ah, tail word at 001Ch, so that copying the
// tail into the head really empties it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/keys.h"

namespace pc {

// Segment 0040h, 256 bytes, little-endian words.
struct BiosDataArea {
  std::array<uint8_t, 256> bytes{};

  uint16_t Word(uint16_t offset) const {
    return static_cast<uint16_t>(bytes[offset & 0xFF] | (bytes[(offset + 1) & 0xFF] << 8));
  }
  void SetWord(uint16_t offset, uint16_t value) {
    bytes[offset & 0xFF] = value & 0xFF;
    bytes[(offset + 1) & 0xFF] = value >> 8;
  }
};

inline constexpr uint16_t kKeyBufferHead = 0x1A, kKeyBufferTail = 0x1C;
inline constexpr uint16_t kKeyBufferStart = 0x1E, kKeyBufferEnd = 0x3E;

class Keyboard {
 public:
  explicit Keyboard(BiosDataArea& bda) : bda_(bda) {}

  // Power-on: an empty buffer, no break pending.
  void Reset();
  // A keystroke into the buffer; a full buffer drops it, as the BIOS does.
  void Push(uint8_t scan, uint8_t character);
  // Ctrl+Break: latched for the console's break check and stored as the
  // BIOS does, as keystroke 0000h.
  void PressCtrlBreak();
  // A key as a host hands it over: Ctrl+Break, or a keystroke to store.
  void Press(const Keystroke& key) {
    if (key.ctrlBreak)
      PressCtrlBreak();
    else
      Push(key.scan, key.character);
  }
  bool Peek(uint16_t& keystroke) const;
  bool Pop(uint16_t& keystroke);
  // Whether Ctrl+Break was pressed since the last call.
  bool TakeBreak();

 private:
  BiosDataArea& bda_;
  bool breakLatched_ = false;
};

}  // namespace pc
