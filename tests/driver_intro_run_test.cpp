// Whole runs of the intro, watched refresh by refresh: the hand-off as the
// viewer sees it, the keys typed before the graphics, and how Ctrl+C and
// Escape lead out of the frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "intro_fixtures.h"
#include "platform/bios.h"
#include "platform/machine/keys.h"

namespace {

using intro_test::DotsBehindLine3;

bool DacAll(const pc::Vga& vga, int from, uint8_t value) {
  return std::all_of(vga.dac.begin() + from * 3, vga.dac.end(), [&](uint8_t v) { return v == value; });
}

// What a run showed, summed up per refresh.
struct RunWatch {
  // Text act: the dots behind the third line at each refresh before the
  // graphics mode, with the refresh's time.
  std::vector<std::pair<int64_t, intro_test::DotsSeen>> textDots;
  int64_t firstGraphics = -1;
  bool keysWaitingAtFirstGraphics = true;
  // Graphics act: each fade-in of the frame loop starts from an all-white
  // DAC, and so does the close-down, whose closes then show entry 0 black on
  // white.
  int whiteEpisodes = 0;
  int closeEpisodes = 0;
  int64_t closeStart = -1;
  bool wasWhite = false, wasClosing = false;

  void See(const pc::Vga& vga, int64_t time) {
    if (vga.mode == 0x03 && firstGraphics < 0) textDots.push_back({time, DotsBehindLine3(vga)});
    if (vga.mode != 0x13) return;
    if (firstGraphics < 0) {
      firstGraphics = time;
      keysWaitingAtFirstGraphics = MemW(0x40, 0x1A) != MemW(0x40, 0x1C);
    }
    const bool white = DacAll(vga, 0, 63);
    const bool closing = vga.dac[0] == 0 && vga.dac[1] == 0 && vga.dac[2] == 0 && DacAll(vga, 1, 63);
    if (white && !wasWhite) ++whiteEpisodes;
    if (closing && !wasClosing) {
      if (++closeEpisodes == 1) closeStart = time;
    }
    wasWhite = white;
    wasClosing = closing;
  }
  int FrameLoopEntries() const { return whiteEpisodes - closeEpisodes; }
};

class WholeRunTest : public ::testing::Test {
 protected:
  intro_test::Outcome Run(std::vector<pc::ScriptedKey> keys) {
    host_.onRefresh = [this](int64_t index, int64_t time) {
      watch_.See(machine.vga, time);
      if (onRefresh_) onRefresh_(index, time);
    };
    return intro_test::RunOn(machine, host_, std::move(keys));
  }
  qs_test::ScopedTempDir dir_;
  pc::Machine machine;
  qs_test::CallbackHost host_;
  RunWatch watch_;
  std::function<void(int64_t, int64_t)> onRefresh_;
};

TEST_F(WholeRunTest, SixteenDotsGrowBehindTheGreetingAndSixtyOneShowsBeforeTheGraphics) {
  const auto outcome = Run(qs_test::Keys({{12000, "esc"}}));
  EXPECT_EQ(outcome.exitCode, 0);
  ASSERT_FALSE(watch_.textDots.empty());
  const auto& last = watch_.textDots.back().second;
  EXPECT_EQ(last.dots, 16);
  EXPECT_EQ(last.after, "61");

  // The dots are seen growing while the file is written, for about half a
  // second, and the two digits stand for at least one refresh.
  std::set<int> counts;
  int64_t firstDot = -1, firstDigits = -1;
  int digitRefreshes = 0;
  for (const auto& [time, seen] : watch_.textDots) {
    if (seen.dots > 0 && seen.after.empty()) counts.insert(seen.dots);
    if (seen.dots > 0 && firstDot < 0) firstDot = time;
    if (seen.after == "61") {
      ++digitRefreshes;
      if (firstDigits < 0) firstDigits = time;
    }
  }
  EXPECT_GE(counts.size(), 8u) << "the dots should be seen one after another";
  EXPECT_GE(firstDigits - firstDot, 400 * pc::kMillisecond);
  EXPECT_LE(firstDigits - firstDot, 800 * pc::kMillisecond);
  EXPECT_GE(digitRefreshes, 1);
}

TEST_F(WholeRunTest, KeysTypedBeforeTheGraphicsNeverReachTheFrameLoop) {
  // Typed during the greeting and the hand-off, and while "61" is shown,
  // after the keyboard was emptied. Any of them would end or restart the
  // graphics act early.
  bool pushed = false;
  onRefresh_ = [&](int64_t, int64_t) {
    if (pushed || machine.vga.mode != 0x03 || DotsBehindLine3(machine.vga).after != "61") return;
    for (const char* name : {"esc", "ctrl-c", "1"}) {
      const auto key = pc::KeystrokeForName(name);
      machine.keyboard.Push(key->scan, key->character);
    }
    pushed = true;
  };
  const auto outcome = Run(qs_test::Keys(
      {{500, "esc"}, {1500, "ctrl-c"}, {3000, "1"}, {6000, "esc"}, {7600, "ctrl-c"}, {25000, "esc"}}));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(pushed);
  EXPECT_FALSE(watch_.keysWaitingAtFirstGraphics);
  EXPECT_GT(watch_.closeStart, 25000 * pc::kMillisecond) << "only the Escape at 25 s ends the graphics act";
  EXPECT_EQ(watch_.closeEpisodes, 1);
}

// Ctrl+C (or Ctrl+Break) starts the graphics act over, unless another key
// is waiting when the frame loop returns; Escape ends it. The close-down
// runs exactly once either way.
struct ExitCase {
  const char* name;
  std::vector<std::pair<int64_t, const char*>> keys;
  int entries;             // times the frame loop was started
  int64_t closeBeforeMs;   // the close-down must have begun by then
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name << ": keys";
  for (const auto& [ms, name] : c.keys) *os << " " << name << "@" << ms << "ms";
  *os << ", " << c.entries << " frame loop entries, close-down before " << c.closeBeforeMs << " ms";
}

class FrameLoopExitTest : public WholeRunTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(FrameLoopExitTest, RestartsOrClosesDownOnce) {
  const ExitCase& c = GetParam();
  std::vector<pc::ScriptedKey> keys;
  for (const auto& [ms, name] : c.keys) {
    const auto k = qs_test::Keys({{ms, name}});
    keys.insert(keys.end(), k.begin(), k.end());
  }
  const auto outcome = Run(std::move(keys));
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(watch_.FrameLoopEntries(), c.entries);
  EXPECT_EQ(watch_.closeEpisodes, 1);
  EXPECT_GT(watch_.closeStart, 0);
  EXPECT_LT(watch_.closeStart, c.closeBeforeMs * pc::kMillisecond);
  EXPECT_EQ(intro_test::Trimmed(intro_test::TextRow(machine.vga, 2)), "CoDeD BY VORTeXAN");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FrameLoopExitTest,
    ::testing::Values(ExitCase{"escape", {{12000, "esc"}}, 1, 15000},
                      ExitCase{"ctrl_c", {{12000, "ctrl-c"}, {20000, "esc"}}, 2, 22000},
                      ExitCase{"ctrl_break", {{12000, "ctrl-break"}, {20000, "esc"}}, 2, 22000},
                      ExitCase{"ctrl_c_twice", {{12000, "ctrl-c"}, {16000, "ctrl-c"}, {24000, "esc"}}, 3, 26000},
                      ExitCase{"ctrl_c_with_a_key_waiting", {{12000, "ctrl-c"}, {12000, "x"}, {40000, "esc"}}, 1,
                               15000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
