// How fast the intro's music renders in WebAssembly: seconds of music per
// second, on the Nuked OPL3 card and the player as the program runs them
// (the same work as BM_MusicNuked in bench/music_bench.cpp, which gives the
// native figure). Built by the web preset and run with node:
//   node build/web/qs_music_speed.js [seconds-of-music]
#include <adplug/nemuopl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "assets/assets.h"
#include "platform/hsc_player.h"
#include "platform/machine/sound.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  pc::sound::Card card(std::make_unique<CNemuopl>(pc::sound::kSampleRate), true);
  const auto player = std::make_shared<pc::music::Player>(card);
  const auto module = MusicModule();
  player->StartAt(0, std::vector<uint8_t>(module.begin(), module.end()));
  std::vector<int16_t> out(pc::sound::kSampleRate);
  long long sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < seconds; ++i) {
    card.Render(out.data(), out.size());
    for (const int16_t s : out) sum += s < 0 ? -s : s;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("music_s_per_s %.1f (%d s of music in %.3f s; level sum %lld)\n", seconds / elapsed, seconds, elapsed,
              sum);
  return sum > 0 ? 0 : 1;
}
