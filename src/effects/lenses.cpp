#include "effects/lenses.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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
constexpr int kDiscTop = -11;      // the disc's rows relative to the lens row
constexpr int kDiscRows = 23;
constexpr int kPatchStride = 41;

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

// The disc as it stands once drawn, row by row. Disc column c, from row
// y - t div 2 down, receives a write at row step j = 1..2t in row j div 2,
// so every row but its first and last is written twice and the later write
// stays. Replaying those writes once gives, for each disc row, the columns
// it covers (a contiguous run, the profile rising and falling once) and the
// patch entry each of them ends up showing: row c, column k of the patch.
struct DiscTable {
  struct Row {
    int first = kDiscColumns + 1, last = 0;
    std::array<uint16_t, kDiscColumns + 1> source{};  // flat patch index
  };
  std::array<Row, kDiscRows> rows{};
  DiscTable() {
    const SourceColumnTable& k = SourceColumns();
    for (int c = 1; c <= kDiscColumns; ++c) {
      const int t = LensProfile[c - 1];
      for (int j = 1; j <= 2 * t; ++j) {
        Row& row = rows[-(t / 2) + j / 2 - kDiscTop];
        row.source[c] = static_cast<uint16_t>(c * kPatchStride + k.k[c][j]);
        row.first = std::min(row.first, c);
        row.last = std::max(row.last, c);
      }
    }
    for ([[maybe_unused]] const Row& row : rows)
      for ([[maybe_unused]] int c = row.first; c <= row.last; ++c) assert(row.source[c] != 0);
  }
};

const DiscTable& Disc() {
  static const DiscTable table;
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

  // The snapshot, taken as the buffer stands after the lenses drawn before
  // this one; the disc then overwrites part of what it was taken from.
  for (int r = 1; r <= kSnapshotSize; ++r)
    std::memcpy(&LensPatch[r][1], buffer + (y + r) * kBackBufferWidth + x + 1, kSnapshotSize);

  // The disc: disc column c shows patch row c, that is buffer row y + c,
  // squeezed into the column's height.
  const uint8_t* const patch = &LensPatch[0][0];
  const DiscTable& disc = Disc();
  for (int d = 0; d < kDiscRows; ++d) {
    const DiscTable::Row& row = disc.rows[d];
    uint8_t* const out = buffer + (y + kDiscTop + d) * kBackBufferWidth + x;
    for (int c = row.first; c <= row.last; ++c) out[c] = patch[row.source[c]];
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
