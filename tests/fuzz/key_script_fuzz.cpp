// The key script parser on any bytes: it never crashes or overflows, every
// time it accepts lies within the day it allows, and every error it gives
// is one line that cannot drive the terminal it is shown on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/run/key_script.h"

#include "one_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto keys = host::ParseKeyScript(script, error);
  if (keys) {
    for (const auto& k : *keys)
      if (k.time < 0 || k.time > host::kMaxKeyTimeMs * pc::kMillisecond) std::abort();
  } else if (error.empty() || !OneLine(error)) {
    std::abort();
  }
  return 0;
}
