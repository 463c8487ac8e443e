// What the monitor shows: the VGA's picture turned into 32-bit pixels
// (0xAARRGGBB), for the window and for captures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/machine/machine.h"

namespace pc {

inline constexpr int kTextWidth = 720, kTextHeight = 400;   // 80 x 25 cells of 9 x 16 dots
inline constexpr int kGraphicsWidth = kScreenWidth, kGraphicsHeight = kScreenHeight;

// A 6-bit DAC component as 8 bits.
inline constexpr uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }
// DAC entry `index` as 0xFFRRGGBB.
uint32_t DacColour(const Vga& vga, int index);

// The text cursor's blink: shown in the first 8 of every 16 refreshes.
inline constexpr bool CursorBlinkOn(int64_t refresh) { return ((refresh / 8) & 1) == 0; }
// Blinking characters: shown in the first 16 of every 32 refreshes.
inline constexpr bool TextBlinkOn(int64_t refresh) { return ((refresh / 16) & 1) == 0; }

// Text mode at refresh `refresh` (blinking and the cursor depend on it):
// CP437 8x16 glyphs in 9-dot cells, the preset row scan moving the picture up.
void ScanOutText(const Vga& vga, int64_t refresh, std::span<uint32_t, kTextWidth * kTextHeight> out);
// Mode 13h through the DAC.
void ScanOutGraphics(const Vga& vga, std::span<uint32_t, kGraphicsWidth * kGraphicsHeight> out);

// The monitor's picture at refresh `refresh`, text or graphics as the mode
// says, in the mode's own resolution: the one place that decides.
struct Picture {
  int width = 0, height = 0;
  bool text = false;
  std::span<const uint32_t> pixels;  // width x height, into the caller's buffer
};
using ScanOutBuffer = std::array<uint32_t, kTextWidth * kTextHeight>;
Picture ScanOut(const Vga& vga, int64_t refresh, ScanOutBuffer& buffer);

// Text rows [0, rows) as UTF-8 lines, trailing blanks removed.
std::string TextRowsUtf8(const Vga& vga, int rows);

}  // namespace pc
