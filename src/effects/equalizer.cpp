#include "effects/equalizer.h"

#include "effects/back_buffer.h"
#include "effects/fire_strip.h"
#include "platform/music.h"
#include "platform/runtime.h"

std::array<uint8_t, 40> ChannelLevels{};

namespace {
constexpr int kBarRows = 10;
constexpr uint8_t kLevelTooHigh = 195;
}  // namespace

void DrawEqualizerBars() {
  HscReadLevels(ChannelLevels.data());
  DrawLevelBars();
}

void DrawLevelBars() {
  for (int ch = 0; ch < kBarChannels; ++ch) {
    const int level = ChannelLevels[kFirstLevelByte + ch];
    if (level == 0 || level >= kLevelTooHigh) continue;
    // Bar row r (1..10) lies at buffer row 10 ch + r + 50 - L, columns 0..L,
    // in the r-th of the strip's yellows.
    for (int r = 1; r <= kBarRows; ++r) {
      const int row = 10 * ch + r + 50 - level;
      if (row < 0) continue;
      FillChar(BackBuffer.data() + row * kBackBufferWidth, level + 1, StripColoursA[r - 1]);
    }
  }
}

void ResetEqualizerState() { ChannelLevels.fill(0); }
