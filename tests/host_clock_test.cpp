// The real clock the window, the terminal and the page share.
#include <gtest/gtest.h>

#include <vector>

#include "host/clock/real_clock.h"

namespace {

TEST(RealClock, PumpsBeforeEveryWaitAndNeverWaitsPastTheInstant) {
  host::RealClock clock;
  const int64_t until = clock.Now() + 3 * pc::kMillisecond;
  int pumps = 0;
  std::vector<int64_t> asked;
  clock.SleepUntil(
      until, [&] { return ++pumps, true; },
      [&](int64_t left) {
        asked.push_back(left);
        EXPECT_LE(left, 3 * pc::kMillisecond);
        while (clock.Now() < until - left / 2) {
        }
      });
  EXPECT_GE(clock.Now(), until);
  EXPECT_EQ(pumps, static_cast<int>(asked.size()) + 1);  // input is looked at once more before returning
}

TEST(RealClock, APumpThatSaysStopEndsTheWaitAtOnce) {
  host::RealClock clock;
  int waits = 0;
  clock.SleepUntil(clock.Now() + pc::kSecond, [] { return false; }, [&](int64_t) { ++waits; });
  EXPECT_EQ(waits, 0);
  EXPECT_LT(clock.Now(), pc::kSecond);
}

}  // namespace
