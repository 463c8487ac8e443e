#include "platform/real48.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kBias = 129;
constexpr int kBits = 40;  // significand bits, the leading one included
}  // namespace

// A Real48 is significand * 2^(exponent - kBias - (kBits - 1)). Normalize
// takes m * 2^(exponent - kBias - (kBits - 1) - extraBits), where the lowest
// bit of m may be a sticky bit standing for lost lower bits, and rounds it
// to kBits significant bits.
Real48 Real48::Normalize(bool negative, unsigned __int128 m, int exponent, int extraBits) {
  Real48 r;
  if (m == 0) return r;
  // Bring the leading one to bit kBits - 1 + extraBits.
  const int top = kBits - 1 + extraBits;
  int msb = 127;
  while (!((m >> msb) & 1)) --msb;
  if (msb > top) {
    const int shift = msb - top;
    const bool sticky = (m & ((static_cast<unsigned __int128>(1) << shift) - 1)) != 0;
    m >>= shift;
    if (sticky) m |= 1;
    exponent += shift;
  } else if (msb < top) {
    m <<= (top - msb);
    exponent -= (top - msb);
  }
  // Round to nearest, ties to even, on the extra bits.
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (extraBits - 1);
  const unsigned __int128 rest = m & ((half << 1) - 1);
  m >>= extraBits;
  if (rest > half || (rest == half && (m & 1))) {
    ++m;
    if (m >> kBits) {
      m >>= 1;
      ++exponent;
    }
  }
  if (exponent <= 0) return r;  // underflow to zero
  if (exponent > 255) exponent = 255;
  r.negative_ = negative;
  r.exponent_ = static_cast<uint8_t>(exponent);
  r.significand_ = static_cast<uint64_t>(m);
  return r;
}

Real48 Real48::FromInt(int32_t value) {
  if (value == 0) return {};
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : value;
  return Normalize(negative, static_cast<unsigned __int128>(magnitude) << 8, kBias + kBits - 1, 8);
}

double Real48::ToDouble() const {
  if (exponent_ == 0) return 0.0;
  const double v = std::ldexp(static_cast<double>(significand_), exponent_ - kBias - (kBits - 1));
  return negative_ ? -v : v;
}

int32_t Real48::Trunc() const {
  if (exponent_ == 0) return 0;
  const int shift = exponent_ - kBias - (kBits - 1);
  uint64_t magnitude;
  if (shift >= 0)
    magnitude = shift > 23 ? UINT64_MAX : significand_ << shift;
  else
    magnitude = -shift >= 64 ? 0 : significand_ >> -shift;
  const auto v = static_cast<int64_t>(std::min<uint64_t>(magnitude, INT32_MAX));
  return static_cast<int32_t>(negative_ ? -v : v);
}

Real48 operator*(Real48 a, Real48 b) {
  if (a.exponent_ == 0 || b.exponent_ == 0) return {};
  const unsigned __int128 product = static_cast<unsigned __int128>(a.significand_) * b.significand_;
  // a * b = product * 2^(ea + eb - 2 * (kBias + kBits - 1)).
  return Real48::Normalize(a.negative_ != b.negative_, product, a.exponent_ + b.exponent_ - (kBias + kBits - 1) + 8, 8);
}

Real48 operator/(Real48 a, Real48 b) {
  if (a.exponent_ == 0) return {};
  if (b.exponent_ == 0) std::abort();  // division by zero: the runtime stopped with error 200
  constexpr int kExtra = 48;
  const unsigned __int128 numerator = static_cast<unsigned __int128>(a.significand_) << kExtra;
  unsigned __int128 q = numerator / b.significand_;
  const bool sticky = (numerator % b.significand_) != 0;
  q <<= 1;
  if (sticky) q |= 1;
  // a / b = q * 2^(ea - eb - kExtra - 1), the last bit of q being sticky.
  return Real48::Normalize(a.negative_ != b.negative_, q, a.exponent_ - b.exponent_ - kExtra - 1 + (kBias + kBits - 1) + 8, 8);
}
