// The window host: the machine shown in a resizable 4:3 window, keys from
// the keyboard, sound from the audio device, and the real clock.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/host.h"
#include "platform/machine/host_input.h"

namespace host {

struct WindowOptions {
  bool fullscreen = false;
  int scale = 3;     // first window size: scale x 320 x 240
  bool mute = false;
  std::string title = "QuaSaRiuM BBS iNTRo";  // UTF-8
  bool hold = false;  // keep the last screen until a key, a click or the close button
  // A screensaver: the intro again and again, drawn into `drawInto` (an X
  // window id made by another client; 0 with `root` the root window, 0
  // without it a fullscreen window of its own). Its keys are left alone:
  // the screensaver program ends it.
  bool screensaver = false;
  unsigned long drawInto = 0;
  bool root = false;
  int64_t startAt = 0;  // ns of machine time run on the virtual clock before the window shows it live
};

class SdlHost : public pc::Host {
 public:
  // Throws std::runtime_error with a user-facing message when no window
  // can be opened.
  explicit SdlHost(const WindowOptions& options);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  void Attach(pc::HostInput& input) override;
  bool RealTime() const override;
  int64_t WallNow() override;
  void SleepUntil(int64_t t) override;
  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override;
  bool AudioDeviceDrives() const override;
  // Samples are made only for an audio device: muted or without one, the
  // music runs on (the equalizer follows it) but is not synthesised.
  bool WantsSound() const override;
  void Pump() override;
  void OnPrintScreen() override;
  void OnHold(int64_t time, int64_t ns) override;

  // With WindowOptions::hold, after a run that ended by itself: shows the
  // last screen of the machine it was attached to (which must still be
  // there), its cursor blinking on, until a key, a click or the close
  // button. Returns the exit code of a signal that ended the wait, or -1.
  int HoldFinalScreen();
  // The window was closed or taken away: no run is to follow.
  bool Gone() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
