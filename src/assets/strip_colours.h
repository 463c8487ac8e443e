// The palette entries of the picture that the fire strip and the equalizer
// bars draw with. Every picture the intro shows keeps them (and entries 0
// and 6) with the built-in colours: pale yellows and greyish lavenders.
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
