// Block symbols for cells of one colour: the changed-cells encoder gives
// them without asking chafa, and what it gives must be chafa's own cell
// for every colour, in every colour depth the terminal may have. And the
// packed pixels by which it knows a cell seen before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/encoders/chafa_encoder.h"

namespace {

using host::encoders::ChafaEncoder;
using host::encoders::SymbolColours;

constexpr int kW = 640, kH = 480, kColumns = 80, kRows = 30;

// The colour of cell `n` counted over all frames: greys and the pure
// primaries first, then colours spread over the whole cube.
uint32_t ColourOf(int n) {
  const auto v = static_cast<uint32_t>(n % 256);
  if (n < 256) return v * 0x010101u;
  if (n < 1024) return v << (8 * (n / 256 - 1));
  return (static_cast<uint32_t>(n) * 0x9E3779B1u >> 8) & 0xFFFFFFu;
}

struct DepthCase {
  const char* name;
  SymbolColours colours;
  bool cp437;
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class OneColourCells : public ::testing::TestWithParam<DepthCase> {};

TEST_P(OneColourCells, AreChafasOwn) {
  const DepthCase& c = GetParam();
  auto whole = ChafaEncoder::Symbols(kColumns, kRows, 8, 16, c.colours, c.cp437);
  auto changed = ChafaEncoder::Symbols(kColumns, kRows, 8, 16, c.colours, c.cp437);
  std::vector<uint32_t> frame(kW * kH);
  std::vector<host::encoders::Cell> a, b;
  for (int f = 0; f < 8; ++f) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        frame[y * kW + x] = 0xFF000000u | ColourOf(f * kColumns * kRows + (y / 16) * kColumns + x / 8);
    whole->EncodeSymbols(frame, kW, kH, a);
    changed->EncodeChangedSymbols(frame, kW, kH, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(a[i], b[i]) << "frame " << f << ", cell " << i << ", colour " << std::hex
                            << ColourOf(f * kColumns * kRows + static_cast<int>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, OneColourCells,
                         ::testing::Values(DepthCase{"TrueColour", SymbolColours::kTrueColour, false},
                                           DepthCase{"Xterm256", SymbolColours::k256, false},
                                           DepthCase{"Ansi16", SymbolColours::k16, false},
                                           DepthCase{"TrueColourCp437", SymbolColours::kTrueColour, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell seen before is known by its packed pixels, so they must tell
// apart any two cells: a change of any one pixel, even or odd, to another
// of the cell's colours or to a new one. A 17th colour is not packed.
TEST(PackedPixels, AreTheirPixelsAndNoOthers) {
  using host::encoders::PackedPixels;
  std::array<uint32_t, 64> cell{};
  for (std::size_t i = 0; i < cell.size(); ++i) cell[i] = 0xFF000000u | static_cast<uint32_t>(i % 16) * 0x030507u;
  const auto packed = PackedPixels::Of(cell);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(packed->Are(cell));
  for (const std::size_t at : {0u, 1u, 2u, 37u, 62u, 63u}) {
    for (const uint32_t other : {cell[(at + 1) % cell.size()], 0xFFABCDEFu}) {
      auto changed = cell;
      changed[at] = other;
      EXPECT_FALSE(packed->Are(changed)) << "pixel " << at << " made " << std::hex << other;
      const auto repacked = PackedPixels::Of(changed);
      if (other == 0xFFABCDEFu) {
        EXPECT_FALSE(repacked) << "17 colours, pixel " << at;
      } else {
        ASSERT_TRUE(repacked) << "pixel " << at;
        EXPECT_TRUE(repacked->Are(changed)) << "pixel " << at;
        EXPECT_FALSE(repacked->Are(cell)) << "pixel " << at;
      }
    }
  }
  std::array<uint32_t, 64> one;
  one.fill(0xFF102030u);
  const auto plain = PackedPixels::Of(one);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->Are(one));
  EXPECT_FALSE(plain->Are(cell));
}

}  // namespace
