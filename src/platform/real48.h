// The 6-byte real: sign, 8-bit exponent (bias 129) and a 40-bit significand
// whose leading 1 is implicit (39 stored bits). Products and quotients are
// rounded to the nearest representable value (ties to even), as the
// hardware-less floating point of the original runtime did. Results differ
// from double in the last bits, and the lens geometry depends on exactly that.
#pragma once

#include <cstdint>

class Real48 {
 public:
  constexpr Real48() = default;
  static Real48 FromInt(int32_t value);
  // Exact value as a double (every Real48 fits a double's 53 bits).
  double ToDouble() const;
  // Truncation towards zero.
  int32_t Trunc() const;

  friend Real48 operator*(Real48 a, Real48 b);
  friend Real48 operator/(Real48 a, Real48 b);
  friend bool operator==(Real48 a, Real48 b) = default;

  uint8_t Exponent() const { return exponent_; }
  // Significand with the implicit leading bit: 2^39 <= value < 2^40 (0 for zero).
  uint64_t Significand() const { return significand_; }
  bool Negative() const { return negative_; }

 private:
  static Real48 Normalize(bool negative, unsigned __int128 significand, int exponent, int extraBits);
  bool negative_ = false;
  uint8_t exponent_ = 0;  // 0 means the value is zero
  uint64_t significand_ = 0;
};
