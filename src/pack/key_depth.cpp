#include "pack/key_depth.h"

namespace pack {

std::size_t DeepKeyLine(std::string_view toml) {
  std::size_t line = 1, parts = 1, at = 0;
  const auto startsWith = [&](std::string_view s) { return toml.substr(at, s.size()) == s; };
  while (at < toml.size()) {
    const char ch = toml[at];
    if (ch == '"' || ch == '\'') {
      // A string, one-line or multi-line; a basic string's escapes are
      // skipped whole so that \" does not end it.
      const std::string_view quote = startsWith(ch == '"' ? "\"\"\"" : "'''") ? toml.substr(at, 3) : toml.substr(at, 1);
      at += quote.size();
      while (at < toml.size() && !startsWith(quote)) {
        if (toml[at] == '\n') {
          if (quote.size() == 1) break;  // an unclosed string: the parser names it
          ++line;
        }
        at += (ch == '"' && toml[at] == '\\' && at + 1 < toml.size() && toml[at + 1] != '\n') ? 2 : 1;
      }
      at += quote.size();
      continue;
    }
    if (ch == '#') {
      while (at < toml.size() && toml[at] != '\n') ++at;
      continue;
    }
    if (ch == '.') {
      // A float has one dot; only a key or a header gathers many.
      if (++parts > kKeyPartsMax) return line;
    } else if (ch == '\n' || ch == '=' || ch == '[' || ch == ']' || ch == '{' || ch == '}' || ch == ',') {
      parts = 1;
      if (ch == '\n') ++line;
    }
    ++at;
  }
  return 0;
}

}  // namespace pack
