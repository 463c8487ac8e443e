// The stroked font: its image and registration, the metrics the scroller
// relies on, codes without a glyph, clipping, and the extruded text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "effects/extruded_text.h"
#include "platform/clipped_line.h"
#include "platform/graph.h"
#include "platform/graph_state.h"
#include "platform/stroke_font.h"
#include "image_corruption.h"
#include "test_support.h"

namespace {

using Screen = std::array<uint8_t, 64000>;

// Bounding box of the non-zero pixels of a screen.
struct Box {
  // The box starts inside out, so the first pixel found sets all four edges through min and max,
  // and empty() stays true until then.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool empty() const { return left > right; }
};

Box Ink(const Screen& s) {
  Box b;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (s[y * 320 + x]) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The reference picture: text drawn straight into a zeroed screen, past the graphics interface.
// The colour must not be 0, or Ink and the blank-screen checks could not tell strokes from
// background.
Screen Draw(int x, int y, std::string_view text, int size = 1, uint8_t colour = 15) {
  Screen s{};
  pc::DrawStrokedText(s, TriplexFontImage(), x, y, text, size, HorizDir, colour);
  return s;
}

TEST(TriplexFontImage, DescribesTheTriplexFont) {
  pc::FontImageInfo info;
  ASSERT_EQ(pc::ValidateFontImage(TriplexFontImage(), &info), grOk);
  EXPECT_EQ(std::string(info.name.begin(), info.name.end()), "TRIP");
  EXPECT_EQ(info.number, 1);
  EXPECT_EQ(info.firstCode, 32);
  EXPECT_EQ(info.count, 95);
  EXPECT_EQ(info.ascent, 21);
  EXPECT_EQ(info.descent, 7);
}

using qs_test::Checksum;
using qs_test::Corruption;
using Bytes = std::vector<uint8_t>;

// Glyph table entries (see stroke_font.h): four bytes a code from 32 on,
// starting at byte 16.
constexpr std::size_t kEntryOfA = 16 + 4 * ('A' - 32), kEntryOfLast = 16 + 4 * 94;

// Each row breaks one thing in a good image. Rows that alter a header or table field ask for
// Resealed, because a stale checksum alone would reject the image and hide whether the field
// itself is checked. In CodesPast255 the first code 200 with 95 glyphs would run to code 294,
// which does not fit a byte.
constexpr Corruption kCorruptions[] = {
    {"Truncated", [](Bytes& f) { f.pop_back(); }, Checksum::Left},
    {"HeaderOnly", [](Bytes& f) { f.resize(16); }, Checksum::Left},
    {"Empty", [](Bytes& f) { f.clear(); }, Checksum::Left},
    {"Lengthened", [](Bytes& f) { f.push_back(0); }, Checksum::Left},
    {"WrongMagic", [](Bytes& f) { f[0] = 'X'; }, Checksum::Resealed},
    {"WrongVersion", [](Bytes& f) { f[4] = 2; }, Checksum::Resealed},
    {"FlippedStrokeByte", [](Bytes& f) { f[f.size() / 2] ^= 0x10; }, Checksum::Left},  // the checksum no longer matches
    {"FontNumberZero", [](Bytes& f) { f[9] = 0; }, Checksum::Resealed},
    {"MoreGlyphsThanTable", [](Bytes& f) { f[11] = 96; }, Checksum::Resealed},
    {"CodesPast255", [](Bytes& f) { f[10] = 200; }, Checksum::Resealed},
    {"StrokeOffsetPastData", [](Bytes& f) { f[kEntryOfA + 2] = 0xFF; f[kEntryOfA + 3] = 0xFF; }, Checksum::Resealed},
    // The last glyph's strokes claim one more stroke than the data holds.
    {"StrokeRunsPastData", [](Bytes& f) { ++f[kEntryOfLast + 1]; }, Checksum::Resealed},
};

// The graphics interface at power-on, drawing into the machine's frame
// buffer.
class CorruptFontImage : public qs_test::MachineTest, public ::testing::WithParamInterface<Corruption> {};

// Validation and registration must agree on the error, and GraphResult must report it too. The
// text drawn afterwards shows that a refused image leaves no font behind, which the return codes
// alone would not prove.
TEST_P(CorruptFontImage, IsRejected) {
  const auto image = qs_test::Corrupt(TriplexFontImage(), GetParam());
  EXPECT_EQ(pc::ValidateFontImage(image), grInvalidFont);
  EXPECT_EQ(RegisterBGIfont(image), grInvalidFont);
  EXPECT_EQ(GraphResult(), grInvalidFont);
  // Nothing was registered: text in font 1 draws nothing.
  VideoScreen().fill(0);
  SetTextStyle(TriplexFont, HorizDir, 1);
  OutTextXY(10, 10, "H");
  EXPECT_TRUE(std::all_of(VideoScreen().begin(), VideoScreen().end(), [](uint8_t p) { return p == 0; }));
}

// The text in what becomes part of the test name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptFontImage, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.what); });

class TextOnScreen : public qs_test::MachineTest {
 protected:
  // The base class sets up the machine first; clearing the screen comes after it, so that every
  // non-zero pixel a test finds was drawn by that test.
  void SetUp() override {
    MachineTest::SetUp();
    VideoScreen().fill(0);
  }
};

TEST_F(TextOnScreen, RegisteringTheTriplexFontAnswersOneAndOutTextXYDrawsIt) {
  EXPECT_EQ(RegisterBGIfont(TriplexFontImage()), 1);
  SetTextStyle(TriplexFont, HorizDir, 1);
  SetColor(6);
  OutTextXY(120, 146, "Hg");
  Screen screen;
  std::copy(VideoScreen().begin(), VideoScreen().end(), screen.begin());
  // The graphics interface must give the same pixels as a direct call with colour 6. The check for
  // ink after it is needed because two blank screens would also be equal.
  EXPECT_TRUE(screen == Draw(120, 146, "Hg", 1, 6));
  EXPECT_FALSE(Ink(screen).empty());
  for (uint8_t p : screen) ASSERT_TRUE(p == 0 || p == 6) << "a stroke in another colour than the current one";
}

// This fixture registers no font, so selecting font 1 must leave OutTextXY without strokes to
// draw, and it must do so quietly rather than fail.
TEST_F(TextOnScreen, WithoutARegisteredFontNothingIsDrawn) {
  SetTextStyle(TriplexFont, HorizDir, 1);
  OutTextXY(10, 10, "ABC");
  SetTextStyle(0, HorizDir, 1);  // the bitmap font, which this program does not carry
  OutTextXY(10, 10, "ABC");
  EXPECT_TRUE(std::all_of(VideoScreen().begin(), VideoScreen().end(), [](uint8_t p) { return p == 0; }));
}

TEST(StrokedTextMetrics, SizeOneIsSixteenPixelsHighWithCapitalsFromTheTopRow) {
  // The full height is ascent plus descent, 21 + 7 = 28 units. Size 1 scales by 3/5, and 16.8 is
  // cut to 16.
  EXPECT_EQ(pc::StrokedTextHeight(TriplexFontImage(), 1), 16);
  // A capital spans the top row y down to the baseline, 21 units * 3/5
  // below; a descender reaches 28 units * 3/5, the text height, below y.
  const Box h = Ink(Draw(40, 60, "H"));
  EXPECT_EQ(h.top, 60);
  // 21 * 3/5 is 12.6, cut to 12, so the baseline lies at 60 + 12 = 72.
  EXPECT_EQ(h.bottom, 72);
  const Box p = Ink(Draw(40, 60, "p"));
  // The descender ends at 60 + 16 = 76, one row past the 16 rows that start at 60.
  EXPECT_EQ(p.bottom, 76);
  const Box x = Ink(Draw(40, 60, "x"));
  EXPECT_EQ(x.bottom, 72) << "lower case sits on the same baseline";
  EXPECT_GT(x.top, 60);
}

TEST(StrokedTextMetrics, TextIsLeftJustifiedAtX) {
  // 'H' starts its strokes a little right of its origin, never left of it.
  const Box h = Ink(Draw(40, 60, "H"));
  EXPECT_GE(h.left, 40);
  EXPECT_LE(h.left, 43);
}

TEST(StrokedTextMetrics, LargerSizesScaleTheDesign) {
  EXPECT_EQ(pc::StrokedTextHeight(TriplexFontImage(), 4), 28);  // the design size
  EXPECT_EQ(pc::StrokedTextHeight(TriplexFontImage(), 2), 18);  // 28 * 2/3
  const Box h = Ink(Draw(10, 10, "H", 4));
  EXPECT_EQ(h.top, 10);
  // At the design size one unit is one pixel, so the baseline is 10 + 21 = 31.
  EXPECT_EQ(h.bottom, 31);
}

TEST(StrokedTextMetrics, EachGlyphAdvancesByItsOwnWidth) {
  const auto font = TriplexFontImage();
  const int wide = pc::StrokedTextWidth(font, "M", 1), narrow = pc::StrokedTextWidth(font, "i", 1);
  EXPECT_GT(wide, narrow);
  // "Mi" is "M" followed by "i" drawn where the M's advance ends.
  Screen apart = Draw(50, 50, "M");
  // The second glyph goes onto the same screen as the first, so the result can be compared with
  // the pair drawn in one call.
  pc::DrawStrokedText(apart, font, 50 + wide, 50, "i", 1, HorizDir, 15);
  EXPECT_TRUE(Draw(50, 50, "Mi") == apart);
  // The pair must be exactly as wide as its parts. A width scaled from the sum of the design units
  // could round differently and put later glyphs a pixel off.
  EXPECT_EQ(pc::StrokedTextWidth(font, "Mi", 1), wide + narrow);
}

TEST(StrokedText, CodesOutsideTheFontDrawNothingAndTakeNoRoom) {
  const auto font = TriplexFontImage();
  // The length is given because the first character is NUL, where a plain C string would end. 0x1F
  // and 0x7F lie just outside the font's range 32 to 126; the codes from 0x80 up are negative
  // where char is signed, so using one unconverted as a table index would go wrong.
  const std::string outside("\x00\x1F\x7F\x80\xD0\xFF", 6);
  EXPECT_TRUE(Ink(Draw(100, 100, outside)).empty());
  EXPECT_EQ(pc::StrokedTextWidth(font, outside, 1), 0);
  // Unknown codes in the middle of a text must not shift the glyphs that follow them.
  EXPECT_TRUE(Draw(100, 100, "A" + outside + "B") == Draw(100, 100, "AB"));
  // The space is in the font: it draws nothing but does take room.
  EXPECT_TRUE(Ink(Draw(100, 100, " ")).empty());
  EXPECT_TRUE(Draw(100, 100, "A B") != Draw(100, 100, "AB"));
}

// A screen with guard bands before and after it, to catch stray writes.
struct Guarded {
  // The guards catch writes up to 4096 bytes, nearly 13 screen rows, before or after the screen. A
  // write farther away would miss them.
  static constexpr std::size_t kGuard = 4096;
  // The sentinel differs from 0 and from the colours these tests draw with, so a stray pixel or a
  // stray clear both show up.
  static constexpr uint8_t kSentinel = 0xA5;
  // Guards and screen share one array, so a write slightly outside the screen lands in memory the
  // test owns and can inspect.
  std::array<uint8_t, kGuard + 64000 + kGuard> bytes;
  // Everything gets the sentinel first, then the 64000 screen bytes in the middle are cleared.
  Guarded() { bytes.fill(kSentinel); std::fill_n(bytes.begin() + kGuard, 64000, 0); }
  // The span is a view into bytes, not a copy, so it must not outlive this object.
  std::span<uint8_t, 64000> screen() { return std::span<uint8_t, 64000>(bytes.data() + kGuard, 64000); }
  bool GuardsIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == kSentinel; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == kSentinel; });
  }
};

struct EdgeCase {
  const char* what;
  int x, y, size;
  bool someInk;  // part of the text lies on the screen
};

// GoogleTest finds this by argument type and uses it when it prints the parameter of a failed
// case.
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.what << ": text at (" << c.x << ", " << c.y << ") size " << c.size << ", "
      << (c.someInk ? "some ink on the screen" : "no ink on the screen");
}

class ClippedText : public ::testing::TestWithParam<EdgeCase> {};

// The text mixes wide glyphs, descenders and a tall bar, so each edge is crossed by strokes. Ink
// is checked both ways: text that reaches the screen must not be dropped whole, and text far away
// must leave no pixel.
TEST_P(ClippedText, StaysInsideTheScreen) {
  const EdgeCase c = GetParam();
  Guarded g;
  pc::DrawStrokedText(g.screen(), TriplexFontImage(), c.x, c.y, "WgM|@j", c.size, HorizDir, 9);
  EXPECT_TRUE(g.GuardsIntact());
  const bool ink = std::any_of(g.screen().begin(), g.screen().end(), [](uint8_t p) { return p != 0; });
  EXPECT_EQ(ink, c.someInk);
}

// The last case starts ten short of the integer limits. Adding scaled glyph offsets to such an x
// in plain int would overflow, so the position must survive arithmetic near both ends.
INSTANTIATE_TEST_SUITE_P(Edges, ClippedText,
                         ::testing::Values(EdgeCase{"Left", -20, 80, 1, true}, EdgeCase{"Right", 300, 80, 1, true},
                                           EdgeCase{"Top", 100, -8, 1, true}, EdgeCase{"Bottom", 100, 190, 1, true},
                                           EdgeCase{"TopLeftCorner", -15, -10, 4, true},
                                           EdgeCase{"BottomRightCorner", 300, 180, 10, true},
                                           EdgeCase{"HugeAcrossEverything", -40, -60, 10, true},
                                           EdgeCase{"FarLeft", -100000, 80, 1, false},
                                           EdgeCase{"FarBelow", 100, 100000, 1, false},
                                           EdgeCase{"ExtremeCoordinates", INT_MAX - 10, INT_MIN + 10, 10, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ClippedLine, KeepsTheOnScreenPixelsOfALongLine) {
  Guarded g;
  // Clipping must not bend the line: the part that remains is the exact diagonal from (0, 0) to
  // (199, 199). With both deltas at 2000000, their product no longer fits in 32 bits.
  pc::DrawLineClipped(g.screen(), -1000000, -1000000, 1000000, 1000000, 3);
  EXPECT_TRUE(g.GuardsIntact());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(g.screen()[y * 320 + x], x == y ? 3 : 0) << x << "," << y;
}

TEST(ClippedLine, DrawsBothEndPoints) {
  Guarded g;
  pc::DrawLineClipped(g.screen(), 10, 20, 17, 23, 5);
  EXPECT_EQ(g.screen()[20 * 320 + 10], 5);
  EXPECT_EQ(g.screen()[23 * 320 + 17], 5);
  // Columns 10 to 17 are eight, while the line falls by only three rows, so x is the axis that
  // steps and each column gets one pixel.
  EXPECT_EQ(std::count(g.screen().begin(), g.screen().end(), 5), 8);  // one pixel per column
}

// Adds the registered font to the cleared screen. The ASSERT in SetUp keeps the test body from
// running without it, where missing text would give misleading failures.
class ExtrudedText : public TextOnScreen {
 protected:
  void SetUp() override {
    TextOnScreen::SetUp();
    ASSERT_EQ(RegisterBGIfont(TriplexFontImage()), 1);
  }
  Screen Shown() const {
    Screen s;
    std::copy(VideoScreen().begin(), VideoScreen().end(), s.begin());
    return s;
  }
};

TEST_F(ExtrudedText, DepthOneDrawsTheTextTwiceOnePixelApartInColour6) {
  // Colour 15 is set beforehand so that the checks for 6 can pass only if DrawExtrudedText picks
  // the colour itself. It also leaves 6 as the current colour.
  SetColor(15);
  DrawExtrudedText("T", 120, 146, 1, TriplexFont, 1);
  // For layer i the two copies go to x + i + 1 and x + i, both at y + i. With i = 1 and the origin
  // (120, 146) that is (122, 147) and (121, 147).
  Screen expected = Draw(122, 147, "T", 1, 6);
  pc::DrawStrokedText(expected, TriplexFontImage(), 121, 147, "T", 1, HorizDir, 6);
  EXPECT_TRUE(Shown() == expected);
  EXPECT_EQ(pc::Graph().font, TriplexFont);
  EXPECT_EQ(pc::Graph().charSize, 1);
  EXPECT_EQ(pc::Graph().direction, HorizDir);
  EXPECT_EQ(pc::Graph().color, 6);
}

TEST_F(ExtrudedText, DeeperLayersStepDownAndRight) {
  DrawExtrudedText("o", 50, 50, 1, TriplexFont, 3);
  Screen expected{};
  // Layers count from 1, so nothing is drawn at the origin (50, 50) itself. The last layer lands
  // at (54, 53) and (53, 53).
  for (int i = 1; i <= 3; ++i) {
    pc::DrawStrokedText(expected, TriplexFontImage(), 50 + i + 1, 50 + i, "o", 1, HorizDir, 6);
    pc::DrawStrokedText(expected, TriplexFontImage(), 50 + i, 50 + i, "o", 1, HorizDir, 6);
  }
  EXPECT_TRUE(Shown() == expected);
}

TEST_F(ExtrudedText, DepthBelowOneDrawsNothingButSetsTheStyle) {
  // Font 0 and size 4 differ from what the calls ask for, so the final checks prove that the style
  // is set even when no layer is drawn.
  SetTextStyle(0, HorizDir, 4);
  DrawExtrudedText("W", 50, 50, 1, TriplexFont, 0);
  DrawExtrudedText("W", 50, 50, 1, TriplexFont, -2);
  EXPECT_TRUE(Ink(Shown()).empty());
  EXPECT_EQ(pc::Graph().font, TriplexFont);
  EXPECT_EQ(pc::Graph().charSize, 1);
}

}  // namespace
