// Cuts the program's icon out of the intro's picture (the RIX3 file that
// make_picture writes) and writes it as an RGB PNG of the given size:
//
//   make_icon <picture.rix> <size> <out.png>
//
// The icon is the square around the quasar, 64 picture pixels on a side.
// Smaller sizes average each block of picture pixels, so the 32 px icon
// stays smooth; larger sizes repeat each pixel, so the 256 px icon keeps
// the picture's crisp pixels.
#include <png.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr std::size_t kPaletteOffset = 10, kPixelsOffset = 778;
constexpr std::size_t kFileSize = kPixelsOffset + kWidth * kHeight;
// The square: the quasar's core (250, 122) in the middle, its disk and
// jets reaching across it, no lettering.
constexpr int kLeft = 218, kTop = 90, kSide = 64;
static_assert(kLeft + kSide <= kWidth && kTop + kSide <= kHeight);

constexpr uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool WriteRgbPng(const std::string& path, int size, const std::vector<uint8_t>& rgb) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * size * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file.get()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon <picture.rix> <size> <out.png>\n");
    return 2;
  }
  const std::string sizeText = argv[2];
  int size = 0;
  const auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
  // Whole multiples or fractions of the square only, so no pixel is split.
  if (error != std::errc{} || end != sizeText.data() + sizeText.size() || size <= 0 || size > 4096 ||
      (size < kSide ? kSide % size != 0 : size % kSide != 0)) {
    std::fprintf(stderr, "make_icon: the size %s is not a whole fraction or multiple of %d\n", sizeText.c_str(),
                 kSide);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> rix((std::istreambuf_iterator<char>(in)), {});
  if (rix.size() != kFileSize || std::string(rix.begin(), rix.begin() + 4) != "RIX3") {
    std::fprintf(stderr, "make_icon: %s is not a 320x200 RIX3 picture\n", argv[1]);
    return 1;
  }

  std::vector<uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The block of picture pixels behind this icon pixel (one pixel when
      // enlarging).
      const int block = size < kSide ? kSide / size : 1;
      const int sx = size < kSide ? x * block : x / (size / kSide);
      const int sy = size < kSide ? y * block : y / (size / kSide);
      std::array<int, 3> sum{};
      for (int by = 0; by < block; ++by)
        for (int bx = 0; bx < block; ++bx) {
          const uint8_t index = rix[kPixelsOffset + static_cast<std::size_t>(kTop + sy + by) * kWidth + kLeft + sx + bx];
          for (int c = 0; c < 3; ++c) sum[c] += Expand6(rix[kPaletteOffset + index * 3u + c]);
        }
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * size + x) * 3 + c] =
            static_cast<uint8_t>((sum[c] + block * block / 2) / (block * block));
    }
  if (!WriteRgbPng(argv[3], size, rgb)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
