// The terminal's key decoder on any bytes, fed in pieces at growing times
// as a connection delivers them: it never crashes or overflows, and once
// the Escape timeout has passed nothing is left waiting.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::terminal::KeyDecoder decoder;
  std::vector<pc::Keystroke> keys;
  int64_t now = 0;
  std::size_t at = 0;
  // Each piece: a length byte, then that many bytes; its top bit waits
  // past the Escape timeout before the piece arrives.
  while (at < size) {
    const uint8_t head = data[at++];
    const std::size_t length = std::min<std::size_t>(head & 0x3F, size - at);
    now += (head & 0x80) ? host::terminal::KeyDecoder::kEscapeTimeout + 1 : pc::kMillisecond;
    decoder.Expire(now, keys);
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + at), length), now, keys);
    at += length;
  }
  now += host::terminal::KeyDecoder::kEscapeTimeout + 1;
  decoder.Expire(now, keys);
  if (decoder.Deadline() != INT64_MAX) std::abort();
  return 0;
}
