// Power-on of the emulated PC and its platform services.
#pragma once

#include "platform/machine/machine.h"

namespace pc {

// Every part of the machine and the platform back to its start state, with
// `host` making it real. Returns the machine.
Machine& PowerOn(Host* host);

void ResetConsole();
void ResetFiles();

}  // namespace pc
