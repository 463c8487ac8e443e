// What the intro shows and plays that a sysop may make their own: the
// window title, the three greeting lines, the scroller's message, the
// credit, the picture and the music module. The built-in content is linked
// in; a pack read before the run can take its place. The intro only ever
// reads the current content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/hsc_format.h"

// One piece of the credit's handle and its text colour.
struct CreditPiece {
  std::string text;  // CP437
  uint8_t colour = 15;
};

struct IntroContent {
  std::string windowTitle;              // UTF-8, for the host's window
  std::array<std::string, 3> greeting;  // CP437, at most 79 characters each
  std::string scrollText;               // CP437, at most 255 characters
  std::string creditPrefix;             // CP437, typed on row 2 from column 1
  // The handle, in pieces with their colours. Its blanks count: the slide
  // writes the pieces whole, so a blank at either end erases what the
  // previous slide step left behind.
  std::vector<CreditPiece> creditHandle;
  std::vector<uint8_t> musicModule;  // an HSC-Tracker module the player takes (hsc::kMaxModuleSize)
  std::vector<uint8_t> introImage;   // the picture in the RIX3 layout, kIntroImageSize bytes
};

// The picture in the RIX3 layout: "RIX3", width, height, palette type,
// storage type, 768 palette bytes at offset 10, 64000 pixels at offset 778.
inline constexpr std::size_t kIntroImageSize = 64778;
inline constexpr std::size_t kIntroPaletteOffset = 10;
inline constexpr std::size_t kIntroPixelsOffset = 778;

inline constexpr std::size_t kGreetingLineMax = 79;
inline constexpr std::size_t kScrollTextMax = 255;
inline constexpr std::size_t kMusicModuleMax = hsc::kMaxModuleSize;
// The rightmost column the credit's handle reaches in its slide.
inline constexpr int kCreditLastColumn = 76;

// The content linked into the program, and its module and picture.
IntroContent BuiltInContent();
std::span<const uint8_t> LinkedMusicModule();
std::span<const uint8_t> LinkedIntroImage();
// The content the intro shows from now on; checked by its maker (a pack
// loader) beforehand. The built-in content until the first call.
void UseContent(IntroContent content);
const IntroContent& Content();

// The credit's slide, from the column at which the handle stands after it
// was typed to the last column at which the whole handle still ends by
// kCreditLastColumn. The handle is typed right behind the prefix, its
// leading blanks over the prefix's trailing ones (never over the prefix's
// text). The built-in credit is typed from column 10 and slides from 9 to
// 67.
struct CreditSlide {
  int first = 0, last = 0;
  int typedColumn = 0;  // where the handle's first letter is typed
};
CreditSlide CreditSlideOf(const std::string& prefix, const std::vector<CreditPiece>& handle);
