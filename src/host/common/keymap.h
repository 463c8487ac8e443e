// Key events of the window and of the web page turned into BIOS keystrokes
// of a US keyboard. Each host names the key the way the keyboard shows it
// (a named key, or the character of the key without Shift) and passes its
// modifiers; the rules of Shift, Caps Lock, Ctrl and Alt and the keystroke
// table (platform/machine/keys.h) are the same for every host.
#pragma once

#include <optional>
#include <string_view>

#include "platform/machine/keys.h"

namespace host {

struct KeyPress {
  // A name of KeystrokeForName ("esc", "enter", "f1", "up", ...), "pause",
  // or empty for a printing key.
  std::string_view name;
  // The printing key's character without Shift ('a', '1', ';'); 0 for a
  // named key.
  char plain = 0;
  bool shift = false, ctrl = false, alt = false, capsLock = false;
};

// The keystroke of a key press, or nothing for keys and combinations the
// BIOS does not turn into a keystroke (Alt+key, Ctrl+key other than Ctrl+C
// and Ctrl+Break, modifiers alone).
std::optional<pc::Keystroke> KeystrokeForKey(const KeyPress& key);

// A DOM KeyboardEvent's `code` (the physical key, named as on a US
// keyboard: "KeyA", "Digit1", "Escape", "ArrowUp", "Numpad5", ...) and its
// modifiers.
std::optional<pc::Keystroke> KeystrokeForDomCode(std::string_view code, bool shift, bool ctrl, bool alt,
                                                 bool capsLock);

}  // namespace host
