// What the zip module (quasarium-zip.so) offers the pack loader: one-file
// packs read, and packs written as one .zip. PackArchive and ZipFiles
// (pack/archive.h) load it on first use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/module.h"
#include "pack/files.h"

namespace pack {

// One archive opened.
class ZipReader {
 public:
  virtual ~ZipReader() = default;
  // The entry at `index` of the listing, read as ReadWholeFile reads a file.
  virtual FileBytes Read(uint64_t index, std::size_t limit, bool truncate) const = 0;
};

struct ZipModule {
  // The archive's bytes (of the file `shown`, as a message names it)
  // opened, and every entry checked: its file entries by name into
  // `entries`. Nullptr with a whole message line in `error` when it is not
  // one a pack may come in.
  std::unique_ptr<ZipReader> (*open)(std::vector<uint8_t> bytes, const std::string& shown,
                                     std::map<std::string, uint64_t>& entries, std::string& error);
  // As ZipFiles.
  std::optional<std::vector<uint8_t>> (*zipFiles)(const std::vector<OutputFile>& files, std::string& error);
};

// The module, libzip's reader as its entry points: what its shared object
// exports, and what a program that links the reader registers (the tests,
// the benchmarks, the page).
const qs_module& LibzipModule();

}  // namespace pack
