// All a host may do to the machine it makes real, and all it sees of it:
// press keys and the Pause key, switch the power off, read the screen and
// pull or listen to the sound. The machine hands it to its host at power-on
// (Host::Attach). The rules of the PC itself live behind it, once for
// every host: a key pressed while the machine is held ends the hold and is
// swallowed, as the BIOS did, and a held machine plays nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/machine/keys.h"

namespace pc {

class Machine;
struct Vga;
namespace sound {
class ChipListener;
}

class HostInput {
 public:
  explicit HostInput(Machine& machine) : machine_(machine) {}
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  // A key pressed on the host's keyboard, with the keystroke the BIOS
  // stores for it, or nullopt for a key it stores nothing for. While the
  // machine is held the key only ends the hold; otherwise its keystroke
  // goes into the keyboard buffer (Ctrl+Break also latches the break).
  // Shift, Ctrl, Alt and the lock keys alone are no presses: they change
  // what the other keys give, and a host does not press them here.
  void Press(const std::optional<Keystroke>& key);
  // The Pause key: the machine holds from its next clock operation until
  // the next key. Pressed while held it does nothing.
  void PressPause();
  // Switches the power off: the run ends with `code` at the next clock
  // operation. Safe from a signal handler and from any thread.
  void Quit(int code);

  // The screen as the program has left it so far.
  const Vga& Screen() const;
  // Real clock: the wall time at which machine time t falls, on the
  // machine's timeline.
  int64_t WallTimeOf(int64_t t) const;

  // For an audio device that pulls the sound on its own thread: the next
  // samples. A held machine gives silence and its music does not move on.
  void RenderSound(std::span<int16_t> out);
  // Every write to the sound chip from now on goes to `listener` too (a
  // recording of the register stream); null: to nobody.
  void ListenToChip(sound::ChipListener* listener);

 private:
  Machine& machine_;
};

}  // namespace pc
