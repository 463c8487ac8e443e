// Reading a file whole, with a limit on its size: the one reader of the
// files a user names (packs, scores, drop files). Each caller words its own
// messages from what the reader found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace base {

// What became of a read.
enum class ReadStatus {
  kRead,        // bytes hold the file (or its first `limit` bytes, truncated)
  kCannotOpen,  // error holds open()'s errno
  kCannotRead,  // error holds the errno of fstat() or read()
  kFolder,      // the name is a folder
  kNotPlain,    // a device, FIFO or socket: never read, so nothing blocks
  kTooLarge,    // more than `limit` bytes, and no truncation asked for
};

struct FileContent {
  ReadStatus status = ReadStatus::kRead;
  int error = 0;  // errno, for kCannotOpen and kCannotRead
  std::vector<uint8_t> bytes;
  bool truncated = false;  // more than `limit` bytes; the first `limit` are kept
  uintmax_t fileSize = 0;  // as the file system tells it, or limit + 1 when it grew past the limit
};

// No limit but memory's.
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max() - 1;

// Reads the plain file `path` whole. A file larger than `limit` bytes is
// kTooLarge, or with `truncate` its first `limit` bytes, `truncated` set.
// The size is judged by what the file holds, not only by what it claims:
// a file that grows while it is read is cut off one byte past the limit.
FileContent ReadWholeFile(const std::string& path, std::size_t limit, bool truncate = false);

}  // namespace base
