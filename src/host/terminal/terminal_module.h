// What the terminal's module (quasarium-terminal.so) offers the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/run/outcome.h"
#include "pack/fields.h"
#include "host/terminal/terminal_host.h"
#include "platform/machine/machine.h"

namespace host {

// A door opened: its caller read and the board's log in place.
struct DoorOpening {
  int code = kExitOk;    // else the run ends with it and `error`
  std::string error;
  int minutesLeft = -1;  // the caller's time left on the board, -1: not told
};

struct TerminalModule {
  // The intro on the terminal of stdin and stdout. The final screen stays
  // on the terminal. A `verbose` tag adds the frame counts on stderr at the
  // end, in lines that begin with it ("quasarium: "); "": none.
  Outcome (*run)(const TerminalOptions& options, std::string_view verbose, std::vector<pc::ScriptedKey> keys);
  // Reads the drop file `options.door` names (a file or a node's folder)
  // and sets `options` for its caller: the connection, the caller's
  // terminal, the link's rate. Then stderr becomes the board's log: the
  // file `log` names (appended to), else stderr as it is when it is not the
  // caller's connection, else nowhere; the door's one line goes there.
  DoorOpening (*openDoor)(TerminalOptions& options, const std::string& log);
  // The words of the caller of the door opened, put into a pack's fields.
  void (*callerFields)(pack::TextFields& fields);
};

}  // namespace host
