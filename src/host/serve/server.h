// The listener: one socket for each address of --serve, each caller
// accepted and handed to a process of its own (forked), so that one
// caller's fault never reaches another; past the most callers at once a
// caller is told in one line that all nodes are busy.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/serve/listen_address.h"
#include "host/serve/ssh_module.h"

namespace host::serve {

inline constexpr const char* kBusyLine = "All nodes are busy; please call back later.";

struct Listener {
  Kind kind;
  int fd;
  std::string bound;  // the address as bound, for the log
};

struct ServerSetup {
  std::vector<Listener> listeners;
  SshServer* ssh = nullptr;  // with the host key, when there is an ssh listener
  int maxCallers = 1;
  // Runs in the caller's own process and returns its exit code: `fd` is
  // the accepted connection, `node` 1 up to maxCallers.
  std::function<int(const Listener& listener, int fd, int node)> serveCaller;
};

// Accepts callers until a signal asks the program to end (PendingQuit),
// then ends the callers' runs (SIGTERM, and SIGKILL for one that has not
// ended in 5 s) and waits for them. The listeners are closed.
void ServeCallers(ServerSetup& setup);

}  // namespace host::serve
