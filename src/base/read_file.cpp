#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace base {

namespace {

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileContent ReadWholeFile(const std::string& path, std::size_t limit, bool truncate) {
  FileContent f;
  const auto fail = [&f](ReadStatus status, int error = 0) {
    f.status = status;
    f.error = error;
    return f;
  };
  limit = std::min(limit, kNoLimit);
  Descriptor in;
  // Non-blocking, so that a FIFO cannot hold the program up; it is refused
  // below like every file that is not a plain one.
  in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) return fail(ReadStatus::kCannotOpen, errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return fail(ReadStatus::kCannotRead, errno);
  if (S_ISDIR(st.st_mode)) return fail(ReadStatus::kFolder);
  if (!S_ISREG(st.st_mode)) return fail(ReadStatus::kNotPlain);
  f.fileSize = static_cast<uintmax_t>(st.st_size);
  if (f.fileSize > limit && !truncate) return fail(ReadStatus::kTooLarge);
  // Read up to one byte past the limit, so that a file that grows or has
  // no size of its own is judged by what it holds. The buffer grows with
  // what is read, never to the limit at once.
  std::vector<uint8_t> buffer(std::min<uintmax_t>(limit, f.fileSize) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == buffer.size()) {
      if (buffer.size() > limit) break;
      buffer.resize(std::min(limit + 1, std::max<std::size_t>(buffer.size() * 2, 4096)));
    }
    const ssize_t n = ::read(in.fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReadStatus::kCannotRead, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > limit) {
    if (!truncate) return fail(ReadStatus::kTooLarge);
    f.truncated = true;
    done = limit;
    f.fileSize = std::max<uintmax_t>(f.fileSize, uintmax_t{limit} + 1);
  }
  buffer.resize(done);
  f.bytes = std::move(buffer);
  return f;
}

}  // namespace base
