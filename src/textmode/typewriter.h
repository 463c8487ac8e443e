// The typewriter printer of the greeting and the credits.
#pragma once

#include <cstdint>
#include <string_view>

// Prints Text from column X of row Y one character at a time, each after
// an optional four-glyph spinner in random colours; LookAlike prints
// letters as look-alike CP437 glyphs. Ends with the text colour Colour and
// the cursor just after the last character.
void TypeText(std::string_view text, int16_t x, int16_t y, bool randomColour, bool lookAlike, bool spinner,
              uint8_t colour, int16_t delayMs);
// Writes C at the cursor, then pauses 300 ms.
void TypeLetter(char c);

// The glyph that look-alike table 0, 1 or 2 prints for the upper-case
// letter 'A'..'Z'.
uint8_t LookAlikeGlyph(int table, char letter);
