// The renderer on its own: a screen that did not change sends nothing, a
// picture is sent again when a pixel or a colour it shows changed (and not
// when only its indices changed and it looks the same), a relayout starts from a cleared screen, and the terminal is given back
// as the caller expects: a text screen stays with the cursor on the line
// below the machine's, a picture is cleared (kitty's images deleted), an
// image cut off half-way is cancelled and a synchronized update ended
// (only then: every end matches a start).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "host/terminal/probe.h"
#include "host/terminal/renderer.h"
#include "host/terminal/terminal_host.h"
#include "platform/machine/vga.h"

namespace {

using host::encoders::Graphics;
using host::terminal::Renderer;

pc::Vga Text(int cursorRow) {
  pc::Vga vga;
  vga.SetMode(0x03);
  vga.cursorRow = static_cast<uint8_t>(cursorRow);
  return vga;
}

pc::Vga Picture() {
  pc::Vga vga;
  vga.SetMode(0x13);
  return vga;
}

constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr std::string_view kClear = "\x1b[0m\x1b[2J";  // to the terminal's own background
constexpr std::string_view kBlack = host::terminal::kClearToBlack;

struct RestoreCase {
  const char* name;
  Renderer::Style style;
  int columns, rows;
  bool picture;  // the last frame in graphics mode
  bool cutOff;
  std::string tail;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RendererRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RendererRestore, GivesTheTerminalBack) {
  const RestoreCase& c = GetParam();
  Renderer renderer(c.style, {c.columns, c.rows});
  std::string out;
  renderer.Relayout({}, out);
  renderer.Render(c.picture ? Picture() : Text(3), 0, out);
  out.clear();
  renderer.AppendRestore(c.cutOff, out);
  EXPECT_EQ(out, c.tail);
}

const std::string kKittyDelete(host::encoders::kKittyDeleteAll);
const std::string kSyncEnd(host::terminal::kSyncEnd);

INSTANTIATE_TEST_SUITE_P(
    Endings, RendererRestore,
    ::testing::Values(
        RestoreCase{"TextStaysCursorBelowIt", {}, 80, 25, false, false, std::string(kGiveBack) + "\x1b[4;1H"},
        RestoreCase{"TextInABigWindowIsCentred", {}, 100, 45, false, false, std::string(kGiveBack) + "\x1b[14;1H"},
        RestoreCase{"SymbolsAreCleared", {}, 80, 25, true, false,
                    std::string(kClear) + std::string(kGiveBack) + "\x1b[1;1H"},
        RestoreCase{"KittyImagesAreDeleted", {.graphics = Graphics::kKitty}, 80, 25, true, false,
                    std::string(kClear) + kKittyDelete + std::string(kGiveBack) + "\x1b[1;1H"},
        RestoreCase{"ACutOffSixelIsCancelledAndTheUpdateEnded",
                    {.graphics = Graphics::kSixel, .synchronized = true}, 80, 25, true, true,
                    "\x18\x1b\\" + kSyncEnd + std::string(kClear) + std::string(kGiveBack) + "\x1b[1;1H"},
        RestoreCase{"AWholeFrameEndedItsOwnUpdate", {.graphics = Graphics::kSixel, .synchronized = true}, 80, 25,
                    true, false, std::string(kClear) + std::string(kGiveBack) + "\x1b[1;1H"},
        RestoreCase{"PlainTextEndsTheLine", {.graphics = Graphics::kNone, .plainText = true}, 80, 25, false, true,
                    "\r\n"}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(Renderer, AnUnchangedScreenSendsNothing) {
  for (const bool picture : {false, true}) {
    Renderer renderer({}, {80, 25});
    std::string out;
    renderer.Relayout({}, out);
    renderer.Render(picture ? Picture() : Text(0), 0, out);
    EXPECT_FALSE(out.empty());
    out.clear();
    renderer.Render(picture ? Picture() : Text(0), 1, out);
    EXPECT_EQ(out, "") << picture;
  }
}

// A picture of index 0 with one pixel of index 1; index 2 has index 0's
// colour, no pixel shows index 3.
pc::Vga Shown() {
  pc::Vga vga = Picture();
  const std::array<uint8_t, 12> dac = {0, 0, 0, 63, 0, 0, 0, 0, 0, 0, 63, 0};
  std::copy(dac.begin(), dac.end(), vga.dac.begin());
  std::fill(vga.frame.begin(), vga.frame.end(), 0);
  vga.frame[100 * pc::kGraphicsWidth + 160] = 1;
  return vga;
}

struct PictureChange {
  const char* name;
  void (*change)(pc::Vga&);
  bool sent;
};
void PrintTo(const PictureChange& c, std::ostream* os) { *os << c.name; }

class RendererPictureChange : public ::testing::TestWithParam<PictureChange> {};

TEST_P(RendererPictureChange, IsSentWhenThePictureLooksDifferent) {
  const PictureChange& c = GetParam();
  for (const Graphics graphics : {Graphics::kSymbols, Graphics::kKitty, Graphics::kSixel}) {
    Renderer renderer({.graphics = graphics}, {80, 25});
    std::string out;
    renderer.Relayout({}, out);
    pc::Vga vga = Shown();
    renderer.Render(vga, 0, out);
    out.clear();
    c.change(vga);
    renderer.Render(vga, 1, out);
    EXPECT_EQ(!out.empty(), c.sent) << host::GraphicsName(graphics) << ": " << out.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RendererPictureChange,
    ::testing::Values(
        PictureChange{"APixel", [](pc::Vga& v) { v.frame[50 * pc::kGraphicsWidth + 40] = 1; }, true},
        PictureChange{"AColourShown", [](pc::Vga& v) { v.dac[2] = 40; }, true},
        PictureChange{"AnIndexOfTheSameColour", [](pc::Vga& v) { v.frame[50 * pc::kGraphicsWidth + 40] = 2; }, false},
        PictureChange{"AColourNotShown", [](pc::Vga& v) { v.dac[10] = 0; }, false}),
    [](const ::testing::TestParamInfo<PictureChange>& info) { return std::string(info.param.name); });

TEST(Renderer, ARelayoutTakesTheNewSizeAndStartsFromAClearedScreen) {
  Renderer renderer({}, {80, 25});
  std::string out;
  renderer.Relayout({}, out);
  renderer.Render(Text(0), 0, out);
  out.clear();
  renderer.Relayout({120, 50}, out);
  EXPECT_EQ(renderer.Window().columns, 120);
  EXPECT_EQ(renderer.Window().rows, 50);
  EXPECT_EQ(out, std::string(kBlack) + "\x1b[?25l") << "the whole screen black while the intro shows";
  renderer.Relayout({0, 0, 9, 18}, out);  // a size not told keeps the last
  EXPECT_EQ(renderer.Window().columns, 120);
  EXPECT_EQ(renderer.Window().cellWidth, 9);
  out.clear();
  renderer.Render(Text(0), 1, out);
  EXPECT_TRUE(out.starts_with(kBlack)) << "the whole screen again";
  EXPECT_NE(out.find("\x1b[13;21H"), std::string::npos) << "the text centred in the new size";
}

}  // namespace
