// Pictures for the terminal through libchafa: as a sixel image, or as a
// grid of Unicode block symbols with colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/encoders/cells.h"
#include "host/encoders/palette_match.h"

namespace host::encoders {

enum class Graphics { kAuto, kSixel, kKitty, kSymbols, kNone };

// The colours symbols are drawn with.
enum class SymbolColours { kTrueColour, k256, k16 };

// A cell's 64 pixels (8 x 8) packed exactly, in 96 bytes instead of 256:
// their colours in the order they first come, at most 16, and a nibble a
// pixel.
struct PackedPixels {
  std::array<uint32_t, 16> colours{};
  std::array<uint8_t, 32> nibbles{};
  // Nothing for a cell of more than 16 colours.
  static std::optional<PackedPixels> Of(std::span<const uint32_t, 64> pixels);
  // Whether these are `pixels`.
  bool Are(std::span<const uint32_t, 64> pixels) const;
};

// One picture size and encoding; reused for every frame of that size.
class ChafaEncoder {
 public:
  // A sixel image of pixelWidth x pixelHeight.
  static std::unique_ptr<ChafaEncoder> Sixel(int pixelWidth, int pixelHeight);
  // A grid of columns x rows symbols for cells of cellWidth x cellHeight
  // pixels (their aspect). cp437: only the block symbols CP437 has.
  static std::unique_ptr<ChafaEncoder> Symbols(int columns, int rows, int cellWidth, int cellHeight,
                                               SymbolColours colours, bool cp437);
  ~ChafaEncoder();
  ChafaEncoder(const ChafaEncoder&) = delete;
  ChafaEncoder& operator=(const ChafaEncoder&) = delete;

  // pixels: width x height of 0xAARRGGBB. The image's escape sequence is
  // appended to `out` (the cursor at its top left beforehand).
  void EncodeImage(std::span<const uint32_t> pixels, int width, int height, std::string& out);
  // The symbol grid, row by row, encoded whole. The frame is first scaled
  // to the canvas's pixels (8 x 8 per cell) by repeating pixels.
  void EncodeSymbols(std::span<const uint32_t> pixels, int width, int height, std::vector<Cell>& cells);
  // The same grid, encoding only the cells whose pixels changed since the
  // last call: each cell's symbol and colours depend on its own pixels
  // alone, so the grid equals EncodeSymbols's.
  void EncodeChangedSymbols(std::span<const uint32_t> pixels, int width, int height, std::vector<Cell>& cells);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  struct Handles;
  ChafaEncoder();

  // The frame's pixel for each of the canvas's (8 x 8 per cell).
  void MapPixels(int width, int height);
  // The canvas's pixels for a frame, row by row, in scaled_.
  void Scale(std::span<const uint32_t> pixels, int width, int height);
  static uint64_t CellKey(std::span<const uint32_t> pixels);
  // A grid cell from cell (x, y) of a canvas.
  void ReadCell(void* canvas, int x, int y, Cell& cell);
  Colour ColourOf(int rgb) const;  // 0xRRGGBB, as the grid's colours show it
  // The grid cell for a cell of one colour (0xAARRGGBB).
  Cell UniformCell(uint32_t pixel);

  std::unique_ptr<Handles> h_;
  std::unique_ptr<PaletteMatch> palette_;  // for fewer than 24-bit colours
  int mappedWidth_ = 0, mappedHeight_ = 0;
  std::vector<int> sourceColumn_, sourceRow_;  // row: the index of its first pixel
  std::vector<uint32_t> scaled_;      // the canvas's pixels row by row (whole frames)
  std::vector<uint32_t> source_;      // the sampled rows of the last call's frame (changed cells)
  std::vector<uint32_t> cellPixels_;  // its canvas pixels, cell by cell
  struct KnownCell {
    PackedPixels pixels;
    Cell cell;
  };
  std::unordered_map<uint64_t, KnownCell> known_;
  std::vector<Cell> grid_;                // the grid as of the last call
  std::vector<uint32_t> batch_;           // changed cells side by side
  std::vector<int> changed_;              // their places in the grid
  std::unordered_map<uint64_t, int> firstOf_;   // a new cell's first place this frame, by its key
  std::vector<std::pair<int, int>> copies_;     // places of new cells seen again this frame, and the first
  char32_t uniformSymbol_ = 0;                  // chafa's symbol for a cell of one colour, once asked
  SymbolColours colours_ = SymbolColours::kTrueColour;
  int columns_ = 0, rows_ = 0;
};

}  // namespace host::encoders
