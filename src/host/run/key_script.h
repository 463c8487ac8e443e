// The key script of the command line: "MS:KEY,MS:KEY,...", MS in
// milliseconds of machine time from the start, KEY a printable character or
// a key name (esc, enter, f1, ...). Two more names are keys the BIOS acts
// on itself, for the real-time hosts: "pause" holds the machine until the
// next key (the script's times count on meanwhile, so "11000:pause,
// 15000:space" holds the picture for 4 s, and the space only ends the
// pause), "printscreen" saves the screen of the next refresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"
#include "platform/machine/machine.h"

namespace host {

// The latest time a script may name: 24 hours of machine time.
inline constexpr int64_t kMaxKeyTimeMs = 24LL * 60 * 60 * 1000;

// The keys of the script, or nullopt with `error` set to a one-line reason.
// Times are decimal digits only (no sign, no base prefix, no blanks).
std::optional<std::vector<pc::ScriptedKey>> ParseKeyScript(std::string_view script, std::string& error);

// Outside input quoted in a message, on one line (base/escape.h).
using base::Escaped;

}  // namespace host
