// The SSH module (quasarium-ssh.so): the SSH server through libssh.
#include "host/serve/ssh_module.h"

const qs_module qs_module_entry = host::serve::LibsshModule();
