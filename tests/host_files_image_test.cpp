// The PNGs of captures and exports say how wide their pixels are: the
// monitor's two resolutions fill a 4:3 screen, so viewers that read the
// pHYs chunk show them unsquashed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/files/image_files.h"
#include "test_support.h"

namespace {

// The pHYs chunk's pixels per unit across and down, or {0, 0} without one.
std::pair<uint32_t, uint32_t> PhysOf(const std::string& path) {
  const std::string png = qs_test::ReadText(path);
  const auto at = png.find("pHYs");
  if (at == std::string::npos || at + 13 > png.size()) return {0, 0};
  const auto be = [&](std::size_t i) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(png[i + k]);
    return v;
  };
  EXPECT_EQ(png[at + 12], 0) << "unit: none, only the aspect";
  return {be(at + 4), be(at + 8)};
}

struct AspectCase {
  const char* name;
  int width, height;
  uint32_t across, down;  // pixels per unit: the inverse of the pixel's shape
};
void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

// 320x200 at 4:3: pixels 5 wide to 6 high; 720x400: 20 to 27; others square.
constexpr std::array kAspects = {AspectCase{"Graphics", 320, 200, 6, 5}, AspectCase{"Text", 720, 400, 27, 20},
                                 AspectCase{"OtherSize", 64, 48, 0, 0}};

class PngAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(PngAspect, EveryPngWriterSaysIt) {
  const AspectCase& c = GetParam();
  qs_test::ScopedTempDir dir;
  const auto n = static_cast<std::size_t>(c.width) * c.height;
  const std::vector<uint8_t> indices(n, 1);
  std::array<uint8_t, 768> palette{};
  const std::vector<uint32_t> rgb(n, 0xFF123456u);
  ASSERT_TRUE(host::WritePngIndexed("indexed.png", c.width, c.height, indices, palette));
  ASSERT_TRUE(host::WritePngRgb("rgb.png", c.width, c.height, rgb));
  ASSERT_TRUE(host::WritePngFewColours("few.png", c.width, c.height, rgb));
  for (const char* file : {"indexed.png", "rgb.png", "few.png"})
    EXPECT_EQ(PhysOf(file), std::make_pair(c.across, c.down)) << file;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngAspect, ::testing::ValuesIn(kAspects),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
