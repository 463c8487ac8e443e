#include "host/process/stderr_hold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>

namespace host {

namespace {

// The newest hold in effect; holds end in the reverse order of their start.
std::atomic<StderrHold*> gNewestHold{nullptr};

// What `kept` holds, from its start, written to stderr.
void WriteKept(int kept) {
  std::array<char, 4096> buffer;
  off_t at = 0;
  ssize_t n;
  while ((n = ::pread(kept, buffer.data(), buffer.size(), at)) > 0) {
    if (::write(STDERR_FILENO, buffer.data(), static_cast<std::size_t>(n)) < 0) break;
    at += n;
  }
}

}  // namespace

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
  previous_ = gNewestHold.exchange(this);
}

void StderrHold::Release() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  gNewestHold.store(previous_);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  if (kept_ < 0) return;
  WriteKept(kept_);
  ::close(kept_);
  kept_ = -1;
}

void ReleaseEveryStderrHold() {
  for (StderrHold* hold = gNewestHold.exchange(nullptr); hold; hold = hold->previous_) {
    if (hold->saved_ < 0) continue;
    ::dup2(hold->saved_, STDERR_FILENO);
    if (hold->kept_ >= 0) WriteKept(hold->kept_);
    hold->saved_ = -1;  // the descriptors stay open: the process is ending
    hold->kept_ = -1;
  }
}

}  // namespace host
