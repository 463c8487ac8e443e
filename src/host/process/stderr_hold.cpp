#include "host/process/stderr_hold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace host {

StderrHold::StderrHold(Mode mode) {
  std::fflush(stderr);
  const int into = mode == Mode::kKeep ? ::memfd_create("quasarium-stderr", MFD_CLOEXEC)
                                       : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (into < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) {
    ::close(into);
    return;
  }
  ::dup2(into, STDERR_FILENO);
  if (mode == Mode::kKeep)
    kept_ = into;
  else
    ::close(into);
}

void StderrHold::Release() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  if (kept_ < 0) return;
  std::array<char, 4096> buffer;
  ::lseek(kept_, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(kept_, buffer.data(), buffer.size())) > 0)
    if (::write(STDERR_FILENO, buffer.data(), static_cast<std::size_t>(n)) < 0) break;
  ::close(kept_);
  kept_ = -1;
}

}  // namespace host
