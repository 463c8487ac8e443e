// The palette primitives on the VGA's DAC, and the three shared palettes.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of (red, green, blue), 0..63 each; entry n at bytes 3n..3n+2.
using Palette = std::array<uint8_t, 768>;

extern Palette PicturePalette;  // the picture's palette, filled at start-up
extern Palette CurrentPalette;  // what SetWholePalette last wrote to the DAC
extern Palette WhitePalette;    // all 63, filled when the frame loop starts

void GetDacEntry(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b);
void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
void ReadDacPalette(Palette& p);
void WriteDacPalette(const Palette& p);
// 33 steps from From to To by integer interpolation, each followed by
// WaitMs(StepMs). Neither argument nor CurrentPalette changes.
void CrossFadePalette(const Palette& from, const Palette& to, uint16_t stepMs);
// Writes all 256 DAC entries from P and records P in CurrentPalette.
void SetWholePalette(Palette p);
void ApplyPicturePalette();
// Sets every pixel of the VideoScreen, column by column from the left.
void FillScreen(uint8_t colour);
