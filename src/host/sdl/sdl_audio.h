// The machine's sound on the local audio device through SDL audio alone
// (no window needed): the device pulls samples from the machine's sound
// card on its own thread. Shared by the window and the terminal host.
#pragma once

#include <SDL.h>

#include <string>

namespace pc {
class Machine;
}

namespace host {

// Keeps what libraries print on stderr while they probe for devices (ALSA,
// PulseAudio, Wayland) off the terminal; the host reports the outcome in
// one line.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

class SdlAudio {
 public:
  // Opens the default output device; Open() tells whether one was found.
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool Open() const { return device_ != 0; }
  // Why no device could be opened, for the one-line notice.
  const char* Error() const { return error_.c_str(); }
  // Starts pulling `machine`'s sound.
  void Attach(pc::Machine& machine);

 private:
  static void Callback(void* userdata, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  pc::Machine* machine_ = nullptr;  // set under the device lock
  bool initialised_ = false;
  std::string error_;
};

}  // namespace host
