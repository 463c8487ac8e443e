// What the quantiser module (quasarium-quantiser.so) offers the pack
// loader: a true-colour picture reduced to a palette with libimagequant,
// which brings libgomp along. Only a run that imports such a picture
// loads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/module.h"

namespace pack {

struct QuantColour {
  uint8_t r, g, b;
};

struct QuantiserModule {
  // `rgba` (`width` x `height`, four bytes a pixel) reduced to at most
  // `maxColours` colours, `fixed` among them as they are, every component
  // posterised to 6 bits, dithered or not: the colours into `palette` and
  // each pixel's index into it into `pixels`. Returns "" or the whole
  // reason ("cannot be quantised ...").
  std::string (*quantise)(std::span<const uint8_t> rgba, int width, int height, std::span<const QuantColour> fixed,
                          int maxColours, bool dither, std::vector<QuantColour>& palette,
                          std::vector<uint8_t>& pixels);
};

// The module, libimagequant's quantiser as its entry points: what its
// shared object exports, and what a program that links the quantiser
// registers (the tests, the benchmarks, the fuzzers, the page).
const qs_module& ImageQuantModule();

}  // namespace pack
