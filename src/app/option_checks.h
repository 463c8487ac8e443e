// Checks of option values beyond what the parser does itself.
#pragma once

#include <functional>
#include <string>

namespace app {

// A check for a number option: decimal digits only (no sign, no base
// prefix, no blanks), from lo to hi. Returns "" or the reason.
std::function<std::string(const std::string&)> DecimalIn(int lo, int hi);

}  // namespace app
