// The credits roll: the text half of the close-down, which ends the program.
#pragma once

#include <cstdint>

// Back to text mode, the credit typed on row 2, the name slid right and back
// while the screen bobs, the music stopped and released, Halt(0).
[[noreturn]] void RollCredits();

// One step of the slide: the name drawn from column I of row 2, then the
// preset row scan set to WobbleValue(I).
void SlideStep(int i);

// The screen's upward shift in scan lines at slide column I: a triangle
// wave 0..15 with a period of 32 columns.
constexpr uint8_t WobbleValue(int i) {
  const int j = i % 32;
  return static_cast<uint8_t>(j <= 15 ? j : 31 - j);
}
