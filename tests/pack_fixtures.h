// A sysop's own pack, made here: a photo-like picture drawn from gradients
// and shapes (no image is fetched), a small tune of three voices and texts
// of its own. Shared by the pack tests and the pack benchmark.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace pack_test {

// 320x200 RGB, or any size for the wrong-size cases: a dusk sky, a sun
// with a halo, two ranges of hills, a lake that mirrors the sky, and a
// fine grain as a camera would give. Deterministic.
inline std::vector<uint8_t> PhotoPixels(int width = 320, int height = 200) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  uint32_t grain = 12345;
  const double horizon = height * 0.62;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const double sy = y < horizon ? y : 2 * horizon - y;  // the lake mirrors the sky
      const double t = sy / horizon;
      double r = 30 + 200 * t, g = 20 + 90 * t * t, b = 90 + 60 * (1 - t);
      const double dx = u - 0.68, dy = sy / height - 0.45;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < 0.06) {
        r = 255, g = 230, b = 150;
      } else if (d < 0.25) {
        const double halo = (0.25 - d) / 0.19;
        r += (255 - r) * halo * 0.7, g += (200 - g) * halo * 0.6, b += (120 - b) * halo * 0.3;
      }
      const double far = horizon - 30 - 18 * std::sin(u * 9.0) - 9 * std::sin(u * 23.0 + 1);
      const double near = horizon - 8 - 14 * std::sin(u * 5.0 + 2) - 5 * std::sin(u * 31.0);
      if (y < horizon && y > near) r = 40 + 20 * v, g = 35 + 25 * v, b = 45;
      else if (y < horizon && y > far) r = 90, g = 70 + 20 * u, b = 110;
      if (y >= horizon) {
        const double ripple = 0.75 + 0.25 * std::sin(y * 1.7 + std::sin(x * 0.05) * 3);
        r *= ripple * 0.8, g *= ripple * 0.85, b *= ripple;
      }
      grain = grain * 1664525u + 1013904223u;
      const double n = static_cast<double>(grain >> 24) / 255.0 * 10 - 5;
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
      rgb[at] = static_cast<uint8_t>(std::clamp(r + n, 0.0, 255.0));
      rgb[at + 1] = static_cast<uint8_t>(std::clamp(g + n, 0.0, 255.0));
      rgb[at + 2] = static_cast<uint8_t>(std::clamp(b + n, 0.0, 255.0));
    }
  return rgb;
}

// RGB pixels as a PNG file's bytes (with alpha: RGBA, alpha from `alpha`).
inline std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr);
  std::vector<uint8_t> bytes(size);
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), width * 3, nullptr);
  bytes.resize(size);
  return bytes;
}

inline std::vector<uint8_t> PhotoPng(int width = 320, int height = 200) {
  return EncodeRgbPng(PhotoPixels(width, height), width, height);
}

// A tune of our own: three voices (bass, chords, a bell) on channels 1 to
// 3 only, so channels 4 to 9 never play and their bars never show.
inline constexpr std::string_view kTuneScore = R"(; A small tune for a test pack: C major, two patterns.
instrument 0 bass
  modulator mult=1 level=20 attack=15 decay=4 sustain=5 release=6
  carrier   mult=1 level=0  attack=15 decay=3 sustain=3 release=6
  voice     feedback=4 connection=fm
instrument 1 organ
  modulator mult=2 level=26 attack=12 decay=2 sustain=2 release=5 sustained
  carrier   mult=1 level=4  attack=12 decay=2 sustain=2 release=5 sustained
  voice     feedback=2 connection=additive
instrument 2 bell
  modulator mult=7 level=18 attack=15 decay=6 sustain=9 release=5
  carrier   mult=2 level=0  attack=15 decay=5 sustain=8 release=5 wave=1
  voice     feedback=3 connection=fm

pattern 0 verse
00 | C-2 | C-4 | E-5 | ... | ... | ... | ... | ... | ...
04 | ... | ... | G-5 | ... | ... | ... | ... | ... | ...
08 | G-1 | B-3 | D-5 | ... | ... | ... | ... | ... | ...
12 | ... | ... | G-5 | ... | ... | ... | ... | ... | ...
16 | A-1 | A-3 | C-5 | ... | ... | ... | ... | ... | ...
20 | ... | ... | E-5 | ... | ... | ... | ... | ... | ...
24 | F-1 | F-3 | A-4 | ... | ... | ... | ... | ... | ...
28 | ... | off | C-5 | ... | ... | ... | ... | ... | ...
32 | C-2 | E-4 | G-5 | ... | ... | ... | ... | ... | ...
40 | G-1 | D-4 | B-5 | ... | ... | ... | ... | ... | ...
48 | F-1 | C-4 | A-5 | ... | ... | ... | ... | ... | ...
56 | G-1 | B-3 | G-5 | ... | ... | ... | ... | ... | ...
60 | ... | off | off | ... | ... | ... | ... | ... | ...

pattern 1 chorus
00 | F-1 F3 | A-3 | C-6 | ... | ... | ... | ... | ... | ...
08 | C-2 | G-3 | E-6 | ... | ... | ... | ... | ... | ...
16 | G-1 | B-3 | D-6 | ... | ... | ... | ... | ... | ...
24 | C-2 | C-4 | C-6 | ... | ... | ... | ... | ... | ...
32 | A-1 | E-4 | A-5 | ... | ... | ... | ... | ... | ...
40 | F-1 | F-3 | C-6 | ... | ... | ... | ... | ... | ...
48 | G-1 | D-4 | B-5 | ... | ... | ... | ... | ... | ...
56 | C-2 F1 | off | off | ... | ... | ... | ... | ... | ...

order 0 1 jump 0
)";

inline constexpr std::string_view kOwnToml = R"(# A sysop's own intro.
title = "The Rusty Modem BBS"
greeting = [
  "Welcome to The Rusty Modem \u2502 since 1994",
  "Keys 1, 2 and 3 steer the lenses; Esc ends the show",
  "Dialing in..",
]
scroll_text = "THE RUSTY MODEM BBS   +1-555-0199   24H   NEW FILES DAILY   \u00a7   "
picture = "photo.png"
music = "tune.score"

[credit]
prefix = "SySoP: "
handle = [
  { text = " RUST", colour = 14 },
  { text = "Y ", colour = 12 },
]
)";

inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}
inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The whole pack in `dir`: intro.toml, photo.png and tune.score.
inline void WriteOwnPack(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  WriteFile(dir / "intro.toml", kOwnToml);
  WriteFile(dir / "photo.png", PhotoPng());
  WriteFile(dir / "tune.score", kTuneScore);
}

}  // namespace pack_test
