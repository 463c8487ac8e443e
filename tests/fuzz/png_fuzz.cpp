// The PNG import of a pack's picture on any bytes: it never crashes, and
// gives either a whole RIX3 picture the intro reads or a reason.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/module.h"
#include "pack/picture.h"
#include "pack/quantiser/quantiser_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The quantiser the program loads as a module, linked in.
  static const bool linked = (base::RegisterModule(pack::ImageQuantModule()), true);
  (void)linked;
  if (size == 0) return 0;
  // The first byte chooses dithering, the rest is the file.
  const bool dither = data[0] & 1;
  pack::PictureResult result = pack::ImportPng(std::span(data + 1, size - 1), dither);
  if (result.rix.empty()) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  if (!pack::CheckRix(std::move(result.rix)).error.empty()) std::abort();
  return 0;
}
