// A recording's file under a temporary name next to its target: written
// there while the run goes on, it takes the target's name only when it is
// complete, so an older file of that name survives any failure. Whatever
// is left unfinished is removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host::record {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Abandon(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file (mode 0666 less the umask). False with
  // error() set if it cannot be made or `path` is a directory.
  bool Open(const std::string& path);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // All of `bytes` at the current position.
  bool Write(std::span<const uint8_t> bytes);
  // Closes the file and gives it the target's name.
  bool Commit();
  // Closes and removes the temporary file.
  void Abandon();
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);
  std::string path_, temp_, error_;
  int fd_ = -1;
};

}  // namespace host::record
