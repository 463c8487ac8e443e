#include "textmode/credits.h"

#include "display/graphics_mode.h"
#include "driver/intro.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "textmode/typewriter.h"

namespace {

// CRTC index and data ports, and the preset row scan register.
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint8_t kPresetRowScan = 8;

constexpr int kSlideFirst = 9;
constexpr int kSlideLast = 67;

void SetPresetRowScan(uint8_t value) {
  // Written whole: the byte panning bits stay 0. Not synchronised with the
  // retrace, as on the PC.
  PortOut(kCrtcIndex, kPresetRowScan);
  PortOut(kCrtcData, value);
}

}  // namespace

void SlideStep(int i) {
  // The blanks on both sides erase what the previous step left behind.
  GotoXY(i, 2);
  TextColor(15);
  Write(" VORT");
  TextColor(7);
  Write("e");
  TextColor(15);
  Write("XAN ");
  Delay(40);
  SetPresetRowScan(WobbleValue(i));
}

void RollCredits() {
  LeaveGraphics(0);
  BlankCursor();
  GotoXY(1, 2);
  TypeText("CoDeD BY ", 1, 2, true, false, true, 7, 20);

  // The handle, letter by letter, white but for the grey "e".
  TextColor(15);
  TypeLetter('V');
  Delay(1);
  TypeLetter('O');
  TypeLetter('R');
  TypeLetter('T');
  TextColor(7);
  TypeLetter('e');
  TextColor(15);
  Delay(1);
  TypeLetter('X');
  TypeLetter('A');
  Writeln("N");
  Delay(500);

  for (int i = kSlideFirst; i <= kSlideLast; ++i) SlideStep(i);
  for (int i = kSlideLast; i >= kSlideFirst; --i) SlideStep(i);
  SetPresetRowScan(0);

  GotoXY(1, 10);
  HscStop();
  FreeFile(MusicFile);  // only now that the player no longer reads the block
  ShowCursor();
  Halt(0);
}
