// The music player's four calls. They return at once: each becomes a
// command for the sound card, stamped with the machine time of the call,
// and the player itself runs on the timer tick inside the sound renderer.
#include "platform/music.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/sound_player.h"
#include "platform/runtime.h"

namespace {

constexpr std::size_t kOrderOffset = 1536;
constexpr std::size_t kOrderLength = 51;
constexpr std::size_t kPatternsOffset = kOrderOffset + kOrderLength;
constexpr std::size_t kPatternSize = 1152;
constexpr int kMaxPatterns = 50;

// The module's size when the block's own size is not known: enough for
// every pattern the order list plays, following its jumps.
std::size_t SizeFromOrderList(const uint8_t* module) {
  std::array<bool, kOrderLength> seen{};
  int highest = -1;
  std::size_t position = 0;
  while (position < kOrderLength && !seen[position]) {
    seen[position] = true;
    const uint8_t entry = module[kOrderOffset + position];
    if (entry >= 0x80) {
      if (entry > 0xB1) break;  // end of the song
      position = entry & 0x7F;
      continue;
    }
    if (entry >= kMaxPatterns) break;  // the player reads this as the end too
    highest = std::max<int>(highest, entry);
    ++position;
  }
  return kPatternsOffset + static_cast<std::size_t>(highest + 1) * kPatternSize;
}

}  // namespace

void HscStart(const uint8_t* module, uint8_t /*polled*/, uint8_t /*exclusive*/) {
  // The player is always driven by the tick and never chains another
  // handler, which is what the intro asks for (polled 0, exclusive 1).
  if (module == nullptr) return;
  std::size_t size = HeapBlockSize(module);
  if (size == 0) size = SizeFromOrderList(module);
  std::vector<uint8_t> bytes(module, module + size);
  pc::machine.sound.PostStart(pc::machine.Now(), std::move(bytes));
}

void HscStop() { pc::machine.sound.PostStop(pc::machine.Now()); }

void HscFade() { pc::machine.sound.PostFade(pc::machine.Now()); }

void HscReadLevels(uint8_t* buffer) {
  const pc::sound::StatusBlock status = pc::machine.sound.ReadStatus();
  std::memcpy(buffer, status.data(), status.size());
}
