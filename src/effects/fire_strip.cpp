#include "effects/fire_strip.h"

#include "display/palette.h"
#include "effects/back_buffer.h"
#include "platform/graph.h"
#include "platform/runtime.h"

namespace {

constexpr int kWidth = 320;
constexpr std::size_t kShownBytes = 42000;  // rows 0..130 and 80 bytes of row 131
constexpr int kEdgeTop = 171, kEdgeBottom = 195, kEdgeColumns = 4;
constexpr int kFixedGate = 284;   // columns 284..286
constexpr int kMiddleGate = 124;  // columns 124..126
constexpr int kRandomGate = 304;  // columns 304 - g .. 306 - g, g = 0..19
// Row 171 from column 203 on, rows 172..186 and 83 bytes of row 187 move
// three bytes down in memory, which is three pixels left.
constexpr std::size_t kShiftFrom = 171 * kWidth + 203;
constexpr std::size_t kShiftBytes = 5000;
constexpr std::size_t kShiftBy = 3;

// The generator's step, jumped m steps at once: state_m = A_m state + C_m
// with A_m = kFactor^m and C_m = kFactor^(m-1) + ... + kFactor + 1.
constexpr uint32_t kFactor = kRandomFactor;
struct Jump {
  uint32_t factor, increment;
};
constexpr Jump JumpAhead(int m) {
  Jump j{1u, 0u};
  for (int i = 0; i < m; ++i) j = {j.factor * kFactor, j.increment * kFactor + 1u};
  return j;
}
constexpr Jump kJump1 = JumpAhead(1), kJump2 = JumpAhead(2), kJump3 = JumpAhead(3), kJump4 = JumpAhead(4);
static_assert(kJump1.factor == kFactor && kJump1.increment == 1u);

// Random(2) is 0 exactly when the new state's top bit is clear: FFh keeps
// the pixel, 00h knocks it out.
inline uint8_t Kept(uint32_t state) { return static_cast<uint8_t>(0u - (state >> 31)); }

// The n draws of Random(2) that decide the knock-outs of one row. They are
// by far the most draws of a frame, so they are made here with the
// generator's state held in a register, four independent jumps at a time,
// and without a branch (half of them knock out): the same draws in the same
// order as n calls of Random(2), and RandSeed ends where they leave it.
void KnockOut(uint8_t* row, int n) {
  uint32_t state = RandSeed;
  int x = 1;
  for (; x + 3 <= n; x += 4) {
    row[x] &= Kept(state * kJump1.factor + kJump1.increment);
    row[x + 1] &= Kept(state * kJump2.factor + kJump2.increment);
    row[x + 2] &= Kept(state * kJump3.factor + kJump3.increment);
    state = state * kJump4.factor + kJump4.increment;
    row[x + 3] &= Kept(state);
  }
  for (; x <= n; ++x) {
    state = state * kFactor + 1u;
    row[x] &= Kept(state);
  }
  RandSeed = state;
}

void LightUp(uint8_t* row, int firstColumn, uint8_t colour) {
  for (int x = firstColumn; x < firstColumn + 3; ++x)
    if (row[x] != 0) row[x] = colour;
}

}  // namespace

void ShowFrame() {
  WaitRetrace();
  ShowFrameAfterRetrace();
}

void ShowFrameAfterRetrace() {
  uint8_t* const screen = VideoScreen.data();
  Move(BackBuffer.data(), screen, kShownBytes);

  for (int y = kEdgeTop; y <= kEdgeBottom; ++y) FillChar(screen + y * kWidth, kEdgeColumns, 0);

  for (int y = kStripTop; y <= kStripBottom; ++y) {
    uint8_t* const row = screen + y * kWidth;
    const int i = y - kStripTop;
    const int g = Random(20);
    LightUp(row, kFixedGate, StripColoursA[i]);
    LightUp(row, kMiddleGate, StripColoursB[i]);
    LightUp(row, kRandomGate - g, StripColoursA[i]);
    // The knock-outs near the left edge, where the text crumbles away.
    KnockOut(row, Random(50));
  }

  // One linear move: the three bytes that cross into the end of the row
  // above are those the edge clear has just set to 0.
  Move(screen + kShiftFrom, screen + kShiftFrom - kShiftBy, kShiftBytes);

  FillChar(BackBuffer.data(), kBackBufferUsed, 0);
}
