// The machine's clock: time in nanoseconds of machine time from power-on,
// the fixed instants of its events (display refreshes, timer ticks) and
// what slow operations cost.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr int64_t kMicrosecond = 1'000;
inline constexpr int64_t kMillisecond = 1'000'000;
inline constexpr int64_t kSecond = 1'000'000'000;

// A refresh is 800 x 449 dots at 25.175 MHz: 14368000000 / 1007 ns.
inline constexpr int64_t kRefreshNumerator = 14'368'000'000LL, kRefreshDenominator = 1007;
inline constexpr int64_t RefreshStart(int64_t n) { return n * kRefreshNumerator / kRefreshDenominator; }
// Index of the refresh under way at time t.
int64_t RefreshAt(int64_t t);
// The vertical retrace lasts two scan lines from the start of each refresh.
inline constexpr int64_t kRetraceLength = 63'556;
// Timer tick k, at k * 65536 / 1193182 s.
inline constexpr int64_t TickTime(int64_t k) {
  return static_cast<int64_t>(static_cast<__int128>(k) * 65536 * kSecond / 1193182);
}

// What slow operations cost on the PC the intro ran on. Charged by the
// platform, so that the viewer sees what a real machine showed: the progress
// dots of the music hand-off growing, the registration digits before the
// mode switch.
namespace cost {
inline constexpr int64_t kDosCall = 2 * kMillisecond;         // one DOS file service call
inline constexpr int64_t kTextFileChar = 95 * kMicrosecond;   // one Write of a character to a text file
inline constexpr int64_t kModeSet = 30 * kMillisecond;        // BIOS mode set, monitor resync
inline constexpr int64_t kKeyPoll = 10 * kMicrosecond;        // KeyPressed
inline constexpr int64_t kPortRead = kMicrosecond;            // an ISA bus read
}  // namespace cost

// On the real clock: how far behind the wall clock the machine may fall
// before it drops the lost time instead of hurrying to catch up, and the
// amount of small charges that is slept off together.
inline constexpr int64_t kMaxLag = 100 * kMillisecond;
inline constexpr int64_t kSleepGranule = kMillisecond;

}  // namespace pc
