// What the listener's module (quasarium-serve.so) offers the program:
// `--serve telnet://ADDR:PORT ssh://ADDR:PORT`, the intro for every caller
// in a process of its own.
#pragma once

#include <string>
#include <vector>

#include "host/run/outcome.h"
#include "platform/machine/machine.h"

namespace host {

struct ServeOptions {
  std::vector<std::string> listen;  // telnet://ADDR:PORT, ssh://ADDR:PORT
  std::string hostKey;              // --host-key FILE; "": the state folder's
  int maxCallers = 0;               // callers at once; 0: 4 a core
  std::string pack;                 // --pack: read again in each caller for {user} and {node}
  bool verbose = false;             // --verbose: each caller's frame counts in the log as it ends
};

struct ServeModule {
  // Listens until SIGTERM or SIGINT, then ends every caller's run and
  // returns 0; fails at once when an address cannot be listened on or the
  // host key cannot be had. `keys` go to every caller's run.
  Outcome (*run)(const ServeOptions& options, std::vector<pc::ScriptedKey> keys);
  // Why the options cannot be served (an address that is none), or "".
  std::string (*check)(const ServeOptions& options);
};

}  // namespace host
