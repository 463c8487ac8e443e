#include "host/record/staged_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host::record {

bool StagedFile::Fail(const std::string& what) {
  if (error_.empty()) error_ = what + ": " + std::strerror(errno);
  return false;
}

bool StagedFile::Open(const std::string& path) {
  path_ = path;
  const std::filesystem::path target(path);
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    errno = EISDIR;
    return Fail("cannot write " + path);
  }
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string temp = dir + "/." + target.filename().string() + ".XXXXXX";
  fd_ = ::mkstemp(temp.data());
  if (fd_ < 0) return Fail("cannot write " + path);
  temp_ = temp;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return true;
}

bool StagedFile::Write(std::span<const uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Fail("cannot write " + path_);
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The one place where a finished recording takes its name.
bool StagedFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail("cannot write " + path_);
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) return Fail("cannot write " + path_);
  temp_.clear();
  return true;
}

void StagedFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace host::record
