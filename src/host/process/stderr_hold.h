// Stderr taken off the screen for a while: libraries that print while they
// probe for devices (ALSA, PulseAudio, Wayland) are silenced, and a host
// that draws on the terminal keeps what is written meanwhile (a DOS error
// report, a library's complaint) to show it once the terminal is given back.
#pragma once

namespace host {

class StderrHold {
 public:
  enum class Mode {
    kDiscard,  // to /dev/null
    kKeep,     // into memory, written to stderr by Release
  };
  explicit StderrHold(Mode mode);
  ~StderrHold() { Release(); }
  StderrHold(const StderrHold&) = delete;
  StderrHold& operator=(const StderrHold&) = delete;

  // Stderr back as it was, and then what was kept. Once.
  void Release();

 private:
  int saved_ = -1;  // the real stderr
  int kept_ = -1;   // what was written meanwhile (kKeep)
};

}  // namespace host
