// The intro's fixed sequence from the greeting to the credits.
#pragma once

#include <cstdint>

#include "assets/loaded_file.h"
#include "platform/dos.h"

extern TextFile TempFile;       // the channel of the temporary music file
extern LoadedFile MusicFile;    // the module read back; the player plays its block
extern uint8_t* PicturePixels;  // first pixel of IntroImage
extern uint8_t LastKey;         // character of the last key read

inline constexpr const char* kTempFileName = "TeMP.FLi";

// The whole run. It does not return: the close-down halts the program.
void RunIntro();

void HideCursor();   // cursor shape 2000h
void BlankCursor();  // cursor shape 2020h
void ShowCursor();   // cursor shape 0C0Dh, scan lines 12..13

// A fresh program start: every global of the intro back to zero bytes and
// the picture back to its linked bytes.
void ResetIntroState();
