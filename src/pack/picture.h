// The pack's picture: a RIX3 file used as it is, or a 320x200 PNG turned
// into one with the intro's palette contract.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pack {

// Palette entries the intro gives a meaning of its own, kept with the
// built-in colours in every imported picture: 0 (black), 6 (the scroller's
// hidden ink) and the 30 entries of the strip's and bars' colour tables.
std::span<const uint8_t> FixedPaletteIndices();

struct PictureResult {
  std::vector<uint8_t> rix;  // 64778 bytes in the RIX3 layout, empty on error
  std::string error;         // what is wrong, without the file's name
};

// Checks the RIX3 layout the intro reads: signature, 320x200, 256-colour
// palette of 6-bit components, pixels stored plainly, 64778 bytes.
PictureResult CheckRix(std::vector<uint8_t> bytes);

// A PNG file's bytes (RGB, RGBA, grey or indexed, any bit depth) as a RIX3
// picture. An indexed PNG whose palette already keeps the fixed entries and
// is all 6-bit colours, and which never uses entry 6, is taken pixel for
// pixel (so a picture exported by the program comes back unchanged). Any
// other is quantised: the fixed entries keep their colours and the picture
// gets the 224 others, with dithering unless `dither` is false.
// Transparent pixels are laid over black.
PictureResult ImportPng(std::span<const uint8_t> png, bool dither);

// The RIX3 picture's pixels as an indexed PNG with its own palette.
std::optional<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> rix);

}  // namespace pack
