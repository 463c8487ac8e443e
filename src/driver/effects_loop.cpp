#include "driver/effects_loop.h"

#include "assets/assets.h"
#include "display/palette.h"
#include "effects/back_buffer.h"
#include "effects/close_down.h"
#include "effects/equalizer.h"
#include "effects/fire_strip.h"
#include "effects/show_frame.h"
#include "effects/lenses.h"
#include "effects/scroller.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/runtime.h"

uint8_t LastKey = 0;

namespace {

constexpr uint8_t kNoKey = 1;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kKeyFast = '1';
constexpr uint8_t kKeyReverseX = '2';
constexpr uint8_t kKeyReverseY = '3';
constexpr uint8_t kHiddenInk = 6;  // the scroller's colour, kept black
constexpr uint16_t kFadeStepMs = 50;

void Toggle(uint8_t& flag) { flag = (flag == 1) ? 0 : 1; }

void SetUp() {
  WhitePalette.fill(63);
  ApplyPicturePalette();
  ReadDacPalette(CurrentPalette);
  WriteDacPalette(WhitePalette);
  PlaceLenses();
  FastLenses = 0;
  ScrollIndex = 1;
  ScrollPhase = 1;
  Move(PicturePixels + kBackgroundOffset, VideoScreen().data(), kFirstScreenBytes);
  ApplyPicturePalette();
  CrossFadePalette(WhitePalette, CurrentPalette, kFadeStepMs);
  ApplyPicturePalette();
}

void DispatchKey() {
  switch (LastKey) {
    case kKeyFast:
      Toggle(FastLenses);
      break;
    case kKeyReverseX:
      for (uint8_t& d : LensDirX) Toggle(d);
      break;
    case kKeyReverseY:
      for (uint8_t& d : LensDirY) Toggle(d);
      break;
    case kEscape:
      CloseDown();  // ends the program
    default:  // Ctrl+C ends the loop after the dispatch; the rest do nothing
      break;
  }
}

}  // namespace

void ComposeFrame() {
  // Below the copied background the buffer's used part is zero: the frame
  // before cleared it, and it starts zero.
  Move(PicturePixels + kBackgroundOffset, BackBuffer.data(), kBackgroundBytes);
  BounceLenses();
  StepLenses(2);
  LastKey = kNoKey;
  if (FastLenses != 0) StepLenses(5);  // no bounce test in between
  for (int n = 1; n <= kLensCount; ++n) DrawLens(n);
  DrawEqualizerBars();
}

void EffectsLoop() {
  SetUp();
  for (;;) {
    ComposeFrame();
    ShowFrame();  // the frame's only pacing: the retrace wait
    AdvanceScroller();
    SetDacEntry(kHiddenInk, 0, 0, 0);
    // One key per frame; the others wait for the frames after.
    if (KeyPressed()) LastKey = static_cast<uint8_t>(ReadKey());
    DispatchKey();
    if (LastKey == kCtrlC) return;
  }
}
