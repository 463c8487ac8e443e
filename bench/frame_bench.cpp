// One whole frame of the graphics act without its retrace wait (background,
// lenses, bars, blit and strip, scroller, colour 6), side by side with a
// plain copy and clear of the same byte volume: 46000 + 42000 bytes copied,
// 53592 cleared, 5000 moved. The frame should cost at most twice the plain
// copy. Run with --benchmark_repetitions=9 for medians.
#include <benchmark/benchmark.h>

#include <memory>

#include "assets/assets.h"
#include "display/graphics_mode.h"
#include "display/palette.h"
#include "driver/effects_loop.h"
#include "driver/intro.h"
#include "effects/back_buffer.h"
#include "effects/fire_strip.h"
#include "effects/show_frame.h"
#include "effects/lenses.h"
#include "effects/scroller.h"
#include "host/headless/headless.h"
#include "platform/graph.h"
#include "platform/machine/machine.h"
#include "platform/music.h"
#include "platform/power.h"
#include "platform/runtime.h"

namespace {

// The machine as the graphics act finds it, with the music a few seconds
// in so that the bars have levels to show.
class GraphicsAct {
 public:
  GraphicsAct() {
    ResetIntroState();
    InitDisplayUnit();
    StartGraphics();
    PicturePixels = IntroImage.data() + kIntroPixelsOffset;
    Move(IntroImage.data() + kIntroPaletteOffset, PicturePalette.data(), PicturePalette.size());
    ApplyPicturePalette();
    HscStart(MusicModule().data(), 0, 1);
    machine_->Advance(3 * pc::kSecond);
    PlaceLenses();
    ScrollIndex = 1;
    ScrollPhase = 1;
  }
  ~GraphicsAct() { HscStop(); }

 private:
  // On the heap, where a run keeps its machine.
  std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
  host::HeadlessHost host_;
  pc::PoweredOn power_{*machine_, host_};
};

void BM_WholeFrame(benchmark::State& state) {
  GraphicsAct act;
  for (auto _ : state) {
    ComposeFrame();
    ShowFrameAfterRetrace();
    AdvanceScroller();
    SetDacEntry(6, 0, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeFrame);

void BM_PlainCopyAndClear(benchmark::State& state) {
  GraphicsAct act;
  uint8_t* const screen = VideoScreen().data();
  for (auto _ : state) {
    Move(PicturePixels + kBackgroundOffset, BackBuffer.data(), kBackgroundBytes);
    benchmark::ClobberMemory();
    Move(BackBuffer.data(), screen, 42000);
    benchmark::ClobberMemory();
    Move(screen + 54923, screen + 54920, 5000);
    benchmark::ClobberMemory();
    FillChar(BackBuffer.data(), kBackBufferUsed, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainCopyAndClear);

}  // namespace
