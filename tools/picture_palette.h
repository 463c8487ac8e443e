// The intro picture's 256-colour palette, laid out in ramps.
//
// A handful of entries are fixed by the effects that draw over the picture:
// the equalizer bars and the lit text of the fire strip use pale yellows,
// the text further left turns greyish lavender, entry 0 is black and entry 6
// is blacked out every frame. Everything else is free and is filled with
// ramps for the parts of the picture: the space background and nebula, the
// stars, the quasar's glow and disk, its jets, and the two metals of the
// logo. The picture never uses entry 6.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace picture {

struct Colour6 {
  uint8_t r = 0, g = 0, b = 0;  // 0..63 each
};

// Entries the effects rely on, in the order the effects use them.
inline constexpr std::array<uint8_t, 10> kBarYellows = {238, 222, 211, 190, 163, 141, 77, 244, 247, 248};
inline constexpr std::array<uint8_t, 5> kStripYellows = {10, 7, 24, 44, 79};
inline constexpr std::array<uint8_t, 15> kStripLavenders = {92, 95, 252, 105, 129, 130, 133, 117,
                                                            184, 119, 120, 121, 125, 126, 127};
inline constexpr uint8_t kBlackedOut = 6;

// A ramp: palette indices from dark to light.
using Ramp = std::vector<uint8_t>;

struct Palette {
  std::array<Colour6, 256> colours{};
  // Entries the space scene may be quantised to (nearest colour).
  std::vector<uint8_t> scene;
  // Logo ramps, drawn by index.
  Ramp chrome;  // sky half (dark blue up to white) then ground half (dark brown up to pale)
  int chromeHorizon = 0;  // first index of the ground half within `chrome`
  Ramp gold;
  Ramp logoShadow;  // outline and drop shadow, darkest first
  Ramp stars;       // star white, dim to full, also the glints on the logo
};

Palette BuildPalette();

}  // namespace picture
