// The numbers of the graphics interface (the driver to detect, the font,
// the direction of text, the results) and the type of a driver's detect
// function: what a caller passes and is told, and what the interface's
// state (graph_state.h) is made of.
#pragma once

#include <cstdint>

inline constexpr int16_t Detect = 0;
inline constexpr int HorizDir = 0;
inline constexpr int TriplexFont = 1;

inline constexpr int grOk = 0;
inline constexpr int grNotDetected = -2;
inline constexpr int grInvalidDriver = -4;
inline constexpr int grInvalidMode = -10;
inline constexpr int grError = -11;
inline constexpr int grInvalidFont = -13;

using DetectFunc = int16_t (*)();
