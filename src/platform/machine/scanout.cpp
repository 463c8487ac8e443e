/*
 * Turns the VGA's memory, palette and registers into pixels or UTF-8 text without changing them.
 * ScanOut picks the text or graphics path by mode and fills the caller's buffer. Both paths look
 * their colours up in the DAC once per picture, then only index that table for each pixel.
 */
#include "platform/machine/scanout.h"

#include "embedded/TextFont8x16.h"
#include "platform/machine/cp437.h"

namespace pc {

// The index wraps at 256, and each entry is three 6-bit components. Expand6 maps 63 to 255 and 32
// to 130, so full brightness is reached.
uint32_t DacColour(const Vga& vga, int index) {
  const uint8_t* e = &vga.dac[(index & 255) * 3];
  return 0xFF000000u | (Expand6(e[0]) << 16) | (Expand6(e[1]) << 8) | Expand6(e[2]);
}

void ScanOutText(const Vga& vga, int64_t refresh, std::span<uint32_t, kTextWidth * kTextHeight> out) {
  std::array<uint32_t, 16> colours;
  for (int c = 0; c < 16; ++c) colours[c] = DacColour(vga, kAttributeToDac[c]);
  const uint32_t black = DacColour(vga, 0);
  const bool blinkOn = TextBlinkOn(refresh);
  const bool cursorOn = CursorBlinkOn(refresh);
  const int shift = vga.PresetRowScan();
  const int cursorCell = vga.cursorRow * 80 + vga.cursorColumn;
  // A start line below the end line in the cell, that is a larger number, matches no scan line and
  // shows no cursor.
  const int cursorFrom = vga.cursorStart & 0x1F, cursorTo = vga.cursorEnd & 0x1F;
  for (int y = 0; y < kTextHeight; ++y) {
    uint32_t* line = out.data() + y * kTextWidth;
    const int source = y + shift;  // scan line of the text picture shown here
    const int row = source / 16, glyphLine = source % 16;
    // The row scan can push the source past the 400 lines of text: with a shift of 4, y = 396
    // gives row 25, which has no cells to read.
    if (row >= 25) {
      std::fill(line, line + kTextWidth, black);
      continue;
    }
    for (int col = 0; col < 80; ++col) {
      const int cell = row * 80 + col;
      const uint8_t ch = vga.text[cell * 2], attr = vga.text[cell * 2 + 1];
      // Bit 7 means blinking, which leaves three bits for the background: 1Fh is colour 15 on
      // colour 1.
      const uint32_t fg = colours[attr & 0x0F], bg = colours[(attr >> 4) & 0x07];
      uint8_t bits = embedded::TextFont8x16[ch * 16 + glyphLine];
      if ((attr & 0x80) && !blinkOn) bits = 0;
      // The cursor is drawn over the whole cell in its foreground colour.
      const bool cursorHere = cell == cursorCell && cursorOn && !vga.CursorHidden() && glyphLine >= cursorFrom &&
                              glyphLine <= cursorTo;
      // Set after the blink test, so the cursor shows even over a character in its dark phase.
      if (cursorHere) bits = 0xFF;
      // The ninth dot repeats the eighth for the line-drawing characters.
      const bool ninth = (ch >= 0xC0 && ch <= 0xDF) && (bits & 1);
      uint32_t* px = line + col * 9;
      for (int b = 0; b < 8; ++b) px[b] = (bits & (0x80 >> b)) ? fg : bg;
      px[8] = ninth || cursorHere ? fg : bg;
    }
  }
}

void ScanOutGraphics(const Vga& vga, std::span<uint32_t, kGraphicsWidth * kGraphicsHeight> out) {
  std::array<uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, i);
  for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i) out[i] = colours[vga.frame[i]];
}

Picture ScanOut(const Vga& vga, int64_t refresh, ScanOutBuffer& buffer) {
  if (vga.GraphicsMode()) {
    // The buffer is sized for text mode, so graphics uses only its first n pixels. The returned
    // picture is a view of it, valid until the buffer is reused or destroyed.
    constexpr std::size_t n = kGraphicsWidth * kGraphicsHeight;
    ScanOutGraphics(vga, std::span<uint32_t, n>(buffer.data(), n));
    return {kGraphicsWidth, kGraphicsHeight, false, std::span<const uint32_t>(buffer.data(), n)};
  }
  ScanOutText(vga, refresh, buffer);
  return {kTextWidth, kTextHeight, true, buffer};
}

std::string TextRowsUtf8(const Vga& vga, int rows) {
  std::string text;
  for (int row = 0; row < rows && row < 25; ++row) {
    // Spaces and zero bytes both count as blank, so an empty row becomes a bare newline. Zero
    // bytes further left are written as spaces.
    int end = 80;
    while (end > 0 && (vga.text[(row * 80 + end - 1) * 2] == ' ' || vga.text[(row * 80 + end - 1) * 2] == 0)) --end;
    for (int col = 0; col < end; ++col) {
      const uint8_t ch = vga.text[(row * 80 + col) * 2];
      AppendUtf8(text, ch == 0 ? U' ' : kCp437ToUnicode[ch]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace pc
