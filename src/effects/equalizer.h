// Nine equalizer bars at the left edge of the picture, one per sound
// channel, growing right and climbing with the channel's level.
#pragma once

#include <array>
#include <cstdint>

// This frame's copy of the music player's 40-byte status block; bytes
// 18..26 are the levels of channels 0..8 (255: idle).
extern std::array<uint8_t, 40> ChannelLevels;
inline constexpr int kFirstLevelByte = 18;
inline constexpr int kBarChannels = 9;

// One copy of the player's block into ChannelLevels, then the bars from it.
void DrawEqualizerBars();
// The bars from ChannelLevels as it stands, into the BackBuffer. A level of
// 0 or 195 and above draws nothing; rows above row 0 are left out.
void DrawLevelBars();

// A fresh program start: the copy zero.
void ResetEqualizerState();
