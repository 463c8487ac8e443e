// Placeholder until the music player lands: silent, every level idle.
#include "platform/music.h"

#include <algorithm>

void HscStart(const uint8_t*, uint8_t, uint8_t) {}
void HscStop() {}
void HscFade() {}
void HscReadLevels(uint8_t* buffer) {
  std::fill(buffer, buffer + 40, 0);
  std::fill(buffer + 9, buffer + 27, 255);
}
