// The bytes a terminal sends for keys, turned into BIOS keystrokes: plain
// characters, control codes, and the ANSI/xterm escape sequences of the
// cursor and function keys. A lone Escape is told apart from the start of a
// sequence by a short timeout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/keys.h"
#include "platform/machine/machine.h"

namespace host::terminal {

class KeyDecoder {
 public:
  // How long an Escape waits for the rest of a sequence.
  static constexpr int64_t kEscapeTimeout = 50 * pc::kMillisecond;

  // Bytes that arrived at wall time `now` (ns); decoded keys are appended.
  void Feed(std::string_view bytes, int64_t now, std::vector<pc::Keystroke>& keys);
  // Ends a sequence whose timeout has passed by `now`: a lone Escape
  // becomes the Escape key, an unfinished sequence is dropped.
  void Expire(int64_t now, std::vector<pc::Keystroke>& keys);
  // The wall time at which Expire has something to do; INT64_MAX if none.
  int64_t Deadline() const;

 private:
  void Byte(uint8_t b, std::vector<pc::Keystroke>& keys);
  void Sequence(std::vector<pc::Keystroke>& keys);
  static void Decode(std::string_view seq, std::vector<pc::Keystroke>& keys);

  std::string pending_;  // an escape sequence so far, from its Escape
  int64_t pendingSince_ = 0;
  bool afterCarriageReturn_ = false;  // CR LF and CR NUL are one Enter
};

}  // namespace host::terminal
