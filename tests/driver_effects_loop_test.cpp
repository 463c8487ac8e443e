// The frame loop of the graphics act: the fade-in, one key per frame and
// its dispatch, colour 6 kept black, the return on Ctrl+C, the close-down
// on Escape, and the lenses' start at the first entry of a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "display/graphics_mode.h"
#include "display/palette.h"
#include "driver/effects_loop.h"
#include "effects/back_buffer.h"
#include "effects/lenses.h"
#include "effects/scroller.h"
#include "platform/graph.h"
#include "platform/machine/machine.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

// What a refresh finds: during the fade-in the BackBuffer is still empty;
// in a frame, the refresh falls in ShowFrame's wait, after the composition.
struct Seen {
  bool inFrame = false;
  std::array<int16_t, 3> x{}, y{};
  std::array<uint8_t, 3> dirX{}, dirY{};
  uint8_t fast = 0;
  std::vector<uint8_t> lowerScreen;  // rows 141..199, first refresh only
  std::array<uint8_t, 3> dac6{};
  std::array<uint8_t, 768> dac{};
};

class EffectsLoopTest : public qs_test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // What the start-up has done when the graphics act begins.
    InitDisplayUnit();
    StartGraphics();
    PicturePixels = IntroImage.data() + kIntroPixelsOffset;
    Move(IntroImage.data() + kIntroPaletteOffset, PicturePalette.data(), PicturePalette.size());
    ApplyPicturePalette();
    host_.onRefresh = [this](int64_t, int64_t) {
      Seen s;
      s.inFrame = std::any_of(BackBuffer.begin(), BackBuffer.begin() + kBackgroundBytes, [](uint8_t p) { return p; });
      s.x = LensX;
      s.y = LensY;
      s.dirX = LensDirX;
      s.dirY = LensDirY;
      s.fast = FastLenses;
      if (seen_.empty()) s.lowerScreen.assign(VideoScreen().begin() + 141 * 320, VideoScreen().end());
      std::copy_n(machine.vga.dac.begin() + 18, 3, s.dac6.begin());
      s.dac = machine.vga.dac;
      seen_.push_back(s);
    };
  }
  void Press(uint8_t scan, uint8_t character) { machine.keyboard.Push(scan, character); }
  void PressCtrlC() { Press(0x2E, 3); }
  std::vector<Seen> Frames() const {
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.inFrame) out.push_back(s);
    return out;
  }
  const Seen& FirstFadeRefresh() const { return seen_.front(); }
  // How far lens `n` moved in each frame, from its placed start.
  std::vector<int> Steps(int n, bool columns) const {
    std::vector<int> out;
    int last = columns ? FirstFadeRefresh().x[n] : FirstFadeRefresh().y[n];
    for (const Seen& s : Frames()) {
      const int now = columns ? s.x[n] : s.y[n];
      out.push_back(now - last);
      last = now;
    }
    return out;
  }
  static std::vector<int> Abs(std::vector<int> v) {
    for (int& d : v) d = std::abs(d);
    return v;
  }
  std::vector<Seen> seen_;
};

TEST_F(EffectsLoopTest, FadesInFromWhiteAndReturnsAfterTheFrameThatReadsCtrlC) {
  const int64_t start = machine.Now();
  PressCtrlC();
  EffectsLoop();
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_EQ(LastKey, 3);
  EXPECT_EQ(ScrollPhase, 2);
  EXPECT_EQ(ScrollIndex, 1);
  // The fade: 33 steps of 50 ms, the first all white.
  EXPECT_GE(machine.Now() - start, 33 * 50 * pc::kMillisecond);
  EXPECT_TRUE(std::all_of(FirstFadeRefresh().dac.begin(), FirstFadeRefresh().dac.end(),
                          [](uint8_t v) { return v == 63; }));
  EXPECT_TRUE(std::all_of(WhitePalette.begin(), WhitePalette.end(), [](uint8_t v) { return v == 63; }));
  EXPECT_EQ(CurrentPalette, PicturePalette);
  // The screen: the frame's top 42000 bytes; below them, to byte 45000,
  // the picture copied at entry.
  const uint8_t* background = PicturePixels + kBackgroundOffset;
  EXPECT_TRUE(std::equal(VideoScreen().begin() + 42000, VideoScreen().begin() + 45000, background + 42000));
  EXPECT_FALSE(std::equal(VideoScreen().begin(), VideoScreen().begin() + 42000, background)) << "no lenses or bars";
}

TEST_F(EffectsLoopTest, ColourSixIsBlackFromTheEndOfTheFirstFrame) {
  // The picture keeps colour 6 black itself; give it a colour to tell.
  const std::array<uint8_t, 3> pictureSix{63, 20, 0};
  std::copy(pictureSix.begin(), pictureSix.end(), PicturePalette.begin() + 18);
  Press(0x02, '1');
  PressCtrlC();
  EffectsLoop();
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].dac6, pictureSix);
  EXPECT_EQ(frames[1].dac6, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(machine.vga.dac[18] | machine.vga.dac[19] | machine.vga.dac[20], 0);
}

TEST_F(EffectsLoopTest, TwoKeysTypedTogetherActInTwoSuccessiveFrames) {
  // Both "1"s wait before the first frame: the first turns fast lenses on
  // for frame 2, the second off again for frame 3.
  Press(0x02, '1');
  Press(0x02, '1');
  PressCtrlC();
  EffectsLoop();
  ASSERT_EQ(Frames().size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(Abs(Steps(n, true)), (std::vector<int>{2, 7, 2})) << "lens " << n + 1;
    EXPECT_EQ(Abs(Steps(n, false)), (std::vector<int>{2, 7, 2})) << "lens " << n + 1;
  }
  EXPECT_EQ(FastLenses, 0);
}

TEST_F(EffectsLoopTest, AnExtendedKeyIsZeroThenItsScanCodeInTheNextFrame) {
  // Alt+N: character 0, scan code 31h, which is the code of "1".
  Press(0x31, 0);
  PressCtrlC();
  EffectsLoop();
  ASSERT_EQ(Frames().size(), 3u);
  EXPECT_EQ(Abs(Steps(0, true)), (std::vector<int>{2, 2, 7}));
  EXPECT_EQ(FastLenses, 1);
}

TEST_F(EffectsLoopTest, AnExtendedKeyWithScanCodeThreeEndsTheLoopInItsSecondFrame) {
  Press(0x03, 0);  // Ctrl+2: character 0, scan code 3
  EffectsLoop();
  EXPECT_EQ(Frames().size(), 2u);
  EXPECT_EQ(LastKey, 3);
}

TEST_F(EffectsLoopTest, KeysTwoAndThreeReverseTheLensesButNotOneOutsideItsRange) {
  for (int i = 0; i < 670 + 5043; ++i) Random(2);  // as after the greeting and the hand-off
  Press(0x03, '2');
  Press(0x04, '3');
  PressCtrlC();
  EffectsLoop();
  ASSERT_EQ(Frames().size(), 3u);
  EXPECT_EQ(FirstFadeRefresh().x, (std::array<int16_t, 3>{133, 96, 63}));
  EXPECT_EQ(FirstFadeRefresh().y, (std::array<int16_t, 3>{66, 78, 174}));
  // Lens 1 heads left and up; "2" in frame 1 turns it right, "3" in frame 2 down.
  EXPECT_EQ(Steps(0, true), (std::vector<int>{-2, 2, 2}));
  EXPECT_EQ(Steps(0, false), (std::vector<int>{-2, -2, 2}));
  // Lens 3 starts below the range: the bounce of frame 3 undoes the "3".
  EXPECT_EQ(Steps(2, true), (std::vector<int>{-2, 2, 2}));
  EXPECT_EQ(Steps(2, false), (std::vector<int>{-2, -2, -2}));
}

TEST_F(EffectsLoopTest, ANewEntryStartsOverButKeepsTheDirectionsAndTheStrip) {
  Press(0x02, '1');
  Press(0x03, '2');
  PressCtrlC();
  EffectsLoop();
  ASSERT_EQ(FastLenses, 1);
  const auto directionsX = LensDirX, directionsY = LensDirY;
  // Stand-ins for what the strip and the staging area hold by now.
  for (int i = 141 * 320; i < 64000; ++i) VideoScreen()[i] = static_cast<uint8_t>(i % 7);
  const std::vector<uint8_t> lowerScreen(VideoScreen().begin() + 141 * 320, VideoScreen().end());
  const uint32_t seed = RandSeed;

  seen_.clear();
  PressCtrlC();
  EffectsLoop();
  const Seen& fade = FirstFadeRefresh();
  EXPECT_FALSE(fade.inFrame);
  EXPECT_TRUE(std::all_of(fade.dac.begin(), fade.dac.end(), [](uint8_t v) { return v == 63; }));
  EXPECT_EQ(fade.fast, 0);
  EXPECT_EQ(fade.dirX, directionsX);
  EXPECT_EQ(fade.dirY, directionsY);
  EXPECT_EQ(fade.lowerScreen, lowerScreen) << "the entry's copy reaches row 140 only";
  // New start positions from the continuing sequence.
  RandSeed = seed;
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(fade.x[n], Random(180) + 10);
    EXPECT_EQ(fade.y[n], Random(180) + 10);
  }
  // The scroller starts over: one step since the entry.
  EXPECT_EQ(ScrollPhase, 2);
  EXPECT_EQ(ScrollIndex, 1);
}

TEST_F(EffectsLoopTest, EscapeClosesDownFromInsideTheFrame) {
  Press(0x01, 27);
  int code = -1;
  try {
    EffectsLoop();
  } catch (const HaltRequest& halt) {
    code = halt.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Frames().size(), 1u);
  EXPECT_EQ(ScrollPhase, 2) << "the frame's scroller step comes before the close-down";
  EXPECT_EQ(machine.vga.mode, 0x03) << "the close-down ends in text mode";
}

TEST(GraphicsActStart, TheLensesStartWhereTheWholeRunPutsThem) {
  qs_test::ScopedTempDir dir;
  bool placed = false;
  std::array<int16_t, 3> x{}, y{};
  std::array<uint8_t, 3> dirX{9, 9, 9}, dirY{9, 9, 9};
  const auto see = [&](const pc::Machine& machine, int64_t, int64_t) {
    if (!placed && machine.vga.mode == 0x13 && WhitePalette[0] == 63) {
      placed = true;
      x = LensX;
      y = LensY;
      dirX = LensDirX;
      dirY = LensDirY;
    }
  };
  const auto outcome = qs_test::RunWholeIntro(qs_test::Keys({{12000, "esc"}}), see);
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(x, (std::array<int16_t, 3>{133, 96, 63}));
  EXPECT_EQ(y, (std::array<int16_t, 3>{66, 78, 174}));
  EXPECT_EQ(dirX, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(dirY, (std::array<uint8_t, 3>{0, 0, 0}));
}

}  // namespace
