// The exit sequence: fade to white, the closing lines, the melt, then the
// credits roll, which ends the program.
#pragma once

#include <array>
#include <cstdint>

[[noreturn]] void CloseDown();

// How many rows each picture column has slid up in the melt. Columns
// 0..290 are drawn; the entries beyond are advanced and tested all the same.
using MeltOffsets = std::array<uint8_t, 311>;
inline constexpr int kMeltColumns = 291;

// One pass's advance: every offset grows by Random(6) + 3, wrapping at 256,
// and MeltDone is set if any stored value is above 250.
void AdvanceMelt(MeltOffsets& offsets, bool& meltDone);
// One pass's drawing: screen row j of column i shows picture row
// offset + j, where that row exists; everything else is left as it is.
void DrawMelt(const MeltOffsets& offsets);
