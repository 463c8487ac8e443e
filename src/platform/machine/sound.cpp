// Placeholder until the music player lands: silence.
#include "platform/machine/sound.h"

#include <algorithm>

namespace {
int64_t position = 0;
}
void pc::sound::Reset() { position = 0; }
void pc::sound::Render(int16_t* out, std::size_t n) {
  std::fill(out, out + n, 0);
  position += static_cast<int64_t>(n);
}
int64_t pc::sound::Position() { return position; }
