// The standard streams the program's output depends on, and the outcome of
// a module printed on them.
#pragma once

#include "host/run/outcome.h"

namespace host {

// A closed standard stream would hand its number to the next file opened,
// and the output meant for it would land there. Each closed one is put on
// /dev/null; returns whether stdout was closed.
bool ReserveStandardStreams();

// Prints `outcome`: its message as one line on stderr, then its final text
// screen on stdout. Returns the exit code: the outcome's, or 74 when the
// screen could not be written and the outcome was a success. A closed pipe
// ends the program by SIGPIPE as usual.
int PrintOutcome(const Outcome& outcome, bool stdoutClosed);

}  // namespace host
