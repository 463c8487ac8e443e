// The score compiler's inverse: an HSC-Tracker module back into a score.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hsc {

struct DecompileResult {
  std::string score;  // always a score the compiler accepts
  // What the score cannot write, each "where: what"; when empty, compiling
  // the score gives back the module byte for byte.
  std::vector<std::string> losses;
  // Set (and score empty) when the bytes are no HSC-Tracker module at all.
  std::optional<std::string> error;
};

// Turns the module's bytes into a readable score; sourceName labels the
// score's header comment.
DecompileResult DecompileModule(std::span<const uint8_t> module, std::string_view sourceName);

}  // namespace hsc
