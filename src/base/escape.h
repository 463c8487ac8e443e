// Outside text (file names, key scripts, score lines, pack texts, terminal
// answers) shown in a one-line message: the one escape every message uses.
// Printable characters stay as they are, in ASCII or UTF-8; control bytes
// and C1 controls, the backslash, bytes that are no valid UTF-8 and the
// characters that reorder or break a line (bidi controls, line and
// paragraph separators) are written as escapes, so nothing it holds can
// break the line, hide part of it or drive the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

namespace escape_detail {

inline constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at `at` and its code point, or 0.
inline std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  const std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[at + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Characters that change the order or the lines of what follows them.
constexpr bool Reorders(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace escape_detail

inline std::string Escaped(std::string_view text) {
  using escape_detail::kHex;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    char32_t cp = 0;
    const std::size_t length = escape_detail::DecodeUtf8(text, at, cp);
    if (b == '\\') {
      out += "\\\\";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (length == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      // One escape per byte: a control, or a byte of no valid character.
      const std::size_t end = length == 0 ? at + 1 : at + length;
      for (std::size_t k = at; k < end; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      at = end;
      continue;
    } else if (escape_detail::Reorders(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
    } else {
      out.append(text.substr(at, length));
    }
    at += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace base
