// The window's key events as the PC's keyboard gives them.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "keystroke_print.h"
#include "host/sdl/sdl_keys.h"

namespace {

// One row of the table: the fields of an SDL key event and the keystroke expected from it, where
// nullopt means that the key gives none.
struct SdlKeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  Uint16 mod;
  std::optional<pc::Keystroke> keystroke;
};

using qs_test::Describe;

// GoogleTest finds this overload by the argument's type and prints the row in readable form when a
// case fails.
void PrintTo(const SdlKeyCase& c, std::ostream* os) { *os << c.name << " -> " << Describe(c.keystroke); }

constexpr pc::Keystroke Char(uint8_t scan, uint8_t c) { return {scan, c}; }

// Alt clears the character but doesn't always keep the scan code: N stays 49 (0x31), while 2
// becomes 0x79. Ctrl turns A into 1 and the left bracket into 27. Keypad 1 keeps scan 0x4F and
// gives '1' only with NumLock on; its SDLK_END row expects the same result, so the scancode
// decides and not the keycode. CursorUp ignores NumLock.
const SdlKeyCase kCases[] = {
    {"Letter", SDL_SCANCODE_N, SDLK_n, KMOD_NONE, Char(0x31, 'n')},
    {"ShiftLetter", SDL_SCANCODE_N, SDLK_n, KMOD_LSHIFT, Char(0x31, 'N')},
    {"CapsLockLetter", SDL_SCANCODE_N, SDLK_n, KMOD_CAPS, Char(0x31, 'N')},
    {"ShiftDigit", SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT, Char(0x02, '!')},
    {"AltN", SDL_SCANCODE_N, SDLK_n, KMOD_LALT, Char(49, 0)},
    {"RightAltDigit", SDL_SCANCODE_2, SDLK_2, KMOD_RALT, Char(0x79, 0)},
    {"CtrlA", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, Char(0x1E, 1)},
    {"CtrlLeftBracket", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_RCTRL, Char(0x1A, 27)},
    {"Ctrl2", SDL_SCANCODE_2, SDLK_2, KMOD_LCTRL, Char(3, 0)},
    {"CtrlPause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, pc::Keystroke{0, 0, true}},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, Char(0x01, 27)},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, Char(0x85, 0)},
    {"Keypad1NumLockOn", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, Char(0x4F, '1')},
    {"Keypad1NumLockOff", SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, Char(0x4F, 0)},
    {"Keypad1NumLockOffAsEnd", SDL_SCANCODE_KP_1, SDLK_END, KMOD_NONE, Char(0x4F, 0)},
    {"Keypad0NumLockOn", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, Char(0x52, '0')},
    {"KeypadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, Char(0x1C, 13)},
    {"CursorUp", SDL_SCANCODE_UP, SDLK_UP, KMOD_NUM, Char(0x48, 0)},
    {"NotOnThePc", SDL_SCANCODE_MENU, SDLK_MENU, KMOD_NONE, std::nullopt},
};

class SdlKeyTest : public ::testing::TestWithParam<SdlKeyCase> {};

TEST_P(SdlKeyTest, GivesTheBiosKeystroke) {
  const SdlKeyCase& c = GetParam();
  // Value-initialised, so the members not set from the row are zero.
  SDL_Keysym sym{};
  sym.scancode = c.scancode;
  sym.sym = c.sym;
  sym.mod = c.mod;
  const auto press = host::KeyPressFor(sym);
  // A key can drop out at either step, with no press or with no BIOS keystroke; both end as
  // nullopt, and comparing the descriptions makes a mismatch readable.
  EXPECT_EQ(Describe(press ? pc::BiosKeystroke(*press) : std::nullopt), Describe(c.keystroke));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Events, SdlKeyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
