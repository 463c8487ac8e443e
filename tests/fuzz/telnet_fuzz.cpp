// The telnet server on any bytes from a client, cut into pieces anywhere
// (the first byte sets the piece size): it never crashes, never answers
// more than a bounded amount for what it was sent (no negotiation loop),
// and what it escapes for output never holds a lone IAC.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/terminal/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  host::terminal::Telnet telnet;
  std::string reply = telnet.Opening();
  const std::size_t opening = reply.size();
  std::string keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece) telnet.Receive(bytes.substr(at, piece), keys, reply);
  // Each command gets at most one answer: three bytes for an option, the
  // 20-byte line for an Are-You-There (two bytes), a few more for TTYPE.
  if (reply.size() > opening + 10 * bytes.size() + 64) std::abort();
  if (keys.size() > bytes.size()) std::abort();
  if (const auto s = telnet.WindowSize(); s && (s->columns < 0 || s->rows < 0)) std::abort();
  std::string out;
  telnet.Escape(keys, out);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<uint8_t>(out[i]) != host::terminal::telnet::kIac) continue;
    if (i + 1 == out.size() || static_cast<uint8_t>(out[i + 1]) != host::terminal::telnet::kIac) std::abort();
    ++i;
  }
  return 0;
}
