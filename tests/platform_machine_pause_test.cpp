// Pause, as the BIOS held the PC: machine time, refreshes and sound stand
// still until the next key, which is swallowed; the wall time held leaves
// the machine's timeline, and a key script counts on through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run/key_script.h"
#include "platform/machine/machine.h"

namespace {

// A real clock that only moves when the machine sleeps; a key "pressed" at
// wall time `keyAt` ends a hold, as the window hands it to Resume().
class SteppedClockHost : public pc::Host {
 public:
  int64_t wall = 0;
  int64_t keyAt = INT64_MAX;
  std::vector<int64_t> refreshTimes;
  pc::Machine* machine = nullptr;

  void Attach(pc::Machine& m) override { machine = &m; }
  bool RealTime() const override { return true; }
  int64_t WallNow() override { return wall; }
  void SleepUntil(int64_t t) override {
    wall = std::max(wall, t);
    if (machine->Held() && wall >= keyAt) {
      keyAt = INT64_MAX;
      machine->Resume();
    }
  }
  void OnRefresh(const pc::Vga&, int64_t, int64_t time) override { refreshTimes.push_back(time); }
  bool WantsSound() const override { return false; }
};

std::vector<pc::ScriptedKey> Script(const char* text) {
  std::string error;
  auto keys = host::ParseKeyScript(text, error);
  EXPECT_TRUE(keys) << error;
  return keys.value_or(std::vector<pc::ScriptedKey>{});
}

std::string Typed(pc::Machine& machine) {
  std::string got;
  uint16_t key = 0;
  while (machine.keyboard.Pop(key)) got += static_cast<char>(key & 0xFF);
  return got;
}

TEST(Pause, AKeyEndsTheHoldAndIsSwallowedWhileMachineTimeStandsStill) {
  pc::Machine machine;
  SteppedClockHost host;
  machine.Reset(&host);
  machine.AdvanceTo(100 * pc::kMillisecond);
  const auto refreshesBefore = host.refreshTimes.size();
  host.keyAt = host.wall + 3 * pc::kSecond;
  machine.Pause();
  machine.AdvanceTo(200 * pc::kMillisecond);
  EXPECT_FALSE(machine.Held());
  EXPECT_EQ(Typed(machine), "");
  EXPECT_EQ(machine.Now(), 200 * pc::kMillisecond);
  // The 100 ms of machine time after the hold are slept on the wall clock
  // 3 s later than without it; the refreshes are those of the same times.
  EXPECT_EQ(machine.WallTimeOf(0), 3 * pc::kSecond);
  EXPECT_EQ(host.wall, 3 * pc::kSecond + host.refreshTimes.back());
  pc::Machine plain;
  SteppedClockHost plainHost;
  plain.Reset(&plainHost);
  plain.AdvanceTo(200 * pc::kMillisecond);
  EXPECT_EQ(host.refreshTimes, plainHost.refreshTimes);
  EXPECT_GT(host.refreshTimes.size(), refreshesBefore);
}

TEST(Pause, ScriptTimesCountOnThroughTheHold) {
  struct Case {
    bool realClock;
    const char* script;
    int64_t heldMs;        // wall time the hold lasts
    std::string typedBy;   // the keys in the buffer 1 s after the hold
  };
  for (const Case& c : {Case{true, "1000:pause,5000:space,5500:a", 4000, "a"},
                        Case{false, "1000:pause,5000:space,5500:a", 0, "a"},
                        Case{true, "1000:pause,1200:x,1300:y", 200, "y"}}) {
    SCOPED_TRACE(c.script);
    pc::Machine machine;
    SteppedClockHost host;
    pc::Host headless;
    machine.Reset(c.realClock ? static_cast<pc::Host*>(&host) : &headless);
    machine.ScheduleKeys(Script(c.script));
    machine.AdvanceTo(1001 * pc::kMillisecond);
    EXPECT_EQ(machine.Now(), 1001 * pc::kMillisecond);
    if (c.realClock) EXPECT_EQ(machine.WallTimeOf(0), c.heldMs * pc::kMillisecond);
    EXPECT_EQ(Typed(machine), "");
    machine.AdvanceTo(2001 * pc::kMillisecond);
    EXPECT_EQ(Typed(machine), c.typedBy);
  }
}

TEST(Pause, PauseWithoutAKeyToEndItOnTheVirtualClockIsNoHold) {
  pc::Machine machine;
  pc::Host headless;
  machine.Reset(&headless);
  machine.ScheduleKeys(Script("10:pause"));
  machine.AdvanceTo(20 * pc::kMillisecond);
  EXPECT_FALSE(machine.Held());
  EXPECT_EQ(machine.Now(), 20 * pc::kMillisecond);
}

}  // namespace
