#include "effects/close_down.h"

#include "assets/assets.h"
#include "display/palette.h"
#include "display/retrace.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "textmode/credits.h"

namespace {

constexpr uint8_t kMeltDoneAbove = 250;

}  // namespace

void AdvanceMelt(MeltOffsets& offsets, bool& meltDone) {
  for (auto& offset : offsets) {
    offset = static_cast<uint8_t>(offset + Random(6) + 3);
    if (offset > kMeltDoneAbove) meltDone = true;
  }
}

void DrawMelt(const MeltOffsets& offsets) {
  auto& screen = VideoScreen();
  for (int i = 0; i < kMeltColumns; ++i)
    for (int j = 0; j < kScreenHeight; ++j) {
      const int row = offsets[i] + j;
      if (row < kScreenHeight) screen[j * kScreenWidth + i] = PicturePixels[row * kScreenWidth + i];
    }
}

void CloseDown() {
  // The picture turns white; the fill with 7 is invisible, and frees
  // colour 0 for the black closing lines.
  ApplyPicturePalette();
  CrossFadePalette(CurrentPalette, WhitePalette, 50);
  FillScreen(7);  // column by column from the left, each column from the top
  SetDacEntry(0, 0, 0, 0);

  // Black lines close the screen from top and bottom to a band...
  for (int i = 0; i <= 97; ++i) {
    Delay(20);
    SetColor(0);
    Line(0, i, 319, i);
    Line(0, 199 - i, 319, 199 - i);
  }
  // ...and from left and right to a 4 x 4 dot in the middle.
  for (int i = 0; i <= 157; ++i) {
    Delay(20);
    SetColor(0);
    Line(i, 0, i, 199);
    Line(319 - i, 0, 319 - i, 199);
  }
  FillScreen(0);
  ApplyPicturePalette();

  bool meltDone = false;
  HscFade();
  FillScreen(0);

  // The melt: each column slides up at its own random speed until some
  // offset passes 250. The test comes after the whole pass, so the pass
  // that ends it is still drawn.
  MeltOffsets offsets{};
  do {
    // The melt has no pacing of its own; one pass per displayed frame lets
    // it be seen as it was on a PC of the time.
    WaitRetrace();
    AdvanceMelt(offsets, meltDone);
    DrawMelt(offsets);
  } while (!meltDone);

  RollCredits();
}
