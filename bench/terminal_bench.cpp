// The terminal host's graphics encodings through libchafa: the time to
// encode one frame of the graphics act and the bytes it makes, per mode.
// One refresh is 14.27 ms (70.086 Hz): `budget` is the share of it one
// frame's encoding takes on one core, `link_MBps` the link a frame at every
// refresh would need. Run with --benchmark_repetitions=9 for medians.
#include <benchmark/benchmark.h>

#include <chafa.h>

#include <memory>
#include <string>
#include <vector>

#include "host/run/run.h"
#include "host/headless/headless.h"
#include "host/terminal/cells.h"
#include "host/terminal/chafa_encoder.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"

namespace {

using host::terminal::ChafaEncoder;
using host::terminal::Graphics;
using host::terminal::SymbolColours;

constexpr double kRefresh = 14'368'000'000.0 / 1007.0 / 1e9;     // seconds

// Two consecutive refreshes of the graphics act, 12 s into the run (lenses,
// bars, strip and scroller all moving), scanned out to pixels.
struct Frames {
  std::vector<uint32_t> first, second;
  Frames() {
    struct Grab : host::HeadlessHost {
      std::vector<uint32_t>* a;
      std::vector<uint32_t>* b;
      void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override {
        HeadlessHost::OnRefresh(vga, index, time);
        constexpr int64_t kAt = 12 * 70;
        if ((index == kAt || index == kAt + 1) && vga.GraphicsMode()) {
          std::vector<uint32_t>& out = index == kAt ? *a : *b;
          out.resize(pc::kGraphicsWidth * pc::kGraphicsHeight);
          pc::ScanOutGraphics(vga, std::span<uint32_t, pc::kGraphicsWidth * pc::kGraphicsHeight>(out.data(), out.size()));
        }
      }
    } grab;
    grab.a = &first;
    grab.b = &second;
    host::RunIntroOn(grab, {{14 * pc::kSecond, 0x01, 0x1B, false}});
  }
};
const Frames& TheFrames() {
  // One core: the figures are per core, and chafa's worker threads would
  // hide their time from the CPU clock of this thread.
  chafa_set_n_threads(1);
  static const Frames frames;
  return frames;
}

void Report(benchmark::State& state, double bytesPerFrame) {
  state.counters["bytes"] = bytesPerFrame;
  // CPU time per frame over the refresh period.
  state.counters["budget"] = benchmark::Counter(kRefresh * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["link_MBps"] = bytesPerFrame / kRefresh / 1e6;
}

void BM_TerminalImage(benchmark::State& state, Graphics kind, int width, int height, int columns, int rows) {
  const Frames& f = TheFrames();
  auto encoder = ChafaEncoder::Image(kind, width, height, columns, rows);
  std::string out;
  bool odd = false;
  for (auto _ : state) {
    out.clear();
    encoder->EncodeImage(odd ? f.second : f.first, pc::kGraphicsWidth, pc::kGraphicsHeight, out);
    odd = !odd;
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, static_cast<double>(out.size()));
}

// Symbols are sent as the cells that changed since the refresh before.
void BM_TerminalSymbols(benchmark::State& state, SymbolColours colours) {
  const Frames& f = TheFrames();
  auto encoder = ChafaEncoder::Symbols(80, 30, 8, 16, colours, false);
  std::vector<host::terminal::Cell> cells;
  host::terminal::CellScreen screen(false);
  std::string out, full;
  encoder->EncodeSymbols(f.first, pc::kGraphicsWidth, pc::kGraphicsHeight, cells);
  screen.Update(cells, 80, 0, 0, {}, full);
  bool odd = true;
  for (auto _ : state) {
    out.clear();
    encoder->EncodeSymbols(odd ? f.second : f.first, pc::kGraphicsWidth, pc::kGraphicsHeight, cells);
    screen.Update(cells, 80, 0, 0, {}, out);
    odd = !odd;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["full_frame_bytes"] = static_cast<double>(full.size());
  Report(state, static_cast<double>(out.size()));
}

BENCHMARK_CAPTURE(BM_TerminalImage, Sixel640x480, Graphics::kSixel, 640, 480, 80, 30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalImage, Kitty640x480, Graphics::kKitty, 640, 480, 80, 30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSymbols, TrueColour80x30, SymbolColours::kTrueColour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSymbols, Colours256_80x30, SymbolColours::k256)->Unit(benchmark::kMillisecond);

}  // namespace
