/*
 * Keeps one machine at a time bound to the platform, through a shared pointer that does not own
 * it.
 */
#include "platform/power.h"

#include <stdexcept>

#include "platform/bound_machine.h"
#include "platform/graph_state.h"
#include "platform/hsc_player.h"

namespace pc {

namespace {

Machine* bound = nullptr;

}  // namespace

Machine& BoundMachine() {
  if (!bound) throw std::logic_error("no machine is powered on");
  return *bound;
}

void PowerOn(Machine& machine, Host& host) {
  // Lets go of the earlier binding before the reset, even when it is the same machine.
  SwitchOff();
  machine.Reset(&host);
  bound = &machine;
  music::InstallResidentPlayer(machine.sound);
  ResetConsole();
  ResetFiles();
  ResetGraph();
}

void SwitchOff() {
  music::RemoveResidentPlayer();
  bound = nullptr;
}

}  // namespace pc
