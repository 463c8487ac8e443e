// Whether a message is one line that cannot drive a terminal: valid UTF-8
// with no control character, C1 control or character that reorders the
// line. Printable characters beyond ASCII may stand in it as they are.
#pragma once

#include <string_view>

#include "base/escape.h"

inline bool OneLine(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    char32_t cp = 0;
    const std::size_t length = base::escape_detail::DecodeUtf8(s, at, cp);
    if (length == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || base::escape_detail::Reorders(cp)) return false;
    at += length;
  }
  return true;
}
