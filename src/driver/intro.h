// The intro's fixed sequence from the greeting to the credits.
#pragma once

#include <cstdint>
#include <span>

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

// A fresh program start: every global of the intro back to zero bytes and
// the picture back to its linked bytes.
void ResetIntroState();
