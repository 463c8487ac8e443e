// The emulated PC and its DOS-style services: VGA ports, the clock and the
// retrace, palettes, the keyboard buffer, the console and the files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include "display/palette.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

using pc::machine;
using qs_test::MachineTest;

// ---------------------------------------------------------------- VGA DAC

using DacTest = MachineTest;

TEST_F(DacTest, WriteIndexAdvancesAfterEachBlue) {
  // The DAC array holds three bytes an entry, so index 10 starts at byte 30. The fourth value
  // written goes to byte 33, the red of entry 11.
  PortOut(0x3C8, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) PortOut(0x3C9, v);
  EXPECT_EQ(machine.vga.dac[30], 1);
  EXPECT_EQ(machine.vga.dac[32], 3);
  EXPECT_EQ(machine.vga.dac[33], 4);  // entry 11 without a new index
  EXPECT_EQ(machine.vga.dac[35], 6);
  // Components are 6 bits wide.
  SetDacEntry(255, 0xFF, 64, 63);
  uint8_t r, g, b;
  // Only the low six bits survive: 0xFF reads back as 63, and 64 as 0.
  GetDacEntry(255, r, g, b);
  EXPECT_EQ(r, 63);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 63);
}

TEST_F(DacTest, ReadIndexAdvancesAfterEachBlueAndWholePalettesRoundTrip) {
  Palette p;
  // The mask keeps the values within six bits, since higher bits would be lost in the DAC and the
  // round trip could not match.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7) & 63);
  WriteDacPalette(p);
  // Entry 254 starts at byte 762 of 768, so the six reads cover exactly the last two entries.
  PortOut(0x3C7, 254);
  std::vector<uint8_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(PortIn(0x3C9));
  EXPECT_EQ(got, std::vector<uint8_t>(p.begin() + 762, p.end()));
  Palette back{};
  ReadDacPalette(back);
  EXPECT_EQ(back, p);
}

TEST_F(DacTest, SetWholePaletteRecordsCurrentPaletteButCrossFadeDoesNot) {
  Palette zero{};
  // The 9s make sure the next check fails if SetWholePalette leaves CurrentPalette alone.
  CurrentPalette.fill(9);
  SetWholePalette(zero);
  EXPECT_EQ(CurrentPalette, zero);
  EXPECT_TRUE(std::all_of(machine.vga.dac.begin(), machine.vga.dac.end(), [](uint8_t v) { return v == 0; }));
  Palette white;
  white.fill(63);
  // With a delay of 0 the fade runs to its end without taking machine time. The DAC then shows
  // white while CurrentPalette still holds the zeros set before.
  CrossFadePalette(zero, white, 0);
  EXPECT_EQ(CurrentPalette, zero);
  EXPECT_EQ(machine.vga.dac[100], 63);
}

TEST_F(DacTest, CrossFadeRampsEveryComponentAndWaitsAfterEveryStep) {
  Palette from, to;
  from.fill(63);
  to.fill(0);
  std::vector<int> seen;
  // Samples one component, the green of entry 77, at each refresh and keeps only changes. A step
  // of 50 ms is longer than a refresh of about 14 ms, so no step can slip by unseen.
  host_.onRefresh = [&](int64_t, int64_t) {
    const int v = machine.vga.dac[3 * 77 + 1];
    if (seen.empty() || seen.back() != v) seen.push_back(v);
  };
  const int64_t start = machine.Now();
  CrossFadePalette(from, to, 50);
  // The fade has 33 steps and waits after the last one as well: 33 * 50 ms = 1650 ms.
  EXPECT_EQ(machine.Now() - start, 33 * 50 * pc::kMillisecond);
  std::vector<int> ramp;
  // The steps go down by two, 63, 61 and so on to 1, which makes 32 values; the final 0 is the
  // 33rd.
  for (int v = 63; v >= 1; v -= 2) ramp.push_back(v);
  ramp.push_back(0);
  // The refresh right at the start still shows the old value.
  ASSERT_FALSE(seen.empty());
  if (seen.front() != 63) seen.erase(seen.begin());
  EXPECT_EQ(seen, ramp);
}

// A fade with nothing to change must not be cut short, because callers see its length as machine
// time: 33 * 10 ms = 330 ms.
TEST_F(DacTest, CrossFadeBetweenEqualPalettesStillWaitsEachStep) {
  Palette p;
  p.fill(20);
  const int64_t start = machine.Now();
  CrossFadePalette(p, p, 10);
  EXPECT_EQ(machine.Now() - start, 33 * 10 * pc::kMillisecond);
  EXPECT_EQ(machine.vga.dac[5], 20);
}

TEST_F(DacTest, FillScreenWritesExactlyTheFrameBuffer) {
  FillScreen(7);
  EXPECT_TRUE(std::all_of(machine.vga.frame.begin(), machine.vga.frame.end(), [](uint8_t v) { return v == 7; }));
}

// ---------------------------------------------------------------- clock

using ClockTest = MachineTest;

TEST_F(ClockTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  // Called during a retrace, WaitRetrace must let that one pass and stop at the start of the next.
  // Returning at once would let a drawing loop run several frames within one retrace.
  WaitRetrace();
  const int64_t first = machine.Now();
  EXPECT_EQ(first, pc::RefreshStart(1));  // the retrace at time 0 was under way
  // Bit 3 of port 3DAh is set during the vertical retrace.
  EXPECT_TRUE(PortIn(0x3DA) & 0x08);
  WaitRetrace();  // called while a retrace is in progress
  EXPECT_EQ(machine.Now(), pc::RefreshStart(2));
  // Five milliseconds into a refresh of about 14 ms the retrace is over and the picture is being
  // drawn, so the bit must be clear.
  machine.Advance(5 * pc::kMillisecond);
  EXPECT_FALSE(PortIn(0x3DA) & 0x08);
  WaitRetrace();
  EXPECT_EQ(machine.Now(), pc::RefreshStart(3));
}

TEST_F(ClockTest, RefreshesAreSeventyPerSecond) {
  EXPECT_NEAR(1e9 / static_cast<double>(pc::RefreshStart(1000) - pc::RefreshStart(999)), 70.086, 0.001);
  EXPECT_NEAR(1e9 / static_cast<double>(pc::TickTime(1000) - pc::TickTime(999)), 18.2065, 0.0001);
  // The refresh named for a time must already have started by then. The two neighbouring values,
  // one nanosecond apart, would expose a division that rounds up.
  for (int64_t t : {int64_t{0}, int64_t{14'268'156}, int64_t{14'268'157}, int64_t{1'000'000'000}})
    EXPECT_LE(pc::RefreshStart(pc::RefreshAt(t)), t);
}

TEST_F(ClockTest, WaitsAdvanceMachineTimeExactly) {
  struct Case {
    uint16_t ms;
    int64_t ns;
  };
  // The longest wait, 65535 ms, is 65535000000 ns and needs 64-bit arithmetic.
  for (const Case c : {Case{0, 0}, Case{1, 1'000'000}, Case{50, 50'000'000}, Case{65535, 65'535'000'000}}) {
    const int64_t start = machine.Now();
    WaitMs(c.ms);
    EXPECT_EQ(machine.Now() - start, c.ns) << c.ms;
  }
  const int64_t start = machine.Now();
  const int64_t shown = host_.Refreshes();
  Delay(1000);
  EXPECT_EQ(machine.Now() - start, pc::kSecond);
  // One second holds 70.09 refreshes, so the count depends on where in a refresh the wait begins;
  // hence the tolerance of one.
  EXPECT_NEAR(static_cast<double>(host_.Refreshes() - shown), 70.0, 1.0);
}

// ---------------------------------------------------------------- keyboard

using KeyboardTest = MachineTest;

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndDropsTheRest) {
  // The ring has 16 slots and keeps one free, since equal head and tail mean empty. The letters
  // 'a' to 'o' fit, and the last five keys are dropped instead of overwriting older ones.
  for (int i = 0; i < 20; ++i) machine.keyboard.Push(0x1E, static_cast<uint8_t>('a' + i));
  std::string got;
  while (KeyPressed()) got += ReadKey();
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST_F(KeyboardTest, CopyingTheTailIntoTheHeadEmptiesTheBuffer) {
  // The word at 40h:1Ah is the head and the one at 40h:1Ch the tail. Both start at 1Eh, the first
  // slot, and each key moves the tail by two bytes, so two keys bring it to 22h.
  EXPECT_EQ(MemW(0x40, 0x1A), 0x1E);
  EXPECT_EQ(MemW(0x40, 0x1C), 0x1E);
  machine.keyboard.Push(0x02, '1');
  machine.keyboard.Push(0x03, '2');
  EXPECT_EQ(MemW(0x40, 0x1C), 0x22);
  EXPECT_EQ(MemW(0x40, 0x1E), 0x0231);  // character in the low byte, scan code in the high
  // Programs flush the keyboard this way, so a write through SetMemW must act on the same pointers
  // that KeyPressed reads.
  SetMemW(0x40, 0x1A, MemW(0x40, 0x1C));
  EXPECT_FALSE(KeyPressed());
  // The buffer wraps around its 16 slots.
  for (int round = 0; round < 40; ++round) {
    // Forty keys carry both pointers around the ring more than once; each is read before the next
    // arrives, so the buffer never fills.
    machine.keyboard.Push(0x10, 'q');
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'q');
  }
}

// A key with character 0 takes two reads, and KeyPressed must stay true between them. Otherwise
// this loop would stop early and leave the scan code to be taken for the next key.
TEST_F(KeyboardTest, ExtendedKeysGiveZeroThenTheScanCode) {
  machine.keyboard.Push(0x48, 0);  // cursor up
  machine.keyboard.Push(0x3B, 0);  // F1
  std::vector<int> got;
  while (KeyPressed()) got.push_back(static_cast<uint8_t>(ReadKey()));
  EXPECT_EQ(got, (std::vector<int>{0, 0x48, 0, 0x3B}));
}

TEST_F(KeyboardTest, CtrlCAndCtrlBreakBothGiveThreeWithoutTheBreakCheck) {
  // With the check off, a break is just another key with code 3.
  CheckBreak = false;
  machine.keyboard.Push(0x2E, 3);
  machine.keyboard.PressCtrlBreak();
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 3);
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 3);
  EXPECT_FALSE(KeyPressed());
  Write('x');  // the break seen earlier does not end the program later
}

TEST_F(KeyboardTest, CtrlBreakEndsTheProgramWhileTheBreakCheckIsOn) {
  ASSERT_TRUE(CheckBreak);
  // Pressing the keys does not end the program by itself; the next console write notices the break
  // and throws HaltRequest with code 255.
  machine.keyboard.PressCtrlBreak();
  try {
    Write('x');
    FAIL() << "Ctrl+Break did not end the program";
  } catch (const HaltRequest& h) {
    EXPECT_EQ(h.code, 255);
  }
}

TEST_F(KeyboardTest, ScriptedKeysArriveAtTheirMachineTime) {
  // The two keys due at 100 ms must come out in the order given. The waits reach 99, 101 and 301
  // ms, just before and after that moment and then past the key at 250 ms.
  machine.ScheduleKeys(qs_test::Keys({{100, "1"}, {100, "2"}, {250, "esc"}}));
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

// ---------------------------------------------------------------- console

using ConsoleTest = MachineTest;

// Reads a row, counted from 1, straight from text memory. A cell is a character byte and an
// attribute byte, hence the factor 2; trailing blanks are cut.
std::string Row(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(machine.vga.text[((row - 1) * 80 + c) * 2]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(ConsoleTest, WritesWrapAtColumnEightyAndScrollAtTheBottom) {
  // From column 79, 'a' and 'b' fill the row and 'c' goes to column 1 of row 4, which leaves the
  // cursor in column 2.
  GotoXY(79, 3);
  Write("abc");
  EXPECT_EQ(Row(3).substr(78), "ab");
  EXPECT_EQ(Row(4), "c");
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 4);
  GotoXY(1, 25);
  Write("bottom");
  // A line end on row 25 cannot move the cursor down, so the screen scrolls up by one row and the
  // cursor stays on 25.
  Writeln();
  EXPECT_EQ(WhereY(), 25);
  EXPECT_EQ(Row(24), "bottom");
  EXPECT_EQ(Row(3), "c");  // row 4 moved up
  Write(static_cast<int32_t>(-61));
  EXPECT_EQ(Row(25), "-61");
}

TEST_F(ConsoleTest, GotoXYIgnoresPositionsOutsideTheWindow) {
  GotoXY(10, 5);
  // Every pair breaks at least one bound, and a rejected call must leave both coordinates as they
  // were, even when one of them is valid.
  for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-3, -3}}) {
    GotoXY(x, y);
    EXPECT_EQ(WhereX(), 10);
    EXPECT_EQ(WhereY(), 5);
  }
  GotoXY(80, 25);
  EXPECT_EQ(WhereX(), 80);
}

TEST_F(ConsoleTest, TextColorKeepsTheBackgroundAndSetsBlinkAboveFifteen) {
  struct Case {
    int colour;
    uint8_t attr;
  };
  TextAttr = 0x17;  // blue background
  // The low four bits are the foreground, bits 4 to 6 the background and bit 7 the blink. Colour
  // 17 is 16 + 1, so on the blue background it gives 0x80 | 0x10 | 1 = 0x91.
  for (const Case c : {Case{15, 0x1F}, Case{0, 0x10}, Case{16, 0x90}, Case{17, 0x91}, Case{31, 0x9F}}) {
    TextColor(c.colour);
    EXPECT_EQ(TextAttr, c.attr) << c.colour;
  }
}

TEST_F(ConsoleTest, TextModeClearsTheScreenAndResetsTheAttribute) {
  TextColor(14);
  GotoXY(5, 5);
  Write("x");
  TextMode(CO80);
  EXPECT_EQ(TextAttr, 7);
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(machine.vga.text[1], 0x07);
}

TEST_F(ConsoleTest, CursorShapeAndPresetRowScanReachTheScanOut) {
  Registers r;
  r.ax = 0x0100;
  // Function 1 of interrupt 10h takes the first cursor line in CH and the last in CL. Bit 5 of CH,
  // the 0x20 here, hides the cursor.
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
  // Static, since a whole screen of 32-bit pixels is too much for the stack.
  static std::array<uint32_t, pc::kTextWidth * pc::kTextHeight> px;
  pc::ScanOutText(machine.vga, 0, px);
  const uint32_t white = px[0];
  EXPECT_EQ(white, 0xFFFFFFFFu);
  EXPECT_EQ(px[8], white);  // block graphics repeat their eighth dot
  // CRTC register 8 is the preset row scan. At 15 only the last line of the first text row is left
  // at the top, so pixel row 1 already belongs to the blank second row.
  PortOut(0x3D4, 8);
  PortOut(0x3D5, 15);
  pc::ScanOutText(machine.vga, 0, px);
  EXPECT_EQ(px[0], white);
  EXPECT_NE(px[1 * pc::kTextWidth], white);  // moved up by 15 of 16 lines
}

// ---------------------------------------------------------------- files

class FileTest : public MachineTest {
 protected:
  qs_test::ScopedTempDir dir_;
};

// The DOS number a checked file operation ends the program with.
template <typename F>
int ErrorOf(F&& operation) {
  // Returns 0 if the operation comes back normally, so an expected error number also proves that
  // HaltRequest was thrown.
  try {
    operation();
  } catch (const HaltRequest& h) {
    return h.code;
  }
  return 0;
}

TEST_F(FileTest, TextFilesPassEveryByteUnchanged) {
  TextFile f;
  Assign(f, "TeMP.FLi");
  Rewrite(f);
  std::string bytes;
  // 300 bytes cover all 256 values, among them NUL, CR, LF and the old end-of-file mark 1Ah, which
  // text handling might translate or stop at.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 256);
  for (char c : bytes) Write(f, c);
  // The file is closed before it is read back, so that no bytes are still held in a buffer.
  Close(f);
  std::ifstream in("TeMP.FLi", std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, bytes);
  Erase(f);
  EXPECT_FALSE(std::filesystem::exists("TeMP.FLi"));
}

TEST_F(FileTest, CheckedFailuresCarryTheirDosNumbers) {
  TextFile f;
  Assign(f, "missing");
  EXPECT_EQ(ErrorOf([&] { Erase(f); }), 2);
  // A directory under the wanted name is an access error, 5, for both creating and erasing. Below,
  // a missing directory on the way is 3, while a missing file is 2.
  std::filesystem::create_directory("TeMP.FLi");
  Assign(f, "TeMP.FLi");
  EXPECT_EQ(ErrorOf([&] { Rewrite(f); }), 5);
  EXPECT_EQ(ErrorOf([&] { Erase(f); }), 5);
  Assign(f, "no/such/dir/file");
  EXPECT_EQ(ErrorOf([&] { Rewrite(f); }), 3);
  File u;
  Assign(u, "missing");
  EXPECT_EQ(ErrorOf([&] { Reset(u, 1); }), 2);
}

TEST_F(FileTest, UncheckedOpenLeavesItsErrorInIOResult) {
  File u;
  Assign(u, "missing");
  // With checking off, a failed operation stores its error rather than ending the program.
  // Checking goes back on before the result is read, so it affects only this Reset.
  IOChecking = false;
  Reset(u, 1);
  IOChecking = true;
  EXPECT_EQ(IOResult(), 2);
  EXPECT_EQ(IOResult(), 0);  // reading it clears it
}

TEST_F(FileTest, ShortReadIsError100) {
  { std::ofstream("five") << "12345"; }
  File u;
  Assign(u, "five");
  // A record size of 1 makes FileSize and BlockRead count in bytes.
  Reset(u, 1);
  EXPECT_EQ(FileSize(u), 5);
  std::array<char, 8> buf;
  // Eight bytes are asked for and five are there; a checked read must report that instead of
  // returning a partly filled buffer.
  EXPECT_EQ(ErrorOf([&] { BlockRead(u, buf.data(), 8); }), 100);
}

TEST_F(FileTest, ASymbolicLinkUnderTheNameIsRefusedAndItsTargetUntouched) {
  { std::ofstream("target") << "keep me"; }
  std::filesystem::create_symlink("target", "TeMP.FLi");
  TextFile f;
  Assign(f, "TeMP.FLi");
  // Following the link would truncate the target, so Rewrite has to refuse it with 5 and leave the
  // content as it was.
  EXPECT_EQ(ErrorOf([&] { Rewrite(f); }), 5);
  std::ifstream in("target");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
}

TEST_F(FileTest, AReadOnlyDirectoryIsError5) {
  // The child process keeps the permission change away from the other tests. 77 is no error number
  // expected here, so it can signal that the directory could not be made read-only.
  const int code = qs_test::RunInChild([] {
    if (!qs_test::MakeCurrentDirReadOnly()) return 77;
    TextFile f;
    Assign(f, "TeMP.FLi");
    return ErrorOf([&] { Rewrite(f); });
  });
  if (code == 77) GTEST_SKIP() << "cannot make a directory read-only here";
  EXPECT_EQ(code, 5);
}

TEST_F(FileTest, AFileSizeLimitIsError101AndNotASignal) {
  const int code = qs_test::RunInChild([] {
    // By default this signal would kill the process at the limit. Ignored, it lets the write fail
    // with an ordinary error, which becomes 101.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the whole process and a lowered hard limit cannot normally be raised
    // again, which is why this runs in a child.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TextFile f;
    Assign(f, "TeMP.FLi");
    Rewrite(f);
    return ErrorOf([&] {
      for (int i = 0; i < 5043; ++i) Write(f, 'x');
      // Close belongs inside the checked part, because buffered bytes may reach the disk, and
      // fail, only there.
      Close(f);
    });
  });
  EXPECT_EQ(code, 101);
}

TEST_F(FileTest, CreatedFilesAreRemovedOnTheWayOutButOnlyIfStillOurs) {
  TextFile f;
  Assign(f, "TeMP.FLi");
  Rewrite(f);
  Close(f);
  RemoveCreatedFiles();
  EXPECT_FALSE(std::filesystem::exists("TeMP.FLi"));
  Rewrite(f);
  Close(f);
  // Another file now has the same name, so a cleanup that went by name alone would delete
  // something the program did not create.
  std::filesystem::remove("TeMP.FLi");
  { std::ofstream("TeMP.FLi") << "someone else's"; }
  RemoveCreatedFiles();
  EXPECT_TRUE(std::filesystem::exists("TeMP.FLi"));
}

}  // namespace

namespace {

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
  // Renders the whole text screen as it looks at the given refresh and returns one pixel, so
  // blinking can be tested without running the clock.
  auto at = [&](int64_t refresh, int x, int y) {
    pc::ScanOutText(machine.vga, refresh, px);
    return px[y * pc::kTextWidth + x];
  };
  const uint32_t black = 0xFF000000u;
  // The blink attribute: 16 refreshes on, 16 off.
  EXPECT_NE(at(0, 0, 0), black);
  EXPECT_NE(at(15, 0, 0), black);
  // Refreshes 0 to 15 show the character, 16 to 31 hide it, and 32 starts the next cycle.
  EXPECT_EQ(at(16, 0, 0), black);
  EXPECT_NE(at(32, 0, 0), black);
  // The cursor: 8 on, 8 off, only on its scan lines, in the cell's colour.
  const int cx = 2 * 9 + 4;
  EXPECT_NE(at(0, cx, 12), black);
  EXPECT_NE(at(0, cx, 13), black);
  EXPECT_EQ(at(0, cx, 11), black);
  EXPECT_EQ(at(0, cx, 14), black);
  EXPECT_EQ(at(8, cx, 12), black);
  // The cursor runs at twice the rate of the text: it is back at refresh 16, just when the
  // blinking character goes dark.
  EXPECT_NE(at(16, cx, 12), black);
}

}  // namespace
