// What graphics mode becomes on a terminal, from its answers at start-up:
// good answers pick the best picture it can show, and answers that are
// refused, garbled, cut off or missing fall back to block symbols (and to
// no synchronized output) instead of to a mode it cannot draw.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/terminal/answers.h"
#include "host/terminal/picture_modes.h"

namespace {

using host::encoders::Graphics;

struct ModeCase {
  const char* name;
  Graphics requested;
  std::string answers;
  Graphics graphics;
  bool synchronized;
  bool kittyEdits = false;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class PictureModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PictureModes, FollowTheAnswers) {
  const ModeCase& c = GetParam();
  const auto modes = host::terminal::ChoosePictureModes(c.requested, host::terminal::ParseAnswers(c.answers));
  EXPECT_EQ(modes.graphics, c.graphics);
  EXPECT_EQ(modes.synchronized, c.synchronized);
  EXPECT_EQ(modes.kittyEdits, c.kittyEdits);
}

constexpr Graphics kAuto = Graphics::kAuto;

INSTANTIATE_TEST_SUITE_P(
    Terminals, PictureModes,
    ::testing::Values(
        ModeCase{"Kitty", kAuto, "\x1bP>|kitty(0.26.5)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?2026;2$y\x1b[?62;c", Graphics::kKitty,
                 true, true},
        ModeCase{"KittyProtocolElsewhere", kAuto, "\x1bP>|ghostty 1.1\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;c",
                 Graphics::kKitty, false, false},
        ModeCase{"KittyProtocolWithoutVersion", kAuto, "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", Graphics::kKitty, false, false},
        ModeCase{"VersionCutOff", kAuto, "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.2", Graphics::kKitty, false, false},
        ModeCase{"KittyNameButSixel", kAuto, "\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;4c", Graphics::kSixel, false, false},
        ModeCase{"XtermVt340", kAuto, "\x1b[?2026;0$y\x1b[?63;1;2;3;4;6c", Graphics::kSixel, false},
        ModeCase{"SyncAlwaysOn", kAuto, "\x1b[?2026;3$y\x1b[?62;22c", Graphics::kSymbols, true},
        ModeCase{"SyncSet", kAuto, "\x1b[?2026;1$y\x1b[?1;2c", Graphics::kSymbols, true},
        ModeCase{"SyncPermanentlyOff", kAuto, "\x1b[?2026;4$y\x1b[?1;2c", Graphics::kSymbols, false},
        ModeCase{"SyncAnswerForAnotherMode", kAuto, "\x1b[?25;1$y\x1b[?1;2c", Graphics::kSymbols, false},
        ModeCase{"SyncAnswerWithoutState", kAuto, "\x1b[?2026$y\x1b[?1;2c", Graphics::kSymbols, false},
        ModeCase{"SyncAnswerNotPrivate", kAuto, "\x1b[2026;2$y\x1b[?1;2c", Graphics::kSymbols, false},
        ModeCase{"KittyRefusing", kAuto, "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62;4c", Graphics::kSixel, false},
        ModeCase{"KittyOkForAnotherImage", kAuto, "\x1b_Gi=7;OK\x1b\\\x1b[?62c", Graphics::kSymbols, false},
        ModeCase{"KittyAnswerCutOff", kAuto, "\x1b_Gi=31;O", Graphics::kSymbols, false},
        ModeCase{"SixelOnlyAsPartOfANumber", kAuto, "\x1b[?62;14;40c", Graphics::kSymbols, false},
        ModeCase{"Da1WithoutQuestionMark", kAuto, "\x1b[62;4c", Graphics::kSymbols, false},
        ModeCase{"GarbageAndKeys", kAuto, "\x1b[\x01zz\x1b]junk q\x1b[?1;2c", Graphics::kSymbols, false},
        ModeCase{"NoAnswerAtAll", kAuto, "", Graphics::kSymbols, false},
        ModeCase{"SixelAskedForStaysSixel", Graphics::kSixel, "", Graphics::kSixel, false},
        ModeCase{"KittyAskedForStaysKitty", Graphics::kKitty, "\x1b[?1;2c", Graphics::kKitty, false},
        ModeCase{"NoneStaysNone", Graphics::kNone, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", Graphics::kNone, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
