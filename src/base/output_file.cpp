#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/escape.h"
#include "base/reason.h"

namespace base {

namespace {

std::string Directory(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies everything `from` holds, from its start, into `to`.
bool CopyAll(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  std::array<uint8_t, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

// The temporary files being written, by name, for a signal handler: a slot
// is taken by a writer (busy) and then given its name (named).
struct Unfinished {
  std::atomic<bool> busy{false}, named{false};
  std::array<char, PATH_MAX> path{};
};
std::array<Unfinished, 32> gUnfinished;

int List(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < gUnfinished.size(); ++i) {
    bool expected = false;
    if (!gUnfinished[i].busy.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gUnfinished[i].path.data(), path.c_str(), path.size() + 1);
    gUnfinished[i].named.store(true);
    return static_cast<int>(i);
  }
  return -1;  // more at once than listed: left to the writers
}

void Unlist(int& slot) {
  if (slot < 0) return;
  gUnfinished[static_cast<std::size_t>(slot)].named.store(false);
  gUnfinished[static_cast<std::size_t>(slot)].busy.store(false);
  slot = -1;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void RemoveUnfinishedOutputs() {
  for (auto& file : gUnfinished)
    if (file.named.exchange(false)) ::unlink(file.path.data());
}

bool OutputWriter::Begin(const std::string& path, std::string& error) {
  Abandon();
  path_ = path;
  target_ = path;
  error_ = 0;
  const auto fail = [&](const std::string& why) {
    error = (path.empty() ? std::string("\"\"") : Escaped(path)) + ": cannot be written: " + why;
    return false;
  };
  const auto failWith = [&](int err) {
    error_ = err;
    return fail(Reason(err));
  };
  if (path.empty()) return fail("the name is empty");
  if (path.back() == '/') return fail("the name ends in '/', as a folder's does");

  struct stat link {};
  std::string directory;
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) return failWith(errno);
    kind_ = Kind::kNew;
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ELOOP) return fail("it is a loop of symbolic links");
      if (errno == ENOENT) return fail("it is a symbolic link to a missing file");
      return failWith(errno);
    }
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (S_ISREG(st.st_mode)) {
      // As cp would: a file we may not write is not replaced either.
      if (::access(path.c_str(), W_OK) != 0) return failWith(errno);
      if (S_ISLNK(link.st_mode)) {
        std::array<char, PATH_MAX> resolved;
        if (!::realpath(path.c_str(), resolved.data())) return failWith(errno);
        target_ = resolved.data();
      }
      kind_ = st.st_nlink == 1 ? Kind::kReplace : Kind::kInPlace;
      mode_ = st.st_mode & 07777;
      uid_ = st.st_uid;
      gid_ = st.st_gid;
    } else {
      kind_ = Kind::kStream;
      const char* tmp = std::getenv("TMPDIR");
      directory = tmp && *tmp == '/' ? tmp : "/tmp";
    }
  }
  if (directory.empty()) directory = Directory(target_);
  std::string name = directory + "/." + (kind_ == Kind::kStream ? std::string("quasarium") : BaseName(target_)) + ".XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) && kind_ == Kind::kReplace) {
    // A file we may write in a folder we may not: written in place, as cp
    // does, once the content is ready in $TMPDIR.
    kind_ = Kind::kInPlace;
    const char* tmp = std::getenv("TMPDIR");
    name = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/.quasarium.XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  }
  if (fd_ < 0) {
    error_ = errno;
    return fail(error_ == ENOENT ? "no such folder" : Reason(error_));
  }
  temporary_ = name;
  slot_ = List(name);
  if (kind_ == Kind::kReplace) {
    // The owner first: a change of owner clears the set-id bits, and
    // those are kept only when the owner is.
    if (::fchown(fd_, uid_, gid_) != 0) {
      if (::fchown(fd_, static_cast<uid_t>(-1), gid_) != 0) mode_ &= ~static_cast<unsigned>(S_ISGID);
      mode_ &= ~static_cast<unsigned>(S_ISUID);
    }
    ::fchmod(fd_, mode_);
  } else if (kind_ == Kind::kNew) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  return true;
}

bool OutputWriter::Finish(std::string& error) {
  const auto fail = [&](int err) {
    error_ = err;
    error = Escaped(path_) + ": cannot be written: " + Reason(err);
    Abandon();
    return false;
  };
  if (fd_ < 0) return fail(EBADF);
  if (kind_ == Kind::kNew || kind_ == Kind::kReplace) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    Unlist(slot_);
    temporary_.clear();
    return true;
  }
  // Into the file itself: a device or FIFO is opened as cp opens it, and a
  // file with other hard links is written in place, now that all of its
  // new content is ready.
  const int out = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (out < 0) return fail(errno);
  const bool copied = CopyAll(fd_, out);
  int err = errno;
  const bool closed = ::close(out) == 0;
  if (copied && !closed) err = errno;
  if (!copied || !closed) return fail(err);
  Abandon();
  return true;
}

void OutputWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  Unlist(slot_);
  temporary_.clear();
}

std::string WriteOutput(const std::string& path, std::span<const uint8_t> bytes) {
  OutputWriter writer;
  std::string error;
  if (!writer.Begin(path, error)) return error;
  if (!WriteAll(writer.Descriptor(), bytes.data(), bytes.size())) {
    error = Escaped(path) + ": cannot be written: " + Reason(errno);
    return error;
  }
  if (!writer.Finish(error)) return error;
  return {};
}

std::string WriteOutput(const std::string& path, const std::function<bool(const std::string&)>& write) {
  OutputWriter writer;
  std::string error;
  if (!writer.Begin(path, error)) return error;
  errno = 0;
  if (!write(writer.TemporaryPath())) {
    error = Escaped(path) + ": cannot be written: " + (errno ? Reason(errno) : "write error");
    return error;
  }
  if (!writer.Finish(error)) return error;
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace base
