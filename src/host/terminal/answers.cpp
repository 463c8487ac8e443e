#include "host/terminal/answers.h"

#include <charconv>
#include <vector>

namespace host::terminal {

std::vector<int> SplitNumbers(std::string_view text) {
  std::vector<int> values;
  for (;;) {
    const auto semicolon = text.find(';');
    const std::string_view item = text.substr(0, semicolon);
    int v = 0;
    std::from_chars(item.data(), item.data() + item.size(), v);
    values.push_back(v);
    if (semicolon == std::string_view::npos) return values;
    text.remove_prefix(semicolon + 1);
  }
}

Answers ParseAnswers(std::string_view bytes) {
  Answers a;
  std::size_t at = 0;
  while ((at = bytes.find('\x1b', at)) != std::string_view::npos) {
    const std::string_view rest = bytes.substr(at);
    if (rest.size() >= 3 && rest[1] == '[') {
      // CSI [?] parameters final
      std::size_t end = 2;
      while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 0x20 &&
             static_cast<unsigned char>(rest[end]) < 0x40)
        ++end;
      if (end >= rest.size()) break;  // not complete yet
      const char final = rest[end];
      std::string_view body = rest.substr(2, end - 2);
      if (final == 'c' && !body.empty() && body[0] == '?') {
        a.da1 = true;
        for (const int v : SplitNumbers(body.substr(1)))
          if (v == 4) a.sixel = true;
      } else if (final == 'y' && body.starts_with('?') && body.ends_with('$')) {
        // DECRPM: ? mode ; state $ y, state 1 set, 2 reset, 3 always set.
        const auto n = SplitNumbers(body.substr(1, body.size() - 2));
        if (n.size() == 2 && n[0] == 2026 && n[1] >= 1 && n[1] <= 3) a.synchronizedOutput = true;
      } else if (final == 't') {
        const auto n = SplitNumbers(body);
        if (n.size() == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
          a.cellHeight = n[1];
          a.cellWidth = n[2];
        } else if (n.size() == 3 && n[0] == 8 && n[1] > 0 && n[2] > 0) {
          a.rows = n[1];
          a.columns = n[2];
        }
      }
      at += end + 1;
      continue;
    }
    if (rest.size() >= 3 && rest[1] == 'P' && rest[2] == '>' ) {
      // XTVERSION: DCS > | text ST
      const auto end = rest.find("\x1b\\");
      if (end == std::string_view::npos) break;
      if (rest.size() > 4 && rest[3] == '|') a.version = rest.substr(4, end - 4);
      at += end + 2;
      continue;
    }
    if (rest.size() >= 3 && rest[1] == '_' && rest[2] == 'G') {
      const auto end = rest.find("\x1b\\");
      if (end == std::string_view::npos) break;
      const std::string_view body = rest.substr(3, end - 3);
      const auto semicolon = body.find(';');
      if (semicolon != std::string_view::npos && body.substr(semicolon + 1) == "OK" &&
          body.substr(0, semicolon).find("i=31") != std::string_view::npos)
        a.kitty = true;
      at += end + 2;
      continue;
    }
    ++at;
  }
  return a;
}

}  // namespace host::terminal
