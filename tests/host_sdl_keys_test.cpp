// The window's key events as the PC's keyboard gives them, and as they
// reach the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "keystroke_print.h"
#include "host/sdl/sdl_keys.h"
#include "platform/machine/machine.h"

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

SDL_Keysym Sym(SDL_Keycode key, Uint16 mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  SDL_Keysym sym{};
  sym.scancode = scancode;
  sym.sym = key;
  sym.mod = mod;
  return sym;
}

// The screenshot keys: PrintScreen and DOSBox's Ctrl+F5, whatever else is
// held, but not Ctrl+Alt+F5 (DOSBox's video) nor F5 alone (a key of the PC).
TEST(SdlKeys, TheScreenshotKeysAreDosBoxsAndPrintScreen) {
  const std::pair<SDL_Keysym, bool> cases[] = {
      {Sym(SDLK_PRINTSCREEN), true},           {Sym(SDLK_PRINTSCREEN, KMOD_LSHIFT), true},
      {Sym(SDLK_F5, KMOD_LCTRL), true},        {Sym(SDLK_F5, KMOD_RCTRL | KMOD_LSHIFT), true},
      {Sym(SDLK_F5), false},                   {Sym(SDLK_F5, KMOD_LCTRL | KMOD_LALT), false},
      {Sym(SDLK_F6, KMOD_LCTRL), false},       {Sym(SDLK_5, KMOD_LCTRL), false},
  };
  for (const auto& [sym, screenshot] : cases)
    EXPECT_EQ(host::IsScreenshotKey(sym), screenshot) << SDL_GetKeyName(sym.sym) << " mod " << sym.mod;
}

// The Ctrl+Alt capture keys, F5 the video's and F7 the chip stream's, by
// the key's name or, where the keymap names it a console switch, by its
// place; neither without both Ctrl and Alt.
TEST(SdlKeys, TheVideoAndChipKeysAreCtrlAltF5AndF7) {
  struct Case {
    SDL_Keysym sym;
    bool video, chip;
  };
  const Case cases[] = {
      {Sym(SDLK_F5, KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_F5), true, false},
      {Sym(SDLK_UNKNOWN, KMOD_RCTRL | KMOD_RALT, SDL_SCANCODE_F5), true, false},
      {Sym(SDLK_F5, KMOD_LCTRL, SDL_SCANCODE_F5), false, false},
      {Sym(SDLK_F5, KMOD_LALT, SDL_SCANCODE_F5), false, false},
      {Sym(SDLK_F7, KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_F7), false, true},
      {Sym(SDLK_UNKNOWN, KMOD_RCTRL | KMOD_RALT, SDL_SCANCODE_F7), false, true},
      {Sym(SDLK_F7, KMOD_LCTRL, SDL_SCANCODE_F7), false, false},
      {Sym(SDLK_F7, KMOD_LALT, SDL_SCANCODE_F7), false, false},
      {Sym(SDLK_F7, KMOD_NONE, SDL_SCANCODE_F7), false, false},
      {Sym(SDLK_F6, KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_F6), false, false},
  };
  for (const auto& [sym, video, chip] : cases) {
    EXPECT_EQ(host::IsVideoCaptureKey(sym), video) << SDL_GetKeyName(sym.sym) << " mod " << sym.mod;
    EXPECT_EQ(host::IsChipCaptureKey(sym), chip) << SDL_GetKeyName(sym.sym) << " mod " << sym.mod;
    if (video) {
      EXPECT_FALSE(host::IsScreenshotKey(sym) || host::IsSoundCaptureKey(sym)) << sym.mod;
    }
  }
}

// The sound's key: Ctrl+F6 with or without Shift, never with Alt (X's
// console switch) nor F6 alone (a key of the PC); and no other capture
// key takes it.
TEST(SdlKeys, TheSoundsKeyIsCtrlF6) {
  const std::pair<SDL_Keysym, bool> cases[] = {
      {Sym(SDLK_F6, KMOD_LCTRL, SDL_SCANCODE_F6), true},
      {Sym(SDLK_F6, KMOD_RCTRL | KMOD_LSHIFT, SDL_SCANCODE_F6), true},
      {Sym(SDLK_F6, KMOD_NONE, SDL_SCANCODE_F6), false},
      {Sym(SDLK_F6, KMOD_LCTRL | KMOD_LALT, SDL_SCANCODE_F6), false},
      {Sym(SDLK_F5, KMOD_LCTRL, SDL_SCANCODE_F5), false},
      {Sym(SDLK_F7, KMOD_LCTRL, SDL_SCANCODE_F7), false},
  };
  for (const auto& [sym, sound] : cases) {
    EXPECT_EQ(host::IsSoundCaptureKey(sym), sound) << SDL_GetKeyName(sym.sym) << " mod " << sym.mod;
    if (sound) {
      EXPECT_FALSE(host::IsScreenshotKey(sym) || host::IsChipCaptureKey(sym) || host::IsVideoCaptureKey(sym))
          << sym.mod;
    }
  }
}

// A real clock that moves only when the machine sleeps, in the window's
// steps; each key event is pressed on the machine once the wall clock has
// reached it, as the window's pump does.
class KeyEventHost : public pc::Host {
 public:
  struct Event {
    int64_t at;
    SDL_Keysym sym;
  };
  std::vector<Event> events;

  void Attach(pc::HostInput& input) override { input_ = &input; }
  bool RealTime() const override { return true; }
  int64_t WallNow() override { return wall_; }
  void SleepUntil(int64_t t) override {
    wall_ = std::max(wall_, t);
    Pump();
  }
  void Pump() override {
    for (; next_ < events.size() && events[next_].at <= wall_; ++next_) host::PressOn(*input_, events[next_].sym);
  }
  bool WantsSound() const override { return false; }

 private:
  pc::HostInput* input_ = nullptr;
  int64_t wall_ = 0;
  std::size_t next_ = 0;
};

TEST(SdlKeyEvents, ReachTheMachineAsThePcsKeysDuringAPauseAndOutsideIt) {
  struct Case {
    const char* what;
    SDL_Keysym sym;
    bool endsAPause;     // pressed while held
    bool pauses;         // pressed while running
    std::string typed;   // pressed while running, before an x
  };
  const Case cases[] = {
      {"a letter", Sym(SDLK_n, KMOD_NONE, SDL_SCANCODE_N), true, false, "nx"},
      {"Shift alone", Sym(SDLK_LSHIFT, KMOD_LSHIFT), false, false, "x"},
      {"Caps Lock", Sym(SDLK_CAPSLOCK), false, false, "x"},
      {"Num Lock", Sym(SDLK_NUMLOCKCLEAR), false, false, "x"},
      {"Pause", Sym(SDLK_PAUSE, KMOD_NONE, SDL_SCANCODE_PAUSE), false, true, ""},
      {"Ctrl+Num Lock", Sym(SDLK_NUMLOCKCLEAR, KMOD_LCTRL), false, true, ""},
      {"Ctrl+Pause, which is Ctrl+Break", Sym(SDLK_PAUSE, KMOD_LCTRL, SDL_SCANCODE_PAUSE), true, false,
       std::string("\0x", 2)},
      {"a key the PC does not have", Sym(SDLK_MENU, KMOD_NONE, SDL_SCANCODE_MENU), true, false, "x"},
  };
  const auto run = [](std::vector<KeyEventHost::Event> events, int64_t& held, std::string& typed) {
    pc::Machine machine;
    KeyEventHost host;
    host.events = std::move(events);
    machine.Reset(&host);
    machine.AdvanceTo(2 * pc::kSecond);
    held = machine.WallTimeOf(0);
    typed.clear();
    uint16_t key = 0;
    while (machine.keyboard.Pop(key)) typed += static_cast<char>(key & 0xFF);
  };
  const SDL_Keysym x = Sym(SDLK_x, KMOD_NONE, SDL_SCANCODE_X);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t held = 0;
    std::string typed;
    // Held by Pause at once; the key 10 ms later, an x at 1 s.
    run({{0, Sym(SDLK_PAUSE)}, {10 * pc::kMillisecond, c.sym}, {pc::kSecond, x}}, held, typed);
    EXPECT_EQ(held, c.endsAPause ? 10 * pc::kMillisecond : pc::kSecond);
    EXPECT_EQ(typed, c.endsAPause ? "x" : "") << "the key that ends a pause is swallowed";
    // Running: the key at once, an x at 1 s.
    run({{0, c.sym}, {pc::kSecond, x}}, held, typed);
    EXPECT_EQ(held, c.pauses ? pc::kSecond : 0);
    EXPECT_EQ(typed, c.typed);
  }
}

}  // namespace
