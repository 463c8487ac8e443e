// The layout of an HSC-Tracker module, shared by the music player, the score
// compiler and the tests: 128 instruments of 12 bytes, a 51-entry order
// list, then patterns of 64 rows x 9 channels x 2 bytes (note, effect).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hsc {

inline constexpr std::size_t kInstrumentCount = 128;
inline constexpr std::size_t kInstrumentSize = 12;
inline constexpr std::size_t kOrderOffset = kInstrumentCount * kInstrumentSize;  // 1536
inline constexpr std::size_t kOrderLength = 51;
inline constexpr std::size_t kPatternsOffset = kOrderOffset + kOrderLength;  // 1587
inline constexpr std::size_t kRows = 64;
inline constexpr std::size_t kChannels = 9;
inline constexpr std::size_t kPatternSize = kRows * kChannels * 2;  // 1152
// The player loads at most this many patterns' worth of file.
inline constexpr std::size_t kMaxPatterns = 50;

// Byte offset of a pattern cell (its note; the effect follows).
constexpr std::size_t CellOffset(std::size_t pattern, std::size_t row, std::size_t channel) {
  return kPatternsOffset + pattern * kPatternSize + (row * kChannels + channel) * 2;
}
// Size of a module holding `patterns` patterns.
constexpr std::size_t ModuleSize(std::size_t patterns) { return kPatternsOffset + patterns * kPatternSize; }
// The largest module the player takes, 59187 bytes: what follows from its
// 50 patterns, and the one limit of every way a module comes in.
inline constexpr std::size_t kMaxModuleSize = ModuleSize(kMaxPatterns);
// Why a module of `size` bytes is refused: the limit it crosses, named.
inline std::string ModuleTooLarge(uintmax_t size) {
  return "is " + std::to_string(size) + " bytes; the player takes at most " + std::to_string(kMaxPatterns) +
         " patterns, a module of at most " + std::to_string(kMaxModuleSize) + " bytes";
}

// Order-list entries: below 80h a pattern number; 80h..B1h a jump to
// position (entry & 7Fh); above B1h the end of the song, which starts it
// over from position 0.
inline constexpr uint8_t kOrderJump = 0x80;
inline constexpr uint8_t kOrderLastJump = 0xB1;

// What the order list says at a position: a pattern to play there, a jump
// (to position entry & 7Fh, at most 31h), or the end of the song (which
// goes on at position 0).
enum class OrderKind { kPattern, kJump, kEnd };
struct OrderStep {
  OrderKind kind = OrderKind::kPattern;
  std::size_t position = 0;  // where the song plays: the jump's target, 0 after the end
  uint8_t pattern = 0;       // the entry at that position
};
constexpr OrderStep ResolveOrder(std::span<const uint8_t, kOrderLength> order, std::size_t position) {
  const uint8_t entry = order[position];
  if (entry > kOrderLastJump) return {OrderKind::kEnd, 0, order[0]};
  if (entry & kOrderJump) {
    const std::size_t target = entry & 0x7F;
    return {OrderKind::kJump, target, order[target]};
  }
  return {OrderKind::kPattern, position, entry};
}

// Whether the player can play an order list, as its loader leaves it
// (every entry it cannot resolve turned into an end mark), without using an
// entry it never resolved as a pattern number: after the end mark it plays
// the entry at position 0 as it stands, and after a jump the entry at the
// target. Those must be patterns; anything else would have the player read
// far outside its pattern table.
constexpr bool OrderListPlaysSafely(std::span<const uint8_t, kOrderLength> order) {
  if (order[0] & kOrderJump) return false;
  for (const uint8_t entry : order)
    if ((entry & kOrderJump) && entry <= kOrderLastJump && (order[entry & 0x7F] & kOrderJump)) return false;
  return true;
}

}  // namespace hsc
