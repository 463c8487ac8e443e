// The few PC BIOS services the intro calls, the BIOS data area and I/O ports.
#pragma once

#include <cstdint>

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t Ah() const { return ax >> 8; }
  uint8_t Al() const { return ax & 0xFF; }
};

// Software interrupt. Supported:
//   10h AH=00h set video mode AL (03h text, 13h graphics)
//   10h AH=01h cursor shape: CH = start scan line (bit 5 hides), CL = end
//   15h AH=86h wait CX:DX microseconds
void Intr(uint8_t number, Registers& regs);

// 16-bit words of the BIOS data area at segment 0040h (offsets 00h..FEh).
uint16_t MemW(uint16_t segment, uint16_t offset);
void SetMemW(uint16_t segment, uint16_t offset, uint16_t value);

// I/O ports of the VGA: 3C7h/3C8h/3C9h DAC, 3DAh input status,
// 3D4h/3D5h CRTC index and data.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
