// The web page's key events (DOM codes and modifiers) as the PC's keyboard
// gives them: the same keystrokes as the window's and the key scripts'.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "keystroke_print.h"
#include "host/web/dom_keys.h"

namespace {

// Runs DOM key codes through the two steps the page's keys take: KeyPressForDomCode turns a code
// and its modifiers into a key press, and pc::BiosKeystroke turns the press into a keystroke.
// Either step may give nothing, and the table treats both the same. A second test takes unmodified
// keys and compares them with what pc::KeystrokeForName gives for the matching script name, so the
// two routes cannot drift apart unnoticed.
struct DomKeyCase {
  const char* name;
  const char* code;
  // In the order of KeyPressForDomCode's parameters; all are plain bools, so a swap would compile
  // without complaint.
  bool shift, ctrl, alt, capsLock, numLock;
  // Empty when the key must put nothing in the buffer.
  std::optional<pc::Keystroke> keystroke;
};

using qs_test::Describe;

void PrintTo(const DomKeyCase& c, std::ostream* os) { *os << c.name << " (" << c.code << ") -> " << Describe(c.keystroke); }

constexpr pc::Keystroke Char(uint8_t scan, uint8_t c) { return {scan, c}; }
// Scan code and character are both zero, so only the flag tells Ctrl-Break from an empty
// keystroke.
constexpr pc::Keystroke kBreak{0, 0, true};

// Caps Lock and Shift cancel out, so KeyN with both gives 'n' again. Ctrl-C keeps the scan code of
// C and carries character 3, while Alt-N keeps its scan code with character 0. The function keys
// run from 0x3B for F1 to 0x3B + 9 = 0x44 for F10, but F12 is 0x86, outside that run. Numpad7 has
// scan code 0x47 either way, and Num Lock decides between '7' and 0. KeyAB, F0, F01 and F13 show
// that a code must match as a whole, not just by its beginning.
const DomKeyCase kCases[] = {
    {"Escape", "Escape", false, false, false, false, false, Char(0x01, 0x1B)},
    {"Digit1", "Digit1", false, false, false, false, false, Char(0x02, '1')},
    {"Digit3", "Digit3", false, false, false, false, false, Char(0x04, '3')},
    {"ShiftDigit1", "Digit1", true, false, false, false, false, Char(0x02, '!')},
    {"Letter", "KeyN", false, false, false, false, false, Char(0x31, 'n')},
    {"ShiftLetter", "KeyN", true, false, false, false, false, Char(0x31, 'N')},
    {"CapsLockLetter", "KeyN", false, false, false, true, false, Char(0x31, 'N')},
    {"CapsLockShiftLetter", "KeyN", true, false, false, true, false, Char(0x31, 'n')},
    {"CtrlC", "KeyC", false, true, false, false, false, Char(0x2E, 0x03)},
    {"CtrlBreak", "Pause", false, true, false, false, false, kBreak},
    {"PauseAlone", "Pause", false, false, false, false, false, std::nullopt},
    {"AltN", "KeyN", false, false, true, false, false, Char(0x31, 0)},
    {"Enter", "Enter", false, false, false, false, false, Char(0x1C, 0x0D)},
    {"KeypadEnter", "NumpadEnter", false, false, false, false, false, Char(0x1C, 0x0D)},
    {"Space", "Space", false, false, false, false, false, Char(0x39, ' ')},
    {"ArrowUp", "ArrowUp", false, false, false, false, false, Char(0x48, 0)},
    {"PageDown", "PageDown", false, false, false, false, false, Char(0x51, 0)},
    {"F1", "F1", false, false, false, false, false, Char(0x3B, 0)},
    {"F10", "F10", false, false, false, false, false, Char(0x44, 0)},
    {"F12", "F12", false, false, false, false, false, Char(0x86, 0)},
    {"Keypad7NumLock", "Numpad7", false, false, false, false, true, Char(0x47, '7')},
    {"Keypad7NoNumLock", "Numpad7", false, false, false, false, false, Char(0x47, 0)},
    {"ShiftQuote", "Quote", true, false, false, false, false, Char(0x28, '"')},
    {"ShiftSlash", "Slash", true, false, false, false, false, Char(0x35, '?')},
    {"ModifierAlone", "ShiftLeft", true, false, false, false, false, std::nullopt},
    {"UnknownCode", "LaunchMail", false, false, false, false, false, std::nullopt},
    {"LookalikeLetterCode", "KeyAB", false, false, false, false, false, std::nullopt},
    {"NoF13", "F13", false, false, false, false, false, std::nullopt},
    {"NoF0", "F0", false, false, false, false, false, std::nullopt},
    {"NoF01", "F01", false, false, false, false, false, std::nullopt},
};

class DomKeys : public ::testing::TestWithParam<DomKeyCase> {};

TEST_P(DomKeys, GiveTheKeystroke) {
  const auto& c = GetParam();
  const auto press = host::KeyPressForDomCode(c.code, c.shift, c.ctrl, c.alt, c.capsLock, c.numLock);
  // An unknown code has no press to convert and passes on as an empty result, like a press that
  // makes no keystroke.
  const auto key = press ? pc::BiosKeystroke(*press) : std::nullopt;
  // Has to be an ASSERT: if only one side held a value, the comparisons below would read an empty
  // optional.
  ASSERT_EQ(key.has_value(), c.keystroke.has_value()) << Describe(key);
  // Both sides are empty here, which is the expected result for cases such as ModifierAlone.
  if (!key) return;
  EXPECT_EQ(key->scan, c.keystroke->scan);
  EXPECT_EQ(key->character, c.keystroke->character);
  EXPECT_EQ(key->ctrlBreak, c.keystroke->ctrlBreak);
}

INSTANTIATE_TEST_SUITE_P(Codes, DomKeys, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A key typed on the page fills the buffer as the same key in a key script.
TEST(DomKeysAgainstScripts, SameKeystrokes) {
  // Script names and DOM codes often differ, as with "Insert" and "ins", so each pair is written
  // out; a new pair needs a name that KeystrokeForName knows.
  const std::pair<const char*, const char*> pairs[] = {
      {"Escape", "esc"}, {"Enter", "enter"}, {"Space", "space"}, {"Tab", "tab"}, {"Backspace", "backspace"},
      {"F5", "f5"},      {"F11", "f11"},     {"ArrowLeft", "left"}, {"ArrowRight", "right"}, {"Home", "home"},
      {"End", "end"},    {"PageUp", "pgup"}, {"Insert", "ins"}, {"Delete", "del"}, {"KeyQ", "q"}, {"Digit0", "0"},
  };
  for (const auto& [code, name] : pairs) {
    const auto press = host::KeyPressForDomCode(code, false, false, false, false, false);
    // Ends the whole test at the first code without a press, so later pairs are then not tried;
    // the streamed code tells which one it was.
    ASSERT_TRUE(press) << code;
    const auto dom = pc::BiosKeystroke(*press);
    const auto named = pc::KeystrokeForName(name);
    // Also catches a misspelt script name, which would otherwise be dereferenced as an empty
    // optional.
    ASSERT_TRUE(dom && named) << code;
    EXPECT_EQ(dom->scan, named->scan) << code;
    EXPECT_EQ(dom->character, named->character) << code;
  }
}

}  // namespace
