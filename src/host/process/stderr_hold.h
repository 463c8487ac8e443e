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
  StderrHold* previous_ = nullptr;  // the hold this one was made inside
  friend void ReleaseEveryStderrHold();
};

// Every hold released, newest first, with system calls alone: for a crash,
// whose report (and whatever was kept before it) must reach the real
// stderr before the process dies. Nothing is freed.
void ReleaseEveryStderrHold();

}  // namespace host
