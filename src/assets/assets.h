// The data the intro carries inside itself: the music module, the picture,
// the graphics driver descriptor and the stroked font. All are generated at
// build time (tools/) and linked in; the intro reads nothing from disk. The
// module and the picture are part of the replaceable content
// (assets/content.h): the intro uses the current content's.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "assets/content.h"

// The HSC-Tracker module that the hand-off copies to the temporary file:
// the current content's.
std::span<const uint8_t> MusicModule();

// The start-up prepares the picture in place, so the program works on a
// writable copy of the linked bytes.
extern std::array<uint8_t, kIntroImageSize> IntroImage;
extern uint8_t* PicturePixels;  // first pixel of IntroImage, once the start-up has set it
// The current content's picture, before any preparation.
std::span<const uint8_t> IntroImageOriginal();
// Restores IntroImage to the current content's picture (a fresh program
// start).
void ResetIntroImage();

// The graphics driver descriptor and the stroked font, registered from memory.
std::span<const uint8_t> Svga256DriverImage();
std::span<const uint8_t> TriplexFontImage();
