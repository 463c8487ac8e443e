#include "effects/lenses.h"

#include <cassert>

#include "effects/back_buffer.h"
#include "platform/real48.h"
#include "platform/runtime.h"

std::array<int16_t, kLensCount> LensX{};
std::array<int16_t, kLensCount> LensY{};
std::array<uint8_t, kLensCount> LensDirX{};
std::array<uint8_t, kLensCount> LensDirY{};
uint8_t FastLenses = 0;
LensPatchBytes LensPatch{};

namespace {

constexpr int kDiscColumns = 32;
constexpr int kSnapshotSize = 39;  // offsets 1..39 in both directions
constexpr int kMaxSteps = 2 * 22;  // 2t for the tallest column

// The scale and its products depend only on the column and the row step,
// so they are worked out once in the 6-byte arithmetic, which is what
// makes the two t = 19 entries one less than the exact quotient.
struct SourceColumnTable {
  std::array<std::array<uint8_t, kMaxSteps + 1>, kDiscColumns + 1> k{};
  SourceColumnTable() {
    for (int c = 1; c <= kDiscColumns; ++c) {
      const int t = LensProfile[c - 1];
      const Real48 scale = Real48::FromInt(32) / Real48::FromInt(2 * t);
      for (int j = 1; j <= 2 * t; ++j) k[c][j] = static_cast<uint8_t>((Real48::FromInt(j) * scale).Trunc());
    }
  }
};

const SourceColumnTable& SourceColumns() {
  static const SourceColumnTable table;
  return table;
}

void Toward(int16_t& coordinate, uint8_t direction, int16_t amount) {
  if (direction == 1)
    coordinate = static_cast<int16_t>(coordinate + amount);
  else
    coordinate = static_cast<int16_t>(coordinate - amount);
}

}  // namespace

uint8_t LensSourceColumn(int c, int j) { return SourceColumns().k[c][j]; }

bool LensFitsBackBuffer(int x, int y) {
  // The disc reaches 11 rows above the reference point; the snapshot 39
  // rows and columns below and right of it.
  const int lowest = (y + kSnapshotSize) * kBackBufferWidth + x + kSnapshotSize;
  return x >= 0 && y >= 11 && lowest < static_cast<int>(BackBuffer.size());
}

void PlaceLenses() {
  for (int n = 0; n < kLensCount; ++n) {
    LensX[n] = static_cast<int16_t>(Random(180) + 10);
    LensY[n] = static_cast<int16_t>(Random(180) + 10);
  }
}

void BounceLenses() {
  for (int n = 0; n < kLensCount; ++n) {
    if (LensY[n] > kLensBottom) LensDirY[n] = 0;
    if (LensY[n] < kLensTop) LensDirY[n] = 1;
    if (LensX[n] > kLensRight) LensDirX[n] = 0;
    if (LensX[n] < kLensLeft) LensDirX[n] = 1;
  }
}

void StepLenses(int16_t amount) {
  for (int n = 0; n < kLensCount; ++n) {
    Toward(LensX[n], LensDirX[n], amount);
    Toward(LensY[n], LensDirY[n], amount);
  }
}

void DrawLens(int n) {
  const int x = LensX[n - 1];
  const int y = LensY[n - 1];
  assert(LensFitsBackBuffer(x, y));
  uint8_t* const buffer = BackBuffer.data();

  // The snapshot, transposed into the patch: LensPatch[c][r] is buffer
  // row y + r, column x + c, as it stands after the lenses drawn before.
  for (int r = 1; r <= kSnapshotSize; ++r) {
    const uint8_t* const row = buffer + (y + r) * kBackBufferWidth + x;
    for (int c = 1; c <= kSnapshotSize; ++c) LensPatch[c][r] = row[c];
  }

  // The disc. Column c runs down from row y - t div 2; row step j writes
  // row j div 2 of it, so every row but the first and last is written
  // twice and the odd step's pixel stays.
  const SourceColumnTable& table = SourceColumns();
  for (int c = 1; c <= kDiscColumns; ++c) {
    const int t = LensProfile[c - 1];
    uint8_t* const top = buffer + (y - t / 2) * kBackBufferWidth + x + c;
    const auto& k = table.k[c];
    for (int j = 1; j <= 2 * t; ++j) top[(j / 2) * kBackBufferWidth] = LensPatch[k[j]][c];
  }
}

void ResetLensState() {
  LensX.fill(0);
  LensY.fill(0);
  LensDirX.fill(0);
  LensDirY.fill(0);
  FastLenses = 0;
  for (auto& column : LensPatch) column.fill(0);
}
