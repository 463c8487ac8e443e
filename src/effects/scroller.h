// The message that travels through the fire strip: one character every
// five frames, drawn in the hidden colour 6 into a staging area of the
// screen and carried band by band into the right end of the strip.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The message of this run (the built-in one has 187 characters).
// Position p (1-based) is ScrollText()[p - 1]. Codes the stroked font does
// not contain (the built-in message has 208 at position 141) draw nothing.
std::string_view ScrollText();

// Position in ScrollText() of the next character to draw, 1 up to its length.
extern uint16_t ScrollIndex;
// 0..5: the band this frame carries; at 5 a new character is due.
extern uint16_t ScrollPhase;

// Where each character is drawn, and the five bands that carry it: band b
// takes staging rows 150 + i for i = First..Last, window columns shifted
// by Shift.
inline constexpr int kStagingX = 120, kStagingY = 146;
struct ScrollBand {
  int first, last, shift;
};
inline constexpr std::array<ScrollBand, 5> ScrollBands{
    {{0, 3, 0}, {4, 6, 3}, {7, 9, 6}, {10, 13, 9}, {14, 16, 13}}};

// The scroller's step of one frame.
void AdvanceScroller();

// A fresh program start: both counters zero.
void ResetScrollerState();
