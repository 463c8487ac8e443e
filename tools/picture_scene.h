// The space scene behind the logo: background, nebula, stars and the
// quasar, rendered in full colour and then quantised to the picture's
// palette (nearest colour, no dithering).
//
// Only + - * / and sqrt are used on doubles, so the result does not depend
// on the maths library; the random numbers come from a fixed-seed
// generator of our own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/picture_palette.h"

namespace picture {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..63 scale
};

using RgbImage = std::vector<Rgb>;  // kWidth * kHeight, row-major
using IndexImage = std::array<uint8_t, kWidth * kHeight>;

// Where the quasar's core sits: right of "BBS", below the end of the name,
// on a pixel centre so the flare streaks are one pixel thin.
struct QuasarPlace {
  double x = 250.5, y = 122.5;
};

RgbImage RenderSpace(const QuasarPlace& quasar);
IndexImage Quantise(const RgbImage& image, const Palette& palette);

// Small deterministic generator (a 64-bit LCG, upper bits out).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 32);
  }
  // 0 <= value < 1
  double Unit() { return Next() / 4294967296.0; }

 private:
  uint64_t state_;
};

}  // namespace picture
