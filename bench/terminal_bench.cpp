// What the terminal host sends for the graphics act, per mode: each
// iteration is the next refresh of a captured stretch of the act (its fade
// in, then the lenses, bars, strip and scroller moving), taken the way the
// host's writer takes it: scanned out, compared, encoded, the changed
// cells written. One refresh is 14.27 ms (70.086 Hz): `budget` is the share
// of it one frame takes on one core, `bytes` the mean per frame, `link_MBps`
// the link a frame at every refresh would need. The Chafa* cases are the
// encodings the host used before, for comparison.
// Run with --benchmark_repetitions=9 for medians.
#include <benchmark/benchmark.h>

#include <chafa.h>

#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "host/run/run.h"
#include "host/encoders/cells.h"
#include "host/encoders/chafa_encoder.h"
#include "host/encoders/kitty_image.h"
#include "host/encoders/sixel_image.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"

namespace {

using host::encoders::ChafaEncoder;
using host::encoders::Graphics;
using host::encoders::SymbolColours;

constexpr double kRefresh = 14'368'000'000.0 / 1007.0 / 1e9;  // seconds
constexpr int kW = pc::kGraphicsWidth, kH = pc::kGraphicsHeight;
constexpr std::size_t kPixels = std::size_t{kW} * kH;
// Each repetition runs over the captured act once, with fresh encoders.
constexpr int kActFrames = 700;

struct Frame {
  std::vector<uint8_t> indices, dac;
};

// The first 10 s of the graphics act, every refresh.
const std::vector<Frame>& GraphicsAct() {
  // One core: the figures are per core, and chafa's worker threads would
  // hide their time from the CPU clock of this thread.
  chafa_set_n_threads(1);
  static const std::vector<Frame> frames = [] {
    struct Grab : host::HeadlessHost {
      std::vector<Frame> got;
      void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override {
        HeadlessHost::OnRefresh(vga, index, time);
        if (vga.GraphicsMode() && got.size() < kActFrames)
          got.push_back({{vga.frame.begin(), vga.frame.end()}, {vga.dac.begin(), vga.dac.end()}});
      }
    } grab;
    host::RunIntroOn(grab, {{20 * pc::kSecond, 0x01, 0x1B, false}});
    return std::move(grab.got);
  }();
  return frames;
}

// The frame as the writer has it: the VGA scanned out.
struct Scanned {
  pc::Vga vga;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPixels);
  void Load(const Frame& f) {
    std::copy(f.indices.begin(), f.indices.end(), vga.frame.begin());
    std::copy(f.dac.begin(), f.dac.end(), vga.dac.begin());
    pc::ScanOutGraphics(vga, std::span<uint32_t, kPixels>(pixels.data(), kPixels));
  }
};

void Report(benchmark::State& state, double bytes) {
  const double perFrame = bytes / static_cast<double>(state.iterations());
  state.counters["bytes"] = perFrame;
  // CPU time per frame over the refresh period.
  state.counters["budget"] = benchmark::Counter(kRefresh * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["link_MBps"] = perFrame / kRefresh / 1e6;
}

// Runs `encode(frame, out)` over the act in order, again and again.
template <typename Encode>
void OverTheAct(benchmark::State& state, Encode encode) {
  const auto& act = GraphicsAct();
  Scanned frame;
  std::string out;
  std::size_t next = 0;
  double bytes = 0;
  for (auto _ : state) {
    frame.Load(act[next]);
    next = (next + 1) % act.size();
    out.clear();
    encode(frame, out);
    bytes += static_cast<double>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, bytes);
}

// columns x rows: 80 x 30 in a window of 80 x 30 or more; 66 x 25 in an
// 80 x 25 terminal (a door's or telnet caller's), centred.
void BM_TerminalSymbols(benchmark::State& state, SymbolColours colours, int columns, int rows) {
  auto encoder = ChafaEncoder::Symbols(columns, rows, 8, 16, colours, false);
  host::encoders::CellScreen screen(false);
  std::vector<host::encoders::Cell> cells;
  OverTheAct(state, [&](Scanned& f, std::string& out) {
    encoder->EncodeChangedSymbols(f.pixels, kW, kH, cells);
    screen.Update(cells, columns, 0, (80 - columns) / 2, {}, out);
  });
}

void BM_TerminalSixel(benchmark::State& state) {
  host::encoders::SixelImage image(640, 480, 0, 0, 8, 16);
  OverTheAct(state, [&](Scanned& f, std::string& out) { image.Update(f.vga.frame, kW, kH, f.vga.dac, out); });
}

// edits: kitty itself; without, the terminals that take the protocol's
// images but not its frame edits.
void BM_TerminalKitty(benchmark::State& state, bool edits) {
  host::encoders::KittyImage image(80, 30, 1, edits);
  OverTheAct(state, [&](Scanned& f, std::string& out) { image.Update(f.pixels, kW, kH, out); });
}

// Before: every frame whole through libchafa.
void BM_TerminalChafaSymbols(benchmark::State& state, SymbolColours colours) {
  auto encoder = ChafaEncoder::Symbols(80, 30, 8, 16, colours, false);
  host::encoders::CellScreen screen(false);
  std::vector<host::encoders::Cell> cells;
  OverTheAct(state, [&](Scanned& f, std::string& out) {
    encoder->EncodeSymbols(f.pixels, kW, kH, cells);
    screen.Update(cells, 80, 0, 0, {}, out);
  });
}

void BM_TerminalChafaSixel(benchmark::State& state) {
  auto encoder = ChafaEncoder::Sixel(640, 480);
  OverTheAct(state, [&](Scanned& f, std::string& out) { encoder->EncodeImage(f.pixels, kW, kH, out); });
}

BENCHMARK_CAPTURE(BM_TerminalSymbols, TrueColour80x30, SymbolColours::kTrueColour, 80, 30)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalSymbols, Colours256_80x30, SymbolColours::k256, 80, 30)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalSymbols, Colours256_66x25, SymbolColours::k256, 66, 25)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK(BM_TerminalSixel)->Name("BM_TerminalSixel/640x480")->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalKitty, Edits320x200, true)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalKitty, WholeImages320x200, false)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalChafaSymbols, TrueColour80x30, SymbolColours::kTrueColour)
    ->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK_CAPTURE(BM_TerminalChafaSymbols, Colours256_80x30, SymbolColours::k256)->Unit(benchmark::kMillisecond)->Iterations(kActFrames);
BENCHMARK(BM_TerminalChafaSixel)->Name("BM_TerminalChafaSixel/640x480")->Unit(benchmark::kMillisecond)->Iterations(kActFrames);

}  // namespace
