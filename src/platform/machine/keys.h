// The keyboard of the PC: a US layout, and the keystroke (scan code and
// character) that the BIOS stores for each key with its modifiers. Every
// host describes a key press by the US key and the modifiers held; the
// BIOS rules live here alone.
//
// The rules, as INT 16h function 00h reports them:
//   - Alt comes first: Alt+letter is character 0 with the letter's scan
//     code, Alt+digit (and Alt+- and Alt+=) character 0 with scan codes
//     78h..83h, Alt+F1..F12 their own scan codes; other keys give nothing.
//   - then Ctrl: Ctrl+letter is its control code (Ctrl+A is 1), Ctrl+[ is
//     27, Ctrl+\ 28, Ctrl+] 29, Ctrl+6 30, Ctrl+- 31, Ctrl+2 is character 0
//     with scan code 3, Ctrl+Enter 10, Ctrl+Backspace 127; Ctrl+Break sets
//     the break flag and stores keystroke 0.
//   - then Shift, inverted by Caps Lock for letters only.
//   - The keypad gives its digits and point only with Num Lock on (Shift
//     inverts that); otherwise it gives the cursor keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

struct Keystroke {
  uint8_t scan = 0;
  uint8_t character = 0;
  bool ctrlBreak = false;
};

// The keys of a US keyboard that give keystrokes, by their place on it.
enum class UsKey : uint8_t {
  kEsc, kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kBackquote, k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, kMinus, kEquals, kBackspace,
  kTab, kQ, kW, kE, kR, kT, kY, kU, kI, kO, kP, kLeftBracket, kRightBracket, kEnter,
  kA, kS, kD, kF, kG, kH, kJ, kK, kL, kSemicolon, kQuote, kBackslash,
  kZ, kX, kC, kV, kB, kN, kM, kComma, kPeriod, kSlash, kSpace,
  kInsert, kDelete, kHome, kEnd, kPageUp, kPageDown, kUp, kDown, kLeft, kRight,
  kKp0, kKp1, kKp2, kKp3, kKp4, kKp5, kKp6, kKp7, kKp8, kKp9, kKpPeriod,
  kKpPlus, kKpMinus, kKpMultiply, kKpDivide, kKpEnter,
  kPause,  // Pause/Break: only Ctrl+Break gives something
  kCount
};

// One press of a key, with the modifiers held and the lock states.
struct KeyPress {
  UsKey key = UsKey::kEsc;
  bool shift = false, ctrl = false, alt = false;
  bool capsLock = false, numLock = false;
};

// The keystroke the BIOS stores for a press, if it stores one.
std::optional<Keystroke> BiosKeystroke(const KeyPress& press);

// The key whose unshifted character on a US keyboard is c ('a', '1', '[',
// ' ', ...).
std::optional<UsKey> KeyForCharacter(char c);

// A printable ASCII character as typed on a US keyboard (Shift where the
// character needs it).
std::optional<KeyPress> KeyPressForCharacter(char c);
std::optional<Keystroke> KeystrokeForCharacter(char c);

// A key press by name, as scripts write it: optional modifiers "shift-",
// "ctrl-", "alt-" (in any order), then one printable character or a key
// name: esc, enter, space, tab, backspace, comma, break, f1..f12, up, down,
// left, right, home, end, pgup, pgdn, ins, del; the keypad as kp-0..kp-9
// and kp-. (Num Lock on: digits) or kp-ins, kp-end, kp-down, kp-pgdn,
// kp-left, kp-right, kp-home, kp-up, kp-pgup, kp-del (the same keys with
// Num Lock off), and kp-+, kp--, kp-*, kp-/, kp-enter. Examples: "alt-n",
// "ctrl-a", "ctrl-break", "shift-tab", "kp-1", "kp-end", "A", "!".
std::optional<KeyPress> KeyPressForName(std::string_view name);
// The keystroke of a named press; nullopt for an unknown name or a press
// that gives no keystroke.
std::optional<Keystroke> KeystrokeForName(std::string_view name);

}  // namespace pc
