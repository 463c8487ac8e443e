#include "textmode/typewriter.h"

#include <array>
#include <string>

#include "display/palette.h"
#include "display/retrace.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

// The CP437 glyph printed in place of each upper-case letter, one table per
// random pick.
constexpr std::array<std::array<uint8_t, 26>, 3> kLookAlikeTables = {{
    // A     B     C     D     E     F     G     H     I     J     K     L     M
    {0xEA, 0xE1, 0x9B, 0x44, 0xEE, 0x9C, 0x47, 0xD7, 0xB3, 0xFB, 0x4B, 0xC0, 0x4D,
     // N    O     P     Q     R     S     T     U     V     W     X     Y     Z
     0xFC, 0xE9, 0x9E, 0x51, 0xE2, 0x24, 0xC2, 0xA3, 0x56, 0x57, 0x58, 0x9D, 0x5A},
    {0xA6, 0xE1, 0x3C, 0x64, 0xEE, 0x9F, 0x67, 0xD7, 0xA1, 0x6A, 0x6B, 0x4C, 0x6D,
     0xA5, 0x40, 0x9E, 0x71, 0xE7, 0x24, 0xC2, 0xD3, 0x76, 0x77, 0x78, 0x9D, 0x7A},
    {0xE0, 0xE1, 0x9B, 0x44, 0xEE, 0x9F, 0x67, 0x68, 0xA1, 0xFB, 0x6B, 0xC0, 0x6D,
     0xA4, 0x30, 0x9E, 0x71, 0xA9, 0x24, 0xC2, 0xA3, 0x76, 0x77, 0x2A, 0x9D, 0x7A},
}};

// The spinner's four glyphs, always in this order: - / | (CP437 B3h) and \.
constexpr std::array<char, 4> kSpinner = {'-', '/', static_cast<char>(0xB3), '\\'};

// Texts are 8-bit strings of at most 255 characters.
constexpr std::size_t kMaxText = 255;

}  // namespace

uint8_t LookAlikeGlyph(int table, char letter) {
  return kLookAlikeTables[static_cast<std::size_t>(table)][static_cast<std::size_t>(letter - 'A')];
}

void TypeText(std::string_view text, int16_t x, int16_t y, bool randomColour, bool lookAlike, bool spinner,
              uint8_t colour, int16_t delayMs) {
  // Our own copy: the caller's string is never changed.
  std::string chars(text.substr(0, kMaxText));
  std::string shown = chars;

  GotoXY(x, y);
  if (lookAlike) {
    for (std::size_t k = 0; k < chars.size(); ++k) {
      chars[k] = UpCase(chars[k]);
      const uint16_t table = Random(3);  // drawn for every character, letter or not
      if (chars[k] >= 'A' && chars[k] <= 'Z')
        shown[k] = static_cast<char>(LookAlikeGlyph(table, chars[k]));
      else
        shown[k] = chars[k];
    }
  }
  TextColor(colour);

  // Each spinner step waits a quarter of the time per character.
  const auto quarter = static_cast<uint16_t>(delayMs / 4);
  auto pickColour = [&] {
    if (randomColour) TextColor(Random(17));  // 16: black with the blink bit
  };
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const int column = x + static_cast<int>(k);
    if (!spinner) WaitMs(static_cast<uint16_t>(delayMs));
    if (spinner) {
      pickColour();
      GotoXY(column, y);
      Write(kSpinner[0]);
      for (std::size_t g = 1; g < kSpinner.size(); ++g) {
        pickColour();
        WaitMs(quarter);
        GotoXY(column, y);
        Write(kSpinner[g]);
      }
      // A fifth colour that is never seen: the character below is written
      // in Colour. It still takes its draw from the generator.
      pickColour();
      WaitMs(quarter);
    }
    TextColor(colour);
    GotoXY(column, y);
    Write(lookAlike ? shown[k] : chars[k]);
  }
}

void TypeLetter(char c) {
  Write(c);
  Delay(300);
}
