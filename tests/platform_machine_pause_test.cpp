// Pause, as the BIOS held the PC: machine time, refreshes and sound stand
// still until the next key, which is swallowed; the wall time held leaves
// the machine's timeline, and a key script counts on through it. Hosts
// reach all of it through the machine's input alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/run/key_script.h"
#include "platform/machine/machine.h"

namespace {

// What a host hands the machine's input.
enum class Act { kPause, kKey, kKeyWithoutKeystroke, kCtrlBreak };

struct HostPress {
  int64_t at;  // wall time
  Act act;
  char character = 0;  // kKey
};

// A real clock that only moves when the machine sleeps; each press is
// handed to the machine's input once the wall clock has reached it, at the
// next pump or sleep, as the window and the terminal do.
class SteppedClockHost : public pc::Host {
 public:
  int64_t wall = 0;
  std::vector<HostPress> presses;
  std::vector<int64_t> refreshTimes;
  std::function<void(pc::HostInput&)> whileHeld;  // at every sleep of a hold
  pc::Machine* machine = nullptr;                 // to tell whether it is held
  pc::HostInput* input = nullptr;

  void Attach(pc::HostInput& i) override { input = &i; }
  bool RealTime() const override { return true; }
  int64_t WallNow() override { return wall; }
  void SleepUntil(int64_t t) override {
    wall = std::max(wall, t);
    if (whileHeld && machine && machine->Held()) whileHeld(*input);
    Deliver();
  }
  void Pump() override { Deliver(); }
  void OnRefresh(const pc::Vga&, int64_t, int64_t time) override { refreshTimes.push_back(time); }
  bool WantsSound() const override { return false; }

 private:
  void Deliver() {
    for (; next_ < presses.size() && presses[next_].at <= wall; ++next_) {
      const HostPress& p = presses[next_];
      switch (p.act) {
        case Act::kPause: input->PressPause(); break;
        case Act::kKey: input->Press(pc::KeystrokeForCharacter(p.character)); break;
        case Act::kKeyWithoutKeystroke: input->Press(std::nullopt); break;
        case Act::kCtrlBreak: input->Press(pc::KeystrokeForName("ctrl-break")); break;
      }
    }
  }
  std::size_t next_ = 0;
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

TEST(Pause, AHostsKeyEndsTheHoldAndIsSwallowed) {
  struct Case {
    const char* what;
    std::vector<HostPress> presses;  // wall ms after the Pause key, which comes first
    int64_t heldMs;                  // wall time the hold lasts
    std::string typed;               // what reaches the buffer by machine time 2 s
  };
  const std::array cases{
      Case{"a keystroke", {{3000, Act::kKey, 'x'}}, 3000, ""},
      Case{"a key without a keystroke", {{3000, Act::kKeyWithoutKeystroke}}, 3000, ""},
      Case{"Ctrl+Break, which latches no break", {{3000, Act::kCtrlBreak}}, 3000, ""},
      Case{"Pause again is no key", {{1000, Act::kPause}, {3000, Act::kKey, 'x'}}, 3000, ""},
      Case{"only the first key is swallowed",
           {{3000, Act::kKey, 'x'}, {3200, Act::kKeyWithoutKeystroke}, {3500, Act::kKey, 'y'}},
           3000,
           "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Machine machine;
    SteppedClockHost host;
    machine.Reset(&host);
    machine.AdvanceTo(100 * pc::kMillisecond);
    const int64_t from = host.wall;
    host.presses.push_back({from, Act::kPause});
    for (HostPress p : c.presses) host.presses.push_back({from + p.at * pc::kMillisecond, p.act, p.character});
    machine.AdvanceTo(100 * pc::kMillisecond + 1);
    EXPECT_FALSE(machine.Held());
    EXPECT_EQ(machine.WallTimeOf(0), c.heldMs * pc::kMillisecond);
    machine.AdvanceTo(2 * pc::kSecond);
    EXPECT_EQ(Typed(machine), c.typed);
    EXPECT_FALSE(machine.keyboard.TakeBreak());
  }
}

TEST(Pause, MachineTimeTheRefreshesAndTheSoundStandStillThroughAHold) {
  pc::Machine machine;
  SteppedClockHost host;
  host.machine = &machine;
  // An audio device pulling the sound through the hold.
  std::vector<int64_t> soundAt;
  bool silent = true;
  host.whileHeld = [&](pc::HostInput& input) {
    std::array<int16_t, 64> samples;
    samples.fill(1);
    input.RenderSound(samples);
    silent = silent && std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
    soundAt.push_back(machine.sound.Position());
  };
  machine.Reset(&host);
  machine.AdvanceTo(100 * pc::kMillisecond);
  const auto refreshesBefore = host.refreshTimes.size();
  host.presses = {{host.wall, Act::kPause}, {host.wall + 3 * pc::kSecond, Act::kKey, 'x'}};
  machine.AdvanceTo(200 * pc::kMillisecond);
  EXPECT_EQ(Typed(machine), "");
  EXPECT_EQ(machine.Now(), 200 * pc::kMillisecond);
  EXPECT_TRUE(silent);
  ASSERT_FALSE(soundAt.empty());
  EXPECT_EQ(soundAt.front(), soundAt.back()) << "the music moved on while held";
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
    if (c.realClock) {
      EXPECT_EQ(machine.WallTimeOf(0), c.heldMs * pc::kMillisecond);
    }
    EXPECT_EQ(Typed(machine), "");
    machine.AdvanceTo(2001 * pc::kMillisecond);
    EXPECT_EQ(Typed(machine), c.typedBy);
  }
}

TEST(Pause, PauseWithoutAKeyToEndItOnTheVirtualClockIsNoHold) {
  for (const bool scripted : {true, false}) {
    SCOPED_TRACE(scripted ? "scripted" : "the host's");
    pc::Machine machine;
    pc::Host headless;
    machine.Reset(&headless);
    if (scripted)
      machine.ScheduleKeys(Script("10:pause"));
    else
      machine.input().PressPause();
    machine.AdvanceTo(20 * pc::kMillisecond);
    EXPECT_FALSE(machine.Held());
    EXPECT_EQ(machine.Now(), 20 * pc::kMillisecond);
  }
}

}  // namespace
