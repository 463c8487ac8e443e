// The graphics act: fade-in, then one composed frame per display refresh
// until Ctrl+C (return) or Escape (close-down, no return).
#pragma once

#include <cstddef>
#include <cstdint>

extern uint8_t LastKey;  // character of the last key read

// Picture pixel at which the background of every frame starts: row 30,
// column 20. Copies from there are flat, so each 320-byte row of the copy
// ends with the first 20 pixels of the next picture row.
inline constexpr std::size_t kBackgroundOffset = 9620;
inline constexpr std::size_t kFirstScreenBytes = 45000;  // copied to the screen at entry
inline constexpr std::size_t kBackgroundBytes = 46000;   // copied to the BackBuffer each frame

void EffectsLoop();

// The composing half of a frame, up to the blit: background, lenses bounced,
// moved and drawn, bars; LastKey set to 1.
void ComposeFrame();
