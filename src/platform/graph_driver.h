// The program's own graphics-driver image: a descriptor of the software
// renderer that draws the 320x200 256-colour mode into the emulated VGA's
// frame buffer. It carries no code, only what the driver table needs.
//
// Image layout (numbers little-endian):
//
//   offset  size  field
//        0     4  magic "QSGD"
//        4     1  format version, 1
//        5     1  length n of the driver name (1..8)
//        6     n  driver name, printable ASCII ("SVGA256")
//      6+n     1  number of modes m (1..16)
//                 m mode records:
//                   +0 u16 width in pixels
//                   +2 u16 height in pixels
//                   +4 u16 number of colours
//                   +6 u8  BIOS video mode that the renderer emulates
//                   +7 u8  length l of the mode name (1..63)
//                   +8 l   mode name, printable ASCII
//   (end)      4  CRC-32 of every byte before it
//
// Mode 0 must be 320x200 with 256 colours, the one mode the renderer draws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc {

namespace driverimage {
inline constexpr std::array<uint8_t, 4> kMagic = {'Q', 'S', 'G', 'D'};
inline constexpr uint8_t kVersion = 1;
inline constexpr std::size_t kMaxNameLength = 8;
inline constexpr std::size_t kMaxModes = 16;
inline constexpr std::size_t kMaxModeNameLength = 63;
inline constexpr std::size_t kModeFixedSize = 8;
inline constexpr std::size_t kTrailerSize = 4;
}  // namespace driverimage

struct DriverMode {
  int width = 0;
  int height = 0;
  int colours = 0;
  int biosMode = 0;
  std::string name;
};

struct DriverImageInfo {
  std::string name;
  std::vector<DriverMode> modes;
};

// The descriptor's contents, or nothing if the image is corrupt, truncated
// or not meant for the 320x200x256 renderer.
std::optional<DriverImageInfo> ReadDriverImage(std::span<const uint8_t> image);

}  // namespace pc
