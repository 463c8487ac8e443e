#include "host/run/present_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

std::unique_ptr<PresentLog> PresentLog::FromEnvironment() {
  const char* path = std::getenv("QS_PRESENT_LOG");
  if (!path || !*path) return nullptr;
  std::FILE* file = std::fopen(path, "we");
  if (!file) {
    std::fprintf(stderr, "quasarium: cannot write the present log %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<PresentLog>(file);
}

PresentLog::~PresentLog() { std::fclose(file_); }

uint64_t PresentLog::Digest(const pc::Picture& picture) {
  uint64_t h = 1469598103934665603ull;
  for (const uint32_t p : picture.pixels)
    for (int b = 0; b < 4; ++b) h = (h ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ull;
  return h;
}

void PresentLog::Write(int64_t refresh, int64_t time, const pc::Picture& picture, int64_t wall) {
  if (first_) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(file_, "# first picture at unix time %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    first_ = false;
  }
  std::fprintf(file_, "%lld\t%lld\t%s\t%016llx\t%lld\n", static_cast<long long>(refresh),
               static_cast<long long>(time / 1000), picture.text ? "text" : "graphics",
               static_cast<unsigned long long>(Digest(picture)), static_cast<long long>(wall / 1000));
  std::fflush(file_);
}

}  // namespace host
