#include "platform/machine/keys.h"

#include <array>
#include <string>

namespace pc {

namespace {
// Scan codes of the US layout by unshifted and shifted character.
struct KeyRow {
  uint8_t scan;
  char plain, shifted;
};
constexpr std::array<KeyRow, 47> kPrintable = {{
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},
}};

struct NamedKey {
  std::string_view name;
  Keystroke key;
};
constexpr std::array<NamedKey, 26> kNamed = {{
    {"esc", {0x01, 0x1B}},       {"enter", {0x1C, 0x0D}},  {"space", {0x39, 0x20}},
    {"tab", {0x0F, 0x09}},       {"backspace", {0x0E, 0x08}}, {"ctrl-c", {0x2E, 0x03}},
    {"ctrl-break", {0x00, 0x00, true}},
    {"f1", {0x3B, 0}},  {"f2", {0x3C, 0}},  {"f3", {0x3D, 0}},  {"f4", {0x3E, 0}},
    {"f5", {0x3F, 0}},  {"f6", {0x40, 0}},  {"f7", {0x41, 0}},  {"f8", {0x42, 0}},
    {"f9", {0x43, 0}},  {"f10", {0x44, 0}}, {"f11", {0x85, 0}}, {"f12", {0x86, 0}},
    {"up", {0x48, 0}},  {"down", {0x50, 0}}, {"left", {0x4B, 0}}, {"right", {0x4D, 0}},
    {"home", {0x47, 0}}, {"end", {0x4F, 0}}, {"pgup", {0x49, 0}},
}};
constexpr std::array<NamedKey, 3> kNamedMore = {{
    {"pgdn", {0x51, 0}}, {"ins", {0x52, 0}}, {"del", {0x53, 0}},
}};
}  // namespace

std::optional<Keystroke> KeystrokeForCharacter(char c) {
  if (c == ' ') return Keystroke{0x39, 0x20};
  for (const auto& row : kPrintable) {
    if (row.plain == c) return Keystroke{row.scan, static_cast<uint8_t>(c)};
    if (row.shifted == c) return Keystroke{row.scan, static_cast<uint8_t>(c)};
  }
  return std::nullopt;
}

std::optional<Keystroke> KeystrokeForName(std::string_view name) {
  for (const auto& k : kNamed)
    if (k.name == name) return k.key;
  for (const auto& k : kNamedMore)
    if (k.name == name) return k.key;
  if (name.size() == 1) return KeystrokeForCharacter(name[0]);
  return std::nullopt;
}

}  // namespace pc
