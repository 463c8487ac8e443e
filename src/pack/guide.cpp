#include "pack/guide.h"

#include <png.h>

#include <array>

#include "assets/content.h"
#include "platform/machine/scanout.h"

namespace pack {

namespace {

constexpr int kWidth = 320, kHeight = 200;
// Each frame shows the 42000 picture bytes from row 30, column 20 on as a
// flat copy: screen row r, column c is picture row 30 + r, column 20 + c,
// and for c >= 300 the start of the next picture row: the background is
// copied as one run of bytes, as each frame copies it.
constexpr int kShownFrom = 30 * kWidth + 20, kShownBytes = 42000;
// The lenses' reference points stay in columns 23..277 and rows 23..122 of
// the frame; a disc covers columns X+1..X+32 and rows Y-11..Y+11.
constexpr int kLensTop = 30 + 23 - 11, kLensBottom = 30 + 122 + 11;
constexpr int kLensLeft = 20 + 23 + 1, kLensRight = 20 + 277 + 32;

}  // namespace

Shows WhatShows(int x, int y) {
  const int offset = y * kWidth + x;
  if (offset < kShownFrom || offset >= kShownFrom + kShownBytes) return Shows::kNever;
  if (x < 20) return Shows::kSeam;
  const int screenRow = y - 30;
  if (y >= kLensTop && y <= kLensBottom && x >= kLensLeft && x <= kLensRight && screenRow <= 130)
    return Shows::kLenses;
  return Shows::kPlain;
}

namespace {

// Whether the guide's pixel lies in the lenses' band.
bool LensAt(int gx, int gy) {
  if (gx < 0 || gy < 0 || gx >= kGuideWidth || gy >= kGuideHeight) return false;
  return WhatShows(gx / 2, gy * kHeight / kGuideHeight) == Shows::kLenses;
}

}  // namespace

std::optional<std::vector<uint8_t>> PictureGuidePng(std::span<const uint8_t> rix) {
  if (rix.size() != kIntroImageSize) return std::nullopt;
  std::vector<uint8_t> rgb(static_cast<std::size_t>(kGuideWidth) * kGuideHeight * 3);
  const auto colour = [&](int x, int y) {
    const uint8_t index = rix[kIntroPixelsOffset + y * kWidth + x];
    std::array<int, 3> c{};
    for (int k = 0; k < 3; ++k) c[k] = pc::Expand6(rix[kIntroPaletteOffset + 3 * index + k]);
    return c;
  };
  for (int gy = 0; gy < kGuideHeight; ++gy) {
    const int y = gy * kHeight / kGuideHeight;
    for (int gx = 0; gx < kGuideWidth; ++gx) {
      const int x = gx / 2;
      std::array<int, 3> c = colour(x, y);
      const Shows shows = WhatShows(x, y);
      if (shows == Shows::kNever) {
        for (int& v : c) v /= 3;
      } else if (shows == Shows::kSeam) {
        c = {(c[0] + 2 * 255) / 3, c[1] / 2, (c[2] + 2 * 255) / 3};
      }
      // The marks: a magenta line where the seam's columns end, a yellow
      // outline (dashed, so the picture shows between) round the lenses' band.
      const bool seamEdge = shows == Shows::kSeam && gx == 39;
      const bool lensEdge = LensAt(gx, gy) && (!LensAt(gx - 1, gy) || !LensAt(gx + 1, gy) ||
                                               !LensAt(gx, gy - 1) || !LensAt(gx, gy + 1));
      if (seamEdge) c = {255, 0, 255};
      if (lensEdge && ((gx + gy) / 4) % 2 == 0) c = {255, 255, 0};
      uint8_t* p = rgb.data() + (static_cast<std::size_t>(gy) * kGuideWidth + gx) * 3;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kGuideWidth;
  image.height = kGuideHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), kGuideWidth * 3, nullptr)) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), kGuideWidth * 3, nullptr))
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace pack
