// The emulated PC under the platform services: the VGA, the BIOS data area
// with the keyboard buffer, the OPL2 card with the timer tick, and the one
// machine clock, made real by a host.
//
// Only waits move machine time. Display refreshes (70.086 Hz in both modes;
// a vertical retrace starts each one) and timer ticks are events at fixed
// instants. On the virtual clock a wait jumps to its end and handles every
// event in between in time order. On the real clock machine time keeps its
// own timeline: a wait ends at its start plus its length, and the machine
// sleeps until the wall clock reaches that instant, so whatever the host
// spends on presenting or pumping events never adds up. Only when the
// machine has fallen far behind the wall clock (a suspended process, a
// stalled display) does it drop the lost time, once, and go on from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/host.h"
#include "platform/machine/host_input.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/sound.h"
#include "platform/machine/vga.h"

namespace pc {

// The power is switched off from outside (the window closed, a signal):
// thrown out of the clock operation that notices it, with the exit code.
struct PowerOff {
  int code;
};

// What a scripted entry does: a keystroke, or one of the two keys the
// BIOS handles itself and never stores (Pause, PrintScreen).
enum class ScriptedAction : uint8_t { kKeystroke, kPause, kPrintScreen };

// A keystroke scripted for a machine time (headless runs and tests).
struct ScriptedKey {
  int64_t time = 0;
  uint8_t scan = 0;
  uint8_t character = 0;
  bool ctrlBreak = false;
  ScriptedAction action = ScriptedAction::kKeystroke;
};

class Machine {
 public:
  Vga vga;
  BiosDataArea bda;                // segment 0040h
  Keyboard keyboard{bda};          // its buffer lives in the data area
  sound::Card sound;               // the OPL2 card and the timer tick

  // A fresh power-on: all memory and state back to start, clock at 0, and
  // the machine's input handed to `host`.
  void Reset(Host* host);
  Host& host() { return *host_; }
  // What the host may do to the machine and see of it.
  HostInput& input() { return input_; }

  int64_t Now() const { return now_; }
  // Lets machine time run for ns (a wait), handling every event on the way.
  void Advance(int64_t ns);
  void AdvanceTo(int64_t t);
  // Lets machine time run up to the start of the next refresh and shows
  // it: what the program left on the screen when it ended reaches the
  // monitor (and a capture).
  void AdvanceToNextRefresh() { AdvanceTo(RefreshStart(nextRefresh_)); }
  // The index of the refresh that starts next.
  int64_t NextRefresh() const { return nextRefresh_; }
  // Machine time spent by a slow operation (the cost model). On the real
  // clock small charges are slept off together.
  void Charge(int64_t ns);
  // Real clock: the wall time at which machine time t falls, on the
  // machine's timeline.
  int64_t WallTimeOf(int64_t t) const { return t + wallOffset_; }

  // I/O ports: the VGA's, with the input status register in time.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  void ScheduleKeys(std::vector<ScriptedKey> keys);

  // Asks the run to end with an exit code at the next clock operation
  // (window closed, SIGINT, SIGTERM). Safe from a signal handler.
  void RequestQuit(int code) { quitCode_.store(code); }

  // Whether the machine is held by Pause (read by an audio device's thread).
  bool Held() const { return held_.load(); }

 private:
  friend class HostInput;
  // Pause, as the BIOS held the PC: from the next clock operation machine
  // time, the refreshes and the music stand still until the next key.
  // A host's key ends the hold through HostInput::Press, which keeps it
  // from the keyboard (the BIOS swallowed it); a scripted key ends the
  // hold at its time, counted on through the pause, and is swallowed too.
  // The wall time held is dropped from the timeline, as a stall's is, so
  // nothing the machine computes changes. On the virtual clock only a
  // scripted key can end a hold.
  void Pause() { pauseAsked_ = true; }
  void Resume() { held_.store(false); }
  void Hold();
  void HandleEventsUntil(int64_t t);
  // Real clock: sleeps until the wall clock reaches machine time t, or
  // drops the lost time if the machine is far behind.
  void KeepTimeline(int64_t t);
  void RenderSoundTo(int64_t t);
  void CheckQuit();
  uint8_t PollInputStatus();

  HostInput input_{*this};
  Host* host_ = nullptr;
  int64_t now_ = 0;
  int64_t wallOffset_ = 0;  // wall time = machine time + offset
  int64_t sleptTo_ = 0;     // machine time up to which the wall clock has been waited for
  int64_t nextRefresh_ = 0;
  std::vector<ScriptedKey> script_;
  std::size_t scriptPos_ = 0;
  // The input status register is polled in tight loops. Each read takes a
  // microsecond; once a poll has seen the same value a number of times
  // with nothing else in between, time runs straight to the next edge of
  // the retrace signal instead of spinning through every read.
  static constexpr int kPollsBeforeSkip = 16;
  bool statusPolled_ = false;
  uint8_t lastStatus_ = 0;
  int samePolls_ = 0;
  std::atomic<int> quitCode_{-1};
  bool pauseAsked_ = false;
  std::atomic<bool> held_{false};
};

}  // namespace pc
