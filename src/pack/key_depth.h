// A guard in front of the TOML parser: keys of many dotted parts (a.b.c...)
// and table headers like them nest one table per part, and the parser
// recurses once per table, so a short file could exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace pack {

// No pack needs keys of more than three parts; this leaves ample room.
inline constexpr std::size_t kKeyPartsMax = 32;

// The 1-based line of the first key or table header with more than
// kKeyPartsMax parts, or 0 when there is none. Strings and comments are
// skipped, so dots inside them do not count.
std::size_t DeepKeyLine(std::string_view toml);

}  // namespace pack
