// The three bouncing lenses: disc-shaped distortions of the BackBuffer that
// glide diagonally and bounce off the sides of a fixed rectangle.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kLensCount = 3;

// Per lens (index 0..2 for lens 1..3): reference point in the BackBuffer and
// direction bytes (1: the coordinate grows at each step, 0: it shrinks).
extern std::array<int16_t, kLensCount> LensX;
extern std::array<int16_t, kLensCount> LensY;
extern std::array<uint8_t, kLensCount> LensDirX;
extern std::array<uint8_t, kLensCount> LensDirY;
// 1: every frame moves the lenses a second time, by 5 pixels.
extern uint8_t FastLenses;

// Height parameter t of disc columns 1..32 (entry c - 1 for column c).
inline constexpr std::array<uint8_t, 32> LensProfile{4,  7,  10, 12, 14, 15, 16, 17, 18, 19, 20,
                                                     20, 21, 21, 22, 22, 22, 22, 21, 21, 20, 20,
                                                     19, 18, 17, 16, 15, 14, 12, 10, 7,  4};

// The snapshot under a lens, one per lens in turn: LensPatch[r][c] is the
// BackBuffer pixel at row offset r, column offset c (1..39 each) from the
// lens's reference point. Offsets 0 and 40 are never written, so column
// offset 0 reads as colour 0 for the whole run.
using LensPatchBytes = std::array<std::array<uint8_t, 41>, 41>;
extern LensPatchBytes LensPatch;

// The bounce rectangle: rows 30..115, columns 30..270.
inline constexpr int16_t kLensTop = 30, kLensBottom = 115;
inline constexpr int16_t kLensLeft = 30, kLensRight = 270;

// Six draws of Random(180) + 10: lens 1 column, lens 1 row, lens 2 column,
// ... The direction bytes are left alone.
void PlaceLenses();
// Every coordinate outside the rectangle gets its direction back into it.
void BounceLenses();
// Every lens moves by Amount on each axis, in the way of its direction bytes.
void StepLenses(int16_t amount);
// Snapshot and disc of lens n (1..3), read from and drawn into the BackBuffer.
void DrawLens(int n);

// The snapshot column that row step j (1..2t) of disc column c (1..32)
// shows: j times the column's scale 32 / (2t), both in the 6-byte real
// format, truncated. It is (16 j) div t except at t = 19, where 32 / 38
// rounds down and j = 19 and j = 38 give 15 and 31.
uint8_t LensSourceColumn(int c, int j);

// True when a lens at (x, y) reads and writes inside the BackBuffer.
bool LensFitsBackBuffer(int x, int y);

// A fresh program start: all lens state and the patch zero.
void ResetLensState();
