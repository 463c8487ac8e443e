#include "effects/fire_strip.h"

#include "platform/graph.h"
#include "platform/runtime.h"

namespace {

constexpr int kEdgeTop = 171, kEdgeBottom = 195, kEdgeColumns = 4;
constexpr int kFixedGate = 284;   // columns 284..286
constexpr int kMiddleGate = 124;  // columns 124..126
constexpr int kRandomGate = 304;  // columns 304 - g .. 306 - g, g = 0..19
// Row 171 from column 203 on, rows 172..186 and 83 bytes of row 187 move
// three bytes down in memory, which is three pixels left.
constexpr std::size_t kShiftFrom = 171 * kScreenWidth + 203;
constexpr std::size_t kShiftBytes = 5000;
constexpr std::size_t kShiftBy = 3;

// The knock-outs near the left edge, where the text crumbles away: one
// draw of Random(2) per pixel, 0 knocking it out.
void KnockOut(uint8_t* row, int n) {
  for (int x = 1; x <= n; ++x)
    if (Random(2) == 0) row[x] = 0;
}

void LightUp(uint8_t* row, int firstColumn, uint8_t colour) {
  for (int x = firstColumn; x < firstColumn + 3; ++x)
    if (row[x] != 0) row[x] = colour;
}

}  // namespace

void AnimateStrip() {
  uint8_t* const screen = VideoScreen().data();
  for (int y = kEdgeTop; y <= kEdgeBottom; ++y) FillChar(screen + y * kScreenWidth, kEdgeColumns, 0);

  for (int y = kStripTop; y <= kStripBottom; ++y) {
    uint8_t* const row = screen + y * kScreenWidth;
    const int i = y - kStripTop;
    const int g = Random(20);
    LightUp(row, kFixedGate, StripColoursA[i]);
    LightUp(row, kMiddleGate, StripColoursB[i]);
    LightUp(row, kRandomGate - g, StripColoursA[i]);
    KnockOut(row, Random(50));
  }

  // One linear move: the three bytes that cross into the end of the row
  // above are those the edge clear has just set to 0.
  Move(screen + kShiftFrom, screen + kShiftFrom - kShiftBy, kShiftBytes);
}
