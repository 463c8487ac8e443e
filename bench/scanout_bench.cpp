// Scan-out of one text frame and one graphics frame to 32-bit pixels.
#include <benchmark/benchmark.h>

#include <array>

#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"

namespace {

// Times turning one prepared VGA state into 32-bit pixels, once in text mode 03h and once in
// graphics mode 13h. Memory is filled before the timed loop, so only the scan-out is measured, and
// the text case passes a new refresh number each time.
void BM_ScanOutText(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode(0x03);
  for (std::size_t i = 0; i < vga.text.size(); i += 2) {
    vga.text[i] = static_cast<uint8_t>(i / 2);
    vga.text[i + 1] = static_cast<uint8_t>(i / 7);
  }
  static std::array<uint32_t, pc::kTextWidth * pc::kTextHeight> out;
  int64_t refresh = 0;
  for (auto _ : state) {
    pc::ScanOutText(vga, refresh++, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScanOutText);

void BM_ScanOutGraphics(benchmark::State& state) {
  pc::Vga vga;
  vga.SetMode(0x13);
  // Since 7 is odd, any 256 neighbouring pixels use all 256 colour indices.
  for (std::size_t i = 0; i < vga.frame.size(); ++i) vga.frame[i] = static_cast<uint8_t>(i * 7);
  for (std::size_t i = 0; i < vga.dac.size(); ++i) vga.dac[i] = static_cast<uint8_t>(i & 63);
  static std::array<uint32_t, pc::kGraphicsWidth * pc::kGraphicsHeight> out;
  for (auto _ : state) {
    pc::ScanOutGraphics(vga, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScanOutGraphics);

}  // namespace
