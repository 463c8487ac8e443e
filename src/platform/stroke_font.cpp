/*
 * Checks, measures and draws text in a font whose glyphs are lists of connected points.
 * ParseHeader turns the raw image into a FontView, and measuring and drawing both start from it;
 * ForEachStroke then walks a glyph's strokes for validation and drawing alike. ValidateFontImage
 * adds the checksum, number, name and stroke checks, which the other functions do not repeat.
 * Coordinates are scaled by integer ratios, always through FloorDiv.
 */
#include "platform/stroke_font.h"

#include <algorithm>

#include "platform/clipped_line.h"
#include "platform/crc32.h"
#include "platform/graph.h"

namespace pc {

namespace {

namespace fi = fontimage;


// Rounds towards minus infinity for a positive b, so points on both sides of the origin round the
// same way: -21 / 5 gives -5, where plain division gives -4.
constexpr long FloorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The parts of an image that drawing needs, after a structural check.
struct FontView {
  // The two spans point into the image and hold no copy, so a view must not outlive the image's
  // bytes.
  int firstCode = 0;
  int count = 0;
  int ascent = 0;
  int descent = 0;
  std::span<const uint8_t> table;
  std::span<const uint8_t> strokes;
};

bool ParseHeader(std::span<const uint8_t> image, FontView& view) {
  // This size test comes first because the reads below index the header without further checks.
  if (image.size() < fi::kHeaderSize + fi::kTrailerSize) return false;
  if (!std::equal(fi::kMagic.begin(), fi::kMagic.end(), image.begin())) return false;
  if (image[4] != fi::kVersion) return false;
  view.firstCode = image[fi::kFirstCodeOffset];
  view.count = image[fi::kCountOffset];
  view.ascent = image[fi::kAscentOffset];
  view.descent = image[fi::kDescentOffset];
  if (view.count == 0 || view.firstCode + view.count > 256 || view.ascent == 0) return false;
  const std::size_t tableSize = fi::kGlyphEntrySize * static_cast<std::size_t>(view.count);
  const std::size_t strokeSize = ReadLe16(image, fi::kStrokeSizeOffset);
  // The size must match exactly, which also proves that both subspans below lie inside the image.
  if (image.size() != fi::kHeaderSize + tableSize + strokeSize + fi::kTrailerSize) return false;
  view.table = image.subspan(fi::kHeaderSize, tableSize);
  view.strokes = image.subspan(fi::kHeaderSize + tableSize, strokeSize);
  return true;
}

// Calls visit(points) for every stroke of the glyph in table entry `index`,
// each point a pair of signed design units. Returns false if a stroke runs
// past the end of the stroke data.
template <typename Visit>
bool ForEachStroke(const FontView& view, int index, Visit&& visit) {
  // An entry holds the advance in byte 0, the stroke count in byte 1 and, from byte 2, the offset
  // of its first stroke in the stroke data.
  const std::size_t entry = fi::kGlyphEntrySize * static_cast<std::size_t>(index);
  const int strokeCount = view.table[entry + 1];
  std::size_t at = ReadLe16(view.table, entry + 2);
  for (int s = 0; s < strokeCount; ++s) {
    if (at >= view.strokes.size()) return false;
    const std::size_t points = view.strokes[at];
    // A stroke is a count byte and two bytes per point: one of 3 points at offset 10 fills bytes
    // 10 to 16, and the next starts at 17. Strokes before a bad one have already been visited.
    if (points == 0 || at + 1 + 2 * points > view.strokes.size()) return false;
    visit(view.strokes.subspan(at + 1, 2 * points));
    at += 1 + 2 * points;
  }
  return true;
}

int Advance(const FontView& view, int index) { return view.table[fi::kGlyphEntrySize * static_cast<std::size_t>(index)]; }

}  // namespace

int ValidateFontImage(std::span<const uint8_t> image, FontImageInfo* info) {
  FontView view;
  if (!ParseHeader(image, view)) return grInvalidFont;
  const std::size_t sealed = image.size() - fi::kTrailerSize;
  // The checksum covers all bytes before the trailer, where the expected value is stored.
  if (Crc32(image.first(sealed)) != ReadLe32(image, sealed)) return grInvalidFont;
  const int number = image[fi::kNumberOffset];
  if (number < 1 || number > fi::kMaxFontNumber) return grInvalidFont;
  for (std::size_t i = 0; i < 4; ++i) {
    const uint8_t c = image[fi::kNameOffset + i];
    if (c < 0x20 || c > 0x7E) return grInvalidFont;
  }
  // The empty visitor makes this a pure bounds check of every glyph; `info` is filled only after
  // it passes.
  for (int g = 0; g < view.count; ++g)
    if (!ForEachStroke(view, g, [](std::span<const uint8_t>) {})) return grInvalidFont;
  if (info) {
    info->number = number;
    for (std::size_t i = 0; i < 4; ++i) info->name[i] = static_cast<char>(image[fi::kNameOffset + i]);
    info->firstCode = view.firstCode;
    info->count = view.count;
    info->ascent = view.ascent;
    info->descent = view.descent;
  }
  return grOk;
}

ScaleRatio StrokeScale(int charSize) {
  static constexpr std::array<ScaleRatio, 10> kRatios = {{
      {3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3}, {5, 3}, {2, 1}, {8, 3}, {3, 1}, {4, 1},
  }};
  // Sizes outside 1..10 take the nearest end: 0 gives 3/5 and 12 gives 4/1. Size 4 is the design
  // size.
  return kRatios[static_cast<std::size_t>(std::clamp(charSize, 1, 10) - 1)];
}

int StrokedTextWidth(std::span<const uint8_t> font, std::string_view text, int charSize) {
  FontView view;
  if (!ParseHeader(font, view)) return 0;
  const ScaleRatio r = StrokeScale(charSize);
  long width = 0;
  for (char ch : text) {
    const int code = static_cast<unsigned char>(ch);
    if (code < view.firstCode || code >= view.firstCode + view.count) continue;
    // Each advance is rounded by itself, exactly as the pen moves in DrawStrokedText. Two advances
    // of 8 at 3/5 make 4 + 4 = 8, while scaling their sum would give 9.
    width += FloorDiv(static_cast<long>(Advance(view, code - view.firstCode)) * r.num, r.den);
  }
  return static_cast<int>(width);
}

int StrokedTextHeight(std::span<const uint8_t> font, int charSize) {
  FontView view;
  if (!ParseHeader(font, view)) return 0;
  const ScaleRatio r = StrokeScale(charSize);
  return static_cast<int>(FloorDiv(static_cast<long>(view.ascent + view.descent) * r.num, r.den));
}

void DrawStrokedText(std::span<uint8_t, kScreenBytes> target, std::span<const uint8_t> font, int x, int y,
                     std::string_view text, int charSize, int direction, uint8_t color) {
  FontView view;
  if (!ParseHeader(font, view)) return;
  const ScaleRatio r = StrokeScale(charSize);
  const bool vertical = direction == 1;
  long penX = x, penY = y;
  for (char ch : text) {
    const int code = static_cast<unsigned char>(ch);
    if (code < view.firstCode || code >= view.firstCode + view.count) continue;
    const int index = code - view.firstCode;
    // A design point (u right of the origin, v up from the baseline) lands
    // u * scale right of the pen and (ascent - v) * scale below the top.
    auto toScreen = [&](int u, int v, long& sx, long& sy) {
      const long along = FloorDiv(static_cast<long>(u) * r.num, r.den);
      const long down = FloorDiv(static_cast<long>(view.ascent - v) * r.num, r.den);
      // Vertical text is turned a quarter counterclockwise and runs up the screen. At scale 1 with
      // ascent 10, point (3, 4) lands at pen + (3, 6) horizontally and pen + (6, -3) vertically.
      sx = vertical ? penX + down : penX + along;
      sy = vertical ? penY - along : penY + down;
    };
    // A stroke that runs past the data ends this glyph only: what was drawn stays, and the pen
    // still advances.
    ForEachStroke(view, index, [&](std::span<const uint8_t> points) {
      long px = 0, py = 0;
      toScreen(static_cast<int8_t>(points[0]), static_cast<int8_t>(points[1]), px, py);
      // A single point has no segment to draw, so it becomes a line from the point to itself.
      if (points.size() == 2) DrawLineClipped(target, px, py, px, py, color);
      for (std::size_t p = 2; p < points.size(); p += 2) {
        long qx = 0, qy = 0;
        toScreen(static_cast<int8_t>(points[p]), static_cast<int8_t>(points[p + 1]), qx, qy);
        DrawLineClipped(target, px, py, qx, qy, color);
        px = qx;
        py = qy;
      }
    });
    const long advance = FloorDiv(static_cast<long>(Advance(view, index)) * r.num, r.den);
    if (vertical)
      penY -= advance;
    else
      penX += advance;
  }
}

}  // namespace pc
