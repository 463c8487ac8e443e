// The scan-out of the text screen: the cursor's shape, the preset row scan,
// and the blink rates of blinking text and of the cursor.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "test_support.h"

namespace {

using ConsoleTest = qs_test::MachineTest;

TEST_F(ConsoleTest, CursorShapeAndPresetRowScanReachTheScanOut) {
  Registers r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  Intr(0x10, r);
  EXPECT_TRUE(machine.vga.CursorHidden());
  r.cx = 0x0C0D;
  Intr(0x10, r);
  EXPECT_FALSE(machine.vga.CursorHidden());
  EXPECT_EQ(machine.vga.cursorStart, 12);
  EXPECT_EQ(machine.vga.cursorEnd, 13);

  GotoXY(1, 1);
  TextColor(15);
  Write(static_cast<char>(0xDB));  // full block: every dot lit
  static std::array<uint32_t, pc::kTextWidth * pc::kTextHeight> px;
  pc::ScanOutText(machine.vga, 0, px);
  const uint32_t white = px[0];
  EXPECT_EQ(white, 0xFFFFFFFFu);
  EXPECT_EQ(px[8], white);  // block graphics repeat their eighth dot
  PortOut(0x3D4, 8);
  PortOut(0x3D5, 15);
  pc::ScanOutText(machine.vga, 0, px);
  EXPECT_EQ(px[0], white);
  EXPECT_NE(px[1 * pc::kTextWidth], white);  // moved up by 15 of 16 lines
}

TEST_F(ConsoleTest, BlinkingTextAndTheCursorBlinkAtTheirVgaRates) {
  GotoXY(1, 1);
  TextColor(15 + 16);  // white, blinking
  Write(static_cast<char>(0xDB));
  GotoXY(3, 1);  // the cursor, visible on lines 12..13
  Registers r;
  r.ax = 0x0100;
  r.cx = 0x0C0D;
  Intr(0x10, r);
  static std::array<uint32_t, pc::kTextWidth * pc::kTextHeight> px;
  auto at = [&](int64_t refresh, int x, int y) {
    pc::ScanOutText(machine.vga, refresh, px);
    return px[y * pc::kTextWidth + x];
  };
  const uint32_t black = 0xFF000000u;
  // The blink attribute: 16 refreshes on, 16 off.
  EXPECT_NE(at(0, 0, 0), black);
  EXPECT_NE(at(15, 0, 0), black);
  EXPECT_EQ(at(16, 0, 0), black);
  EXPECT_NE(at(32, 0, 0), black);
  // The cursor: 8 on, 8 off, only on its scan lines, in the cell's colour.
  const int cx = 2 * 9 + 4;
  EXPECT_NE(at(0, cx, 12), black);
  EXPECT_NE(at(0, cx, 13), black);
  EXPECT_EQ(at(0, cx, 11), black);
  EXPECT_EQ(at(0, cx, 14), black);
  EXPECT_EQ(at(8, cx, 12), black);
  EXPECT_NE(at(16, cx, 12), black);
}

}  // namespace
