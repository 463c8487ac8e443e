// The music check of a pack on any bytes, and the player on every module
// the check lets through: the check never crashes, the player starts each
// module it accepts and plays it for a while without reading outside it.
#include <adplug/opl.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "pack/music.h"
#include "platform/hsc_player.h"

namespace {

// A card that takes the player's register writes and plays nothing.
class SilentOpl : public Copl {
 public:
  void write(int, int) override {}
  void init() override {}
};

// About half a minute of the song at the player's 18.2 ticks a second.
constexpr int kTicks = 600;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> module(data, size);
  if (!pack::CheckModule(module).empty()) return 0;
  SilentOpl chip;
  pc::music::HscEngine engine(chip);
  if (!engine.Start(module)) std::abort();
  for (int i = 0; i < kTicks; ++i) engine.Tick();
  return 0;
}
