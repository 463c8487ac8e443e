// Text drawn in layers with the stroked font: the scroller's way of putting
// a character into its hidden staging area.
#pragma once

#include <cstdint>
#include <string_view>

// Draws s with the given font and character size in colour 6, Depth layers
// deep. Each layer is drawn twice, one pixel apart horizontally, which
// thickens the strokes; layer i lies i pixels down and right of (x, y).
// A depth below 1 draws nothing (but still sets the text style).
void DrawExtrudedText(std::string_view s, int16_t x, int16_t y, uint16_t charSize, uint16_t font, int16_t depth);
