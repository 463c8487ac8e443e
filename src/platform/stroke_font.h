// The program's own stroked-font image and a renderer that draws it into
// any 320x200 pixel buffer (the graphics interface uses it for OutTextXY).
//
// Image layout (numbers little-endian):
//
//   offset  size  field
//        0     4  magic "QSTK"
//        4     1  format version, 1
//        5     4  font name, 4 ASCII characters ("TRIP")
//        9     1  font number (1..10), what RegisterBGIfont answers
//       10     1  first character code
//       11     1  number of glyphs n (codes first .. first + n - 1)
//       12     1  ascent: units from the baseline up to the top of a capital
//       13     1  descent: units from the baseline down to the bottom of a descender
//       14     2  size s of the stroke data in bytes
//       16    4n  glyph table, one entry per code:
//                   +0 u8  advance (the glyph's width in units)
//                   +1 u8  number of strokes
//                   +2 u16 offset of the glyph's first stroke in the stroke data
//   16+4n      s  stroke data. A stroke is a u8 point count (1..255) followed
//                 by that many points of (s8 x, s8 y): x in units right of the
//                 glyph's origin, y in units up from the baseline. Consecutive
//                 points are joined by lines; a one-point stroke is a dot.
//   16+4n+s    4  CRC-32 of every byte before it
//
// The image is exactly 16 + 4n + s + 4 bytes long.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/machine/vga.h"

namespace pc {

namespace fontimage {
inline constexpr std::array<uint8_t, 4> kMagic = {'Q', 'S', 'T', 'K'};
inline constexpr uint8_t kVersion = 1;
inline constexpr std::size_t kNameOffset = 5;
inline constexpr std::size_t kNumberOffset = 9;
inline constexpr std::size_t kFirstCodeOffset = 10;
inline constexpr std::size_t kCountOffset = 11;
inline constexpr std::size_t kAscentOffset = 12;
inline constexpr std::size_t kDescentOffset = 13;
inline constexpr std::size_t kStrokeSizeOffset = 14;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kGlyphEntrySize = 4;
inline constexpr std::size_t kTrailerSize = 4;
// Font numbers 1..10 are the stroked-font slots of the graphics interface.
inline constexpr int kMaxFontNumber = 10;
}  // namespace fontimage

struct FontImageInfo {
  int number = 0;
  std::array<char, 4> name{};
  int firstCode = 0;
  int count = 0;
  int ascent = 0;
  int descent = 0;
};

// Checks magic, version, counts, sizes, checksum and that every stroke lies
// inside the stroke data. Returns grOk (and fills `info` if given) or
// grInvalidFont.
int ValidateFontImage(std::span<const uint8_t> image, FontImageInfo* info = nullptr);

// Character sizes 1..10 scale the design units by these ratios; size 4 is
// the design size and size 1 is 3/5. Sizes outside 1..10 are taken as the
// nearest end.
struct ScaleRatio {
  int num;
  int den;
};
ScaleRatio StrokeScale(int charSize);

// Pixel extent of text in a validated image at a character size.
int StrokedTextWidth(std::span<const uint8_t> font, std::string_view text, int charSize);
int StrokedTextHeight(std::span<const uint8_t> font, int charSize);

// Draws text from a validated image into a 320x200 pixel buffer, top-left
// justified at (x, y): the top of a capital lies on row y and the glyphs
// follow each other by their own (scaled) advance. direction 0 runs left to
// right; direction 1 turns the text a quarter left, running upwards from
// (x, y). Strokes are one-pixel lines with both end points, clipped at the
// buffer's edges. Codes the font does not hold draw nothing and advance
// nothing.
void DrawStrokedText(std::span<uint8_t, kScreenBytes> target, std::span<const uint8_t> font, int x, int y,
                     std::string_view text, int charSize, int direction, uint8_t color);

}  // namespace pc
