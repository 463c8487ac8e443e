// The machine the platform services run on, from its power-on (PowerOn in
// power.h) to its switch-off. For the platform's own .cpp files: the intro
// reaches the machine only through the services, a host only through
// Host::Attach.
#pragma once

#include "platform/machine/machine.h"

namespace pc {

// The machine powered on last; std::logic_error when none is (a service
// called before the power-on or after the switch-off).
Machine& BoundMachine();

}  // namespace pc
