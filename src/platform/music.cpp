// The music player's four calls. They return at once: each becomes a
// command for the sound card, stamped with the machine time of the call,
// and the player itself runs on the timer tick inside the sound renderer.
#include "platform/music.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bound_machine.h"
#include "platform/hsc_format.h"
#include "platform/hsc_player.h"
#include "platform/runtime.h"

namespace {

// The module's size when the block's own size is not known: enough for
// every pattern the order list plays, following its jumps.
std::size_t SizeFromOrderList(const uint8_t* module) {
  const std::span<const uint8_t, hsc::kOrderLength> order(module + hsc::kOrderOffset, hsc::kOrderLength);
  std::array<bool, hsc::kOrderLength> seen{};
  int highest = -1;
  std::size_t position = 0;
  while (position < hsc::kOrderLength && !seen[position]) {
    seen[position] = true;
    const hsc::OrderStep step = hsc::ResolveOrder(order, position);
    if (step.kind == hsc::OrderKind::kEnd) break;
    if (step.kind == hsc::OrderKind::kJump) {
      position = step.position;
      continue;
    }
    if (step.pattern >= hsc::kMaxPatterns) break;  // the player reads this as the end too
    highest = std::max<int>(highest, step.pattern);
    ++position;
  }
  return hsc::ModuleSize(static_cast<std::size_t>(highest + 1));
}

}  // namespace

void HscStart(const uint8_t* module, uint8_t polled, uint8_t exclusive) {
  // The player is always driven by the tick and never chains another
  // handler: the one way the intro starts it. Anything else would silently
  // play differently from what the caller asked for.
  if (polled != 0 || exclusive != 1)
    throw std::invalid_argument("HscStart: only polled 0 with exclusive 1 is supported, not polled " +
                                std::to_string(polled) + " with exclusive " + std::to_string(exclusive));
  if (module == nullptr) return;
  std::size_t size = HeapBlockSize(module);
  if (size == 0) size = SizeFromOrderList(module);
  std::vector<uint8_t> bytes(module, module + size);
  pc::music::ResidentPlayer().StartAt(pc::BoundMachine().Now(), std::move(bytes));
}

void HscStop() { pc::music::ResidentPlayer().StopAt(pc::BoundMachine().Now()); }

void HscFade() { pc::music::ResidentPlayer().FadeAt(pc::BoundMachine().Now()); }

void HscReadLevels(uint8_t* buffer) {
  const pc::music::StatusBlock status = pc::music::ResidentPlayer().ReadStatus();
  std::memcpy(buffer, status.data(), status.size());
}
