// BIOS keystrokes (scan code and character) of a US keyboard, for the
// window's key events and for scripted keys.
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

// A printable ASCII character as typed on a US keyboard.
std::optional<Keystroke> KeystrokeForCharacter(char c);
// Named keys: esc, enter, space, tab, backspace, ctrl-c, ctrl-break,
// f1..f12, up, down, left, right, home, end, pgup, pgdn, ins, del; or one
// printable character.
std::optional<Keystroke> KeystrokeForName(std::string_view name);

}  // namespace pc
