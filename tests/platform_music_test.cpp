// The music player: its status block (levels, note starts, instruments,
// song position, playing flag), the timing of its ticks, fade, stop and
// the order list's loop, driven on the machine's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "music_fixture.h"
#include "platform/hsc_player.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"
#include "platform/music.h"
#include "platform/power.h"
#include "platform/runtime.h"
#include "test_names.h"

namespace {

using music_test::AfterTick;
using music_test::BeforeTick;
using music_test::ModuleBuilder;
using music_test::Voice;
using pc::music::StatusBlock;

constexpr uint8_t kA4 = 4 * 12 + 9 + 1;  // note value of A in octave 4
constexpr uint8_t kC3 = 3 * 12 + 1;

StatusBlock Levels() {
  StatusBlock b;
  HscReadLevels(b.data());
  return b;
}

uint8_t Level(const StatusBlock& b, int ch) { return b[18 + ch]; }

// Collects the machine's sound, as the headless capture does.
class RecordingHost : public pc::Host {
 public:
  std::vector<int16_t> samples;
  void OnAudio(std::span<const int16_t> s) override { samples.insert(samples.end(), s.begin(), s.end()); }
};

class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::PowerOn(machine, host_); }
  void TearDown() override {
    HscStop();
    pc::SwitchOff();
  }
  // Row r of the first pattern is played on tick 2r when the song starts at
  // time 0 (tick 0 is its first).
  void RunTo(int64_t t) { machine.AdvanceTo(t); }
  void RunThroughTick(int64_t k) { RunTo(AfterTick(k)); }

  pc::Machine machine;
  RecordingHost host_;
};

TEST_F(MusicPlayerTest, PowerOnBlockIsIdleAndNotPlaying) {
  StatusBlock expected{};
  std::fill_n(expected.begin() + 9, 18, 255);  // instruments none, levels idle
  EXPECT_EQ(Levels(), expected);
  RunThroughTick(20);  // ticks without a song change nothing
  EXPECT_EQ(Levels(), expected);
}

struct LevelCase {
  const char* what;
  Voice voice;
  uint8_t effect;
  uint8_t level;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.what << ": levels m " << int{c.voice.modLevel} << " c " << int{c.voice.carLevel}
      << (c.voice.additive ? " additive" : " fm") << ", effect " << int{c.effect} << ", level " << int{c.level};
}

class LevelRuleTest : public MusicPlayerTest, public ::testing::WithParamInterface<LevelCase> {};

// The level at key-on is min(15, (128 - m - c) div 8) from the two total
// levels then, and falls by one per tick to 0, then idles at 255.
TEST_P(LevelRuleTest, LevelAtKeyOnThenOneLessEachTick) {
  const LevelCase& c = GetParam();
  ModuleBuilder m(1);
  m.SetVoice(0, c.voice).Order({0, 0x80}).Cell(0, 0, 0, kA4, c.effect);
  HscStart(m.Bytes().data(), 0, 1);
  RunThroughTick(0);
  StatusBlock b = Levels();
  EXPECT_EQ(Level(b, 0), c.level) << c.what;
  EXPECT_EQ(b[27], 255) << "note-start flag in the tick of the note";
  EXPECT_EQ(b[0], kA4);
  for (int k = 1; k <= c.level; ++k) {
    RunThroughTick(k);
    b = Levels();
    EXPECT_EQ(Level(b, 0), c.level - k) << c.what << " tick " << k;
    EXPECT_EQ(b[27], 0);
  }
  RunThroughTick(c.level + 1);
  EXPECT_EQ(Level(Levels(), 0), 255) << c.what;
  RunThroughTick(c.level + 5);
  EXPECT_EQ(Level(Levels(), 0), 255) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelRuleTest,
    ::testing::Values(
        LevelCase{"loudest clamps to 15", {0, 0}, 0x00, 15},
        LevelCase{"m 16 c 8", {16, 8}, 0x00, 13},
        LevelCase{"m 40 c 40", {40, 40}, 0x00, 6},
        LevelCase{"silent operators give 0", {63, 63}, 0x00, 0},
        // Key scale level bits are not part of the total level.
        LevelCase{"key scale bits ignored", {0xC0 | 16, 0x40 | 8}, 0x00, 13},
        // Effects of the note's own row act before the key-on.
        LevelCase{"carrier volume effect", {16, 8}, 0xA5, 11},
        LevelCase{"instrument volume, fm: carrier only", {16, 8}, 0xC8, 10},
        LevelCase{"instrument volume, additive: both", {16, 8, true}, 0xC8, 8},
        LevelCase{"modulator volume effect", {16, 8}, 0xBF, 7}),
    [](const auto& info) { return qs_test::TestName(info.param.what); });

TEST_F(MusicPlayerTest, ChannelsWithoutNotesStayIdleWhilePlaying) {
  ModuleBuilder m(1);
  m.Order({0, 0x80}).Cell(0, 0, 3, kA4).Cell(0, 4, 3, kA4);
  HscStart(m.Bytes().data(), 0, 1);
  for (int k = 0; k < 12; ++k) {
    RunThroughTick(k);
    const StatusBlock b = Levels();
    for (int ch = 0; ch < 9; ++ch) {
      if (ch == 3) continue;
      EXPECT_EQ(Level(b, ch), 255) << "channel " << ch << " tick " << k;
      EXPECT_EQ(b[27 + ch], 0);
      EXPECT_EQ(b[ch], 0) << "no note yet";
    }
    // Row 4 is played on tick 8: a new note restarts the level.
    if (k == 8) {
      EXPECT_EQ(b[27 + 3], 255);
      EXPECT_EQ(Level(b, 3), 13);
    }
  }
}

TEST_F(MusicPlayerTest, BlockCarriesInstrumentsPositionAndPlayingFlag) {
  ModuleBuilder m(3);
  m.Order({2, 1, 0x80}).Cell(2, 0, 5, 0x80, 12).Cell(2, 1, 5, kC3).Cell(1, 0, 0, kA4);
  // Started between ticks 3 and 4: row r plays on tick 4 + 2r.
  RunTo(pc::TickTime(3) + 10 * pc::kMillisecond);
  HscStart(m.Bytes().data(), 0, 1);
  RunTo(BeforeTick(4));  // applied, before the first tick
  StatusBlock b = Levels();
  EXPECT_EQ(b[39], 255);
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(b[9 + ch], ch) << "channel starts with its own instrument";
  EXPECT_EQ(b[36], 0);
  EXPECT_EQ(b[37], 2);
  EXPECT_EQ(b[38], 0);

  RunThroughTick(4);
  b = Levels();
  EXPECT_EQ(b[9 + 5], 12) << "instrument change on row 0";
  EXPECT_EQ(Level(b, 5), 255) << "an instrument change is no note";
  RunThroughTick(4 + 2);
  b = Levels();
  EXPECT_EQ(b[5], kC3);
  EXPECT_EQ(b[38], 1);
  RunThroughTick(4 + 3);  // between rows
  EXPECT_EQ(Levels()[38], 1);
  RunThroughTick(4 + 2 * 63);
  b = Levels();
  EXPECT_EQ(b[36], 0);
  EXPECT_EQ(b[38], 63);
  RunThroughTick(4 + 2 * 64);
  b = Levels();
  EXPECT_EQ(b[36], 1);
  EXPECT_EQ(b[37], 1);
  EXPECT_EQ(b[38], 0);
  EXPECT_EQ(b[0], kA4);
  EXPECT_EQ(b[39], 255);
}

// Ticks come at fixed times from power-on; a song started between two
// ticks first plays on the next one.
TEST_F(MusicPlayerTest, FirstRowPlaysOnTheNextTimerTickAfterTheStart) {
  ModuleBuilder m(1);
  m.Order({0, 0x80}).Cell(0, 0, 0, kA4);
  RunTo(pc::TickTime(10) + 50 * pc::kMillisecond);  // tick 11 is 4.9 ms later
  HscStart(m.Bytes().data(), 0, 1);
  RunTo(BeforeTick(11));
  EXPECT_EQ(Level(Levels(), 0), 255);
  EXPECT_EQ(Levels()[39], 255);
  RunThroughTick(11);
  EXPECT_EQ(Level(Levels(), 0), 13);
}

TEST_F(MusicPlayerTest, OrderListJumpRepeatsTheSong) {
  ModuleBuilder m(3);
  m.Order({0, 1, 2, 1, 2, 0x80});
  for (int p = 0; p < 3; ++p) m.Cell(p, 0, 0, static_cast<uint8_t>(kC3 + p));
  HscStart(m.Bytes().data(), 0, 1);
  std::vector<std::array<int, 3>> seen;  // position, pattern, note at each first row
  for (int k = 0; k <= 2 * 64 * 7; k += 2 * 64) {
    RunThroughTick(k);
    const StatusBlock b = Levels();
    EXPECT_EQ(b[38], 0);
    seen.push_back({b[36], b[37], b[0] - kC3});
  }
  const std::vector<std::array<int, 3>> expected = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 1, 1},
                                                    {4, 2, 2}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(seen, expected);
}

TEST_F(MusicPlayerTest, EndMarkRestartsAtTheFirstPosition) {
  ModuleBuilder m(2);
  m.Order({1, 0, 0xFF}).Cell(1, 0, 0, kC3).Cell(0, 0, 0, kA4);
  HscStart(m.Bytes().data(), 0, 1);
  RunThroughTick(2 * 64 * 2);
  const StatusBlock b = Levels();
  EXPECT_EQ(b[36], 0);
  EXPECT_EQ(b[37], 1);
  EXPECT_EQ(b[0], kC3);
  EXPECT_EQ(b[39], 255);
}

// A long steady note, for listening to the volume.
std::vector<uint8_t> SteadyTone() {
  ModuleBuilder m(1);
  Voice v{20, 0};
  v.attackDecay = 0xF0;  // no decay: full level until key-off
  m.SetVoice(0, v).Order({0, 0x80}).Cell(0, 0, 0, kA4);
  return m.Bytes();
}

int PeakBetween(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  int peak = 0;
  for (int64_t i = from; i < to && i < static_cast<int64_t>(s.size()); ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

// The volume relative to the full one, in dB, over a few periods of the
// tone from sample `from`.
double LevelDb(const std::vector<int16_t>& s, int64_t from, int full) {
  const int peak = PeakBetween(s, from, from + 220);
  return peak == 0 ? -INFINITY : 20.0 * std::log10(static_cast<double>(peak) / full);
}

// A steady tone faded after tick 20: fade tick k is tick 20 + k.
class FadeTest : public MusicPlayerTest {
 protected:
  void SetUp() override {
    MusicPlayerTest::SetUp();
    HscStart(module_.data(), 0, 1);
    RunThroughTick(20);
    HscFade();
    RunThroughTick(100);
    full_ = PeakBetween(host_.samples, pc::sound::TickSample(10), pc::sound::TickSample(20));
    ASSERT_GT(full_, 4000);
  }
  double LevelAfterFadeTicks(int k) const { return LevelDb(host_.samples, pc::sound::TickSample(20 + k) + 1, full_); }

  std::vector<uint8_t> module_ = SteadyTone();
  int full_ = 0;
};

struct FadeLevelCase {
  int ticks;     // fade ticks run
  double db;     // the volume reached, -INFINITY for silence
};

void PrintTo(const FadeLevelCase& c, std::ostream* os) { *os << c.ticks << " ticks: " << c.db << " dB"; }

class FadeLevelTest : public FadeTest, public ::testing::WithParamInterface<FadeLevelCase> {};

// The fade takes one 0.75 dB step of the chip's total level per tick and
// reaches silence on its 63rd tick.
TEST_P(FadeLevelTest, ReachesItsLevelOnTheTick) {
  const FadeLevelCase& c = GetParam();
  const double level = LevelAfterFadeTicks(c.ticks);
  if (std::isinf(c.db)) {
    EXPECT_TRUE(std::isinf(level)) << level << " dB";
  } else {
    EXPECT_NEAR(level, c.db, 0.3);
  }
}

INSTANTIATE_TEST_SUITE_P(Ticks, FadeLevelTest,
                         ::testing::Values(FadeLevelCase{0, 0.0}, FadeLevelCase{21, -15.75},
                                           FadeLevelCase{42, -31.5}, FadeLevelCase{63, -INFINITY}),
                         [](const auto& info) { return "After" + std::to_string(info.param.ticks) + "Ticks"; });

TEST_F(FadeTest, FallsEvenlyInLoudnessWhileTheSongRunsOn) {
  // Each tick lowers the volume by the same step: the loudness falls in a
  // straight line, not mostly at the end.
  for (int k = 1; k < 40; ++k) EXPECT_NEAR(LevelAfterFadeTicks(k) - LevelAfterFadeTicks(k - 1), -0.75, 0.3) << k;
  EXPECT_EQ(PeakBetween(host_.samples, pc::sound::TickSample(20 + 63), pc::sound::TickSample(100)), 0)
      << "silent from the 63rd tick on";
  const StatusBlock b = Levels();
  EXPECT_EQ(b[39], 255) << "the song runs on";
  EXPECT_EQ(b[38], (100 / 2) % 64);
}

struct StartModeCase {
  const char* name;
  uint8_t polled, exclusive;
};

void PrintTo(const StartModeCase& c, std::ostream* os) {
  *os << "polled " << int{c.polled} << ", exclusive " << int{c.exclusive};
}

class UnsupportedStartTest : public MusicPlayerTest, public ::testing::WithParamInterface<StartModeCase> {};

// Only the tick-driven, non-chaining player exists: asking for another
// kind is refused at the call and starts nothing.
TEST_P(UnsupportedStartTest, IsRefusedAndStartsNothing) {
  const auto module = SteadyTone();
  EXPECT_THROW(HscStart(module.data(), GetParam().polled, GetParam().exclusive), std::invalid_argument);
  RunThroughTick(4);
  EXPECT_EQ(Levels()[39], 0);
  EXPECT_EQ(PeakBetween(host_.samples, 0, static_cast<int64_t>(host_.samples.size())), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnsupportedStartTest,
                         ::testing::Values(StartModeCase{"Polled", 1, 1}, StartModeCase{"Chained", 0, 0},
                                           StartModeCase{"PolledAndChained", 1, 0},
                                           StartModeCase{"ExclusiveNotABoolean", 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MusicPlayerTest, StopSilencesAtOnceAndFreezesTheBlock) {
  const auto module = SteadyTone();
  HscStart(module.data(), 0, 1);
  RunThroughTick(17);
  const int64_t stopTime = pc::TickTime(17) + 20 * pc::kMillisecond;
  RunTo(stopTime);
  HscStop();
  RunTo(stopTime + pc::kMillisecond);
  StatusBlock frozen = Levels();
  EXPECT_EQ(frozen[39], 0);
  RunThroughTick(60);
  EXPECT_EQ(Levels(), frozen) << "no more ticks";
  const auto& s = host_.samples;
  const int64_t stopSample = pc::sound::SampleAt(stopTime);
  EXPECT_GT(PeakBetween(s, stopSample - 500, stopSample), 1000);
  EXPECT_EQ(PeakBetween(s, stopSample, static_cast<int64_t>(s.size())), 0);
  HscStop();  // not playing: nothing
  RunThroughTick(62);
  EXPECT_EQ(Levels(), frozen);
}

TEST_F(MusicPlayerTest, StartWhilePlayingStartsAgainFromTheTop) {
  ModuleBuilder m(2);
  m.Order({0, 1, 0x80}).Cell(0, 0, 0, kA4).Cell(1, 0, 2, kC3);
  HscStart(m.Bytes().data(), 0, 1);
  RunThroughTick(2 * 64 + 4);
  ASSERT_EQ(Levels()[36], 1);
  HscStart(m.Bytes().data(), 0, 1);
  RunThroughTick(2 * 64 + 5);
  const StatusBlock b = Levels();
  EXPECT_EQ(b[36], 0);
  EXPECT_EQ(b[38], 0);
  EXPECT_EQ(Level(b, 0), 13) << "row 0 again";
  EXPECT_EQ(Level(b, 2), 255) << "the earlier song's levels are gone";
}

TEST_F(MusicPlayerTest, FadeThenStartPlaysAtFullVolume) {
  const auto module = SteadyTone();
  HscStart(module.data(), 0, 1);
  RunThroughTick(4);
  HscFade();
  RunThroughTick(80);
  HscStart(module.data(), 0, 1);
  RunThroughTick(100);
  EXPECT_GT(PeakBetween(host_.samples, pc::sound::TickSample(90), pc::sound::TickSample(100)), 1000);
}

// The player reads only the block: its heap size when it is a heap block,
// else the size that the order list implies.
TEST_F(MusicPlayerTest, ReadsOnlyTheModuleBlock) {
  ModuleBuilder m(2);
  m.Order({1, 0x80}).Cell(1, 0, 4, kA4);
  const auto& bytes = m.Bytes();
  auto* block = static_cast<uint8_t*>(GetMem(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), block);
  HscStart(block, 0, 1);
  RunThroughTick(0);
  EXPECT_EQ(Level(Levels(), 4), 13);
  HscStop();
  RunThroughTick(1);
  FreeMem(block, bytes.size());

  // Not a heap block: an exact-size copy, the sanitizer build catches any
  // read past it.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  HscStart(copy.data(), 0, 1);
  RunThroughTick(4);
  EXPECT_EQ(Levels()[4], kA4);
  EXPECT_EQ(Levels()[39], 255);
}

TEST_F(MusicPlayerTest, RefusedModulePlaysNothing) {
  std::vector<uint8_t> tooSmall(2000, 0);  // not even one pattern
  auto* block = static_cast<uint8_t*>(GetMem(tooSmall.size()));
  std::copy(tooSmall.begin(), tooSmall.end(), block);
  HscStart(block, 0, 1);
  RunThroughTick(10);
  EXPECT_EQ(Levels()[39], 0);
  FreeMem(block, tooSmall.size());
}

// An order list that starts with a jump, or jumps to a jump, would have the
// player take an unresolved entry as a pattern number and read far outside
// its patterns: such a module is refused and plays nothing.
TEST_F(MusicPlayerTest, OrderListThePlayerCannotFollowIsRefused) {
  for (const std::initializer_list<uint8_t> order :
       {std::initializer_list<uint8_t>{0x81, 0}, std::initializer_list<uint8_t>{0, 0x82, 0x81}}) {
    ModuleBuilder m(2);
    m.Order(order).Cell(0, 0, 0, kA4);
    auto* block = static_cast<uint8_t*>(GetMem(m.Bytes().size()));
    std::copy(m.Bytes().begin(), m.Bytes().end(), block);
    HscStart(block, 0, 1);
    RunThroughTick(10);
    EXPECT_EQ(Levels()[39], 0);
    EXPECT_FALSE(pc::music::PlayerAccepts(m.Bytes()));
    FreeMem(block, m.Bytes().size());
  }
}

// The samples depend only on the machine times of the calls, not on how
// the renderer is pulled.
TEST_F(MusicPlayerTest, SamplesDoNotDependOnHowTheyArePulled) {
  ModuleBuilder m(1);
  m.Order({0, 0x80});
  for (int row = 0; row < 64; row += 3) m.Cell(0, row, row % 9, static_cast<uint8_t>(kC3 + row % 24), 0x00);
  const auto module = m.Bytes();
  auto render = [&](std::size_t chunk) {
    machine.sound.Reset();
    pc::music::ResidentPlayer().Reset();
    pc::music::ResidentPlayer().StartAt(pc::TickTime(3) + 123456, module);
    pc::music::ResidentPlayer().FadeAt(pc::TickTime(40) + 777);
    std::vector<int16_t> out(pc::sound::TickSample(140));
    for (std::size_t i = 0; i < out.size(); i += chunk) machine.sound.Render(out.data() + i, std::min(chunk, out.size() - i));
    return out;
  };
  const auto a = render(1);
  const auto b = render(4096);
  const auto c = render(333);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == c);
  EXPECT_GT(PeakBetween(a, 0, static_cast<int64_t>(a.size())), 1000);
}

// A command stamped before samples already rendered acts at once.
TEST_F(MusicPlayerTest, LateCommandActsOnTheNextSample) {
  ModuleBuilder m(1);
  m.Order({0, 0x80}).Cell(0, 0, 0, kA4);
  machine.sound.Reset();
    pc::music::ResidentPlayer().Reset();
  std::vector<int16_t> out(pc::sound::TickSample(30) + 5);
  machine.sound.Render(out.data(), out.size());
  pc::music::ResidentPlayer().StartAt(pc::TickTime(5), m.Bytes());
  machine.sound.Render(out.data(), 1);
  EXPECT_EQ(Levels()[39], 255);
  EXPECT_EQ(Level(Levels(), 0), 255) << "no tick yet";
  std::vector<int16_t> more(pc::sound::TickSample(31) - machine.sound.Position() + 1);
  machine.sound.Render(more.data(), more.size());
  EXPECT_EQ(Level(Levels(), 0), 13);
}

}  // namespace
