// Browser key events (DOM codes and modifiers) become the same BIOS
// keystrokes as the window's: scan code and character of a US keyboard.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/common/keymap.h"

namespace {

// Checks host::KeystrokeForDomCode, which goes from a DOM code and four modifiers straight to an
// optional keystroke. A table gives the exact scan code, character and Ctrl-Break flag for each
// case, or says that no keystroke may come out. A separate test compares unmodified keys with
// pc::KeystrokeForName, so that typed and scripted keys stay alike. There is no Num Lock argument,
// and the keypad cases depend on that.
struct DomCase {
  const char* label;
  const char* code;
  bool shift, ctrl, alt, caps;
  // When this is false the three values after it are never compared; the table fills them with
  // zeros.
  bool produces;  // false: no keystroke
  uint8_t scan, character;
  bool ctrlBreak;
};

// Adds the modifiers that were held, since several cases share one code and differ only in those.
void PrintTo(const DomCase& c, std::ostream* os) {
  *os << c.label << " (" << c.code << (c.shift ? " shift" : "") << (c.ctrl ? " ctrl" : "") << (c.alt ? " alt" : "")
      << (c.caps ? " caps" : "") << ")";
}

// Caps Lock swaps the case of letters, so with Shift it gives 'a', and it leaves digits alone.
// Ctrl-C gives character 3, but Ctrl-X gives nothing, and neither does Alt with a letter or digit.
// Keypad 7 counts as the 7 of the top row: Digit1 is 0x02, so 7 is 0x02 + 6 = 0x08, with or
// without Shift. Arrows, paging, Delete and function keys have character 0, so a reader must tell
// them apart by scan code.
constexpr DomCase kDomCases[] = {
    {"Escape", "Escape", false, false, false, false, true, 0x01, 0x1B, false},
    {"Digit1", "Digit1", false, false, false, false, true, 0x02, '1', false},
    {"Digit3", "Digit3", false, false, false, false, true, 0x04, '3', false},
    {"ShiftDigit1IsBang", "Digit1", true, false, false, false, true, 0x02, '!', false},
    {"LetterA", "KeyA", false, false, false, false, true, 0x1E, 'a', false},
    {"ShiftLetterA", "KeyA", true, false, false, false, true, 0x1E, 'A', false},
    {"CapsLetterA", "KeyA", false, false, false, true, true, 0x1E, 'A', false},
    {"CapsShiftLetterA", "KeyA", true, false, false, true, true, 0x1E, 'a', false},
    {"CapsLeavesDigits", "Digit2", false, false, false, true, true, 0x03, '2', false},
    {"CtrlC", "KeyC", false, true, false, false, true, 0x2E, 0x03, false},
    {"CtrlBreak", "Pause", false, true, false, false, true, 0x00, 0x00, true},
    {"PauseAloneNothing", "Pause", false, false, false, false, false, 0, 0, false},
    {"CtrlOtherLetterNothing", "KeyX", false, true, false, false, false, 0, 0, false},
    {"AltLetterNothing", "KeyA", false, false, true, false, false, 0, 0, false},
    {"AltDigitNothing", "Digit1", false, false, true, false, false, 0, 0, false},
    {"Enter", "Enter", false, false, false, false, true, 0x1C, 0x0D, false},
    {"NumpadEnter", "NumpadEnter", false, false, false, false, true, 0x1C, 0x0D, false},
    {"Space", "Space", false, false, false, false, true, 0x39, ' ', false},
    {"Backspace", "Backspace", false, false, false, false, true, 0x0E, 0x08, false},
    {"Tab", "Tab", false, false, false, false, true, 0x0F, 0x09, false},
    {"ArrowUpExtended", "ArrowUp", false, false, false, false, true, 0x48, 0, false},
    {"PageDownExtended", "PageDown", false, false, false, false, true, 0x51, 0, false},
    {"DeleteExtended", "Delete", false, false, false, false, true, 0x53, 0, false},
    {"F1", "F1", false, false, false, false, true, 0x3B, 0, false},
    {"F12", "F12", false, false, false, false, true, 0x86, 0, false},
    {"Numpad7IsDigit", "Numpad7", false, false, false, false, true, 0x08, '7', false},
    {"ShiftNumpad7StillDigit", "Numpad7", true, false, false, false, true, 0x08, '7', false},
    {"Semicolon", "Semicolon", false, false, false, false, true, 0x27, ';', false},
    {"ShiftQuoteIsDoubleQuote", "Quote", true, false, false, false, true, 0x28, '"', false},
    {"ShiftSlashIsQuestion", "Slash", true, false, false, false, true, 0x35, '?', false},
    {"ShiftLeftAloneNothing", "ShiftLeft", true, false, false, false, false, 0, 0, false},
    {"UnknownCodeNothing", "LaunchMail", false, false, false, false, false, 0, 0, false},
    {"LookalikeCodeNothing", "KeyAB", false, false, false, false, false, 0, 0, false},
};

class DomKeystroke : public ::testing::TestWithParam<DomCase> {};

TEST_P(DomKeystroke, MatchesTheWindowsKeystroke) {
  const auto& c = GetParam();
  const auto key = host::KeystrokeForDomCode(c.code, c.shift, c.ctrl, c.alt, c.caps);
  // Stops the test when just one side has a keystroke, so that the lines below never read an empty
  // optional.
  ASSERT_EQ(key.has_value(), c.produces);
  // Reached with no key only when none was expected, so the case has passed.
  if (!key) return;
  EXPECT_EQ(key->scan, c.scan);
  EXPECT_EQ(key->character, c.character);
  EXPECT_EQ(key->ctrlBreak, c.ctrlBreak);
}

// The labels become part of the test names, so each must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Codes, DomKeystroke, ::testing::ValuesIn(kDomCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Every key script name is reachable from a DOM key, with the keystroke the
// script gives it, so a scripted run and a typed one fill the same buffer.
TEST(DomKeystroke, NamedKeysAgreeWithKeyScriptNames) {
  // The codes are passed without modifiers, so "KeyQ" has to match the lower-case script name "q".
  const std::pair<const char*, const char*> pairs[] = {
      {"Escape", "esc"}, {"Enter", "enter"},   {"Space", "space"}, {"Tab", "tab"},   {"Backspace", "backspace"},
      {"F5", "f5"},      {"F11", "f11"},       {"ArrowLeft", "left"}, {"ArrowRight", "right"}, {"ArrowDown", "down"},
      {"Home", "home"},  {"End", "end"},       {"PageUp", "pgup"}, {"Insert", "ins"}, {"KeyQ", "q"}, {"Digit0", "0"},
  };
  for (const auto& [code, name] : pairs) {
    const auto dom = host::KeystrokeForDomCode(code, false, false, false, false);
    const auto named = pc::KeystrokeForName(name);
    // Covers both lookups at once: a code the keymap does not know and a name the key scripts do
    // not know each end the test here, with the code shown.
    ASSERT_TRUE(dom && named) << code;
    EXPECT_EQ(dom->scan, named->scan) << code;
    // Only scan code and character are compared here; the Ctrl-Break flag is covered by the table
    // above.
    EXPECT_EQ(dom->character, named->character) << code;
  }
}

}  // namespace
