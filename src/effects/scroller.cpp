#include "effects/scroller.h"

#include "assets/content.h"
#include "effects/extruded_text.h"
#include "platform/graph.h"
#include "platform/runtime.h"

uint16_t ScrollIndex = 0;
uint16_t ScrollPhase = 0;

namespace {
constexpr int kStagingRow = 150;  // staging row of i = 0
constexpr int kStripRow = 172;    // strip row of i = 0
constexpr int kWindow = 15;       // bytes carried per row: the pitch of the characters
constexpr int kClearFrom = 121;   // staging columns 121..135 are cleared once carried
constexpr uint16_t kNewCharacter = 5;
constexpr uint16_t kTriplex = 1;

// The character at a 1-based position, read as from a length-prefixed
// string: position 0 is the length byte, positions past the end are 0.
// Both are codes the stroked font does not hold. The frame loop only ever
// asks for positions 1 up to the message's length.
char ScrollCharacter(uint16_t position) {
  const std::string_view text = ScrollText();
  if (position == 0) return static_cast<char>(text.size());
  return position <= text.size() ? text[position - 1] : '\0';
}
}  // namespace

std::string_view ScrollText() { return Content().scrollText; }

void AdvanceScroller() {
  if (ScrollPhase == kNewCharacter) {
    const char character = ScrollCharacter(ScrollIndex);
    DrawExtrudedText(std::string_view(&character, 1), kStagingX, kStagingY, 1, kTriplex, 1);
    ScrollPhase = 0;
    ++ScrollIndex;
  }

  if (ScrollPhase < ScrollBands.size()) {
    const ScrollBand& band = ScrollBands[ScrollPhase];
    uint8_t* const screen = VideoScreen().data();
    for (int i = band.first; i <= band.last; ++i) {
      uint8_t* const staging = screen + (kStagingRow + i) * kScreenWidth;
      // Both windows step one column left per row, so a band keeps its
      // shape; the shift makes up for the strip's movement since band 0.
      Move(staging + kStagingX - i + band.shift, screen + (kStripRow + i) * kScreenWidth + 304 - i, kWindow);
      FillChar(staging + kClearFrom, kWindow, 0);
    }
  }

  if (ScrollIndex > ScrollText().size()) ScrollIndex = 1;
  ++ScrollPhase;
}

void ResetScrollerState() {
  ScrollIndex = 0;
  ScrollPhase = 0;
}
