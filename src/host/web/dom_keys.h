// Key events of a web page (DOM KeyboardEvent) as presses of the PC's US
// keyboard, beside the window's SDL events (host/sdl/sdl_keys.h): only which
// key it is and the modifiers are read here; what the BIOS makes of them is
// in platform/machine/keys.h, the same for every host.
#pragma once

#include <optional>
#include <string_view>

#include "platform/machine/keys.h"

namespace host {

// The US key of a DOM event's `code` ("KeyA", "Digit1", "Escape",
// "ArrowUp", "Numpad7", "Pause", ...), with its modifiers and lock states;
// nullopt for codes of keys the PC's keyboard does not have. `code` names
// the key's place on the keyboard, as on a US keyboard, whatever layout the
// user has chosen.
std::optional<pc::KeyPress> KeyPressForDomCode(std::string_view code, bool shift, bool ctrl, bool alt,
                                               bool capsLock, bool numLock);

}  // namespace host
