// What the SSH module (quasarium-ssh.so) offers the listener: the SSH
// server through libssh. The listener loads it only when it serves an
// ssh:// address, so that a telnet listener and each of its callers never
// load libssh and the cryptography under it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/module.h"

namespace host::serve {

// The SSH server with its host key.
class SshServer {
 public:
  virtual ~SshServer() = default;
  // As ServeSshCaller (host/serve/ssh_caller.h), in the caller's process.
  virtual int Serve(int fd, const std::function<int(int terminal, const std::string& user)>& run) = 0;
};

struct SshModule {
  // The server with the host key `hostKey` (--host-key; "": the state
  // folder's, made on first use), or nullptr with a whole message in
  // `error`.
  std::unique_ptr<SshServer> (*open)(const std::string& hostKey, std::string& error);
};

// The module, libssh's server as its entry points: what its shared object
// exports, and what a program that links the server registers.
const qs_module& LibsshModule();

}  // namespace host::serve
