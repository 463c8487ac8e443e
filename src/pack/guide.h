// A guide to what of the picture the intro shows, for a sysop choosing or
// fitting a picture: picture-guide.png beside an exported pack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pack {

// The guide's size: the picture at 4:3, each pixel two columns wide.
inline constexpr int kGuideWidth = 640, kGuideHeight = 480;

// What a picture pixel (column x, row y) is during the effects.
enum class Shows {
  kNever,   // never on screen in the effects (the melt of the close-down aside)
  kPlain,   // on screen where it is
  kSeam,    // on screen at the right edge, one row up (columns 0..19)
  kLenses,  // on screen where it is, and the lenses pass over it
};
Shows WhatShows(int x, int y);

// The RIX3 picture as a PNG guide: what never shows dimmed to a third,
// the columns the right edge shows tinted magenta and edged by a magenta
// line, and the band the lenses travel outlined in yellow.
std::optional<std::vector<uint8_t>> PictureGuidePng(std::span<const uint8_t> rix);

}  // namespace pack
