// SDL key events as presses of the PC's US keyboard. Only which key it is
// and the modifiers are read here; what the BIOS makes of them is in
// platform/machine/keys.h.
#pragma once

#include <SDL_keyboard.h>

#include <optional>

#include "platform/machine/keys.h"

namespace host {

// The US key of an SDL key event with its modifiers and lock states, or
// nullopt for keys the PC's keyboard does not have. Printable keys are
// taken by the character on the key (the user's layout), the keypad by
// its place (its keycode would not say whether Num Lock is on).
std::optional<pc::KeyPress> KeyPressFor(const SDL_Keysym& sym);

}  // namespace host
