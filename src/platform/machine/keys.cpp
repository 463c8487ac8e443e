/*
 * Turns key presses, characters and script names into the keystrokes the BIOS would store, with
 * one constant table as the source for all of them. A name or character is first resolved to a
 * KeyPress, and BiosKeystroke then picks one of four 16-bit codes from that key's row by the
 * modifiers and splits it into scan code and character. The lookups search the table by name or by
 * shifted character, while BiosKeystroke indexes it by UsKey, so row order matters. Nothing here
 * changes at run time, so the functions can be called in any order.
 */
#include "platform/machine/keys.h"

#include <array>

namespace pc {

namespace {

// A keystroke as the BIOS keeps it: scan code in the high byte, character
// in the low one.
constexpr uint16_t K(uint8_t scan, uint8_t character) { return static_cast<uint16_t>(scan << 8 | character); }
// K could give this value or kBreak only for scan code FFh, and the highest scan code in the table
// is 8Ch, so neither marker can be mistaken for a real keystroke.
constexpr uint16_t kNo = 0xFFFF;     // the BIOS stores nothing
// Kept apart from the stored 0000h so that BiosKeystroke knows when to set the ctrlBreak flag.
constexpr uint16_t kBreak = 0xFFFE;  // Ctrl+Break

// Says which lock key can flip Shift for a row. It counts only when neither Alt nor Ctrl is held.
enum class Kind : uint8_t {
  kPlain,
  kLetter,  // Caps Lock inverts Shift
  kKeypad,  // Num Lock inverts Shift; `normal` is the cursor key, `shifted` the digit
};

// One key with its code for each modifier state. The names are views of string literals, so they
// stay valid for the whole run.
struct KeyRow {
  UsKey key;
  std::string_view name;     // scripts' name; the unshifted character for printable keys
  std::string_view offName;  // keypad: the name with Num Lock off
  Kind kind;
  // Each holds a K() code, or kNo where the press gives nothing. kBreak appears only as the ctrl
  // code of kPause.
  uint16_t normal, shifted, ctrl, alt;
};

// Derives all four codes from a lower-case letter. For "q" with scan code 10h they are 1071h
// ('q'), 1051h ('Q'), 1011h (control code 17) and 1000h for Alt. An upper-case name would give
// wrong characters.
constexpr KeyRow Letter(UsKey key, std::string_view name, uint8_t scan) {
  const char c = name[0];
  return {key, name, {}, Kind::kLetter, K(scan, static_cast<uint8_t>(c)), K(scan, static_cast<uint8_t>(c - 'a' + 'A')),
          K(scan, static_cast<uint8_t>(c - 'a' + 1)), K(scan, 0)};
}
// The character is 0 in all four states, so the scan code alone tells them apart: F1 is 3Bh, with
// Shift 54h, with Ctrl 5Eh and with Alt 68h.
constexpr KeyRow Function(UsKey key, std::string_view name, uint8_t normal, uint8_t shifted, uint8_t ctrl, uint8_t alt) {
  return {key, name, {}, Kind::kPlain, K(normal, 0), K(shifted, 0), K(ctrl, 0), K(alt, 0)};
}
// The Num Lock off code goes into `normal` and the digit into `shifted`, which lets BiosKeystroke
// treat Num Lock as an inverted Shift. For kp-1 these are 4F00h and 4F31h.
constexpr KeyRow Keypad(UsKey key, std::string_view name, std::string_view offName, uint16_t off, uint16_t on,
                        uint16_t ctrl) {
  return {key, name, offName, Kind::kKeypad, off, on, ctrl, kNo};
}

using P = Kind;
// Sized by kCount, so a surplus row does not compile, and a missing one leaves a zeroed row at the
// end whose key reads as kEsc, which InKeyOrder rejects. A one-character name marks a key that can
// be found by character; longer names are matched whole.
constexpr std::array<KeyRow, static_cast<std::size_t>(UsKey::kCount)> kKeys = {{
    {UsKey::kEsc, "esc", {}, P::kPlain, K(0x01, 0x1B), K(0x01, 0x1B), K(0x01, 0x1B), kNo},
    Function(UsKey::kF1, "f1", 0x3B, 0x54, 0x5E, 0x68),
    Function(UsKey::kF2, "f2", 0x3C, 0x55, 0x5F, 0x69),
    Function(UsKey::kF3, "f3", 0x3D, 0x56, 0x60, 0x6A),
    Function(UsKey::kF4, "f4", 0x3E, 0x57, 0x61, 0x6B),
    Function(UsKey::kF5, "f5", 0x3F, 0x58, 0x62, 0x6C),
    Function(UsKey::kF6, "f6", 0x40, 0x59, 0x63, 0x6D),
    Function(UsKey::kF7, "f7", 0x41, 0x5A, 0x64, 0x6E),
    Function(UsKey::kF8, "f8", 0x42, 0x5B, 0x65, 0x6F),
    Function(UsKey::kF9, "f9", 0x43, 0x5C, 0x66, 0x70),
    Function(UsKey::kF10, "f10", 0x44, 0x5D, 0x67, 0x71),
    Function(UsKey::kF11, "f11", 0x85, 0x87, 0x89, 0x8B),
    Function(UsKey::kF12, "f12", 0x86, 0x88, 0x8A, 0x8C),
    {UsKey::kBackquote, "`", {}, P::kPlain, K(0x29, '`'), K(0x29, '~'), kNo, kNo},
    {UsKey::k1, "1", {}, P::kPlain, K(0x02, '1'), K(0x02, '!'), kNo, K(0x78, 0)},
    {UsKey::k2, "2", {}, P::kPlain, K(0x03, '2'), K(0x03, '@'), K(0x03, 0), K(0x79, 0)},
    {UsKey::k3, "3", {}, P::kPlain, K(0x04, '3'), K(0x04, '#'), kNo, K(0x7A, 0)},
    {UsKey::k4, "4", {}, P::kPlain, K(0x05, '4'), K(0x05, '$'), kNo, K(0x7B, 0)},
    {UsKey::k5, "5", {}, P::kPlain, K(0x06, '5'), K(0x06, '%'), kNo, K(0x7C, 0)},
    {UsKey::k6, "6", {}, P::kPlain, K(0x07, '6'), K(0x07, '^'), K(0x07, 0x1E), K(0x7D, 0)},
    {UsKey::k7, "7", {}, P::kPlain, K(0x08, '7'), K(0x08, '&'), kNo, K(0x7E, 0)},
    {UsKey::k8, "8", {}, P::kPlain, K(0x09, '8'), K(0x09, '*'), kNo, K(0x7F, 0)},
    {UsKey::k9, "9", {}, P::kPlain, K(0x0A, '9'), K(0x0A, '('), kNo, K(0x80, 0)},
    {UsKey::k0, "0", {}, P::kPlain, K(0x0B, '0'), K(0x0B, ')'), kNo, K(0x81, 0)},
    {UsKey::kMinus, "-", {}, P::kPlain, K(0x0C, '-'), K(0x0C, '_'), K(0x0C, 0x1F), K(0x82, 0)},
    {UsKey::kEquals, "=", {}, P::kPlain, K(0x0D, '='), K(0x0D, '+'), kNo, K(0x83, 0)},
    {UsKey::kBackspace, "backspace", {}, P::kPlain, K(0x0E, 0x08), K(0x0E, 0x08), K(0x0E, 0x7F), kNo},
    {UsKey::kTab, "tab", {}, P::kPlain, K(0x0F, 0x09), K(0x0F, 0), kNo, kNo},
    Letter(UsKey::kQ, "q", 0x10), Letter(UsKey::kW, "w", 0x11), Letter(UsKey::kE, "e", 0x12),
    Letter(UsKey::kR, "r", 0x13), Letter(UsKey::kT, "t", 0x14), Letter(UsKey::kY, "y", 0x15),
    Letter(UsKey::kU, "u", 0x16), Letter(UsKey::kI, "i", 0x17), Letter(UsKey::kO, "o", 0x18),
    Letter(UsKey::kP, "p", 0x19),
    {UsKey::kLeftBracket, "[", {}, P::kPlain, K(0x1A, '['), K(0x1A, '{'), K(0x1A, 0x1B), kNo},
    {UsKey::kRightBracket, "]", {}, P::kPlain, K(0x1B, ']'), K(0x1B, '}'), K(0x1B, 0x1D), kNo},
    {UsKey::kEnter, "enter", {}, P::kPlain, K(0x1C, 0x0D), K(0x1C, 0x0D), K(0x1C, 0x0A), kNo},
    Letter(UsKey::kA, "a", 0x1E), Letter(UsKey::kS, "s", 0x1F), Letter(UsKey::kD, "d", 0x20),
    Letter(UsKey::kF, "f", 0x21), Letter(UsKey::kG, "g", 0x22), Letter(UsKey::kH, "h", 0x23),
    Letter(UsKey::kJ, "j", 0x24), Letter(UsKey::kK, "k", 0x25), Letter(UsKey::kL, "l", 0x26),
    {UsKey::kSemicolon, ";", {}, P::kPlain, K(0x27, ';'), K(0x27, ':'), kNo, kNo},
    {UsKey::kQuote, "'", {}, P::kPlain, K(0x28, '\''), K(0x28, '"'), kNo, kNo},
    {UsKey::kBackslash, "\\", {}, P::kPlain, K(0x2B, '\\'), K(0x2B, '|'), K(0x2B, 0x1C), kNo},
    Letter(UsKey::kZ, "z", 0x2C), Letter(UsKey::kX, "x", 0x2D), Letter(UsKey::kC, "c", 0x2E),
    Letter(UsKey::kV, "v", 0x2F), Letter(UsKey::kB, "b", 0x30), Letter(UsKey::kN, "n", 0x31),
    Letter(UsKey::kM, "m", 0x32),
    {UsKey::kComma, ",", {}, P::kPlain, K(0x33, ','), K(0x33, '<'), kNo, kNo},
    {UsKey::kPeriod, ".", {}, P::kPlain, K(0x34, '.'), K(0x34, '>'), kNo, kNo},
    {UsKey::kSlash, "/", {}, P::kPlain, K(0x35, '/'), K(0x35, '?'), kNo, kNo},
    {UsKey::kSpace, "space", {}, P::kPlain, K(0x39, ' '), K(0x39, ' '), K(0x39, ' '), K(0x39, ' ')},
    {UsKey::kInsert, "ins", {}, P::kPlain, K(0x52, 0), K(0x52, 0), kNo, kNo},
    {UsKey::kDelete, "del", {}, P::kPlain, K(0x53, 0), K(0x53, 0), kNo, kNo},
    {UsKey::kHome, "home", {}, P::kPlain, K(0x47, 0), K(0x47, 0), K(0x77, 0), kNo},
    {UsKey::kEnd, "end", {}, P::kPlain, K(0x4F, 0), K(0x4F, 0), K(0x75, 0), kNo},
    {UsKey::kPageUp, "pgup", {}, P::kPlain, K(0x49, 0), K(0x49, 0), K(0x84, 0), kNo},
    {UsKey::kPageDown, "pgdn", {}, P::kPlain, K(0x51, 0), K(0x51, 0), K(0x76, 0), kNo},
    {UsKey::kUp, "up", {}, P::kPlain, K(0x48, 0), K(0x48, 0), kNo, kNo},
    {UsKey::kDown, "down", {}, P::kPlain, K(0x50, 0), K(0x50, 0), kNo, kNo},
    {UsKey::kLeft, "left", {}, P::kPlain, K(0x4B, 0), K(0x4B, 0), K(0x73, 0), kNo},
    {UsKey::kRight, "right", {}, P::kPlain, K(0x4D, 0), K(0x4D, 0), K(0x74, 0), kNo},
    Keypad(UsKey::kKp0, "kp-0", "kp-ins", K(0x52, 0), K(0x52, '0'), kNo),
    Keypad(UsKey::kKp1, "kp-1", "kp-end", K(0x4F, 0), K(0x4F, '1'), K(0x75, 0)),
    Keypad(UsKey::kKp2, "kp-2", "kp-down", K(0x50, 0), K(0x50, '2'), kNo),
    Keypad(UsKey::kKp3, "kp-3", "kp-pgdn", K(0x51, 0), K(0x51, '3'), K(0x76, 0)),
    Keypad(UsKey::kKp4, "kp-4", "kp-left", K(0x4B, 0), K(0x4B, '4'), K(0x73, 0)),
    Keypad(UsKey::kKp5, "kp-5", {}, kNo, K(0x4C, '5'), kNo),
    Keypad(UsKey::kKp6, "kp-6", "kp-right", K(0x4D, 0), K(0x4D, '6'), K(0x74, 0)),
    Keypad(UsKey::kKp7, "kp-7", "kp-home", K(0x47, 0), K(0x47, '7'), K(0x77, 0)),
    Keypad(UsKey::kKp8, "kp-8", "kp-up", K(0x48, 0), K(0x48, '8'), kNo),
    Keypad(UsKey::kKp9, "kp-9", "kp-pgup", K(0x49, 0), K(0x49, '9'), K(0x84, 0)),
    Keypad(UsKey::kKpPeriod, "kp-.", "kp-del", K(0x53, 0), K(0x53, '.'), kNo),
    {UsKey::kKpPlus, "kp-+", {}, P::kPlain, K(0x4E, '+'), K(0x4E, '+'), kNo, kNo},
    {UsKey::kKpMinus, "kp--", {}, P::kPlain, K(0x4A, '-'), K(0x4A, '-'), kNo, kNo},
    {UsKey::kKpMultiply, "kp-*", {}, P::kPlain, K(0x37, '*'), K(0x37, '*'), kNo, kNo},
    {UsKey::kKpDivide, "kp-/", {}, P::kPlain, K(0x35, '/'), K(0x35, '/'), kNo, kNo},
    {UsKey::kKpEnter, "kp-enter", {}, P::kPlain, K(0x1C, 0x0D), K(0x1C, 0x0D), K(0x1C, 0x0A), kNo},
    {UsKey::kPause, "break", {}, P::kPlain, kNo, kNo, kBreak, kNo},
}};

// The table is indexed by key.
constexpr bool InKeyOrder() {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (static_cast<std::size_t>(kKeys[i].key) != i) return false;
  return true;
}
// Row() would return another key's codes if two rows were swapped, so a wrong order stops the
// build.
static_assert(InKeyOrder(), "kKeys must list the keys in the order of UsKey");

// Does no range check: the key must be below kCount, which BiosKeystroke tests first.
const KeyRow& Row(UsKey key) { return kKeys[static_cast<std::size_t>(key)]; }

// Modifiers a script may put before a key name.
bool TakePrefix(std::string_view& name, std::string_view prefix) {
  // A name that is nothing but the prefix is left alone, so at least one character always remains
  // for the key: "ctrl--" becomes "-", while "ctrl-" stays whole and later matches no key.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  return true;
}

}  // namespace

// Gives nullopt both for a key outside the table and for a press that stores nothing.
std::optional<Keystroke> BiosKeystroke(const KeyPress& press) {
  if (press.key >= UsKey::kCount) return std::nullopt;
  const KeyRow& row = Row(press.key);
  uint16_t code = kNo;
  // Alt hides Ctrl, and both hide Shift and the locks: Ctrl+Alt+A gives 1E00h, the same as Alt+A.
  if (press.alt) {
    code = row.alt;
  } else if (press.ctrl) {
    code = row.ctrl;
  } else {
    // Each lock inverts Shift instead of setting it, so Shift+A with Caps Lock on gives 'a'.
    // Likewise kKp7 with Num Lock on gives 4737h, the digit, and with Shift added 4700h, the
    // cursor key.
    bool shifted = press.shift;
    if (row.kind == Kind::kLetter && press.capsLock) shifted = !shifted;
    if (row.kind == Kind::kKeypad && press.numLock) shifted = !shifted;
    code = shifted ? row.shifted : row.normal;
  }
  // Both markers must be caught before the code is split, or they would come out as keystrokes
  // with scan code FFh.
  if (code == kNo) return std::nullopt;
  if (code == kBreak) return Keystroke{0, 0, true};
  return Keystroke{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF)};
}

// Matches unshifted characters only, so 'a' finds kA but 'A' finds nothing.
std::optional<UsKey> KeyForCharacter(char c) {
  // The space bar's row is named "space", which the one-character test below would pass over.
  if (c == ' ') return UsKey::kSpace;
  for (const KeyRow& row : kKeys)
    if (row.name.size() == 1 && row.kind != Kind::kKeypad && row.name[0] == c) return row.key;
  return std::nullopt;
}

// Tries the unshifted characters first and then the shifted ones, leaving both locks off. 'A' is
// no row's name, but kA has 41h as its shifted character, so the result is kA with Shift.
std::optional<KeyPress> KeyPressForCharacter(char c) {
  if (const auto key = KeyForCharacter(c)) return KeyPress{*key};
  // The name length test keeps out keys such as esc and f1, whose shifted codes end in 1Bh and 0
  // and would otherwise match control characters.
  for (const KeyRow& row : kKeys)
    if (row.name.size() == 1 && row.shifted != kNo && (row.shifted & 0xFF) == static_cast<uint8_t>(c))
      return KeyPress{.key = row.key, .shift = true};
  return std::nullopt;
}

std::optional<Keystroke> KeystrokeForCharacter(char c) {
  const auto press = KeyPressForCharacter(c);
  return press ? BiosKeystroke(*press) : std::nullopt;
}

// Strips the modifiers, looks for a whole key name, then falls back to a single character. An
// empty name matches nothing and gives nullopt.
std::optional<KeyPress> KeyPressForName(std::string_view name) {
  bool shift = false, ctrl = false, alt = false;
  // Repeats until a pass strips nothing, which allows any order. "alt-shift-tab" loses "alt-" in
  // the first pass and "shift-" in the second, and the third ends the loop.
  for (bool more = true; more;) {
    more = false;
    if (TakePrefix(name, "shift-")) more = shift = true;
    if (TakePrefix(name, "ctrl-")) more = ctrl = true;
    if (TakePrefix(name, "alt-")) more = alt = true;
  }
  std::optional<KeyPress> press;
  // The word is only another spelling: it goes on through the single-character path below.
  if (name == "comma") name = ",";
  for (const KeyRow& row : kKeys) {
    // Num Lock is set for every key found by its main name, but BiosKeystroke looks at it only for
    // keypad rows. "shift-kp-1" therefore gives the cursor key 4F00h.
    if (row.name.size() > 1 && row.name == name) press = KeyPress{.key = row.key, .numLock = true};
    // Most rows have no offName, and without the first test an empty name would match them.
    if (!row.offName.empty() && row.offName == name) press = KeyPress{.key = row.key, .numLock = false};
  }
  if (!press && name.size() == 1) press = KeyPressForCharacter(name[0]);
  if (!press) return std::nullopt;
  // Keeps the Shift that the character itself may need, as in "alt-A". Ctrl and Alt are never set
  // by the lookups, so they are simply assigned.
  press->shift = press->shift || shift;
  press->ctrl = ctrl;
  press->alt = alt;
  return press;
}

// "ctrl-break" resolves to kPause with Ctrl, whose code is kBreak, and so returns scan 0,
// character 0 and ctrlBreak set.
std::optional<Keystroke> KeystrokeForName(std::string_view name) {
  const auto press = KeyPressForName(name);
  return press ? BiosKeystroke(*press) : std::nullopt;
}

}  // namespace pc
