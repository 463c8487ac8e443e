// The runtime: the shared random generator, block moves, the heap, Halt
// and UpCase.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "platform/runtime.h"

namespace {

TEST(Random, FirstDrawsFromStateZero) {
  RandSeed = 0;
  // state 1, then 134775814, ... ; Random(n) = state * n div 2^32.
  uint32_t state = 0;
  // The expected draws are worked out here from the formula, apart from the generator. The 64-bit
  // product matters: state * 600 overflows 32 bits, and the draw is its upper half.
  for (int i = 0; i < 20; ++i) {
    state = state * 134775813u + 1u;
    const uint16_t expected = static_cast<uint16_t>((static_cast<uint64_t>(state) * 600) >> 32);
    EXPECT_EQ(Random(600), expected) << "draw " << i;
  }
  RandSeed = 0;
  EXPECT_EQ(Random(600), 0);        // state 1
  EXPECT_EQ(RandSeed, 1u);
  // 134775814 * 600 is 80865488400, and divided by 2^32 that gives 18.83, so the draw is 18.
  EXPECT_EQ(Random(600), 18);       // state 134775814
  EXPECT_EQ(RandSeed, 134775814u);
}

TEST(Random, ValuesStayBelowN) {
  RandSeed = 12345;
  for (uint16_t n : {1, 2, 3, 17, 180, 600, 65535})
    for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(n), n);
  // Zero stands outside the loop because no unsigned value is below 0.
  EXPECT_EQ(Random(0), 0);
}

TEST(Move, OverlappingBlocksCopyAsIfAscendingWhenDestIsLower) {
  std::array<uint8_t, 16> buf;
  std::iota(buf.begin(), buf.end(), 0);
  Move(buf.data() + 3, buf.data(), 10);  // the strip shift: three bytes down
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i + 3);
  std::iota(buf.begin(), buf.end(), 0);
  // Moving up by three, a plain ascending copy would overwrite bytes 3 to 9 before reading them
  // and repeat 0, 1, 2.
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
    // Reached only if Halt returns instead of throwing.
    FAIL();
  } catch (const HaltRequest& h) {
    EXPECT_EQ(h.code, 42);
  }
}

TEST(UpCase, OnlyLowerCaseLettersChange) {
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  // The backquote and the brace are the direct neighbours of 'a' and 'z', so they catch a range
  // that is off by one.
  for (char c : {'A', '0', '{', '`', ' ', static_cast<char>(0xE1)}) EXPECT_EQ(UpCase(c), c);
}

}  // namespace
