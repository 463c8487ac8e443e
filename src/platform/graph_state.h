// State of the software graphics interface, shared by its parts (driver
// table, drawing, stroked fonts).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/graph_codes.h"

namespace pc {

// Entries 0..5 stand for the interface's built-in drivers; none of them
// drives the emulated card, so they have no detect function.
inline constexpr int kBuiltInDrivers = 6;

struct DriverEntry {
  std::string name;
  DetectFunc detect = nullptr;
  bool registered = false;  // an image in memory is bound to the entry
};

struct GraphState {
  std::vector<DriverEntry> drivers;  // user drivers, numbered from kBuiltInDrivers
  bool active = false;               // InitGraph has set the graphics mode
  uint8_t modeBeforeInit = 0x03;
  int result = grOk;                 // GraphResult
  int color = 15;
  int font = 0;
  int direction = HorizDir;
  int charSize = 1;
  int justifyHorizontal = 0;         // left
  int justifyVertical = 2;           // top
  std::vector<std::vector<uint8_t>> fonts;  // registered stroked-font images, by font number - 1
};

GraphState& Graph();
// Back to power-on: no drivers installed, no fonts registered.
void ResetGraph();

// Checks a driver image; on success stores its driver name in `name` and
// returns grOk, else grInvalidDriver.
int ValidateDriverImage(std::span<const uint8_t> image, std::string& name);

}  // namespace pc
