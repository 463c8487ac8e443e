// The terminal as a grid of character cells: the text screen of the VGA as
// cells, and the sequences that bring the terminal from what it shows to a
// new grid, sending only the cells that changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace host::encoders {

// A cell colour: one of the 16 ANSI colours, one of the 256 xterm colours,
// or 24-bit RGB.
struct Colour {
  enum Kind : uint8_t { kAnsi16, kIndexed, kRgb };
  Kind kind = kAnsi16;
  uint32_t value = 0;  // pen 0..15, pen 0..255, or 0xRRGGBB
  bool operator==(const Colour&) const = default;
};

struct Cell {
  char32_t ch = U' ';
  Colour fg{Colour::kAnsi16, 7}, bg{Colour::kAnsi16, 0};
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

// The ANSI colour (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white, +8 bright) of a PC attribute colour (1 blue, 2 green,
// 4 red, +8 bright).
constexpr uint32_t AnsiPen(int pcColour) {
  constexpr uint32_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPcToAnsi[pcColour & 7] + (pcColour & 8);
}

// How many text rows the picture moves up for a preset row scan value,
// when the terminal cannot move it by scan lines: none below 8 lines, one
// from 8 (half a row or more).
constexpr int RowShift(int presetRowScan) { return (presetRowScan + 8) / 16; }

// The 80 x 25 text screen as cells: CP437 as Unicode, attribute colours as
// ANSI colours, the blink bit, and the preset row scan as whole rows.
std::vector<Cell> TextCells(const pc::Vga& vga);

// The CP437 byte of a code point, for terminals that take CP437 (a BBS
// terminal program); '?' for a code point CP437 has no glyph for.
uint8_t Cp437Byte(char32_t cp);

struct CursorState {
  bool visible = false;
  int row = 0, column = 0;  // in the grid
  int shape = 0;            // DECSCUSR: 1 blinking block, 3 blinking underline
  bool operator==(const CursorState&) const = default;
};

// The BIOS cursor (shape from INT 10h AH=01h, position) as a terminal
// cursor. Start line above end line, or bit 5 of the start, hide it.
CursorState TextCursor(const pc::Vga& vga);

class CellScreen {
 public:
  // cp437: send characters as CP437 bytes and the bright colours as bold,
  // as ANSI.SYS does; else UTF-8 and the bright colour codes 90-97.
  explicit CellScreen(bool cp437) : cp437_(cp437) {}

  // What the terminal shows is unknown (cleared, resized, overdrawn).
  void Invalidate();
  // Appends what turns the terminal's cells into `cells` (width x rows),
  // the grid's top left cell at terminal row `top`, column `left`
  // (0-based), then places the cursor.
  void Update(std::span<const Cell> cells, int width, int top, int left, const CursorState& cursor,
              std::string& out);

 private:
  void AppendStyle(const Cell& cell, std::string& out) const;

  bool cp437_;
  std::vector<Cell> shown_;
  int width_ = 0, top_ = -1, left_ = -1;
  bool styleKnown_ = false;
  Cell style_;
  bool cursorKnown_ = false;
  CursorState cursor_;
};

// CUP: moves the cursor to 0-based row, column.
void AppendMoveTo(int row, int column, std::string& out);

}  // namespace host::encoders
