// A debug log of what a host put on the screen, for checking that hosts
// show the same pictures at the same machine times. Switched on by the
// environment variable QS_PRESENT_LOG=PATH; one line per picture shown:
//   refresh <TAB> machine time in us <TAB> text|graphics <TAB> digest <TAB> wall time in us
// The digest is FNV-1a over the picture's 32-bit pixels; the wall time is
// on the host's clock (machine time itself on the virtual clock). The
// first line, "# first picture at unix time S.NNNNNNNNN", tells when the
// first picture was shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/machine/scanout.h"

namespace host {

class PresentLog {
 public:
  // The log named by QS_PRESENT_LOG, or null when it is not set. A file
  // that cannot be opened is reported once on stderr and gives null.
  static std::unique_ptr<PresentLog> FromEnvironment();
  explicit PresentLog(std::FILE* file) : file_(file) {}  // takes the file over
  ~PresentLog();
  PresentLog(const PresentLog&) = delete;
  PresentLog& operator=(const PresentLog&) = delete;

  void Write(int64_t refresh, int64_t time, const pc::Picture& picture, int64_t wall);

  static uint64_t Digest(const pc::Picture& picture);

 private:
  std::FILE* file_;
  bool first_ = true;
};

}  // namespace host
