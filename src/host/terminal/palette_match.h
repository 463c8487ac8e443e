// The nearest terminal palette colour to an RGB colour by how different the
// two look (the DIN99d colour space), not by RGB distance: RGB distance
// takes the picture's deep blues to the grey ramp.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host::terminal {

class PaletteMatch {
 public:
  enum class Palette {
    kXterm256,  // indexes 16..255: the 6x6x6 cube and the grey ramp (the
                // first 16 are whatever the terminal's theme makes them)
    kAnsi16,    // the 16 ANSI colours as CGA and BBS terminal programs show them
  };
  explicit PaletteMatch(Palette palette);
  // The palette index that looks most like `rgb` (0xRRGGBB).
  uint8_t Nearest(uint32_t rgb);

  struct Din99d {
    double l, a, b;
  };

 private:
  std::vector<Din99d> entries_;
  int first_ = 0;
  std::unordered_map<uint32_t, uint8_t> known_;  // the colours met so far
};

}  // namespace host::terminal
