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
#include "platform/hsc_player.h"
#include "platform/machine/sound.h"

namespace {

constexpr int kSecondsPerIteration = 5;

// Renders the module on a card with the given chip, with the player on its
// timer tick as the program runs it.
void RenderMusic(benchmark::State& state, std::unique_ptr<Copl> chip, bool stereo) {
  pc::sound::Card card(std::move(chip), stereo);
  const auto player = std::make_shared<pc::music::Player>(card);
  const auto module = MusicModule();
  player->StartAt(0, std::vector<uint8_t>(module.begin(), module.end()));
  std::vector<int16_t> out(pc::sound::kSampleRate);
  double seconds = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSecondsPerIteration; ++i) {
      card.Render(out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
    seconds += kSecondsPerIteration;
  }
  state.counters["music_s_per_cpu_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_MusicNuked(benchmark::State& state) {
  RenderMusic(state, std::make_unique<CNemuopl>(pc::sound::kSampleRate), true);
}
BENCHMARK(BM_MusicNuked)->Unit(benchmark::kMillisecond);

void BM_MusicDosBox(benchmark::State& state) {
  RenderMusic(state, std::make_unique<CWemuopl>(pc::sound::kSampleRate, true, false), false);
}
BENCHMARK(BM_MusicDosBox)->Unit(benchmark::kMillisecond);

}  // namespace
