// The fire strip at the bottom of the screen, in which the scroller's
// message lights up, travels left and crumbles.
#pragma once

#include <array>
#include <cstdint>

#include "assets/strip_colours.h"  // StripColoursA, StripColoursB

inline constexpr int kStripTop = 171, kStripBottom = 191;

// One frame of the strip, on the screen: the left edge cleared, the gates
// lit, the knock-outs drawn and the strip moved three pixels left.
void AnimateStrip();
