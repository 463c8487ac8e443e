// Stroked text of the graphics interface: font registration from memory,
// the text style and OutTextXY, drawn by the renderer of stroke_font.h into
// the frame buffer.
#include <span>

#include "platform/graph.h"
#include "platform/graph_state.h"
#include "platform/stroke_font.h"

int RegisterBGIfont(std::span<const uint8_t> image) {
  auto& g = pc::Graph();
  pc::FontImageInfo info;
  if (pc::ValidateFontImage(image, &info) != grOk) return g.result = grInvalidFont;
  const auto slot = static_cast<std::size_t>(info.number - 1);
  if (g.fonts.size() <= slot) g.fonts.resize(slot + 1);
  g.fonts[slot].assign(image.begin(), image.end());
  return info.number;
}

void SetTextStyle(int font, int direction, int size) {
  auto& g = pc::Graph();
  g.font = font;
  g.direction = direction;
  g.charSize = size;
}

// Text is placed left and top justified, which is what InitGraph sets and
// what the intro relies on. Font 0, the interface's bitmap font, is not
// carried by this program, so it and any font number that has not been
// registered draw nothing.
void OutTextXY(int x, int y, std::string_view text) {
  auto& g = pc::Graph();
  if (g.font < 1 || static_cast<std::size_t>(g.font) > g.fonts.size()) return;
  const auto& image = g.fonts[static_cast<std::size_t>(g.font - 1)];
  if (image.empty()) return;
  pc::DrawStrokedText(std::span<uint8_t, kScreenBytes>(VideoScreen()), image, x, y, text, g.charSize, g.direction,
                      static_cast<uint8_t>(g.color));
}
