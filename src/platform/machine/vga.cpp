/*
 * Models the display adapter as plain arrays that SetMode fills and port accesses read or change.
 * The DAC data port passes one colour component per access, going through red, green and blue
 * before it moves to the next entry, with separate positions for reading and writing.
 */
#include "platform/machine/vga.h"

#include <algorithm>

#include "platform/machine/clock.h"

namespace pc {

void Vga::SetMode(uint8_t newMode) {
  mode = newMode;
  frame.fill(0);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
  dac.fill(0);
  if (GraphicsMode()) {
    // The first 16 entries of the 256-colour default are the EGA colours.
    std::copy(kEgaColours.begin(), kEgaColours.end(), dac.begin());
  } else {
    // Attribute 6, for example, goes to DAC entry 20, so bytes 60 to 62 become 42, 21, 0.
    for (int c = 0; c < 16; ++c)
      for (int k = 0; k < 3; ++k) dac[kAttributeToDac[c] * 3 + k] = kEgaColours[c * 3 + k];
  }
  dacWriteIndex = dacWriteComponent = dacReadIndex = dacReadComponent = 0;
  crtc.fill(0);
  cursorColumn = cursorRow = 0;
  cursorStart = 13;
  cursorEnd = 14;
}

uint8_t Vga::Read(uint16_t port) {
  switch (port) {
    case kDacDataPort: {
      const uint8_t v = dac[dacReadIndex * 3 + dacReadComponent];
      if (++dacReadComponent == 3) {
        dacReadComponent = 0;
        // The 8-bit index wraps from 255 to 0, which keeps the access inside the 768 bytes.
        ++dacReadIndex;
      }
      return v;
    }
    case kCrtcDataPort:
      return crtcIndex < crtc.size() ? crtc[crtcIndex] : 0xFF;
    case kCrtcIndexPort:
      return crtcIndex;
    default:
      return 0xFF;
  }
}

void Vga::Write(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
      dacReadIndex = value;
      dacReadComponent = 0;
      break;
    case kDacWriteIndexPort:
      dacWriteIndex = value;
      dacWriteComponent = 0;
      break;
    case kDacDataPort:
      dac[dacWriteIndex * 3 + dacWriteComponent] = value & 0x3F;
      if (++dacWriteComponent == 3) {
        dacWriteComponent = 0;
        ++dacWriteIndex;
      }
      break;
    case kCrtcIndexPort:
      crtcIndex = value;
      break;
    case kCrtcDataPort:
      if (crtcIndex < crtc.size()) crtc[crtcIndex] = value;
      break;
    default:
      break;
  }
}

uint8_t Vga::InputStatus(int64_t t) {
  // The retrace opens each refresh, so the status follows from the time since the refresh began
  // and needs no stored state.
  const int64_t phase = t - RefreshStart(RefreshAt(t));
  return phase < kRetraceLength ? kStatusRetrace : 0x00;
}

}  // namespace pc
