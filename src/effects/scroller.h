// The message that travels through the fire strip: one character every
// five frames, drawn in the hidden colour 6 into a staging area of the
// screen and carried band by band into the right end of the strip.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The message, 187 characters. Position p (1-based) is ScrollText[p - 1].
// Position 141 holds the code 208, which the stroked font does not contain.
inline constexpr std::string_view ScrollText =
    "THe QuaSaRiuM BBS ! 0-5 DaYZ .SySoP: THe ZyPHeRo WoRKinG 24Hrz With A 28.8K MoDeM So What Are U W8ing For "
    "Call NoW ! ! ! -"    // 1..122
    "      "              // 123..128
    "-"                   // 129
    "        "            // 130..137
    "-"                   // 138
    "  "                  // 139..140
    "\xD0"                // 141
    "             "       // 142..154
    "CoDeD BY"            // 155..162
    "  "                  // 163..164
    "VORTeXAN"            // 165..172
    "               ";    // 173..187
static_assert(ScrollText.size() == 187);
static_assert(ScrollText[140] == '\xD0');

// Position in ScrollText of the next character to draw, 1..187.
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
