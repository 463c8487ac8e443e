// A 64-bit FNV-1a digest of bytes fed in pieces: the same value on every
// build and every host, for comparing what two runs showed or played.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

class Digest {
 public:
  // The starting state. It is the FNV offset basis without its last digit;
  // the recorded end-to-end digests were made with it, so it stays.
  static constexpr uint64_t kStart = 1469598103934665603ull;
  static constexpr uint64_t kPrime = 1099511628211ull;

  constexpr Digest& Add(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) state_ = (state_ ^ b) * kPrime;
    return *this;
  }
  constexpr uint64_t value() const { return state_; }

 private:
  uint64_t state_ = kStart;
};

constexpr uint64_t DigestOf(std::span<const uint8_t> bytes) { return Digest().Add(bytes).value(); }

}  // namespace pc
