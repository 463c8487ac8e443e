// Spoilt copies of an embedded asset image (the driver descriptor, the
// stroked font), for the tests that check each image is rejected.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "platform/crc32.h"

namespace qs_test {

// After a change, the trailing checksum is either left as it was (so it no
// longer matches, or the image is too short to hold it) or recomputed, so a
// test can reach the structural checks behind it.
enum class Checksum { Left, Resealed };

// One way of spoiling an image: the name the case is shown under, the
// change to the bytes, and what happens to the checksum afterwards.
struct Corruption {
  const char* what;
  void (*change)(std::vector<uint8_t>& bytes);
  Checksum checksum;
};

// How a failing case is shown: its name and what became of the checksum.
inline void PrintTo(const Corruption& c, std::ostream* os) {
  *os << c.what << " (checksum " << (c.checksum == Checksum::Resealed ? "resealed" : "left as it was") << ")";
}

// Recomputes the little-endian CRC-32 in the last four bytes over all the
// bytes before it.
inline std::vector<uint8_t> Reseal(std::vector<uint8_t> image) {
  const std::size_t sealed = image.size() - 4;
  const uint32_t crc = pc::Crc32(std::span<const uint8_t>(image).first(sealed));
  for (int i = 0; i < 4; ++i) image[sealed + i] = static_cast<uint8_t>(crc >> (8 * i));
  return image;
}

// A copy of `image` with the corruption applied.
inline std::vector<uint8_t> Corrupt(std::span<const uint8_t> image, const Corruption& c) {
  std::vector<uint8_t> bytes(image.begin(), image.end());
  c.change(bytes);
  return c.checksum == Checksum::Resealed ? Reseal(std::move(bytes)) : bytes;
}

}  // namespace qs_test
