/*
 * Waits by a BIOS call or by polling the VGA's status port.
 */
#include "display/retrace.h"

#include "platform/bios.h"

void WaitMs(uint16_t ms) {
  // The service takes microseconds in CX:DX; 100 ms is 100000, so CX = 1 and DX = 34464.
  const uint32_t us = static_cast<uint32_t>(ms) * 1000u;
  Registers r;
  r.ax = 0x8600;
  r.cx = static_cast<uint16_t>(us >> 16);
  r.dx = static_cast<uint16_t>(us & 0xFFFF);
  Intr(0x15, r);
}

void WaitRetrace() {
  while (PortIn(0x3DA) & 0x08) {
  }
  while (!(PortIn(0x3DA) & 0x08)) {
  }
}
