// The pack's picture: a RIX3 file used as it is, or a 320x200 PNG turned
// into one with the intro's palette contract.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// 320x200 RGB pixels (three bytes each, row by row) quantised as above.
PictureResult QuantiseRgb(std::span<const uint8_t> rgb, bool dither);

// How a picture of another size than 320x200 is made to fit the screen,
// whose 320x200 pixels fill a 4:3 screen (each pixel taller than wide); the
// picture's own pixels are taken as square.
enum class Fit {
  kNone,     // another size is an error
  kCover,    // scaled to fill the screen, the overhang cut off evenly
  kContain,  // scaled to lie wholly on the screen, bars of black beside it
  kStretch,  // scaled to the screen, its aspect given up
};

// A picture file's bytes in any format read here: RIX3 as it is; PNG, JPEG,
// GIF (its first frame), BMP, WebP and TGA decoded, fitted to 320x200 and
// then to the palette as ImportPng does. `extension` (".tga", any case)
// tells a TGA, which has no signature. Any other format is named.
PictureResult ImportPicture(std::span<const uint8_t> bytes, std::string_view extension, Fit fit, bool dither);

// A PNG file's pixels as RGB of its own size, transparent parts over black;
// nullopt with the whole reason ("is not a readable PNG picture (...)").
// The size is bounded by the caller beforehand.
std::optional<std::vector<uint8_t>> DecodePngRgb(std::span<const uint8_t> png, std::string& error);

// The formats ImportPicture reads, for messages.
inline constexpr const char* kPictureFormats = "PNG, JPEG, GIF, BMP, WebP, TGA or RIX3";

// The RIX3 picture's pixels as an indexed PNG with its own palette.
std::optional<std::vector<uint8_t>> EncodePng(std::span<const uint8_t> rix);

}  // namespace pack
