// ShowFrame: the blit, the strip's gates and knock-outs with their random
// draws, the shift and the buffer clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "effects/back_buffer.h"
#include "effects/fire_strip.h"
#include "effects/show_frame.h"
#include "platform/graph.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

using qs_test::MachineTest;

// ------------------------------------------------------------ the strip

class StripTest : public MachineTest {
 protected:
  // Returns a reference straight into screen memory, 320 bytes a row, with no range check, so
  // callers keep x in 0..319 and y in 0..199.
  uint8_t& Pixel(int x, int y) { return VideoScreen()[y * 320 + x]; }
};

TEST_F(StripTest, BlitsTheTopOfTheBufferAndClearsItsUsedPart) {
  // The values run 1..251 and are never 0, so a cleared byte cannot pass for pattern. Offset 42000
  // holds 84, so copying one byte too many would overwrite the 9 on the screen.
  for (std::size_t i = 0; i < BackBuffer.size(); ++i) BackBuffer[i] = static_cast<uint8_t>(1 + i % 251);
  VideoScreen().fill(9);
  ShowFrameAfterRetrace();
  for (std::size_t i = 0; i < 42000; ++i) ASSERT_EQ(VideoScreen()[i], static_cast<uint8_t>(1 + i % 251)) << i;
  EXPECT_EQ(VideoScreen()[42000], 9);  // row 131 from column 80: not copied
  for (std::size_t i = 0; i < kBackBufferUsed; ++i) ASSERT_EQ(BackBuffer[i], 0) << i;
  EXPECT_EQ(BackBuffer[kBackBufferUsed], static_cast<uint8_t>(1 + kBackBufferUsed % 251));
}

TEST_F(StripTest, ShowFrameWaitsForTheStartOfTheRetrace) {
  machine.Advance(3 * pc::kMillisecond);
  ShowFrame();
  const int64_t now = machine.Now();
  EXPECT_GE(now - pc::RefreshStart(pc::RefreshAt(now)), 0);
  EXPECT_LT(now - pc::RefreshStart(pc::RefreshAt(now)), 50 * pc::kMicrosecond);
  // Index 1 shows that the wait ended at the next refresh and did not skip one.
  EXPECT_EQ(pc::RefreshAt(now), 1);
}

class StripDrawsTest : public StripTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StripDrawsTest, TheRandomDrawsOfEachRowComeInTheirOrder) {
  // Every strip row: Random(20) for the gate, Random(50) for the count,
  // then that many Random(2) for the knock-outs. Rows 188..191 are not
  // shifted, so what the draws did there stays in place.
  for (int y = 171; y <= 199; ++y)
    for (int x = 0; x < 320; ++x) Pixel(x, y) = 6;
  RandSeed = GetParam();
  ShowFrameAfterRetrace();
  const uint32_t after = RandSeed;

  // Rewinding to the same seed replays the draws that ShowFrameAfterRetrace made.
  RandSeed = GetParam();
  for (int y = 171; y <= 191; ++y) {
    const int g = Random(20);
    const int n = Random(50);
    std::vector<bool> knocked(320, false);
    for (int x = 1; x <= n; ++x) knocked[x] = Random(2) == 0;
    // Rows 171..187 are shifted and not compared, but their draws must still be taken first or the
    // generator would be out of step at row 188.
    if (y < 188) continue;
    const uint8_t a = StripColoursA[y - 171], b = StripColoursB[y - 171];
    for (int x = 0; x < 320; ++x) {
      uint8_t want = 6;
      if (x <= 3 || knocked[x]) want = 0;
      // g is 0..19, so the random gate lies between columns 304..306 and 285..287. Where it
      // overlaps the fixed gate both give the same colour.
      if ((x >= 284 && x <= 286) || (x >= 304 - g && x <= 306 - g)) want = a;
      if (x >= 124 && x <= 126) want = b;
      ASSERT_EQ(Pixel(x, y), want) << "row " << y << ", column " << x << ", g = " << g << ", n = " << n;
    }
  }
  EXPECT_EQ(RandSeed, after) << "a different number of draws";
}

std::string SeedName(const ::testing::TestParamInfo<uint32_t>& info) { return "Seed" + std::to_string(info.param); }

INSTANTIATE_TEST_SUITE_P(Seeds, StripDrawsTest, ::testing::Values(0u, 987654321u, 31337u, 0xFFFFFFFFu), SeedName);

TEST_F(StripTest, BlackNeverLightsUp) {
  RandSeed = 42;
  for (int frame = 0; frame < 50; ++frame) ShowFrameAfterRetrace();
  EXPECT_TRUE(std::all_of(VideoScreen().begin(), VideoScreen().end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(StripTest, TheEdgeIsClearedAndTheShiftCarriesOnlyBlackAcrossRows) {
  // No value is 0, and neighbouring pixels differ, so a pixel that moved by the wrong distance is
  // noticed.
  for (int y = 165; y <= 199; ++y)
    for (int x = 0; x < 320; ++x) Pixel(x, y) = static_cast<uint8_t>(1 + (x + 7 * y) % 250);
  const auto before = VideoScreen();
  auto was = [&](int x, int y) { return before[y * 320 + x]; };
  ShowFrameAfterRetrace();
  for (int y = 188; y <= 195; ++y)
    for (int x = 0; x <= 3; ++x) EXPECT_EQ(Pixel(x, y), 0) << x << ", " << y;
  EXPECT_EQ(Pixel(0, 196), was(0, 196));
  EXPECT_EQ(Pixel(0, 170), was(0, 170));
  // The shift runs through memory across row ends: column 317 of row 171 receives column 0 of row
  // 172. These pixels are black only because columns 0..3 are cleared before the move.
  for (int y = 171; y <= 186; ++y)
    for (int x = 317; x <= 319; ++x) EXPECT_EQ(Pixel(x, y), 0) << x << ", " << y;
  // Three pixels left, away from the gates and knock-outs.
  EXPECT_EQ(Pixel(200, 171), was(203, 171));
  EXPECT_EQ(Pixel(199, 171), was(199, 171));  // row 171 left of column 200 stays
  EXPECT_EQ(Pixel(60, 180), was(63, 180));
  EXPECT_EQ(Pixel(79, 187), was(82, 187));
  // With the start at column 200 of row 171, the move writes 59919 - 54920 + 1 = 5000 bytes.
  EXPECT_EQ(Pixel(80, 187), was(80, 187));  // the move ends at column 79 of row 187
  EXPECT_EQ(Pixel(200, 188), was(200, 188));
}

class StripPathTest : public StripTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StripPathTest, APixelEnteringAtColumn300InRow172) {
  // It moves 297, 294, ...; it is yellow 222 at the latest once it has stood
  // at column 285, and lavender 95 once it has stood at column 126.
  RandSeed = GetParam();
  Pixel(300, 172) = 6;
  // The last pass starts at column 51, just right of the knock-outs, which reach column 49 at
  // most. One more frame could erase the pixel at 48.
  for (int x = 300; x >= 51; x -= 3) {
    ASSERT_NE(Pixel(x, 172), 0);
    ShowFrameAfterRetrace();
    // The gates act while the pixel stands at x and the shift follows, so the result is read at x
    // - 3 but judged by x.
    const uint8_t v = Pixel(x - 3, 172);
    if (x > 285) {
      ASSERT_TRUE(v == 6 || v == 222) << "at " << x;
    } else if (x > 126) {
      ASSERT_EQ(v, 222) << "at " << x;
    } else {
      ASSERT_EQ(v, 95) << "at " << x;
    }
    for (int other = 0; other < 320; ++other) {
      if (other != x - 3) {
        ASSERT_EQ(Pixel(other, 172), 0) << "at " << x << ": column " << other;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StripPathTest, ::testing::Values(0u, 1u, 77u, 123456789u, 0xDEADBEEFu), SeedName);

TEST_F(StripTest, TheRandomGateSometimesLightsAPixelBeforeTheFixedOne) {
  int early = 0;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    VideoScreen().fill(0);
    RandSeed = seed * 7919u;
    Pixel(300, 172) = 6;
    // Five frames bring the pixel to column 285 before the fixed gate has acted on it there, so
    // 222 can only come from the random gate. At column 300, for example, g = 4..6 lights it.
    for (int x = 300; x > 285; x -= 3) ShowFrameAfterRetrace();
    early += Pixel(285, 172) == 222;
  }
  EXPECT_GT(early, 0);
  // Both bounds matter: a gate that never hit would give 0, one that hit for each seed 40.
  EXPECT_LT(early, 40);
}

}  // namespace
