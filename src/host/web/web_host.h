// The browser host: the machine shown on a <canvas>, keys from the page,
// sound through Web Audio, and the real clock of the page. Built with
// emscripten; the page's script (page/) drives it. Waits sleep by giving
// control back to the browser (Asyncify), so the page stays responsive.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "host/clock/real_clock.h"
#include "platform/machine/host.h"
#include "platform/machine/host_input.h"
#include "platform/machine/keys.h"
#include "platform/machine/scanout.h"

namespace host {

class WebHost : public pc::Host {
 public:
  // sound: the page has Web Audio; without it the music still runs (the
  // equalizer follows it) but no samples are synthesised.
  // holds: refreshes at which the canvas keeps the picture until Release()
  // (a test hook: the machine runs on, only the display waits).
  WebHost(bool sound, std::set<int64_t> holds);

  void Attach(pc::HostInput& input) override;
  bool RealTime() const override { return true; }
  int64_t WallNow() override;
  void SleepUntil(int64_t wall) override;
  void Pump() override;
  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override;
  bool WantsSound() const override { return sound_; }
  void OnAudio(std::span<const int16_t> samples) override;
  // The script's printscreen: the page saves the next picture it draws.
  void OnPrintScreen() override;

  // A key typed on the page, delivered to the keyboard at the next pump.
  // While the machine is held (Pause) the next key only ends the hold.
  void QueueKey(const pc::Keystroke& key) { pending_.push_back(key); }
  // Pause pressed on the page: the machine holds at the next pump.
  void QueuePause() { pausePending_ = true; }
  void Release() { holding_ = false; }
  // Shows a text screen that is not the machine's (the start screen).
  void ShowText(const pc::Vga& vga);

 private:
  void Present(const pc::Picture& picture, int64_t index);

  pc::HostInput* input_ = nullptr;
  bool sound_;
  std::set<int64_t> holds_;
  bool holding_ = false;
  RealClock clock_;
  std::vector<pc::Keystroke> pending_;
  bool pausePending_ = false;
  pc::ScanOutBuffer pixels_{};
};

}  // namespace host
