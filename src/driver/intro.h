// The intro's fixed sequence from the greeting to the credits.
#pragma once

#include <cstdint>
#include <span>

#include "assets/loaded_file.h"
#include "platform/dos.h"

extern TextFile TempFile;       // the channel of the temporary music file
extern LoadedFile MusicFile;    // the module read back; the player plays its block
extern uint8_t* PicturePixels;  // first pixel of IntroImage
extern uint8_t LastKey;         // character of the last key read

inline constexpr const char* kTempFileName = "TeMP.FLi";

// The whole run. It does not return: the close-down halts the program.
void RunIntro();

// The text act: a line end, the cursor hidden, the three greeting lines
// typed behind the spinner, a second's pause.
void TypeGreeting();
// The module written byte by byte to "TeMP.FLi" through the text channel,
// with a progress dot at the creation, at about one byte in 600 and at the
// close.
void WriteMusicFile(std::span<const uint8_t> module);
// The whole hand-off: the file written, read back into MusicFile, the music
// started and the keyboard emptied if it loaded, the file deleted.
void HandOffMusic(std::span<const uint8_t> module);

void HideCursor();   // cursor shape 2000h
void BlankCursor();  // cursor shape 2020h
void ShowCursor();   // cursor shape 0C0Dh, scan lines 12..13

// A fresh program start: every global of the intro back to zero bytes and
// the picture back to its linked bytes.
void ResetIntroState();
