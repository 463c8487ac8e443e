// The bouncing lenses: the source columns from the 6-byte real arithmetic,
// the disc drawn from the snapshot, the start positions, bouncing and
// stepping, and lenses at the extremes of their travel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "driver/effects_loop.h"
#include "driver/intro.h"
#include "effects/back_buffer.h"
#include "effects/lenses.h"
#include "platform/real48.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

using qs_test::MachineTest;

int ColumnHeight(int c) { return LensProfile[c - 1]; }

// ------------------------------------------------------- source columns

TEST(LensSourceColumn, IsSixteenJDivTExceptTheTwoRoundedDownSteps) {
  for (int c = 1; c <= 32; ++c) {
    const int t = ColumnHeight(c);
    for (int j = 1; j <= 2 * t; ++j) {
      int expected = 16 * j / t;
      if (t == 19 && j == 19) expected = 15;
      if (t == 19 && j == 38) expected = 31;
      EXPECT_EQ(LensSourceColumn(c, j), expected) << "column " << c << " (t = " << t << "), j = " << j;
    }
  }
}

TEST(LensSourceColumn, TheRoundedDownColumnsAreTenAndTwentyThree) {
  std::vector<int> nineteen;
  for (int c = 1; c <= 32; ++c)
    if (ColumnHeight(c) == 19) nineteen.push_back(c);
  EXPECT_EQ(nineteen, (std::vector<int>{10, 23}));
  // In double precision 19 * (32 / 38) is 16 exactly; in the 6-byte format
  // the quotient rounds down and the product stays below 16.
  EXPECT_EQ(LensSourceColumn(10, 19), 15);
  EXPECT_EQ(LensSourceColumn(23, 38), 31);
}

// ------------------------------------------------------------ the disc

class DrawLensTest : public MachineTest {
 protected:
  static constexpr int kX = 100, kY = 60;
  static constexpr uint8_t kAbove = 250;  // fills the rows above the snapshot

  void SetUp() override {
    MachineTest::SetUp();
    LensX[0] = kX;
    LensY[0] = kY;
  }
  uint8_t& At(int row, int column) { return BackBuffer[row * 320 + column]; }
  // Fills the snapshot area (rows Y+1..Y+39, columns X..X+40) with
  // value(row offset, column offset) and the disc rows above it with kAbove.
  template <class F>
  void Fill(F value) {
    for (int r = -12; r <= 0; ++r)
      for (int c = 0; c <= 40; ++c) At(kY + r, kX + c) = kAbove;
    for (int r = 1; r <= 39; ++r)
      for (int c = 0; c <= 40; ++c) At(kY + r, kX + c) = static_cast<uint8_t>(value(r, c));
  }
  // Disc column c, top to bottom, after drawing.
  std::vector<int> DiscColumn(int c) {
    const int t = ColumnHeight(c);
    std::vector<int> out;
    for (int m = 0; m <= t; ++m) out.push_back(At(kY - t / 2 + m, kX + c));
    return out;
  }
};

TEST_F(DrawLensTest, EachDiscColumnShowsItsSnapshotRowSqueezed) {
  struct Example {
    int column;
    std::vector<int> k;  // snapshot column offset per disc row, top to bottom
  };
  const std::vector<Example> examples = {
      {1, {4, 12, 20, 28, 32}},
      {32, {4, 12, 20, 28, 32}},
      {10, {0, 2, 4, 5, 7, 9, 10, 12, 14, 15, 17, 19, 21, 22, 24, 26, 27, 29, 31, 31}},
      {23, {0, 2, 4, 5, 7, 9, 10, 12, 14, 15, 17, 19, 21, 22, 24, 26, 27, 29, 31, 31}},
      {15, {0, 2, 3, 5, 6, 8, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25, 26, 28, 29, 31, 32}},
      {18, {0, 2, 3, 5, 6, 8, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24, 25, 26, 28, 29, 31, 32}},
  };
  // Every snapshot pixel holds its column offset: the disc shows k.
  Fill([](int, int c) { return c; });
  DrawLens(1);
  for (const auto& e : examples) EXPECT_EQ(DiscColumn(e.column), e.k) << "disc column " << e.column;

  // Every snapshot pixel holds its row offset: disc column c shows row
  // Y + c wherever k is not 0 (patch column 0 is never written: colour 0).
  Fill([](int r, int) { return r; });
  DrawLens(1);
  for (const auto& e : examples) {
    const auto shown = DiscColumn(e.column);
    for (std::size_t m = 0; m < shown.size(); ++m)
      EXPECT_EQ(shown[m], e.k[m] == 0 ? 0 : e.column) << "disc column " << e.column << ", row " << m;
  }
}

TEST_F(DrawLensTest, TallColumnsStartBlackAndOnlyTheDiscIsDrawn) {
  Fill([](int r, int c) { return 1 + (r * 41 + c) % 200; });
  const BackBufferBytes before = BackBuffer;
  DrawLens(1);
  for (int c = 1; c <= 32; ++c) {
    const int t = ColumnHeight(c);
    EXPECT_EQ(DiscColumn(c).front() == 0, t >= 17) << "disc column " << c;
  }
  // Nothing outside the disc's columns and rows changes.
  for (int row = 0; row < kBackBufferRows; ++row)
    for (int col = 0; col < 320; ++col) {
      const int c = col - kX;
      bool inDisc = false;
      if (c >= 1 && c <= 32) {
        const int t = ColumnHeight(c);
        inDisc = row >= kY - t / 2 && row <= kY - t / 2 + t;
      }
      if (!inDisc) {
        ASSERT_EQ(At(row, col), before[row * 320 + col]) << "row " << row << ", column " << col;
      }
    }
}

TEST_F(DrawLensTest, ALaterLensShowsTheDiscOfAnEarlierOne) {
  Fill([](int r, int c) { return 1 + (r * 41 + c) % 200; });
  // Lens 2 sits so that lens 1's disc lies in its snapshot area: its disc
  // column 22 shows buffer row 62, which crosses lens 1's disc.
  LensX[1] = kX - 8;
  LensY[1] = kY - 20;
  const BackBufferBytes bare = BackBuffer;
  DrawLens(1);
  const BackBufferBytes withFirst = BackBuffer;
  DrawLens(2);
  const int c = 22, t = ColumnHeight(c), shownRow = LensY[1] + c;
  int differences = 0;
  for (int m = 1; m < t; ++m) {
    const int source = shownRow * 320 + LensX[1] + LensSourceColumn(c, 2 * m + 1);
    EXPECT_EQ(At(LensY[1] - t / 2 + m, LensX[1] + c), withFirst[source]) << "row " << m;
    differences += withFirst[source] != bare[source];
  }
  EXPECT_GT(differences, 0) << "the case does not tell the two orders apart";
}

// The disc exactly as the lens procedure describes it, with S and k worked
// out in the 6-byte real arithmetic for every pixel.
void ReferenceDrawLens(BackBufferBytes& buffer, int x, int y) {
  uint8_t patch[41][41] = {};  // [column offset][row offset]
  for (int c = 1; c <= 39; ++c)
    for (int r = 1; r <= 39; ++r) patch[c][r] = buffer[(y + r) * 320 + x + c];
  for (int c = 1; c <= 32; ++c) {
    const int t = ColumnHeight(c);
    const Real48 s = Real48::FromInt(32) / Real48::FromInt(2 * t);
    for (int j = 1; j <= 2 * t; ++j) {
      const int k = (Real48::FromInt(j) * s).Trunc();
      buffer[(y - t / 2 + j / 2) * 320 + x + c] = patch[k][c];
    }
  }
}

TEST_F(MachineTest, DrawLensGivesThePixelsOfTheStepByStepDisc) {
  RandSeed = 2024;
  for (int round = 0; round < 20; ++round) {
    for (auto& p : BackBuffer) p = static_cast<uint8_t>(Random(256));
    for (int n = 0; n < 3; ++n) {
      LensX[n] = static_cast<int16_t>(Random(268) + 10);  // 10..277
      LensY[n] = static_cast<int16_t>(Random(177) + 11);  // 11..187
    }
    BackBufferBytes expected = BackBuffer;
    for (int n = 0; n < 3; ++n) ReferenceDrawLens(expected, LensX[n], LensY[n]);
    for (int n = 1; n <= 3; ++n) DrawLens(n);
    ASSERT_EQ(BackBuffer, expected) << "round " << round;
  }
}

// -------------------------------------------- start, bounce and step

TEST_F(MachineTest, LensesStartWhereTheGreetingAndHandOffLeaveTheGenerator) {
  // The greeting draws 670 times (134 letters, 5 draws each), the hand-off
  // once per module byte.
  for (int i = 0; i < 670 + 5043; ++i) Random(2);
  LensDirX = {1, 0, 1};
  LensDirY = {0, 1, 1};
  PlaceLenses();
  EXPECT_EQ(LensX, (std::array<int16_t, 3>{133, 96, 63}));
  EXPECT_EQ(LensY, (std::array<int16_t, 3>{66, 78, 174}));
  // Directions are left as they were.
  EXPECT_EQ(LensDirX, (std::array<uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(LensDirY, (std::array<uint8_t, 3>{0, 1, 1}));
}

TEST_F(MachineTest, PlaceLensesDrawsSixTimesFromOneHundredEighty) {
  RandSeed = 12345;
  PlaceLenses();
  RandSeed = 12345;
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(LensX[n], Random(180) + 10);
    EXPECT_EQ(LensY[n], Random(180) + 10);
  }
}

struct BounceCase {
  const char* name;
  int16_t x, y;
  uint8_t dirX, dirY;  // before
  uint8_t wantX, wantY;
};

void PrintTo(const BounceCase& c, std::ostream* os) {
  *os << c.name << ": at (" << c.x << ", " << c.y << ") heading (" << int{c.dirX} << ", " << int{c.dirY}
      << "), then (" << int{c.wantX} << ", " << int{c.wantY} << ")";
}

class BounceTest : public MachineTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(BounceTest, OnlyCoordinatesOutsideTheRangeTurn) {
  const BounceCase& p = GetParam();
  for (int n = 0; n < 3; ++n) {
    LensX[n] = p.x;
    LensY[n] = p.y;
    LensDirX[n] = p.dirX;
    LensDirY[n] = p.dirY;
  }
  BounceLenses();
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(LensDirX[n], p.wantX) << "lens " << n + 1;
    EXPECT_EQ(LensDirY[n], p.wantY) << "lens " << n + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, BounceTest,
                         ::testing::Values(BounceCase{"BelowTheBottomRow", 100, 116, 1, 1, 1, 0},
                                           BounceCase{"OnTheBottomRowKeepsGoing", 100, 115, 1, 1, 1, 1},
                                           BounceCase{"AboveTheTopRow", 100, 29, 0, 0, 0, 1},
                                           BounceCase{"OnTheTopRow", 100, 30, 0, 0, 0, 0},
                                           BounceCase{"RightOfTheRange", 271, 60, 1, 0, 0, 0},
                                           BounceCase{"OnTheRightEdge", 270, 60, 1, 0, 1, 0},
                                           BounceCase{"LeftOfTheRange", 29, 60, 0, 1, 1, 1},
                                           BounceCase{"OnTheLeftEdge", 30, 60, 0, 1, 0, 1},
                                           // Signed comparisons.
                                           BounceCase{"NegativeCoordinates", -5, -5, 0, 0, 1, 1},
                                           BounceCase{"PastBothFarEdgesHeadingBack", 300, 200, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineTest, StepLensesMovesEachAxisByItsDirection) {
  LensX = {100, 100, 100};
  LensY = {50, 50, 50};
  LensDirX = {1, 0, 1};
  LensDirY = {1, 1, 0};
  StepLenses(2);
  StepLenses(5);
  EXPECT_EQ(LensX, (std::array<int16_t, 3>{107, 93, 107}));
  EXPECT_EQ(LensY, (std::array<int16_t, 3>{57, 57, 43}));
}

// ------------------------------------------------ lenses at the extremes

class LensTravelTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    PicturePixels = IntroImage.data() + kIntroPixelsOffset;
  }
  // One frame's composition and the clear that ShowFrame ends it with.
  void Frame() {
    ComposeFrame();
    FillChar(BackBuffer.data(), kBackBufferUsed, 0);
  }
};

TEST_F(LensTravelTest, ALensNearItsLowestRowsShowsBlackRightHandColumns) {
  Move(PicturePixels + kBackgroundOffset, BackBuffer.data(), kBackgroundBytes);
  LensX[0] = 150;
  LensY[0] = 122;  // the lowest row a lens reaches in steady motion
  DrawLens(1);
  for (int c = 1; c <= 32; ++c) {
    const int t = ColumnHeight(c);
    bool allBlack = true;
    for (int m = 0; m <= t; ++m) allBlack &= BackBuffer[(122 - t / 2 + m) * 320 + 150 + c] == 0;
    // Source row 122 + c lies below the background (rows 0..143) from c = 22 on.
    if (122 + c >= 144) {
      EXPECT_TRUE(allBlack) << "disc column " << c;
    } else if (c <= 10) {
      EXPECT_FALSE(allBlack) << "disc column " << c;
    }
  }
}

TEST_F(LensTravelTest, FromAnyStartTheLensesStayInsideTheBufferAndReturnToTheRange) {
  const int16_t starts[] = {10, 189};
  for (int16_t x : starts)
    for (int16_t y : starts)
      for (uint8_t dirs = 0; dirs < 4; ++dirs)
        for (uint8_t fast = 0; fast < 2; ++fast) {
          SCOPED_TRACE(::testing::Message() << "start (" << x << ", " << y << "), directions " << int(dirs)
                                            << ", fast " << int(fast));
          ResetIntroState();
          PicturePixels = IntroImage.data() + kIntroPixelsOffset;
          for (int n = 0; n < 3; ++n) {
            LensX[n] = x;
            LensY[n] = y;
            LensDirX[n] = dirs & 1;
            LensDirY[n] = (dirs >> 1) & 1;
          }
          FastLenses = fast;
          for (int frame = 1; frame <= 120; ++frame) {
            Frame();
            ASSERT_TRUE(LensFitsBackBuffer(LensX[0], LensY[0])) << "frame " << frame;
          }
          EXPECT_GE(LensX[0], 23);
          EXPECT_LE(LensX[0], 277);
          EXPECT_GE(LensY[0], 23);
          EXPECT_LE(LensY[0], 122);
          // What lies below the used part of the buffer never leaves zero,
          // so making room for it shows the same as leaving it out.
          EXPECT_TRUE(std::all_of(BackBuffer.begin() + kBackBufferUsed, BackBuffer.end(),
                                  [](uint8_t p) { return p == 0; }));
        }
}

TEST_F(LensTravelTest, AStartBelowTheRangeClimbsBackTwoRowsAFrame) {
  LensX = {100, 100, 100};
  LensY = {174, 174, 174};
  LensDirY = {1, 1, 1};  // as a previous entry may have left it
  std::vector<int> rows;
  for (int frame = 0; frame < 4; ++frame) {
    Frame();
    rows.push_back(LensY[0]);
  }
  EXPECT_EQ(rows, (std::vector<int>{172, 170, 168, 166}));
}

TEST_F(LensTravelTest, ReversingALensBeyondTheRangeIsUndoneByTheNextBounce) {
  LensX = {275, 100, 100};
  LensY = {60, 60, 60};
  LensDirX = {0, 0, 0};
  Frame();  // 275 -> 273, still outside: heading left
  for (uint8_t& d : LensDirX) d = d ? 0 : 1;  // what key 2 does
  Frame();
  EXPECT_EQ(LensX[0], 271);  // turned back left by the bounce
  EXPECT_EQ(LensX[1], 100);  // inside the range the reversal holds: 98 -> 100
}

}  // namespace
