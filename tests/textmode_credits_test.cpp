// The credits roll: the typed credit, the sliding name, the wobble of the
// preset row scan, and the state the program leaves the screen in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "assets/music_file.h"
#include "display/graphics_mode.h"
#include "intro_fixtures.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/machine/scanout.h"
#include "platform/runtime.h"
#include "textmode/credits.h"

namespace {

using intro_test::Attribute;
using intro_test::StateAfter;
using intro_test::TextRow;
using intro_test::Trimmed;

// The wobble over the right slide, i = 9..67: rising to 15, down to 0, up
// to 15, down to 0, then 0..3.
constexpr std::array<uint8_t, 59> kWobbleRight = {
    9,  10, 11, 12, 13, 14, 15,                                      // 9..15
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,   // 16..31
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  // 32..47
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  // 48..63
    0,  1,  2,  3,                                                   // 64..67
};

TEST(Wobble, FollowsTheTriangleOverTheSlideColumns) {
  for (int i = 9; i <= 67; ++i) EXPECT_EQ(WobbleValue(i), kWobbleRight[i - 9]) << "i = " << i;
}

// Row 2 as the slide step leaves it: "CoDeD BY" and the name from column
// i + 1, with its colours.
void ExpectNameAt(const pc::Vga& vga, int i) {
  const std::string row = TextRow(vga, 2);
  EXPECT_EQ(row.substr(0, 8), "CoDeD BY");
  EXPECT_EQ(row.substr(i - 1, 10), " VORTeXAN ");
  for (int c = i; c < i + 10; ++c) EXPECT_EQ(Attribute(vga, c, 2), c == i + 5 ? 7 : 15) << "column " << c;
}

class SlideTest : public qs_test::MachineTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlideTest, DrawsTheNameWithBlanksOnBothSidesThenSetsTheWobble) {
  const int i = GetParam();
  GotoXY(1, 2);
  Write("CoDeD BY VORTeXAN");
  if (i > 9) {
    GotoXY(i - 1, 2);  // what the previous step of the right slide left
    Write(" VORTeXAN ");
  }
  const int64_t start = machine.Now();
  SlideStep(i);
  EXPECT_EQ(machine.Now() - start, 40 * pc::kMillisecond);
  ExpectNameAt(machine.vga, i);
  EXPECT_EQ(machine.vga.crtc[8], kWobbleRight[i - 9]);
  EXPECT_EQ(machine.vga.crtcIndex, 8);
  EXPECT_LE(Trimmed(TextRow(machine.vga, 2)).size(), 76u) << "the name never runs past column 76";
}

INSTANTIATE_TEST_SUITE_P(Columns, SlideTest, ::testing::Values(9, 10, 16, 31, 32, 47, 48, 63, 64, 67),
                         [](const auto& info) { return "Column" + std::to_string(info.param); });

// What the program leaves behind: the credit on row 2, the cursor visible on
// row 10, column 1, and the screen no longer shifted.
void ExpectFinalScreen(const pc::Vga& vga) {
  EXPECT_EQ(vga.mode, 0x03);
  EXPECT_EQ(vga.crtc[8], 0) << "preset row scan back at 0";
  EXPECT_EQ(vga.cursorStart, 0x0C);
  EXPECT_EQ(vga.cursorEnd, 0x0D);
  EXPECT_EQ(vga.cursorRow, 9);
  EXPECT_EQ(vga.cursorColumn, 0);
  EXPECT_EQ(Trimmed(TextRow(vga, 2)), "CoDeD BY VORTeXAN");
  // The grey credit and "e", the white name; the slides leave white blanks
  // in columns 9 and 18..76.
  for (int c = 1; c <= 80; ++c) {
    const uint8_t expected = (c <= 8 || c == 14 || c > 76) ? 7 : 15;
    EXPECT_EQ(Attribute(vga, c, 2), expected) << "column " << c;
  }
  for (int r = 1; r <= 25; ++r) {
    if (r == 2) continue;
    EXPECT_EQ(Trimmed(TextRow(vga, r)), "") << "row " << r;
  }
}

using CreditsTest = qs_test::MachineTest;

TEST_F(CreditsTest, EndTheProgramWithTheCreditOnRowTwoAndTheMusicReleased) {
  StartGraphics();
  MusicFile.Data = static_cast<uint8_t*>(GetMem(100));
  MusicFile.Size = 100;
  MusicFile.Loaded = true;
  uint8_t* const block = MusicFile.Data;
  RandSeed = 31337;
  const int64_t start = machine.Now();
  int code = -1;
  try {
    RollCredits();
  } catch (const HaltRequest& h) {
    code = h.code;
  }
  EXPECT_EQ(code, 0);
  ExpectFinalScreen(machine.vga);
  EXPECT_EQ(RandSeed, StateAfter(9 * 5, 31337)) << "only the typed credit draws: five a letter";
  EXPECT_FALSE(MusicFile.Loaded);
  EXPECT_EQ(MusicFile.Size, 0);
  EXPECT_EQ(HeapBlockSize(block), 0u);
  // The mode switch, the credit typed at 20 ms a letter, the handle with its
  // pauses, and 118 slide steps of 40 ms: no other wait.
  const int64_t waits = 9 * 20 + 7 * 300 + 1 + 1 + 500 + 118 * 40;
  EXPECT_EQ(machine.Now() - start, pc::cost::kModeSet + waits * pc::kMillisecond);
}

// One whole run, watched from the return to text mode on.
class CreditsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.onRefresh = [this](int64_t index, int64_t) {
      const auto& vga = machine.vga;
      if (vga.mode == 0x13) graphicsSeen_ = true;
      if (!graphicsSeen_ || vga.mode != 0x03) return;
      if (wobble_.empty() || wobble_.back() != vga.crtc[8]) wobble_.push_back(vga.crtc[8]);
      lastVga_ = vga;
      lastRefresh_ = index;
      const std::string row = TextRow(vga, 2);
      const auto at = row.find("VORTeXAN");
      if (!nameColumn_.empty() && row.substr(0, 8) != "CoDeD BY") creditIntact_ = false;
      if (at != std::string::npos && (nameColumn_.empty() || nameColumn_.back() != static_cast<int>(at) + 1))
        nameColumn_.push_back(static_cast<int>(at) + 1);
    };
    outcome_ = intro_test::RunOn(machine, host_, qs_test::Keys({{12000, "esc"}}));
  }
  qs_test::ScopedTempDir dir_;
  pc::Machine machine;
  qs_test::CallbackHost host_;  // the machine keeps using it after the run
  bool graphicsSeen_ = false;
  intro_test::Outcome outcome_;
  std::vector<uint8_t> wobble_;
  pc::Vga lastVga_;
  int64_t lastRefresh_ = -1;
  std::vector<int> nameColumn_;
  bool creditIntact_ = true;
};

TEST_F(CreditsRunTest, LeavesTheCreditOnRowTwoAndNineRowsOnStdout) {
  EXPECT_EQ(outcome_.exitCode, 0);
  ExpectFinalScreen(machine.vga);
  EXPECT_EQ(outcome_.stdoutText, "\nCoDeD BY VORTeXAN\n\n\n\n\n\n\n\n");
  EXPECT_EQ(std::count(outcome_.stdoutText.begin(), outcome_.stdoutText.end(), '\n'), 9);
  EXPECT_FALSE(intro_test::SoundingAfterTheRun(machine));
}

TEST_F(CreditsRunTest, TheNameSlidesRightAndBackWhileTheScreenBobs) {
  // Every step lasts longer than a refresh, so each one is seen.
  std::vector<int> columns;
  for (int i = 9; i <= 67; ++i) columns.push_back(i + 1);
  for (int i = 66; i >= 9; --i) columns.push_back(i + 1);
  EXPECT_EQ(nameColumn_, columns) << "typed at column 10, out to 68 and back";

  std::vector<uint8_t> wobble = {0};
  auto add = [&](uint8_t v) {
    if (wobble.back() != v) wobble.push_back(v);
  };
  for (int i = 9; i <= 67; ++i) add(WobbleValue(i));
  // The last step's value is reset to 0 at once, with no wait between, so
  // the value of i = 9 is never seen; the reset is, in the final refresh.
  for (int i = 67; i >= 10; --i) add(WobbleValue(i));
  add(0);
  auto show = [](const std::vector<uint8_t>& v) {
    std::string s;
    for (uint8_t x : v) s += std::to_string(x) + " ";
    return s;
  };
  EXPECT_EQ(wobble_, wobble) << "seen:     " << show(wobble_) << "\nexpected: " << show(wobble);
  EXPECT_TRUE(creditIntact_) << "\"CoDeD BY\" is never overwritten";
}

// The monitor's last picture is the screen as the program left it: the
// credit unshifted and the cursor blinking on row 10.
TEST_F(CreditsRunTest, TheLastRefreshShowsTheCreditUnshiftedWithTheCursorOnRowTen) {
  ASSERT_GE(lastRefresh_, 0);
  EXPECT_EQ(lastVga_.PresetRowScan(), 0);
  EXPECT_EQ(lastVga_.cursorRow, 9);
  EXPECT_EQ(lastVga_.cursorColumn, 0);
  EXPECT_FALSE(lastVga_.CursorHidden());
  auto pixels = std::make_unique<pc::ScanOutBuffer>();
  const pc::Picture picture = pc::ScanOut(lastVga_, lastRefresh_, *pixels);
  ASSERT_TRUE(picture.text);
  auto at = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y * picture.width + x)]; };
  const uint32_t grey = pc::DacColour(lastVga_, 7), black = pc::DacColour(lastVga_, 0);
  // The cursor: scan lines 12 and 13 of the cell at row 10, column 1.
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(at(x, 9 * 16 + 12), grey) << "cursor dot " << x;
    EXPECT_EQ(at(x, 9 * 16 + 13), grey) << "cursor dot " << x;
    EXPECT_EQ(at(x, 9 * 16 + 11), black) << "above the cursor, dot " << x;
  }
  // Row 2 holds the credit at its own scan lines; row 1 above it is empty.
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 17 * 9; ++x) {
      EXPECT_EQ(at(x, y), black) << "row 1 at " << x << "," << y;
      lit += at(x, 16 + y) != black;
    }
  EXPECT_GT(lit, 200);
}

}  // namespace
