// The close-down's graphics half: the fade to white, the two closes, and
// the melt with its offsets, wrap-around and stop test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "display/graphics_mode.h"
#include "display/palette.h"
#include "effects/close_down.h"
#include "intro_fixtures.h"
#include "platform/graph.h"
#include "platform/runtime.h"

namespace {

using intro_test::Lcg;

// The increments one pass takes from a generator in state `seed`.
std::array<int, 311> Increments(uint32_t seed) {
  Lcg g{seed};
  std::array<int, 311> r{};
  for (auto& v : r) v = g.Next(6) + 3;
  return r;
}

TEST(MeltAdvance, EveryOffsetGrowsByThreeToEightModulo256) {
  RandSeed = 2024;
  const auto inc = Increments(2024);
  MeltOffsets offsets{};
  for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<uint8_t>(i % 240);
  const MeltOffsets before = offsets;
  bool done = false;
  AdvanceMelt(offsets, done);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_GE(inc[i], 3);
    EXPECT_LE(inc[i], 8);
    EXPECT_EQ(offsets[i], static_cast<uint8_t>(before[i] + inc[i])) << "entry " << i;
  }
  EXPECT_EQ(RandSeed, intro_test::StateAfter(311, 2024)) << "311 draws a pass";
  EXPECT_FALSE(done);
}

// Where one entry starts, and whether the pass ends the melt: an offset
// carried past 255 wraps to 0..2 and does not end it; one that lands on
// 251..255 does, wherever it is among the 311.
struct StopCase {
  const char* name;
  std::size_t entry;
  bool wraps;  // pick a start that this entry's increment carries past 255
  bool done;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name << ": entry " << c.entry << (c.wraps ? ", carried past 255" : ", lands on 251..255")
      << (c.done ? ", ends the melt" : ", melt goes on");
}

class MeltStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(MeltStopTest, OnlyAStoredValueAbove250EndsTheMelt) {
  const StopCase c = GetParam();
  constexpr uint32_t seed = 555;
  const auto inc = Increments(seed);
  MeltOffsets offsets{};
  // Wrapping needs start + increment >= 256 with start <= 250; landing on
  // 251..255 needs start + increment in that range.
  const int start = c.wraps ? 250 : 251 - inc[c.entry];
  ASSERT_TRUE(!c.wraps || inc[c.entry] >= 6) << "pick another entry for this seed";
  offsets[c.entry] = static_cast<uint8_t>(start);
  RandSeed = seed;
  bool done = false;
  AdvanceMelt(offsets, done);
  EXPECT_EQ(offsets[c.entry], static_cast<uint8_t>(start + inc[c.entry]));
  if (c.wraps) {
    EXPECT_LE(offsets[c.entry], 2);
  }
  EXPECT_EQ(done, c.done);
}

std::vector<StopCase> StopCases() {
  // Entries whose increment for the seed above is at least 6, so that 250
  // wraps.
  const auto inc = Increments(555);
  std::vector<std::size_t> big;
  for (std::size_t i = 0; i < inc.size(); ++i)
    if (inc[i] >= 6) big.push_back(i);
  const std::size_t firstBig = big.front();
  const std::size_t lateBig = *std::find_if(big.begin(), big.end(), [](std::size_t i) { return i >= 291; });
  return {
      {"wraps_in_a_drawn_column", firstBig, true, false},
      {"wraps_in_an_undrawn_entry", lateBig, true, false},
      {"lands_above_250_in_column_0", 0, false, true},
      {"lands_above_250_in_the_last_entry", 310, false, true},
      {"lands_above_250_in_an_undrawn_entry", 300, false, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Entries, MeltStopTest, ::testing::ValuesIn(StopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeltAdvance, TheEntriesAfterTheOneThatEndsTheMeltAreStillAdvanced) {
  MeltOffsets offsets{};
  offsets[0] = 250;  // any increment of 3..5 ends the melt here, 6..8 wraps
  const auto inc = Increments(9);
  RandSeed = 9;
  bool done = false;
  AdvanceMelt(offsets, done);
  for (std::size_t i = 1; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], inc[i]) << "entry " << i;
}

TEST(MeltAdvance, TheMeltTakesAtLeastThirtyTwoPasses) {
  // At most 8 a pass, so no offset can pass 250 before the 32nd.
  for (uint32_t seed : {0u, 1u, 77u, 123456u, 0xDEADBEEFu, 0xFFFFFFFFu, 42u, 31337u}) {
    RandSeed = seed;
    MeltOffsets offsets{};
    bool done = false;
    int passes = 0;
    while (!done) {
      AdvanceMelt(offsets, done);
      ++passes;
      ASSERT_LT(passes, 1000);
    }
    EXPECT_GE(passes, 32) << "seed " << seed;
  }
}

// A picture whose pixels are their own row numbers shows each column's
// offset in the screen's top row.
class MeltPictureTest : public qs_test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    PicturePixels = IntroImage.data() + kIntroPixelsOffset;
    for (int r = 0; r < 200; ++r)
      for (int c = 0; c < 320; ++c) PicturePixels[r * 320 + c] = static_cast<uint8_t>(r);
  }
};

TEST_F(MeltPictureTest, ColumnsSlideUpByTheirOffsetAndLeaveTheRestAsItWas) {
  VideoScreen().fill(222);
  MeltOffsets offsets{};
  offsets[0] = 0;
  offsets[1] = 150;
  offsets[2] = 199;
  offsets[3] = 200;  // not written at all any more
  offsets[4] = 255;
  offsets[290] = 10;
  for (int i = 291; i < 311; ++i) offsets[i] = 0;  // no column: never drawn
  DrawMelt(offsets);
  auto at = [](int x, int y) { return VideoScreen()[y * 320 + x]; };
  for (int y = 0; y < 200; ++y) EXPECT_EQ(at(0, y), y);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(at(1, y), y < 50 ? 150 + y : 222) << y;
  EXPECT_EQ(at(2, 0), 199);
  EXPECT_EQ(at(2, 1), 222);
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(at(3, y), 222);
    EXPECT_EQ(at(4, y), 222);
    EXPECT_EQ(at(290, y), y < 190 ? 10 + y : 222);
    for (int x = 291; x < 320; ++x) ASSERT_EQ(at(x, y), 222) << x << "," << y;
  }
}

// The whole graphics half on the picture above, watched refresh by refresh.
class CloseDownTest : public MeltPictureTest {
 protected:
  void SetUp() override {
    MeltPictureTest::SetUp();
    for (int n = 0; n < 256; ++n)
      for (int k = 0; k < 3; ++k) PicturePalette[n * 3 + k] = static_cast<uint8_t>(n >> 2);
    WhitePalette.fill(63);
    StartGraphics();
    std::copy_n(PicturePixels, 64000, VideoScreen().begin());
    ApplyPicturePalette();
    RandSeed = 8080;
    host_.onRefresh = [this](int64_t, int64_t) {
      const auto& vga = machine.vga;
      if (vga.mode != 0x13) {
        textReached_ = true;
        return;
      }
      frames_.push_back({vga.frame, vga.dac});
    };
    try {
      CloseDown();
    } catch (const HaltRequest& h) {
      code_ = h.code;
    }
  }
  struct Frame {
    std::array<uint8_t, 64000> pixels;
    std::array<uint8_t, 768> dac;
  };
  static bool AllWhiteFrom(const Frame& f, int first) {
    return std::all_of(f.dac.begin() + first * 3, f.dac.end(), [](uint8_t v) { return v == 63; });
  }
  std::vector<Frame> frames_;
  bool textReached_ = false;
  int code_ = -1;
};

TEST_F(CloseDownTest, FadesToWhiteInThirtyThreeStepsOfFiftyMilliseconds) {
  // DAC entry 0 goes from black to white: 0, 1, 3, ..., 61, 63.
  std::vector<uint8_t> expected = {0};
  for (int v = 1; v <= 61; v += 2) expected.push_back(static_cast<uint8_t>(v));
  expected.push_back(63);
  std::vector<std::pair<uint8_t, int>> seen;  // value, refreshes shown
  for (const Frame& f : frames_) {
    if (f.dac[0] == 0 && AllWhiteFrom(f, 1)) break;  // the closes have begun
    if (seen.empty() || seen.back().first != f.dac[0]) seen.push_back({f.dac[0], 0});
    ++seen.back().second;
  }
  std::vector<uint8_t> values;
  for (auto [v, n] : seen) values.push_back(v);
  EXPECT_EQ(values, expected);
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_TRUE(seen[i].second == 3 || seen[i].second == 4) << "step " << i << " shown " << seen[i].second;
}

TEST_F(CloseDownTest, BlackLinesCloseTheWhiteScreenTwentyMillisecondsAStep) {
  // Each state is (black rows at the top and at the bottom, black columns at
  // the left and at the right); every other pixel is colour 7, white.
  std::vector<std::pair<std::pair<int, int>, int>> states;
  for (const Frame& f : frames_) {
    if (!(f.dac[0] == 0 && AllWhiteFrom(f, 1))) continue;
    int h = 0, v = 0;
    while (h < 200 && f.pixels[h * 320 + 160] == 0) ++h;
    while (v < 320 && f.pixels[100 * 320 + v] == 0) ++v;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool black = y < h || y > 199 - h || x < v || x > 319 - v;
        ASSERT_EQ(f.pixels[y * 320 + x], black ? 0 : 7) << x << "," << y << " in state " << h << "," << v;
      }
    if (states.empty() || states.back().first != std::make_pair(h, v)) states.push_back({{h, v}, 0});
    ++states.back().second;
  }
  std::vector<std::pair<int, int>> expected;
  for (int h = 0; h <= 98; ++h) expected.push_back({h, 0});
  for (int v = 1; v <= 157; ++v) expected.push_back({98, v});  // the last is a 6 x 4 band
  std::vector<std::pair<int, int>> seen;
  for (const auto& [s, n] : states) seen.push_back(s);
  EXPECT_EQ(seen, expected);
  // Each state stands for one 20 ms wait: one or two refreshes.
  for (const auto& [s, n] : states) EXPECT_TRUE(n == 1 || n == 2) << s.first << "," << s.second << ": " << n;
}

TEST_F(CloseDownTest, TheMeltRunsOnePassPerRefreshUntilAnOffsetPasses250) {
  // The melt starts from the generator as the close-down found it; nothing
  // before it draws.
  Lcg g{8080};
  MeltOffsets offsets{};
  std::array<uint8_t, 64000> screen{};
  std::vector<std::array<uint8_t, 64000>> passes;
  for (bool done = false; !done;) {
    for (auto& o : offsets) {
      o = static_cast<uint8_t>(o + g.Next(6) + 3);
      done = done || o > 250;
    }
    for (int i = 0; i < 291; ++i)
      for (int j = 0; j + offsets[i] < 200; ++j) screen[j * 320 + i] = static_cast<uint8_t>(offsets[i] + j);
    passes.push_back(screen);
  }
  EXPECT_GE(passes.size(), 32u);

  // The melt's frames: after the closes, the picture's palette back on the
  // DAC.
  std::vector<const Frame*> melt;
  bool closed = false;
  for (const Frame& f : frames_) {
    closed = closed || (f.dac[0] == 0 && AllWhiteFrom(f, 1));
    if (closed && f.dac == PicturePalette) melt.push_back(&f);
  }
  ASSERT_GE(melt.size(), passes.size() + 1);
  const std::array<uint8_t, 64000> black{};
  // Before the first pass the screen is black; then each refresh shows the
  // next pass; the last stays until the text mode.
  std::size_t k = 0;
  while (k < melt.size() && melt[k]->pixels == black) ++k;
  ASSERT_GE(k, 1u);
  for (std::size_t p = 0; p < passes.size(); ++p, ++k) {
    ASSERT_LT(k, melt.size());
    EXPECT_TRUE(melt[k]->pixels == passes[p]) << "pass " << p + 1;
  }
  for (; k < melt.size(); ++k) EXPECT_TRUE(melt[k]->pixels == passes.back());
  EXPECT_TRUE(textReached_);
  EXPECT_EQ(code_, 0);
}

}  // namespace
