// The emulated PC under the platform services: the VGA (text memory, frame
// buffer, DAC, input status, CRTC), the BIOS data area with the keyboard
// buffer, the programmable timer's tick and the one machine clock.
//
// Time is counted in nanoseconds of machine time from power-on. Only waits
// move it. Display refreshes (70.086 Hz in both modes; a vertical retrace
// starts each one) and timer ticks (1193182 / 65536 Hz) are events at fixed
// instants. On the virtual clock a wait jumps to its end and handles every
// event in between in time order. On the real clock machine time keeps its
// own timeline: a wait ends at its start plus its length, and the machine
// sleeps until the wall clock reaches that instant, so whatever the host
// spends on presenting or pumping events never adds up. Only when the
// machine has fallen far behind the wall clock (a suspended process, a
// stalled display) does it drop the lost time, once, and go on from there.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/machine/host.h"
#include "platform/machine/sound.h"

namespace pc {

inline constexpr int64_t kMicrosecond = 1'000;
inline constexpr int64_t kMillisecond = 1'000'000;
inline constexpr int64_t kSecond = 1'000'000'000;

// A refresh is 800 x 449 dots at 25.175 MHz: 14368000000 / 1007 ns.
inline constexpr int64_t RefreshStart(int64_t n) { return n * 14'368'000'000LL / 1007; }
// Index of the refresh under way at time t.
int64_t RefreshAt(int64_t t);
// The vertical retrace lasts two scan lines from the start of each refresh.
inline constexpr int64_t kRetraceLength = 63'556;
// Timer tick k, at k * 65536 / 1193182 s.
inline constexpr int64_t TickTime(int64_t k) {
  return static_cast<int64_t>(static_cast<__int128>(k) * 65536 * kSecond / 1193182);
}

// What slow operations cost on the PC the intro ran on. Charged by the
// platform, so that the viewer sees what a real machine showed: the progress
// dots of the music hand-off growing, the registration digits before the
// mode switch.
namespace cost {
inline constexpr int64_t kDosCall = 2 * kMillisecond;         // one DOS file service call
inline constexpr int64_t kTextFileChar = 95 * kMicrosecond;   // one Write of a character to a text file
inline constexpr int64_t kModeSet = 30 * kMillisecond;        // BIOS mode set, monitor resync
inline constexpr int64_t kKeyPoll = 10 * kMicrosecond;        // KeyPressed
}  // namespace cost

struct Vga {
  uint8_t mode = 0x03;
  std::array<uint8_t, 4000> text{};     // B800h: 80 x 25 cells of character, attribute
  std::array<uint8_t, 64000> frame{};   // A000h: mode 13h pixels
  std::array<uint8_t, 768> dac{};       // 256 x (red, green, blue), 6 bits each
  uint8_t dacWriteIndex = 0, dacWriteComponent = 0;
  uint8_t dacReadIndex = 0, dacReadComponent = 0;
  uint8_t crtcIndex = 0;
  std::array<uint8_t, 25> crtc{};       // register 8: preset row scan
  uint8_t cursorColumn = 0, cursorRow = 0;  // 0-based hardware cursor
  uint8_t cursorStart = 13, cursorEnd = 14; // INT 10h AH=01h CH, CL as given

  // BIOS mode set: memory cleared, default DAC loaded, registers reset.
  void SetMode(uint8_t newMode);
  uint8_t PresetRowScan() const { return crtc[8] & 0x1F; }
  // Mode 13h shows the frame buffer; every other mode is the text picture.
  bool GraphicsMode() const { return mode == 0x13; }
  bool CursorHidden() const { return (cursorStart & 0x20) != 0; }
};

// The power is switched off from outside (the window closed, a signal):
// thrown out of the clock operation that notices it, with the exit code.
struct PowerOff {
  int code;
};

// A keystroke scripted for a machine time (headless runs and tests).
struct ScriptedKey {
  int64_t time = 0;
  uint8_t scan = 0;
  uint8_t character = 0;
  bool ctrlBreak = false;
};

// How far behind the wall clock the machine may fall before it drops the
// lost time instead of hurrying to catch up.
inline constexpr int64_t kMaxLag = 100 * kMillisecond;
// Charges below this add up and are slept off together.
inline constexpr int64_t kSleepGranule = kMillisecond;

class Machine {
 public:
  Vga vga;
  std::array<uint8_t, 256> bda{};  // BIOS data area, segment 0040h
  sound::Card sound;               // the OPL2 card and the timer tick

  // A fresh power-on: all memory and state back to start, clock at 0, and
  // the machine handed to `host`.
  void Reset(Host* host);
  Host& host() { return *host_; }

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

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // Keyboard: the BIOS keystroke buffer at 001Eh..003Dh, head word at 001Ah,
  // tail word at 001Ch. A full buffer drops the new key.
  void PushKey(uint8_t scan, uint8_t character);
  // Ctrl+Break: latched for the console's break check and stored as the
  // BIOS does, as keystroke 0000h.
  void PressCtrlBreak();
  bool PeekKey(uint16_t& keystroke) const;
  bool PopKey(uint16_t& keystroke);
  bool TakeBreak();
  void ScheduleKeys(std::vector<ScriptedKey> keys);

  // Asks the run to end with an exit code at the next clock operation
  // (window closed, SIGINT, SIGTERM). Safe from a signal handler.
  void RequestQuit(int code) { quitCode_.store(code); }

 private:
  void HandleEventsUntil(int64_t t);
  // Real clock: sleeps until the wall clock reaches machine time t, or
  // drops the lost time if the machine is far behind.
  void KeepTimeline(int64_t t);
  void RenderSoundTo(int64_t t);
  void CheckQuit();

  Host* host_ = nullptr;
  int64_t now_ = 0;
  int64_t wallOffset_ = 0;  // wall time = machine time + offset
  int64_t sleptTo_ = 0;     // machine time up to which the wall clock has been waited for
  int64_t nextRefresh_ = 0;
  std::vector<ScriptedKey> script_;
  std::size_t scriptPos_ = 0;
  bool breakLatched_ = false;
  // The input status register is polled in tight loops. Each read takes a
  // microsecond; once a poll has seen the same value a number of times
  // with nothing else in between, time runs straight to the next edge of
  // the retrace signal instead of spinning through every read.
  static constexpr int kPollsBeforeSkip = 16;
  static constexpr int64_t kPortReadTime = kMicrosecond;
  bool statusPolled_ = false;
  uint8_t lastStatus_ = 0;
  int samePolls_ = 0;
  std::atomic<int> quitCode_{-1};
};

extern Machine machine;

}  // namespace pc
