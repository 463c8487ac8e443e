// The buffer in which each frame of the graphics act is composed before it
// goes to the screen, laid out in 320-byte rows like the VideoScreen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/graph.h"

inline constexpr int kBackBufferWidth = kScreenWidth;
// The frame uses and clears rows 0..166 and 152 bytes of row 167.
inline constexpr std::size_t kBackBufferUsed = 53592;
// The lenses of the first frames after an entry may start as low as row 189;
// their snapshots then read down to row 226. The rows below the used part
// are never copied to the screen and only ever hold zeros, but they exist
// so that those reads and writes stay inside the buffer.
inline constexpr int kBackBufferRows = 227;

using BackBufferBytes = std::array<uint8_t, kBackBufferRows * kBackBufferWidth>;
extern BackBufferBytes BackBuffer;

// A fresh program start: the whole buffer zero.
void ResetBackBuffer();
