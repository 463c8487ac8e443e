// The data the intro carries inside itself: the music module, the picture,
// the graphics driver descriptor and the stroked font. All are generated at
// build time (tools/) and linked in; nothing is read from disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The HSC-Tracker module that the hand-off copies to the temporary file.
std::span<const uint8_t> MusicModule();

// The picture in the RIX3 layout: "RIX3", width, height, palette type,
// storage type, 768 palette bytes at offset 10, 64000 pixels at offset 778.
inline constexpr std::size_t kIntroImageSize = 64778;
inline constexpr std::size_t kIntroPaletteOffset = 10;
inline constexpr std::size_t kIntroPixelsOffset = 778;
// The start-up prepares the picture in place, so the program works on a
// writable copy of the linked bytes.
extern std::array<uint8_t, kIntroImageSize> IntroImage;
// The picture exactly as linked, before any preparation.
std::span<const uint8_t> IntroImageOriginal();
// Restores IntroImage to the linked bytes (a fresh program start).
void ResetIntroImage();

// The graphics driver descriptor and the stroked font, registered from memory.
std::span<const uint8_t> Svga256DriverImage();
std::span<const uint8_t> TriplexFontImage();
