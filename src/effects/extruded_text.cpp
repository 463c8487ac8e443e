#include "effects/extruded_text.h"

#include "platform/graph.h"

void DrawExtrudedText(std::string_view s, int16_t x, int16_t y, uint16_t charSize, uint16_t font, int16_t depth) {
  SetTextStyle(font, HorizDir, charSize);
  // With depth 1 the text lands at (x + 2, y + 1), then at (x + 1, y + 1), never at (x, y) itself.
  for (int i = 1; i <= depth; ++i) {
    SetColor(6);
    OutTextXY(x + i + 1, y + i, s);
    OutTextXY(x + i, y + i, s);
  }
}
