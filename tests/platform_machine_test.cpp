// The emulated PC's hardware as the program meets it: the VGA DAC ports,
// the clock and the retrace, and the BIOS keyboard buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/palette.h"
#include "display/retrace.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/machine/machine.h"
#include "test_support.h"

namespace {

using qs_test::MachineTest;

// ---------------------------------------------------------------- VGA DAC

using DacTest = MachineTest;

// Six writes follow one index write. The DAC array is flat with three bytes per entry, so entry 10
// starts at 30 and the fourth byte lands at 33, the red of entry 11.
TEST_F(DacTest, WriteIndexAdvancesAfterEachBlue) {
  PortOut(0x3C8, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) PortOut(0x3C9, v);
  EXPECT_EQ(machine.vga.dac[30], 1);
  EXPECT_EQ(machine.vga.dac[32], 3);
  EXPECT_EQ(machine.vga.dac[33], 4);  // entry 11 without a new index
  EXPECT_EQ(machine.vga.dac[35], 6);
  // Components are 6 bits wide.
  SetDacEntry(255, 0xFF, 64, 63);
  uint8_t r, g, b;
  GetDacEntry(255, r, g, b);
  // Excess bits are masked off, not clamped: 0xFF & 63 is 63, but 64 & 63 is 0. Clamping would
  // have given 63 for green too.
  EXPECT_EQ(r, 63);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 63);
}

TEST_F(DacTest, ReadIndexAdvancesAfterEachBlueAndWholePalettesRoundTrip) {
  Palette p;
  // The mask keeps each component within 6 bits, since larger values would be cut by the DAC and
  // not compare equal when read back.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7) & 63);
  WriteDacPalette(p);
  // Entry 254 starts at byte 762, so six reads cover the last two entries and stop at the
  // palette's end.
  PortOut(0x3C7, 254);
  std::vector<uint8_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(PortIn(0x3C9));
  EXPECT_EQ(got, std::vector<uint8_t>(p.begin() + 762, p.end()));
  Palette back{};
  ReadDacPalette(back);
  EXPECT_EQ(back, p);
}

// ---------------------------------------------------------------- clock

using ClockTest = MachineTest;

TEST_F(ClockTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  WaitRetrace();
  const int64_t first = machine.Now();
  EXPECT_EQ(first, pc::RefreshStart(1));  // the retrace at time 0 was under way
  EXPECT_TRUE(PortIn(0x3DA) & 0x08);
  WaitRetrace();  // called while a retrace is in progress
  EXPECT_EQ(machine.Now(), pc::RefreshStart(2));
  // A refresh lasts about 14.27 ms, so 5 ms on the beam is past the retrace but still in refresh
  // 2, and the next wait must end at refresh 3.
  machine.Advance(5 * pc::kMillisecond);
  EXPECT_FALSE(PortIn(0x3DA) & 0x08);
  WaitRetrace();
  EXPECT_EQ(machine.Now(), pc::RefreshStart(3));
}

TEST_F(ClockTest, RefreshesAreSeventyPerSecond) {
  EXPECT_NEAR(1e9 / static_cast<double>(pc::RefreshStart(1000) - pc::RefreshStart(999)), 70.086, 0.001);
  EXPECT_NEAR(1e9 / static_cast<double>(pc::TickTime(1000) - pc::TickTime(999)), 18.2065, 0.0001);
  // The two middle values are adjacent nanoseconds close to one refresh period, where a rounding
  // slip could pick a refresh that starts after t.
  for (int64_t t : {int64_t{0}, int64_t{14'268'156}, int64_t{14'268'157}, int64_t{1'000'000'000}})
    EXPECT_LE(pc::RefreshStart(pc::RefreshAt(t)), t);
}

TEST_F(ClockTest, WaitsAdvanceMachineTimeExactly) {
  struct Case {
    uint16_t ms;
    int64_t ns;
  };
  // The largest 16-bit wait is 65,535,000,000 ns, which overflows 32 bits; a wait of 0 must not
  // move the clock.
  for (const Case c : {Case{0, 0}, Case{1, 1'000'000}, Case{50, 50'000'000}, Case{65535, 65'535'000'000}}) {
    const int64_t start = machine.Now();
    WaitMs(c.ms);
    EXPECT_EQ(machine.Now() - start, c.ns) << c.ms;
  }
  const int64_t start = machine.Now();
  const int64_t shown = host_.Refreshes();
  Delay(1000);
  EXPECT_EQ(machine.Now() - start, pc::kSecond);
  // One second holds 70 or 71 refresh starts, depending on where in a refresh it begins.
  EXPECT_NEAR(static_cast<double>(host_.Refreshes() - shown), 70.0, 1.0);
}

// ---------------------------------------------------------------- keyboard

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndDropsTheRest) {
  // Of 'a' to 't' the first fifteen stay: one of the 16 slots is kept empty so that a full ring
  // differs from an empty one, where head equals tail.
  for (int i = 0; i < 20; ++i) machine.keyboard.Push(0x1E, static_cast<uint8_t>('a' + i));
  std::string got;
  while (KeyPressed()) got += ReadKey();
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST_F(KeyboardTest, CopyingTheTailIntoTheHeadEmptiesTheBuffer) {
  EXPECT_EQ(MemW(0x40, 0x1A), 0x1E);
  EXPECT_EQ(MemW(0x40, 0x1C), 0x1E);
  machine.keyboard.Push(0x02, '1');
  machine.keyboard.Push(0x03, '2');
  // Each key takes two bytes, so two keys move the tail from 0x1E to 0x22.
  EXPECT_EQ(MemW(0x40, 0x1C), 0x22);
  EXPECT_EQ(MemW(0x40, 0x1E), 0x0231);  // character in the low byte, scan code in the high
  SetMemW(0x40, 0x1A, MemW(0x40, 0x1C));
  EXPECT_FALSE(KeyPressed());
  // The buffer wraps around its 16 slots.
  for (int round = 0; round < 40; ++round) {
    // The ring resumes at 0x22, 14 slots before its end, so 40 rounds wrap it more than once.
    machine.keyboard.Push(0x10, 'q');
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'q');
  }
}

TEST_F(KeyboardTest, ExtendedKeysGiveZeroThenTheScanCode) {
  machine.keyboard.Push(0x48, 0);  // cursor up
  machine.keyboard.Push(0x3B, 0);  // F1
  std::vector<int> got;
  while (KeyPressed()) got.push_back(static_cast<uint8_t>(ReadKey()));
  // KeyPressed() has to stay true between the zero and its scan code, or the loop would end before
  // the final 0x3B.
  EXPECT_EQ(got, (std::vector<int>{0, 0x48, 0, 0x3B}));
}

TEST_F(KeyboardTest, ScriptedKeysArriveAtTheirMachineTime) {
  machine.ScheduleKeys(qs_test::Keys({{100, "1"}, {100, "2"}, {250, "esc"}}));
  // The delays stop at 99, 101 and 301 ms, on either side of the keys due at 100 and past the one
  // at 250. Keys with equal times keep their script order.
  Delay(99);
  EXPECT_FALSE(KeyPressed());
  Delay(2);
  std::string got;
  while (KeyPressed()) got += ReadKey();
  EXPECT_EQ(got, "12");
  Delay(200);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 27);
}

}  // namespace
