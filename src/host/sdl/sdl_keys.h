// SDL key events as presses of the PC's US keyboard. Only which key it is
// and the modifiers are read here; what the BIOS makes of them is in
// platform/machine/keys.h.
#pragma once

#include <SDL_keyboard.h>

#include <optional>

#include "platform/machine/host_input.h"
#include "platform/machine/keys.h"

namespace host {

// The US key of an SDL key event with its modifiers and lock states, or
// nullopt for keys the PC's keyboard does not have. Printable keys are
// taken by the character on the key (the user's layout), the keypad by
// its place (its keycode would not say whether Num Lock is on).
std::optional<pc::KeyPress> KeyPressFor(const SDL_Keysym& sym);

// Keys that only change the state of the others (Shift, Ctrl, Alt, the
// logo keys, the locks): they neither end a pause nor the held last screen.
bool IsModifier(SDL_Keycode key);
// Pause, or Ctrl+NumLock as on keyboards without a Pause key; Ctrl+Pause
// is Ctrl+Break.
bool IsPauseKey(const SDL_Keysym& sym);

// The window's screenshot: PrintScreen, or Ctrl+F5 as DOSBox has it (the
// intro reads neither). Ctrl+Alt+F5 is not one: DOSBox records a video
// with it.
bool IsScreenshotKey(const SDL_Keysym& sym);

// Ctrl+Alt+F5, DOSBox's key for a video: it starts and stops one.
bool IsVideoCaptureKey(const SDL_Keysym& sym);

// Ctrl+Alt+F7, DOSBox's key for the OPL's register stream: it starts and
// stops a chip file (DRO).
bool IsChipCaptureKey(const SDL_Keysym& sym);

// Ctrl+F6, DOSBox's key for the sound: it starts and stops a WAV file.
// Ctrl+Alt+F6 is not one (X's switch to the sixth console).
bool IsSoundCaptureKey(const SDL_Keysym& sym);

// A key event of the window pressed on the machine: the Pause key as
// Pause, a modifier alone as nothing, any other key as a key with the
// keystroke the BIOS stores for it, if any (so that even a key the PC's
// keyboard does not have ends a pause).
void PressOn(pc::HostInput& input, const SDL_Keysym& sym);

}  // namespace host
