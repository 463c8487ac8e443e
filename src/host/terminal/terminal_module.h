// What the terminal's module (quasarium-terminal.so) offers the program.
#pragma once

#include <vector>

#include "host/run/outcome.h"
#include "pack/fields.h"
#include "host/terminal/terminal_host.h"
#include "platform/machine/machine.h"

namespace host {

struct TerminalModule {
  // The intro on the terminal of stdin and stdout. The final screen stays
  // on the terminal; `verbose` adds the frame counts on stderr.
  Outcome (*run)(const TerminalOptions& options, bool verbose, std::vector<pc::ScriptedKey> keys);
  // The caller's words from the drop file `door` names (a file or a node's
  // folder) put into a pack's fields; else the one-line error.
  std::string (*callerFields)(const std::string& door, pack::TextFields& fields);
};

}  // namespace host
