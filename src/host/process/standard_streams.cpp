/*
 * Keeps descriptors 0 to 2 occupied and prints a run's outcome on them. ReserveStandardStreams has
 * to run before other files are opened, and its result goes to PrintOutcome: once stdout sits on
 * /dev/null, writes to it succeed, so only that flag can still tell that the screen was lost.
 */
#include "host/process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

bool ReserveStandardStreams() {
  bool stdoutClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as every lower one is open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == STDOUT_FILENO) stdoutClosed = true;
  }
  return stdoutClosed;
}

int PrintOutcome(const Outcome& outcome, bool stdoutClosed) {
  if (!outcome.message.empty()) std::fprintf(stderr, "quasarium: %s\n", outcome.message.c_str());
  if (!outcome.finalScreen) return outcome.code;
  const char* error = nullptr;
  // Cleared so that an older error is not blamed for a failed write.
  errno = 0;
  if (stdoutClosed)
    error = "stdout is closed";
  else if (std::fputs(outcome.finalScreen->c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    error = errno ? std::strerror(errno) : "write error";
  if (!error) return outcome.code;
  std::fprintf(stderr, "quasarium: cannot write the final screen: %s\n", error);
  // An earlier failure code outranks the write error.
  return outcome.code == kExitOk ? kExitIo : outcome.code;
}

}  // namespace host
