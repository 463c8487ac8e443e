// The key script parser on any bytes: it never crashes or overflows, every
// time it accepts lies within the day it allows, and every error it gives
// is one line of plain characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/run/key_script.h"

namespace {
bool PlainLine(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto keys = host::ParseKeyScript(script, error);
  if (keys) {
    for (const auto& k : *keys)
      if (k.time < 0 || k.time > host::kMaxKeyTimeMs * pc::kMillisecond) std::abort();
  } else if (error.empty() || !PlainLine(error)) {
    std::abort();
  }
  return 0;
}
