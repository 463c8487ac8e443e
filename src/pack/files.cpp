#include "pack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/output_file.h"
#include "pack/text.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// A new temporary file beside `path`, holding `bytes`, with the mode a new
// file gets; its name is returned, or empty with `error` set.
std::string WriteTemporary(const fs::path& path, std::span<const uint8_t> bytes, std::string& error) {
  std::string base = ".";
  base += path.filename().string();
  base += ".XXXXXX";
  std::string name = (path.parent_path() / base).string();
  Descriptor out;
  out.fd = ::mkstemp(name.data());
  if (out.fd < 0) {
    error = Printable(path.string()) + ": cannot be written: " + Reason(errno);
    return {};
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out.fd, 0666 & ~mask);
  if (!base::WriteAll(out.fd, bytes.data(), bytes.size())) {
    error = Printable(path.string()) + ": cannot be written: " + Reason(errno);
    ::unlink(name.c_str());
    return {};
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    error = Printable(path.string()) + ": cannot be written: " + Reason(errno);
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

FileBytes ReadWholeFile(const fs::path& path, std::size_t limit, bool truncate) {
  FileBytes f;
  Descriptor in;
  // Non-blocking, so that a FIFO cannot hold the program up; it is refused
  // below like every file that is not a plain one.
  in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) {
    f.error = errno == ENOENT ? "no such file"
              : errno == ELOOP ? "is a symbolic link that loops (it leads back to itself)"
                               : "cannot be read: " + Reason(errno);
    return f;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) {
    f.error = "cannot be read: " + Reason(errno);
    return f;
  }
  if (S_ISDIR(st.st_mode)) {
    f.error = "is a folder, not a file";
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.error = "is not a plain file";
    return f;
  }
  f.fileSize = static_cast<uintmax_t>(st.st_size);
  if (f.fileSize > limit && !truncate) {
    f.error = "is larger than " + std::to_string(limit) + " bytes";
    return f;
  }
  // Read up to one byte past the limit, so that a file that grows or has
  // no size of its own is judged by what it holds. The buffer grows with
  // what is read, never to the limit at once.
  std::vector<uint8_t> buffer(std::min<std::size_t>(limit + 1, static_cast<std::size_t>(f.fileSize) + 1));
  std::size_t done = 0;
  for (;;) {
    if (done == buffer.size()) {
      if (buffer.size() > limit) break;
      buffer.resize(std::min(limit + 1, std::max<std::size_t>(buffer.size() * 2, 4096)));
    }
    const ssize_t n = ::read(in.fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f.error = "cannot be read: " + Reason(errno);
      return f;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > limit) {
    if (!truncate) {
      f.error = "is larger than " + std::to_string(limit) + " bytes";
      return f;
    }
    f.truncated = true;
    done = limit;
    f.fileSize = std::max<uintmax_t>(f.fileSize, limit + 1);
  }
  buffer.resize(done);
  f.bytes = std::move(buffer);
  return f;
}

std::string WriteNewFiles(const fs::path& dir, const std::vector<OutputFile>& files, bool replace,
                          std::string_view advice) {
  const std::string taken = std::string(": already exists; ") + std::string(advice) + ", or give --force";
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  if (existed && !fs::is_directory(dir, ec)) return Printable(dir.string()) + ": is not a folder";
  if (replace && existed) {
    // Every file complete before the first one takes its place.
    std::vector<std::unique_ptr<base::OutputWriter>> writers;
    std::string error;
    for (const auto& file : files) {
      auto& writer = *writers.emplace_back(std::make_unique<base::OutputWriter>());
      if (!writer.Begin((dir / file.name).string(), error)) return error;
      if (!base::WriteAll(writer.Descriptor(), file.bytes.data(), file.bytes.size()))
        return Printable((dir / file.name).string()) + ": cannot be written: " + Reason(errno);
    }
    for (auto& writer : writers)
      if (!writer->Finish(error)) return error;
    return {};
  }
  for (const auto& file : files)
    if (fs::exists(dir / file.name, ec) || fs::is_symlink(dir / file.name, ec))
      return Printable((dir / file.name).string()) + taken;
  if (!existed && !fs::create_directories(dir, ec))
    return Printable(dir.string()) + ": cannot be created: " + ec.message();

  std::vector<fs::path> placed;
  auto undo = [&] {
    for (const auto& p : placed) ::unlink(p.c_str());
    if (!existed) ::rmdir(dir.c_str());
  };
  for (const auto& file : files) {
    const fs::path target = dir / file.name;
    std::string error;
    const std::string temporary = WriteTemporary(target, file.bytes, error);
    if (temporary.empty()) {
      undo();
      return error;
    }
    // A hard link puts the file in place only if the name is still free.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
      const int why = errno;
      ::unlink(temporary.c_str());
      undo();
      return Printable(target.string()) + (why == EEXIST ? taken : ": cannot be written: " + Reason(why));
    }
    ::unlink(temporary.c_str());
    placed.push_back(target);
  }
  return {};
}

std::string WriteFileReplacing(const fs::path& path, std::span<const uint8_t> bytes) {
  return base::WriteOutput(path.string(), bytes);
}

}  // namespace pack
