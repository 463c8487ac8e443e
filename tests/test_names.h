// Names for the cases of a parameterised suite: gtest accepts only letters,
// digits and underscores, so a case's description is turned into one.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace qs_test {

// "instrument volume, fm: carrier only" -> "instrument_volume_fm_carrier_only".
// Letters and digits are kept; every run of anything else becomes one
// underscore, and none is left at either end.
inline std::string TestName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      if (gap && !name.empty()) name += '_';
      name += ch;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "unnamed" : name;
}

}  // namespace qs_test
