/*
 * Inverts RefreshStart: a 128-bit quotient gives the estimate, and two loops correct its rounding.
 */
#include "platform/machine/clock.h"

namespace pc {

int64_t RefreshAt(int64_t t) {
  int64_t n = static_cast<int64_t>(static_cast<__int128>(t) * kRefreshDenominator / kRefreshNumerator);
  while (RefreshStart(n + 1) <= t) ++n;
  while (n > 0 && RefreshStart(n) > t) --n;
  return n;
}

}  // namespace pc
