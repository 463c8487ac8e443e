// PNG and WAV files for captures and exported assets. Each writer returns
// true only when the whole file reached the disk (errno tells why not).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace host {

// The shape of one pixel of the monitor's two resolutions shown at 4:3:
// 320x200 pixels are 5 wide to 6 high, 720x400 dots 20 wide to 27 high.
// Written into each PNG of those sizes as its pHYs chunk (pixels per unit
// across and down, the inverse), so viewers show the picture unsquashed.
// Zero for any other size (square pixels, no chunk).
struct PixelAspect {
  int width = 0, height = 0;
};
constexpr PixelAspect PixelAspectOf(int width, int height) {
  if (width == 320 && height == 200) return {5, 6};
  if (width == 720 && height == 400) return {20, 27};
  return {};
}

// Each writer writes the whole file into an open stream (the caller closes
// it; a failure to close is a failure of the write), and the PNG writers
// also into a file by name, created or truncated.
//
// An 8-bit indexed PNG; `palette` holds 256 entries of 8-bit red, green, blue.
bool WritePngIndexed(std::FILE* file, int width, int height, std::span<const uint8_t> pixels,
                     std::span<const uint8_t, 768> palette);
bool WritePngIndexed(const std::string& path, int width, int height, std::span<const uint8_t> pixels,
                     std::span<const uint8_t, 768> palette);
// An RGB PNG from 0xAARRGGBB pixels.
bool WritePngRgb(std::FILE* file, int width, int height, std::span<const uint32_t> pixels);
bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint32_t> pixels);
// A picture of at most 16 colours (a text frame) as a 4-bit palette PNG with
// the same pixels; one of more colours is written as RGB.
bool WritePngFewColours(std::FILE* file, int width, int height, std::span<const uint32_t> pixels);
bool WritePngFewColours(const std::string& path, int width, int height, std::span<const uint32_t> pixels);
// A mono 16-bit PCM WAV.
bool WriteWav(std::FILE* file, int sampleRate, std::span<const int16_t> samples);
// Exactly `bytes`.
bool WriteBytes(std::FILE* file, std::span<const uint8_t> bytes);

}  // namespace host
