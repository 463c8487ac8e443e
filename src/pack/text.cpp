#include "pack/text.h"

#include <array>
#include <cstdio>

#include "platform/escape.h"
#include "platform/machine/cp437.h"

namespace pack {

namespace {

// Decodes one UTF-8 sequence at `at`; nullopt for an invalid one.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(at);
  int length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return std::nullopt;
  char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  at += length;
  return cp;
}

std::string Describe(char32_t cp) {
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "U+%04X", static_cast<unsigned>(cp));
  std::string s = code.data();
  if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
    s += " '";
    pc::AppendUtf8(s, cp);
    s += "'";
  }
  return s;
}

}  // namespace

std::optional<std::string> Utf8ToCp437(std::string_view utf8, std::string& error) {
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto cp = NextCodePoint(utf8, at);
    if (!cp) {
      error = "the text is not valid UTF-8";
      return std::nullopt;
    }
    int code = -1;
    for (int c = 1; c < 256 && code < 0; ++c)
      if (pc::kCp437ToUnicode[c] == *cp) code = c;
    if (code < 0) {
      error = "character " + Describe(*cp) + " is not in code page 437";
      return std::nullopt;
    }
    if (code == 7 || code == 8 || code == 10 || code == 13) {
      error = "character " + Describe(*cp) + " cannot be shown: the console takes its code as a control";
      return std::nullopt;
    }
    out += static_cast<char>(code);
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) pc::AppendUtf8(out, pc::kCp437ToUnicode[static_cast<unsigned char>(c)]);
  return out;
}

std::string Printable(std::string_view text) { return Escaped(text); }

}  // namespace pack
