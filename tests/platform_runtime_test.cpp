// The runtime: the shared random generator, block moves, the heap, Halt
// and the 6-byte real.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>

#include "platform/real48.h"
#include "platform/runtime.h"

namespace {

TEST(Random, FirstDrawsFromStateZero) {
  RandSeed = 0;
  // state 1, then 134775814, ... ; Random(n) = state * n div 2^32.
  uint32_t state = 0;
  for (int i = 0; i < 20; ++i) {
    state = state * 134775813u + 1u;
    const uint16_t expected = static_cast<uint16_t>((static_cast<uint64_t>(state) * 600) >> 32);
    EXPECT_EQ(Random(600), expected) << "draw " << i;
  }
  RandSeed = 0;
  EXPECT_EQ(Random(600), 0);        // state 1
  EXPECT_EQ(RandSeed, 1u);
  EXPECT_EQ(Random(600), 18);       // state 134775814
  EXPECT_EQ(RandSeed, 134775814u);
}

TEST(Random, ValuesStayBelowN) {
  RandSeed = 12345;
  for (uint16_t n : {1, 2, 3, 17, 180, 600, 65535})
    for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(n), n);
  EXPECT_EQ(Random(0), 0);
}

TEST(Move, OverlappingBlocksCopyAsIfAscendingWhenDestIsLower) {
  std::array<uint8_t, 16> buf;
  std::iota(buf.begin(), buf.end(), 0);
  Move(buf.data() + 3, buf.data(), 10);  // the strip shift: three bytes down
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i + 3);
  std::iota(buf.begin(), buf.end(), 0);
  Move(buf.data(), buf.data() + 3, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i + 3], i);
}

TEST(Heap, BlocksAreTrackedAndZeroSizeGivesNoBlock) {
  EXPECT_EQ(GetMem(0), nullptr);
  void* block = GetMem(5043);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapBlockSize(block), 5043u);
  FreeMem(block, 5043);
  EXPECT_EQ(HeapBlockSize(block), 0u);
  FreeMem(nullptr, 0);  // releases nothing
}

TEST(Halt, UnwindsWithTheExitCode) {
  try {
    Halt(42);
    FAIL();
  } catch (const HaltRequest& h) {
    EXPECT_EQ(h.code, 42);
  }
}

TEST(UpCase, OnlyLowerCaseLettersChange) {
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  for (char c : {'A', '0', '{', '`', ' ', static_cast<char>(0xE1)}) EXPECT_EQ(UpCase(c), c);
}

TEST(Real48, IntegersConvertExactly) {
  for (int v : {0, 1, 2, 3, 19, 32, 38, 255, 32767, -5, 65535})
    EXPECT_EQ(Real48::FromInt(v).ToDouble(), static_cast<double>(v));
}

TEST(Real48, QuotientRoundsToFortyBits) {
  // 32 / 38 has the binary expansion 0.110101111001010000110101111..., and
  // its 40-bit significand rounds down, so 19 * S and 38 * S fall just short
  // of 16 and 32.
  const Real48 s = Real48::FromInt(32) / Real48::FromInt(38);
  EXPECT_LT(s.ToDouble(), 32.0 / 38.0);
  EXPECT_EQ((Real48::FromInt(19) * s).Trunc(), 15);
  EXPECT_EQ((Real48::FromInt(38) * s).Trunc(), 31);
  EXPECT_EQ((Real48::FromInt(20) * s).Trunc(), 16);
  // Quotients that are exact in binary stay exact.
  EXPECT_EQ((Real48::FromInt(32) / Real48::FromInt(8)).ToDouble(), 4.0);
  EXPECT_EQ((Real48::FromInt(32) / Real48::FromInt(44)).Trunc(), 0);
}

TEST(Real48, MatchesCorrectlyRoundedDivisionAndProduct) {
  // For every lens column height t, S = 32 / (2t) and k = trunc(j * S)
  // agree with the exact rule except where rounding says otherwise.
  for (int t = 1; t <= 40; ++t) {
    const Real48 s = Real48::FromInt(32) / Real48::FromInt(2 * t);
    const double exact = 32.0 / (2 * t);
    // The 40-bit value lies within half a unit in the last place.
    const double ulp = std::ldexp(1.0, static_cast<int>(s.Exponent()) - 129 - 39);
    EXPECT_LE(std::abs(s.ToDouble() - exact), ulp / 2) << "t=" << t;
    for (int j = 1; j <= 2 * t; ++j) {
      const int k = (Real48::FromInt(j) * s).Trunc();
      const int ideal = (16 * j) / t;
      EXPECT_TRUE(k == ideal || k == ideal - 1) << "t=" << t << " j=" << j;
    }
  }
}

}  // namespace
