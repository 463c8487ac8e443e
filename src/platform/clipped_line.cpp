#include "platform/clipped_line.h"

#include <algorithm>

namespace pc {

namespace {

void Plot(std::span<uint8_t, kScreenBytes> target, long x, long y, uint8_t color) {
  if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) target[static_cast<std::size_t>(y * kScreenWidth + x)] = color;
}

}  // namespace

void DrawLineClipped(std::span<uint8_t, kScreenBytes> target, long x1, long y1, long x2, long y2, uint8_t color) {
  // Each pixel of the line is computed from its position along the major
  // axis (rounded to the nearest minor position, halves away from the
  // start), so only the on-screen part of the major axis is walked and far
  // off-screen end points cost nothing.
  const long dx = x2 - x1, dy = y2 - y1;
  const long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) {
    Plot(target, x1, y1, color);
    return;
  }
  const bool xMajor = adx >= ady;
  const long major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const long start = xMajor ? x1 : y1, end = xMajor ? x2 : y2;
  const long minorStart = xMajor ? y1 : x1;
  const long minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const long limit = xMajor ? kScreenWidth - 1 : kScreenHeight - 1;
  const long lo = std::max(std::min(start, end), 0L), hi = std::min(std::max(start, end), limit);
  for (long m = lo; m <= hi; ++m) {
    const __int128 t = m > start ? m - start : start - m;
    const long offset = static_cast<long>((2 * t * minor + major) / (2 * static_cast<__int128>(major)));
    const long n = minorStart + minorStep * offset;
    if (xMajor)
      Plot(target, m, n, color);
    else
      Plot(target, n, m, color);
  }
}

}  // namespace pc
