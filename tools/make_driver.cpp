// Writes the descriptor of the software 320x200x256 renderer, the program's
// graphics-driver image (layout in src/platform/graph_driver.h).
//
//   make_driver <out.drv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/crc32.h"
#include "platform/graph_driver.h"

namespace {

// Low byte first: 320 is 0x0140 and is stored as 40 01.
void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// A length byte, then the characters without a terminator. The length is cut to one byte, so a
// name may have at most 255 characters.
void PutName(std::vector<uint8_t>& out, std::string_view name) {
  out.push_back(static_cast<uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_driver <out.drv>\n");
    return 2;
  }
  namespace di = pc::driverimage;
  std::vector<uint8_t> image(di::kMagic.begin(), di::kMagic.end());
  image.push_back(di::kVersion);
  PutName(image, "SVGA256");
  image.push_back(1);  // one mode
  Put16(image, 320);
  Put16(image, 200);
  Put16(image, 256);
  image.push_back(0x13);
  PutName(image, "VGA/MCGA 320x200x256");
  // The checksum covers all bytes before it, so it is taken before its own four bytes are
  // appended, low byte first.
  const uint32_t crc = pc::Crc32(image);
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>((crc >> (8 * i)) & 0xFF));

  // The image is read back before the output is opened, so a rejected image leaves an existing
  // file untouched.
  if (!pc::ReadDriverImage(image)) {
    std::fprintf(stderr, "make_driver: the written image does not validate\n");
    return 1;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
