// One-pixel lines into any 320x200 pixel buffer: the graphics interface's
// Line draws them into the frame buffer, the stroked-font renderer its
// strokes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine/vga.h"

namespace pc {

// A line with both end points, clipped at the buffer's edges; one whose end
// points are the same is a single pixel.
void DrawLineClipped(std::span<uint8_t, kScreenBytes> target, long x1, long y1, long x2, long y2, uint8_t color);

}  // namespace pc
