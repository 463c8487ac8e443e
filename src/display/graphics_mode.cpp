/*
 * Takes the display into the graphics mode of the carried driver and back out.
 */
#include "display/graphics_mode.h"

#include "assets/assets.h"
#include "platform/console.h"
#include "platform/graph.h"

void InitDisplayUnit() { CheckBreak = false; }

int16_t Svga256Detect() { return 0; }

void StartGraphics() {
  // The driver must be installed and registered before InitGraph, which under Detect takes the
  // mode from Svga256Detect.
  InstallUserDriver("SVGA256", Svga256Detect);
  Write(static_cast<int32_t>(RegisterBGIdriver(Svga256DriverImage())));
  Write(static_cast<int32_t>(RegisterBGIfont(TriplexFontImage())));
  int16_t driver = Detect;
  int16_t mode = 0;
  InitGraph(driver, mode, "");
}

void LeaveGraphics(uint8_t how) {
  if (how == 1)
    CloseGraph();
  else
    TextMode(CO80);
}
