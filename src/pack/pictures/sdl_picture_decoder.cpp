#include <SDL_image.h>

#include <memory>

#include "base/module.h"
#include "pack/picture_decoder.h"

namespace pack {

namespace {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

std::optional<std::vector<uint8_t>> DecodeRgb(std::span<const uint8_t> bytes, const char* type, int width, int height,
                                              std::string& error) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  Surface decoded(rw ? IMG_LoadTyped_RW(rw, 1, type) : nullptr);
  Surface rgba(decoded ? SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGBA32, 0) : nullptr);
  if (!rgba) {
    error = SDL_GetError();
    return std::nullopt;
  }
  if (rgba->w != width || rgba->h != height) {
    error = "its header declares another size than its pixels have";
    return std::nullopt;
  }
  std::vector<uint8_t> rgb(static_cast<std::size_t>(rgba->w) * rgba->h * 3);
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
    for (int x = 0; x < rgba->w; ++x) {
      const uint8_t* p = row + 4 * x;
      uint8_t* q = rgb.data() + (static_cast<std::size_t>(y) * rgba->w + x) * 3;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
    }
  }
  return rgb;
}

constexpr PictureDecoder kDecoder{&DecodeRgb};
constexpr qs_module kModule{kQsModuleAbi, "pictures", &kDecoder};

}  // namespace

const qs_module& SdlPicturesModule() { return kModule; }

}  // namespace pack
