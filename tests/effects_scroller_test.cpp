// The scroller: the message, its rhythm of one character every five frames,
// the bands that carry each character into the strip, and the 15-pixel pitch
// they come out at.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "effects/back_buffer.h"
#include "effects/extruded_text.h"
#include "effects/fire_strip.h"
#include "effects/show_frame.h"
#include "effects/scroller.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

using qs_test::MachineTest;

TEST(ScrollText, IsTheMessageWithItsGapsAndTheCodeTheFontLacks) {
  ASSERT_EQ(ScrollText().size(), 187u);
  auto at = [](int first, int last) { return std::string(ScrollText().substr(first - 1, last - first + 1)); };
  EXPECT_EQ(at(1, 122),
            "THe QuaSaRiuM BBS ! 0-5 DaYZ .SySoP: THe ZyPHeRo WoRKinG 24Hrz With A 28.8K MoDeM So What Are U "
            "W8ing For Call NoW ! ! ! -");
  EXPECT_EQ(at(123, 128), std::string(6, ' '));
  EXPECT_EQ(at(129, 129), "-");
  EXPECT_EQ(at(130, 137), std::string(8, ' '));
  EXPECT_EQ(at(138, 138), "-");
  EXPECT_EQ(at(139, 140), "  ");
  EXPECT_EQ(static_cast<uint8_t>(ScrollText()[140]), 208);
  EXPECT_EQ(at(142, 154), std::string(13, ' '));
  EXPECT_EQ(at(155, 162), "CoDeD BY");
  EXPECT_EQ(at(163, 164), "  ");
  EXPECT_EQ(at(165, 172), "VORTeXAN");
  EXPECT_EQ(at(173, 187), std::string(15, ' '));
}

class ScrollerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(RegisterBGIfont(TriplexFontImage()), TriplexFont);
    ScrollIndex = 1;
    ScrollPhase = 1;
  }
  uint8_t Pixel(int x, int y) const { return VideoScreen()[y * 320 + x]; }
  bool AnyInk(int top, int bottom, int left = 0, int right = 319) const {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x)
        if (Pixel(x, y) != 0) return true;
    return false;
  }
  // The frame's two steps on the screen: the strip moves, then the scroller.
  void Frame() {
    ShowFrameAfterRetrace();
    AdvanceScroller();
  }
};

TEST_F(ScrollerTest, TheFirstCharacterIsDrawnInTheFifthFrame) {
  for (int frame = 1; frame <= 4; ++frame) {
    Frame();
    EXPECT_FALSE(AnyInk(132, 199)) << "frame " << frame;
  }
  EXPECT_EQ(ScrollPhase, 5);
  EXPECT_EQ(ScrollIndex, 1);
  Frame();
  EXPECT_EQ(ScrollIndex, 2);
  EXPECT_EQ(ScrollPhase, 1);
  EXPECT_TRUE(AnyInk(147, 166, 121, 150)) << "no 'T' in the staging area";
  EXPECT_TRUE(AnyInk(172, 175, 290, 318)) << "band 0 not carried";
  EXPECT_FALSE(AnyInk(176, 199)) << "a later band carried too early";
  // Band 0's rows are cleared where the glyph lies once they are carried.
  EXPECT_FALSE(AnyInk(150, 153, 121, 135));
  // Everything drawn so far is in the hidden colour.
  for (int i = 132 * 320; i < 64000; ++i) ASSERT_TRUE(VideoScreen()[i] == 0 || VideoScreen()[i] == 6) << i;
}

TEST_F(ScrollerTest, EachBandLandsInItsStripRowsWithItsShift) {
  // A marker at every staging row of the band a phase carries.
  for (uint16_t phase = 0; phase < 5; ++phase) {
    SCOPED_TRACE(::testing::Message() << "phase " << phase);
    VideoScreen().fill(0);
    const ScrollBand& band = ScrollBands[phase];
    auto& screen = VideoScreen();
    for (int i = band.first; i <= band.last; ++i)
      for (int w = 0; w < 15; ++w) screen[(150 + i) * 320 + 120 - i + band.shift + w] = static_cast<uint8_t>(10 + w);
    ScrollPhase = phase;
    AdvanceScroller();
    EXPECT_EQ(ScrollPhase, phase + 1);
    for (int i = 0; i <= 16; ++i) {
      const bool carried = i >= band.first && i <= band.last;
      for (int w = 0; w < 15; ++w) {
        EXPECT_EQ(Pixel(304 - i + w, 172 + i), carried ? 10 + w : 0) << "i " << i << ", w " << w;
      }
      if (carried) {
        EXPECT_FALSE(AnyInk(150 + i, 150 + i, 121, 135)) << "staging row not cleared, i " << i;
      }
    }
  }
  EXPECT_EQ(ScrollBands[0].shift, 0);
  EXPECT_EQ(ScrollBands[1].shift, 3);
  EXPECT_EQ(ScrollBands[2].shift, 6);
  EXPECT_EQ(ScrollBands[3].shift, 9);
  EXPECT_EQ(ScrollBands[4].shift, 13);
}

TEST_F(ScrollerTest, StagingRowsOutsideTheBandsNeverReachTheStrip) {
  ScrollIndex = 4;  // a space: nothing drawn over the markers
  for (int x = 100; x < 160; ++x) {
    VideoScreen()[147 * 320 + x] = 6;
    VideoScreen()[149 * 320 + x] = 6;
    VideoScreen()[167 * 320 + x] = 6;
  }
  for (int frame = 1; frame <= 9; ++frame) Frame();  // frame 5 draws the space, 6..9 carry it
  EXPECT_FALSE(AnyInk(171, 199));
  EXPECT_TRUE(AnyInk(147, 147));
  EXPECT_TRUE(AnyInk(167, 167));
}

TEST_F(ScrollerTest, AfterTheLastCharacterTheFirstFollowsFiveFramesLater) {
  ScrollIndex = 187;
  ScrollPhase = 5;
  AdvanceScroller();
  EXPECT_EQ(ScrollIndex, 1);
  EXPECT_EQ(ScrollPhase, 1);
  EXPECT_FALSE(AnyInk(0, 199)) << "character 187 is a space";
  for (int i = 0; i < 4; ++i) AdvanceScroller();
  EXPECT_FALSE(AnyInk(0, 199));
  AdvanceScroller();
  EXPECT_TRUE(AnyInk(147, 166)) << "no 'T'";
  EXPECT_EQ(ScrollIndex, 2);
}

TEST_F(ScrollerTest, SpacesAndCode208DrawNothing) {
  for (uint16_t position : {4, 139, 141, 187}) {
    VideoScreen().fill(0);
    ScrollIndex = position;
    ScrollPhase = 5;
    AdvanceScroller();
    EXPECT_FALSE(AnyInk(0, 199)) << "position " << position;
  }
}

// A character drawn alone into a clear staging area: the 15-pixel window of
// each band row (i = 0..14, the rows the strip shifts).
using Cell = std::array<std::array<bool, 15>, 15>;

Cell DrawnAlone(char c) {
  VideoScreen().fill(0);
  DrawExtrudedText(std::string_view(&c, 1), kStagingX, kStagingY, 1, TriplexFont, 1);
  Cell cell{};
  for (const ScrollBand& band : ScrollBands)
    for (int i = band.first; i <= std::min(band.last, 14); ++i)
      for (int w = 0; w < 15; ++w) cell[i][w] = VideoScreen()[(150 + i) * 320 + kStagingX - i + band.shift + w] != 0;
  VideoScreen().fill(0);
  return cell;
}

TEST_F(ScrollerTest, CharactersFollowEachOtherAtAFifteenPixelPitch) {
  std::map<char, Cell> alone;
  for (char c : ScrollText())
    if (!alone.count(c)) alone[c] = DrawnAlone(c);
  ASSERT_EQ(alone[' '], Cell{});
  ASSERT_EQ(alone['\xD0'], Cell{});
  ASSERT_NE(alone['B'], Cell{});

  // Character m of the run (m = 1, 2, ...) is drawn in frame 5m; its band b
  // is carried in frame 5m + b to columns 304 - i .. 318 - i and then moves
  // three pixels a frame. So after frame F its row i starts at column
  // 304 - i - 3 (F - 5m - b) + 3b - shift(b): band 4 lies one pixel left.
  const std::vector<int> checkpoints = {89, 709, 954};
  int frame = 0;
  for (int checkpoint : checkpoints) {
    while (frame < checkpoint) {
      Frame();
      ++frame;
    }
    SCOPED_TRACE(::testing::Message() << "after frame " << frame);
    std::array<std::array<bool, 320>, 15> expected{};
    for (int m = 1; 5 * m + 4 <= frame; ++m) {
      const Cell& cell = alone[ScrollText()[(m - 1) % 187]];
      for (int b = 0; b < 5; ++b) {
        const ScrollBand& band = ScrollBands[b];
        for (int i = band.first; i <= std::min(band.last, 14); ++i)
          for (int w = 0; w < 15; ++w) {
            const int x = 304 - i - 3 * (frame - 5 * m - b) + w;
            if (x >= 0 && x < 320) expected[i][x] = cell[i][w];
          }
      }
    }
    // Left of column 50 the text crumbles; right of it every pixel is where
    // the pitch puts it.
    for (int i = 0; i <= 14; ++i)
      for (int x = 50; x < 320; ++x)
        ASSERT_EQ(Pixel(x, 172 + i) != 0, expected[i][x]) << "strip row " << 172 + i << ", column " << x;
  }
}

TEST_F(ScrollerTest, TwoEqualCharactersLookAlikeFifteenPixelsApart) {
  // Positions 15 and 16 are both "B", drawn in frames 75 and 80; after
  // frame 84 both are complete, the second where the first was 5 frames
  // before.
  for (int frame = 1; frame <= 84; ++frame) Frame();
  int ink = 0;
  for (int b = 0; b < 5; ++b)
    for (int i = ScrollBands[b].first; i <= std::min(ScrollBands[b].last, 14); ++i) {
      const int firstB = 304 - i - 3 * (84 - 75 - b);
      for (int x = firstB; x < firstB + 15; ++x) {
        ASSERT_EQ(Pixel(x, 172 + i) != 0, Pixel(x + 15, 172 + i) != 0) << "row " << 172 + i << ", column " << x;
        ink += Pixel(x, 172 + i) != 0;
      }
    }
  EXPECT_GT(ink, 10);
}

}  // namespace
