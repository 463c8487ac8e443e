// The 6-byte real: exact integers, and quotients and products rounded to
// its 40-bit mantissa.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/real48.h"

namespace {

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
