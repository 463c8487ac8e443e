#include "pack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/output_file.h"
#include "base/read_file.h"
#include "base/reason.h"
#include "pack/text.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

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
    error = Printable(path.string()) + ": cannot be written: " + base::Reason(errno);
    return {};
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out.fd, 0666 & ~mask);
  if (!base::WriteAll(out.fd, bytes.data(), bytes.size())) {
    error = Printable(path.string()) + ": cannot be written: " + base::Reason(errno);
    ::unlink(name.c_str());
    return {};
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    error = Printable(path.string()) + ": cannot be written: " + base::Reason(errno);
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

FileBytes ReadWholeFile(const fs::path& path, std::size_t limit, bool truncate) {
  base::FileContent read = base::ReadWholeFile(path.string(), limit, truncate);
  FileBytes f;
  f.bytes = std::move(read.bytes);
  f.truncated = read.truncated;
  f.fileSize = read.fileSize;
  switch (read.status) {
    case base::ReadStatus::kRead: break;
    case base::ReadStatus::kCannotOpen:
      f.error = read.error == ENOENT ? "no such file"
                : read.error == ELOOP ? "is a symbolic link that loops (it leads back to itself)"
                                      : "cannot be read: " + base::Reason(read.error);
      break;
    case base::ReadStatus::kCannotRead: f.error = "cannot be read: " + base::Reason(read.error); break;
    case base::ReadStatus::kFolder: f.error = "is a folder, not a file"; break;
    case base::ReadStatus::kNotPlain: f.error = "is not a plain file"; break;
    case base::ReadStatus::kTooLarge: f.error = "is larger than " + std::to_string(limit) + " bytes"; break;
  }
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
        return Printable((dir / file.name).string()) + ": cannot be written: " + base::Reason(errno);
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
      return Printable(target.string()) + (why == EEXIST ? taken : ": cannot be written: " + base::Reason(why));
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
