// The subset of the BGI graphics interface the intro uses, as a software
// renderer into the 320x200x256 frame buffer of the emulated VGA.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/graph_codes.h"
#include "platform/machine/vga.h"

// The visible frame buffer of mode 13h (segment A000h) of the machine the
// program runs on: pixel (x, y) is byte y * kScreenWidth + x, a DAC index.
using pc::kScreenBytes;
using pc::kScreenHeight;
using pc::kScreenWidth;
std::array<uint8_t, kScreenBytes>& VideoScreen();

// Adds a driver to the driver table after the six built-in entries; its
// detect function is asked during InitGraph's detection. Returns the
// driver's number.
int InstallUserDriver(std::string_view name, DetectFunc detect);
// Binds a driver image held in memory to its table entry. Returns the entry
// number, or a negative error for a corrupt image.
int RegisterBGIdriver(std::span<const uint8_t> image);
// Makes a stroked font held in memory available. Returns the font number,
// or a negative error for a corrupt image.
int RegisterBGIfont(std::span<const uint8_t> image);
// driver = Detect asks the installed drivers' detect functions in table
// order; the first that answers 0 or more is used in that mode. Sets mode
// 13h with the screen cleared to 0 and text justification left and top.
void InitGraph(int16_t& driver, int16_t& mode, std::string_view path);
int GraphResult();
// Back to the video mode in force before InitGraph.
void CloseGraph();

void SetColor(int color);
// One pixel wide, both end points included, clipped at the screen edge.
void Line(int x1, int y1, int x2, int y2);
void SetTextStyle(int font, int direction, int size);
// Draws text in the current font, colour and size with its top-left corner
// at (x, y); parts off the screen are clipped.
void OutTextXY(int x, int y, std::string_view text);
