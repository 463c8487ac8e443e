#include "host/common/image_files.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace host {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool WritePng(const std::string& path, int width, int height, int colourType, std::span<const uint8_t> rows,
              int rowBytes, const uint8_t* palette) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  if (palette) {
    colours.resize(256);
    for (int i = 0; i < 256; ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours.data(), 256);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows.data() + y * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file.get()) == 0;
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool WritePngIndexed(const std::string& path, int width, int height, std::span<const uint8_t> pixels,
                     std::span<const uint8_t, 768> palette) {
  return WritePng(path, width, height, PNG_COLOR_TYPE_PALETTE, pixels, width, palette.data());
}

bool WritePngRgb(const std::string& path, int width, int height, std::span<const uint32_t> pixels) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < pixels.size() && i * 3 + 2 < rgb.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, rgb, width * 3, nullptr);
}

bool WriteWav(const std::string& path, int sampleRate, std::span<const int16_t> samples) {
  std::vector<uint8_t> header;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  header.insert(header.end(), {'R', 'I', 'F', 'F'});
  PutLe(header, 36 + dataBytes, 4);
  header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(header, 16, 4);
  PutLe(header, 1, 2);  // PCM
  PutLe(header, 1, 2);  // mono
  PutLe(header, static_cast<uint32_t>(sampleRate), 4);
  PutLe(header, static_cast<uint32_t>(sampleRate) * 2, 4);
  PutLe(header, 2, 2);
  PutLe(header, 16, 2);
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  PutLe(header, dataBytes, 4);
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
  std::vector<uint8_t> data;
  data.reserve(dataBytes);
  for (int16_t s : samples) PutLe(data, static_cast<uint16_t>(s), 2);
  if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) return false;
  return std::fflush(file.get()) == 0;
}

}  // namespace host
