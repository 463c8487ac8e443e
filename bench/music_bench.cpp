// How fast the intro's music renders: seconds of music per second of CPU
// (counter "music_s_per_cpu_s"), on the Nuked OPL3 emulator that the
// program uses and, for comparison, on AdPlug's DOSBox-derived one.
// Run with --benchmark_repetitions=5 for medians.
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "assets/assets.h"
#include "platform/machine/hsc_engine.h"
#include "platform/machine/sound_player.h"

namespace {

constexpr int kSecondsPerIteration = 5;

// Renders the module on one engine, with the timer ticks at their samples
// as the program runs them.
void RenderMusic(benchmark::State& state, pc::sound::HscEngine& engine) {
  const auto module = MusicModule();
  engine.Start(module);
  std::vector<int16_t> out(pc::sound::kSampleRate);
  int64_t sample = 0, tick = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int64_t end = sample + int64_t{kSecondsPerIteration} * pc::sound::kSampleRate;
    while (sample < end) {
      const int64_t tickSample = pc::sound::TickSample(tick);
      if (tickSample <= sample) {
        engine.Tick();
        ++tick;
        continue;
      }
      const auto n = static_cast<std::size_t>(std::min<int64_t>({tickSample, end, sample + static_cast<int64_t>(out.size())}) - sample);
      engine.Generate(out.data(), n);
      benchmark::DoNotOptimize(out.data());
      sample += static_cast<int64_t>(n);
    }
    seconds += kSecondsPerIteration;
  }
  state.counters["music_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_MusicNuked(benchmark::State& state) {
  pc::sound::HscEngine engine(std::make_unique<CNemuopl>(pc::sound::kSampleRate), true);
  RenderMusic(state, engine);
}
BENCHMARK(BM_MusicNuked)->Unit(benchmark::kMillisecond);

void BM_MusicDosBox(benchmark::State& state) {
  pc::sound::HscEngine engine(std::make_unique<CWemuopl>(pc::sound::kSampleRate, true, false), false);
  RenderMusic(state, engine);
}
BENCHMARK(BM_MusicDosBox)->Unit(benchmark::kMillisecond);

}  // namespace
