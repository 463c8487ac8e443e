/*
 * Moves palettes between memory and the VGA's DAC, one entry at a time through its ports. Of the
 * routines that write, only SetWholePalette keeps CurrentPalette in step, so after a cross-fade it
 * can differ from what is shown.
 */
#include "display/palette.h"

#include "display/retrace.h"

#include "platform/bios.h"
#include "platform/graph.h"

Palette PicturePalette{};
Palette CurrentPalette{};
Palette WhitePalette{};

void GetDacEntry(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) {
  // The DAC moves on from red to green to blue with each access, so the index goes first and the
  // order of the three reads matters.
  PortOut(0x3C7, index);
  r = PortIn(0x3C9);
  g = PortIn(0x3C9);
  b = PortIn(0x3C9);
}

void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  PortOut(0x3C8, index);
  PortOut(0x3C9, r);
  PortOut(0x3C9, g);
  PortOut(0x3C9, b);
}

void ReadDacPalette(Palette& p) {
  for (int i = 0; i < 256; ++i) GetDacEntry(static_cast<uint8_t>(i), p[3 * i], p[3 * i + 1], p[3 * i + 2]);
}

void WriteDacPalette(const Palette& p) {
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), p[3 * i], p[3 * i + 1], p[3 * i + 2]);
}

void CrossFadePalette(const Palette& from, const Palette& to, uint16_t stepMs) {
  for (int j = 0; j <= 32; ++j) {
    Palette t;
    // The weights add up to 32, so j = 0 gives From and j = 32 gives To exactly; from 63 to 0, j =
    // 8 gives 63 * 24 / 32 = 47.
    for (int k = 0; k < 768; ++k) t[k] = static_cast<uint8_t>((from[k] * (32 - j) + to[k] * j) / 32);
    WriteDacPalette(t);
    WaitMs(stepMs);
  }
}

void SetWholePalette(Palette p) {
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) CurrentPalette[3 * i + k] = p[3 * i + k];
    SetDacEntry(static_cast<uint8_t>(i), p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  }
}

void ApplyPicturePalette() { SetWholePalette(PicturePalette); }

void FillScreen(uint8_t colour) {
  auto& screen = VideoScreen();
  for (int x = 0; x < kScreenWidth; ++x)
    for (int y = 0; y < kScreenHeight; ++y) screen[y * kScreenWidth + x] = colour;
}
