// Helpers for the tests of the intro's own sequence: a reference copy of
// the random generator, a small module with awkward bytes, reading the text
// screen, and whole runs on a host of the test's choosing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/music_file.h"
#include "platform/hsc_format.h"
#include "host/run/run.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"
#include "platform/music.h"
#include "test_support.h"

namespace intro_test {

// The generator as the program's rules define it, kept apart from the
// runtime's so that the tests do not check the code against itself.
struct Lcg {
  uint32_t state = 0;
  uint16_t Next(uint16_t n) {
    state = state * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(state) * n) >> 32);
  }
  void Skip(int draws) {
    for (int i = 0; i < draws; ++i) Next(1);
  }
};

inline uint32_t StateAfter(int draws, uint32_t from = 0) {
  Lcg g{from};
  g.Skip(draws);
  return g.state;
}

// A playable HSC module of one pattern (2739 bytes) that contains the bytes
// a text channel could be tempted to translate or stop at: 0Dh, 0Ah, the
// pair 0Dh 0Ah, and 1Ah (the DOS end-of-file mark), the last one as the
// final byte of the file.
inline std::vector<uint8_t> AwkwardModule() {
  std::vector<uint8_t> m(hsc::ModuleSize(1), 0);
  for (int i = 0; i < 9; ++i) {
    uint8_t* p = &m[static_cast<std::size_t>(i) * 12];
    p[0] = p[1] = 0x21;
    p[2] = 0x0A;  // carrier level
    p[3] = 0x0D;  // modulator level
    p[4] = p[5] = 0xF2;
    p[6] = p[7] = 0x24;
  }
  // An instrument no channel uses, full of the awkward bytes.
  const std::array<uint8_t, 12> odd = {0x0D, 0x0A, 0x1A, 0x0A, 0x0D, 0x1A, 0x0D, 0x0A, 0x0A, 0x0D, 0x1A, 0x1A};
  std::copy(odd.begin(), odd.end(), m.begin() + 100 * 12);
  m[hsc::kOrderOffset] = 0x00;  // pattern 0, then back to the start
  m[hsc::kOrderOffset + 1] = 0x80;
  for (std::size_t i = hsc::kOrderOffset + 2; i < hsc::kPatternsOffset; ++i) m[i] = 0xFF;
  auto cell = [&](int row, int channel) -> uint8_t* {
    return &m[hsc::CellOffset(0, static_cast<std::size_t>(row), static_cast<std::size_t>(channel))];
  };
  cell(0, 0)[0] = 0x0D;  // a note (C#) that is a carriage return
  cell(16, 1)[0] = 0x0A; // and one that is a line feed
  cell(32, 2)[0] = 0x1A;
  cell(63, 8)[1] = 0x1A;  // the last byte: a slide, and DOS's end-of-file mark
  return m;
}

// Row `row` (1-based) of the text screen as CP437 bytes, blanks kept.
inline std::string TextRow(const pc::Vga& vga, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col) s += static_cast<char>(vga.text[((row - 1) * 80 + col) * 2]);
  return s;
}
inline uint8_t Attribute(const pc::Vga& vga, int column, int row) {
  return vga.text[((row - 1) * 80 + column - 1) * 2 + 1];
}
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline constexpr std::string_view kLine1 = "Hey! Welcome 2 the...  QuaSaRiuM BBS iNTRo!";
inline constexpr std::string_view kLine2 = "When the intro runs, plz try 2 use the following keys: 1  2  3";
inline constexpr std::string_view kLine3 = "NoW W8... LoaDiNG THe iNTRo..";

// The progress dots behind the third greeting line on `row`, and what
// follows them; -1 when the row does not hold the third line.
struct DotsSeen {
  int dots = -1;
  std::string after;
};
inline DotsSeen DotsBehindLine3(const pc::Vga& vga, int row = 4) {
  const std::string text = Trimmed(TextRow(vga, row));
  if (text.compare(0, kLine3.size(), kLine3) != 0) return {};
  std::size_t end = kLine3.size();
  while (end < text.size() && text[end] == '.') ++end;
  return {static_cast<int>(end - kLine3.size()), text.substr(end)};
}

struct Outcome {
  int exitCode = -1;
  std::string stdoutText;  // what main prints at the end of the run
};

// A whole run on `machine` and `host`, as main does it.
inline Outcome RunOn(pc::Machine& machine, pc::Host& host, std::vector<pc::ScriptedKey> keys) {
  Outcome o;
  const host::RunResult result = host::RunIntroOn(machine, host, std::move(keys));
  o.exitCode = result.code;
  o.stdoutText = result.finalScreen;
  return o;
}

// Whether the music player is playing, as its status block says after the
// machine has run on for a while (ticks only update it as they come).
inline bool PlayingAfterAWhile(pc::Machine& machine) {
  machine.Advance(500 * pc::kMillisecond);
  std::array<uint8_t, 40> status{};
  HscReadLevels(status.data());
  return status[39] == 255;
}

// Whether the sound card still plays once the run on `machine` is over and
// the machine has run on for a while: a second of its output has a sample
// that is not silence. A player that outlived the program would still play.
inline bool SoundingAfterTheRun(pc::Machine& machine) {
  machine.Advance(500 * pc::kMillisecond);
  std::vector<int16_t> samples(pc::sound::kSampleRate);
  machine.sound.Render(samples.data(), samples.size());
  return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

// A host that also calls back whenever machine time moves on, which every
// DOS call does: the hook for changing the world between two of them.
class ClockHookHost : public qs_test::CallbackHost {
 public:
  std::function<void()> onClock;
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override {
    CallbackHost::OnAudio(samples);
    if (onClock) onClock();
  }
};

// Whether anything stands under the temporary music file's name.
inline bool TempFileExists() { return std::filesystem::exists(std::filesystem::symlink_status(kTempFileName)); }

}  // namespace intro_test
