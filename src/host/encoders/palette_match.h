// The nearest terminal palette colour to an RGB colour by how different the
// two look (the DIN99d colour space), not by RGB distance: RGB distance
// takes the picture's deep blues to the grey ramp.
#pragma once

#include <cstdint>
#include <vector>

namespace host::encoders {

class PaletteMatch {
 public:
  enum class Palette {
    kXterm256,  // indexes 16..255: the 6x6x6 cube and the grey ramp (the
                // first 16 are whatever the terminal's theme makes them)
    kAnsi16,    // the 16 ANSI colours as CGA and BBS terminal programs show them
  };
  explicit PaletteMatch(Palette palette);
  // The palette index that looks most like `rgb` (0xRRGGBB), matched at
  // 6 bits a component (as the VGA's DAC has them).
  uint8_t Nearest(uint32_t rgb);

  struct Din99d {
    double l, a, b;
  };

 private:
  std::vector<Din99d> entries_;
  int first_ = 0;
  // Per 18-bit colour: its entry + 1 (at most 240), 0 until first met.
  std::vector<uint8_t> known_ = std::vector<uint8_t>(1 << 18, 0);
};

}  // namespace host::encoders
