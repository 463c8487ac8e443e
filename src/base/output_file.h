// Every file the program writes for the user goes out the way cp writes
// one. A symbolic link is written through to the file it names; a device,
// FIFO or socket is opened and written; a plain file is replaced only once
// the whole new content is ready: by a rename that keeps the old file's
// mode (and owner where the system lets us), or in place when it has
// other hard links, so that they all see the new content. Whatever goes
// wrong, the name is left as it was and no temporary file stays behind.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace base {

class OutputWriter {
 public:
  OutputWriter() = default;
  ~OutputWriter() { Abandon(); }
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Looks at what `path` names and makes the temporary file the content
  // is written into: beside the file itself, or in $TMPDIR for a device or
  // FIFO. False with `error` (one line naming `path`) when it cannot be
  // written: a folder, a read-only file, a missing folder, a link loop.
  bool Begin(const std::string& path, std::string& error);

  // The temporary file, open for writing and reading, and its name.
  int Descriptor() const { return fd_; }
  const std::string& TemporaryPath() const { return temporary_; }

  // Puts the complete content in place and closes the temporary file.
  // False with `error` set, and `path` as it was, on any failure.
  bool Finish(std::string& error);

  // Drops what was written: the temporary file is removed. Safe to call
  // more than once.
  void Abandon();

  // The errno behind the last failure of Begin or Finish, for a caller that
  // words its own message; 0 when the failure was none of the system's
  // (an empty name, a folder, a loop of links).
  int Error() const { return error_; }

 private:
  enum class Kind { kNew, kReplace, kInPlace, kStream };
  std::string path_;    // as given, for messages
  std::string target_;  // the file itself, symbolic links followed
  std::string temporary_;
  Kind kind_ = Kind::kNew;
  int fd_ = -1;
  unsigned mode_ = 0;  // of the file replaced
  unsigned uid_ = 0, gid_ = 0;
  int error_ = 0;
  int slot_ = -1;  // where the temporary file is listed for RemoveUnfinishedOutputs
};

// Removes the temporary file of every OutputWriter not yet finished, with
// system calls alone: for a signal or a crash that ends the process before
// the writers can clean up.
void RemoveUnfinishedOutputs();

// `bytes` written whole to `path` by an OutputWriter. "" or the one-line
// error.
std::string WriteOutput(const std::string& path, std::span<const uint8_t> bytes);

// The content made by `write`, which writes the whole file at the path it
// is given (a temporary one) and returns false on failure with errno set.
std::string WriteOutput(const std::string& path, const std::function<bool(const std::string&)>& write);

// Whether `a` and `b` name one file (symbolic links followed, hard links
// seen as the same). False when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);

// Writes all `size` bytes to `fd`, again after an interruption; false with
// errno set (ENOSPC when the file takes no more) when it cannot.
bool WriteAll(int fd, const uint8_t* data, std::size_t size);

}  // namespace base
