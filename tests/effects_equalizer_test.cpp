// The equalizer bars: one bar per channel from the player's levels, rising a
// row per level, and the lower channels drawn over the ones above.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "effects/back_buffer.h"
#include "effects/equalizer.h"
#include "effects/fire_strip.h"
#include "platform/machine/machine.h"
#include "platform/music.h"
#include "test_support.h"

namespace {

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

}  // namespace
