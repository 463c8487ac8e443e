#include "host/web/web_host.h"

#include <emscripten.h>

#include "platform/machine/vga.h"

// The page's side (page/page.js sets these on the module).
EM_JS(void, qs_web_frame, (const uint8_t* rgba, int width, int height, double refresh, int held), {
  Module.qsFrame(rgba, width, height, refresh, held);
});
EM_JS(void, qs_web_audio, (const int16_t* samples, int count, int graphics), {
  Module.qsAudio(samples, count, graphics);
});
EM_JS(void, qs_web_print_screen, (), {
  Module.qsPrintScreen();
});
// Gives control back to the browser for `ms` milliseconds; the run goes on
// from here afterwards (Asyncify saves and restores the wasm stack).
EM_ASYNC_JS(void, qs_web_sleep, (double ms), {
  await new Promise(resolve => setTimeout(resolve, ms));
});

namespace host {

WebHost::WebHost(bool sound, std::set<int64_t> holds) : sound_(sound), holds_(std::move(holds)) {}

void WebHost::Attach(pc::HostInput& input) {
  input_ = &input;
  pending_.clear();
  pausePending_ = false;
  holding_ = false;
  clock_.Start();
}

int64_t WebHost::WallNow() { return clock_.Now(); }

void WebHost::SleepUntil(int64_t wall) {
  clock_.SleepUntil(
      wall, [&] { return Pump(), true; }, [](int64_t left) { qs_web_sleep(static_cast<double>(left) / 1e6); });
}

void WebHost::Pump() {
  if (!input_) return;
  for (const auto& key : pending_) input_->Press(key);
  pending_.clear();
  if (pausePending_) input_->PressPause();
  pausePending_ = false;
}

void WebHost::Present(const pc::Picture& picture, int64_t index) {
  // 0xAARRGGBB words to the canvas's R, G, B, A bytes, in place.
  auto* words = pixels_.data();
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t p = picture.pixels[i];
    words[i] = 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }
  qs_web_frame(reinterpret_cast<const uint8_t*>(words), picture.width, picture.height, static_cast<double>(index),
               holding_ ? 1 : 0);
}

void WebHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  if (holding_) return;
  const bool hold = holds_.count(index) != 0;
  // The browser shows one picture per animation frame anyway.
  if (!hold && clock_.Late(*input_, time)) return;
  if (hold) holding_ = true;
  Present(pc::ScanOut(vga, index, pixels_), index);
}

void WebHost::OnAudio(std::span<const int16_t> samples) {
  qs_web_audio(samples.data(), static_cast<int>(samples.size()),
               input_ && input_->Screen().GraphicsMode() ? 1 : 0);
}

void WebHost::OnPrintScreen() { qs_web_print_screen(); }

void WebHost::ShowText(const pc::Vga& vga) { Present(pc::ScanOut(vga, 0, pixels_), -1); }

}  // namespace host
