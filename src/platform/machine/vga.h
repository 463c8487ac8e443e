// The VGA: text memory, frame buffer, DAC, CRTC and the input status
// register, with the BIOS mode set and the default colours.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// Mode 13h: 320 x 200 pixels, one byte (a DAC index) each.
inline constexpr int kScreenWidth = 320, kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
// Mode 03h: 80 x 25 cells of character and attribute.
inline constexpr int kTextColumns = 80, kTextRows = 25;

// The default colours the BIOS loads for the 16 text attributes (the EGA
// palette), and the DAC entries the attribute controller maps them to.
inline constexpr std::array<uint8_t, 48> kEgaColours = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
inline constexpr std::array<uint8_t, 16> kAttributeToDac = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// I/O ports.
inline constexpr uint16_t kDacReadIndexPort = 0x3C7, kDacWriteIndexPort = 0x3C8, kDacDataPort = 0x3C9;
inline constexpr uint16_t kCrtcIndexPort = 0x3D4, kCrtcDataPort = 0x3D5, kInputStatusPort = 0x3DA;
inline constexpr int kCrtcPresetRowScan = 8;
// Input status bits: 3 vertical retrace, 0 display disabled (also set then).
inline constexpr uint8_t kStatusRetrace = 0x09;

struct Vga {
  uint8_t mode = 0x03;
  std::array<uint8_t, kTextColumns * kTextRows * 2> text{};  // B800h: character, attribute
  std::array<uint8_t, kScreenBytes> frame{};                  // A000h: mode 13h pixels
  std::array<uint8_t, 768> dac{};       // 256 x (red, green, blue), 6 bits each
  uint8_t dacWriteIndex = 0, dacWriteComponent = 0;
  uint8_t dacReadIndex = 0, dacReadComponent = 0;
  uint8_t crtcIndex = 0;
  std::array<uint8_t, 25> crtc{};       // register 8: preset row scan
  uint8_t cursorColumn = 0, cursorRow = 0;  // 0-based hardware cursor
  uint8_t cursorStart = 13, cursorEnd = 14; // INT 10h AH=01h CH, CL as given

  // BIOS mode set: memory cleared, default DAC loaded, registers reset.
  void SetMode(uint8_t newMode);
  uint8_t PresetRowScan() const { return crtc[kCrtcPresetRowScan] & 0x1F; }
  // Mode 13h shows the frame buffer; every other mode is the text picture.
  bool GraphicsMode() const { return mode == 0x13; }
  bool CursorHidden() const { return (cursorStart & 0x20) != 0; }

  // The DAC and CRTC ports (3C7h, 3C8h, 3C9h, 3D4h, 3D5h); other ports
  // read as FFh and ignore writes.
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
  // The input status register at machine time t.
  static uint8_t InputStatus(int64_t t);
};

}  // namespace pc
