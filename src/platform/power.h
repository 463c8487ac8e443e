// Power-on of the emulated PC and its platform services.
#pragma once

#include "platform/machine/machine.h"

namespace pc {

// Every part of `machine` and of the platform back to its start state, with
// `host` making the machine real, and the platform services bound to it:
// the intro's calls run on this machine until it is switched off or
// another one is powered on. The machine must outlive the binding.
void PowerOn(Machine& machine, Host& host);
// The platform services let go of their machine: nothing in the platform
// refers to it any more, and a service that needs a machine refuses to run
// until the next power-on. The machine itself stays as it was left.
void SwitchOff();

// Powered on for as long as it lives, switched off at its end.
class PoweredOn {
 public:
  PoweredOn(Machine& machine, Host& host) { PowerOn(machine, host); }
  ~PoweredOn() { SwitchOff(); }
  PoweredOn(const PoweredOn&) = delete;
  PoweredOn& operator=(const PoweredOn&) = delete;
};

void ResetConsole();
void ResetFiles();

}  // namespace pc
