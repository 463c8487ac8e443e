// Reading a pack's files and writing the files the user asked for: whole
// files, one-line errors, and outputs that appear complete or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

struct FileBytes {
  std::vector<uint8_t> bytes;
  std::string error;       // why the file cannot be read, without its name
  bool truncated = false;  // the file is larger than the limit (with truncate)
  uintmax_t fileSize = 0;
};

// Reads the file whole. Larger than `limit` bytes is an error, or with
// `truncate` only the first `limit` bytes are read and `truncated` is set.
FileBytes ReadWholeFile(const std::filesystem::path& path, std::size_t limit, bool truncate = false);

struct OutputFile {
  std::string name;
  std::span<const uint8_t> bytes;
};

// A text's bytes, for writing it as a file.
inline std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Writes new files into `dir` (created if missing), each by a
// base::OutputWriter. If any of them exists already, nothing is written,
// unless `replace`: then all are complete before the first takes its
// place. Else each takes its name only while the name is free; on a
// failure every file written so far is removed again (and `dir`, if this
// call created it). Empty on success, else one line naming the file; a
// file there already is met with `advice`.
std::string WriteNewFiles(const std::filesystem::path& dir, const std::vector<OutputFile>& files, bool replace = false,
                          std::string_view advice = "export into a new or empty folder");

// Writes `path` as base::OutputWriter does (as cp would: through a link,
// into a device or FIFO, a plain file replaced whole keeping its mode); on
// a failure the older file is untouched. Empty on success, else one line.
std::string WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace pack
