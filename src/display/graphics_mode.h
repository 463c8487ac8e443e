// Entering the 320x200 256-colour mode from the driver and font the program
// carries, and the way back to text mode.
#pragma once

#include <cstdint>

// Switches off the console's Ctrl-Break check: from then on Ctrl+Break
// reaches the program as the character 3.
void InitDisplayUnit();
// Installs and registers the driver and the font, printing the two
// registration results side by side, then sets the graphics mode.
void StartGraphics();
// The driver's detect function: mode 0, whatever the adapter.
int16_t Svga256Detect();
// How = 1: CloseGraph; anything else: TextMode(CO80).
void LeaveGraphics(uint8_t how);
