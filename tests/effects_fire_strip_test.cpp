// The equalizer bars, and ShowFrame: the blit, the strip's gates and
// knock-outs with their random draws, the shift and the buffer clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "effects/back_buffer.h"
#include "effects/equalizer.h"
#include "effects/fire_strip.h"
#include "platform/graph.h"
#include "platform/machine/machine.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

using pc::machine;
using qs_test::MachineTest;

// ------------------------------------------------------------- the bars

class BarsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (int ch = 0; ch < 9; ++ch) ChannelLevels[kFirstLevelByte + ch] = 255;  // all idle
  }
  void Level(int channel, uint8_t level) { ChannelLevels[kFirstLevelByte + channel] = level; }
  // The buffer as a bar of `level` for `channel` draws it, over `base`.
  static void Expect(BackBufferBytes& base, int channel, int level) {
    for (int r = 1; r <= 10; ++r) {
      const int row = 10 * channel + r + 50 - level;
      if (row < 0) continue;
      for (int c = 0; c <= level; ++c) base[row * 320 + c] = StripColoursA[r - 1];
    }
  }
};

struct BarCase {
  int channel;
  int level;
  bool draws;  // anything at all in the buffer
};

void PrintTo(const BarCase& c, std::ostream* os) {
  *os << "channel " << c.channel << " at level " << c.level << (c.draws ? ", draws" : ", draws nothing");
}

class BarLevelTest : public BarsTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarLevelTest, DrawsColumnsZeroToLevelRisingARowPerLevel) {
  const BarCase& p = GetParam();
  Level(p.channel, static_cast<uint8_t>(p.level));
  DrawLevelBars();
  BackBufferBytes expected{};
  if (p.draws) Expect(expected, p.channel, p.level);
  EXPECT_EQ(BackBuffer, expected);
  EXPECT_EQ(std::any_of(BackBuffer.begin(), BackBuffer.end(), [](uint8_t v) { return v != 0; }), p.draws);
}

INSTANTIATE_TEST_SUITE_P(Levels, BarLevelTest,
                         ::testing::Values(BarCase{0, 0, false},     // silent
                                           BarCase{0, 1, true},      // rows 50..59, two columns
                                           BarCase{8, 1, true},      // rows 130..139
                                           BarCase{4, 15, true},     // the loudest the player gives
                                           BarCase{8, 140, true},    // only the last bar row is at row 0
                                           BarCase{8, 141, false},   // every row above row 0: left out
                                           BarCase{3, 194, false},   // draws, but wholly above row 0
                                           BarCase{3, 195, false},   // too high: nothing
                                           BarCase{3, 255, false}),  // idle
                         [](const auto& info) {
                           return "Channel" + std::to_string(info.param.channel) + "Level" +
                                  std::to_string(info.param.level);
                         });

TEST_F(BarsTest, LevelOneIsTwoColumnsWideInTheTenStripeColours) {
  Level(0, 1);
  DrawLevelBars();
  for (int r = 1; r <= 10; ++r) {
    EXPECT_EQ(BackBuffer[(49 + r) * 320 + 0], StripColoursA[r - 1]);
    EXPECT_EQ(BackBuffer[(49 + r) * 320 + 1], StripColoursA[r - 1]);
    EXPECT_EQ(BackBuffer[(49 + r) * 320 + 2], 0);
  }
  EXPECT_EQ(BackBuffer[49 * 320], 0);
  EXPECT_EQ(BackBuffer[60 * 320], 0);
  EXPECT_EQ((std::vector<uint8_t>(StripColoursA.begin(), StripColoursA.begin() + 10)),
            (std::vector<uint8_t>{238, 222, 211, 190, 163, 141, 77, 244, 247, 248}));
}

TEST_F(BarsTest, ALowerChannelDrawnLaterCoversTheOneAbove) {
  Level(3, 5);   // rows 76..85, columns 0..5
  Level(4, 12);  // rows 79..88, columns 0..12
  DrawLevelBars();
  BackBufferBytes expected{};
  Expect(expected, 3, 5);
  Expect(expected, 4, 12);
  EXPECT_EQ(BackBuffer, expected);
  EXPECT_EQ(BackBuffer[79 * 320 + 0], StripColoursA[0]);  // channel 4's first stripe, not channel 3's fourth
  EXPECT_EQ(BackBuffer[78 * 320 + 0], StripColoursA[2]);  // channel 3 above the overlap
}

TEST_F(BarsTest, BarsFollowOneCopyOfThePlayersLevels) {
  const auto module = MusicModule();
  HscStart(module.data(), 0, 1);
  machine.Advance(3 * pc::kSecond);
  DrawEqualizerBars();
  std::array<uint8_t, 40> now{};
  HscReadLevels(now.data());
  EXPECT_EQ(ChannelLevels, now);
  BackBufferBytes expected{};
  bool any = false;
  for (int ch = 0; ch < 9; ++ch) {
    const int level = now[kFirstLevelByte + ch];
    if (level == 0 || level >= 195) continue;
    any = true;
    Expect(expected, ch, level);
  }
  EXPECT_TRUE(any) << "no channel sounds three seconds into the music";
  EXPECT_EQ(BackBuffer, expected);
  HscStop();
}

// ------------------------------------------------------------ the strip

class StripTest : public MachineTest {
 protected:
  uint8_t& Pixel(int x, int y) { return VideoScreen[y * 320 + x]; }
};

TEST_F(StripTest, BlitsTheTopOfTheBufferAndClearsItsUsedPart) {
  for (std::size_t i = 0; i < BackBuffer.size(); ++i) BackBuffer[i] = static_cast<uint8_t>(1 + i % 251);
  VideoScreen.fill(9);
  ShowFrameAfterRetrace();
  for (std::size_t i = 0; i < 42000; ++i) ASSERT_EQ(VideoScreen[i], static_cast<uint8_t>(1 + i % 251)) << i;
  EXPECT_EQ(VideoScreen[42000], 9);  // row 131 from column 80: not copied
  for (std::size_t i = 0; i < kBackBufferUsed; ++i) ASSERT_EQ(BackBuffer[i], 0) << i;
  EXPECT_EQ(BackBuffer[kBackBufferUsed], static_cast<uint8_t>(1 + kBackBufferUsed % 251));
}

TEST_F(StripTest, ShowFrameWaitsForTheStartOfTheRetrace) {
  machine.Advance(3 * pc::kMillisecond);
  ShowFrame();
  const int64_t now = machine.Now();
  EXPECT_GE(now - pc::RefreshStart(pc::RefreshAt(now)), 0);
  EXPECT_LT(now - pc::RefreshStart(pc::RefreshAt(now)), 50 * pc::kMicrosecond);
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

  RandSeed = GetParam();
  for (int y = 171; y <= 191; ++y) {
    const int g = Random(20);
    const int n = Random(50);
    std::vector<bool> knocked(320, false);
    for (int x = 1; x <= n; ++x) knocked[x] = Random(2) == 0;
    if (y < 188) continue;
    const uint8_t a = StripColoursA[y - 171], b = StripColoursB[y - 171];
    for (int x = 0; x < 320; ++x) {
      uint8_t want = 6;
      if (x <= 3 || knocked[x]) want = 0;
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
  EXPECT_TRUE(std::all_of(VideoScreen.begin(), VideoScreen.end(), [](uint8_t p) { return p == 0; }));
}

TEST_F(StripTest, TheEdgeIsClearedAndTheShiftCarriesOnlyBlackAcrossRows) {
  for (int y = 165; y <= 199; ++y)
    for (int x = 0; x < 320; ++x) Pixel(x, y) = static_cast<uint8_t>(1 + (x + 7 * y) % 250);
  const auto before = VideoScreen;
  auto was = [&](int x, int y) { return before[y * 320 + x]; };
  ShowFrameAfterRetrace();
  for (int y = 188; y <= 195; ++y)
    for (int x = 0; x <= 3; ++x) EXPECT_EQ(Pixel(x, y), 0) << x << ", " << y;
  EXPECT_EQ(Pixel(0, 196), was(0, 196));
  EXPECT_EQ(Pixel(0, 170), was(0, 170));
  for (int y = 171; y <= 186; ++y)
    for (int x = 317; x <= 319; ++x) EXPECT_EQ(Pixel(x, y), 0) << x << ", " << y;
  // Three pixels left, away from the gates and knock-outs.
  EXPECT_EQ(Pixel(200, 171), was(203, 171));
  EXPECT_EQ(Pixel(199, 171), was(199, 171));  // row 171 left of column 200 stays
  EXPECT_EQ(Pixel(60, 180), was(63, 180));
  EXPECT_EQ(Pixel(79, 187), was(82, 187));
  EXPECT_EQ(Pixel(80, 187), was(80, 187));  // the move ends at column 79 of row 187
  EXPECT_EQ(Pixel(200, 188), was(200, 188));
}

class StripPathTest : public StripTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StripPathTest, APixelEnteringAtColumn300InRow172) {
  // It moves 297, 294, ...; it is yellow 222 at the latest once it has stood
  // at column 285, and lavender 95 once it has stood at column 126.
  RandSeed = GetParam();
  Pixel(300, 172) = 6;
  for (int x = 300; x >= 51; x -= 3) {
    ASSERT_NE(Pixel(x, 172), 0);
    ShowFrameAfterRetrace();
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
    VideoScreen.fill(0);
    RandSeed = seed * 7919u;
    Pixel(300, 172) = 6;
    for (int x = 300; x > 285; x -= 3) ShowFrameAfterRetrace();
    early += Pixel(285, 172) == 222;
  }
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 40);
}

}  // namespace
