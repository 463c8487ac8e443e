// Waiting on the VGA: for the vertical retrace, and for a number of
// milliseconds through the BIOS.
#pragma once

#include <cstdint>

// Waits Ms milliseconds through the BIOS wait service (INT 15h, AH = 86h).
void WaitMs(uint16_t ms);
// Returns when the next vertical retrace begins; one under way is let pass.
void WaitRetrace();
