// TODO(The graphics act: frame loop, lenses, equalizer bars, fire strip and
// scroller): the least that keeps the run going until the frame loop lands.
#include "driver/effects_loop.h"

#include "display/palette.h"
#include "driver/intro.h"
#include "effects/close_down.h"
#include "platform/console.h"
#include "platform/graph.h"

void ResetLensState() {}
void ResetScrollerState() {}

void EffectsLoop() {
  for (int i = 0; i < 64000; ++i) VideoScreen[i] = PicturePixels[i];
  for (;;) {
    WaitRetrace();
    LastKey = 1;
    if (KeyPressed()) LastKey = static_cast<uint8_t>(ReadKey());
    if (LastKey == 27) CloseDown();
    if (LastKey == 3) return;
  }
}
