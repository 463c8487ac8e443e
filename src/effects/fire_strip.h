// The fire strip at the bottom of the screen, in which the scroller's
// message lights up, travels left and crumbles.
#pragma once

#include <array>
#include <cstdint>

// Colours of strip rows 171..191 (entry y - 171): the yellows a pixel takes
// at the right-hand gates, and the lavenders it takes at the middle gate.
// The first ten yellows also stripe the equalizer bars.
inline constexpr std::array<uint8_t, 21> StripColoursA{238, 222, 211, 190, 163, 141, 77, 244, 247, 248, 10,
                                                       7,   24,  44,  77,  79,  7,  10,  24,  44,  77};
inline constexpr std::array<uint8_t, 21> StripColoursB{92,  95,  252, 105, 129, 130, 133, 117, 184, 119, 120,
                                                       121, 125, 126, 127, 92,  95,  252, 105, 129, 130};

inline constexpr int kStripTop = 171, kStripBottom = 191;

// One frame of the strip, on the screen: the left edge cleared, the gates
// lit, the knock-outs drawn and the strip moved three pixels left.
void AnimateStrip();
