// The sound renderer on its own thread (as the audio device runs it) while
// the intro's flow starts, fades and stops the music and copies the status
// block. Run under ThreadSanitizer (preset tsan) to prove there is no data
// race; every copy must also be one tick's block, never a mix.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "music_fixture.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"
#include "platform/music.h"
#include "test_support.h"

namespace {

// All nine channels play the same instrument on the same rows, so within
// one tick their levels and note-start flags are equal.
std::vector<uint8_t> LockstepModule() {
  music_test::ModuleBuilder m(1);
  m.Order({0, 0x80});
  for (int row = 0; row < 64; row += 2)
    for (int ch = 0; ch < 9; ++ch) m.Cell(0, row, ch, static_cast<uint8_t>(30 + row % 12));
  return m.Bytes();
}

TEST(MusicThreadsTest, RenderThreadAndIntroCallsShareNoUnguardedData) {
  qs_test::PoweredMachine powered;
  pc::sound::Card& card = powered.machine.sound;
  const auto module = LockstepModule();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::array<int16_t, 256> buffer;
    while (!done.load()) card.Render(buffer.data(), buffer.size());
  });

  int torn = 0, playingSeen = 0;
  for (int round = 0; round < 40; ++round) {
    HscStart(module.data(), 0, 1);
    // Let the renderer take the start in at least once before copying, so
    // the copies see a playing song however the threads are scheduled.
    const int64_t posted = card.Position();
    while (card.Position() < posted + 2 * 256) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      std::array<uint8_t, 40> b;
      HscReadLevels(b.data());
      for (int ch = 1; ch < 9; ++ch)
        if (b[18 + ch] != b[18] || b[27 + ch] != b[27] || b[ch] != b[0]) ++torn;
      if (b[39] == 255) ++playingSeen;
      if (i == 1000 && round % 2 == 0) HscFade();
    }
    if (round % 3 == 0) HscStop();
  }
  HscStop();
  done.store(true);
  audio.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(playingSeen, 0);
}

}  // namespace
