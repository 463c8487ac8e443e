// Keystrokes in test output: as the two bytes ReadKey sees, e.g. "0 then 49".
#pragma once

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/machine/keys.h"

namespace pc {
inline void PrintTo(const Keystroke& k, std::ostream* os) {
  if (k.ctrlBreak)
    *os << "Ctrl+Break";
  else if (k.character == 0)
    *os << "0 then " << int{k.scan};
  else
    *os << "char " << int{k.character} << " (scan " << int{k.scan} << ")";
}
}  // namespace pc

namespace qs_test {
// A keystroke or its absence, for comparing and printing.
inline std::string Describe(const std::optional<pc::Keystroke>& k) {
  if (!k) return "nothing";
  std::ostringstream s;
  pc::PrintTo(*k, &s);
  return s.str();
}
}  // namespace qs_test
