// One-file packs: a .zip that holds intro.toml and the files it names,
// read with libzip in the zip module, loaded on first use. Every entry's path is checked when the archive is
// opened (no absolute path, no "..", no link or device, no encryption) and
// every size is bounded before anything is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/files.h"

namespace pack {

class ZipReader;

// A .zip by its name, any case.
bool IsZipPath(const std::filesystem::path& path);

class PackArchive {
 public:
  // The archive at `path`, its listing checked; nullopt with a whole
  // message line in `error` when it is not one a pack may come in.
  static std::optional<PackArchive> Open(const std::filesystem::path& path, std::string& error);
  PackArchive(PackArchive&&) noexcept;
  PackArchive& operator=(PackArchive&&) noexcept;
  ~PackArchive();

  // Where intro.toml lies: "" at the top, or the one folder that holds it
  // ("board/"), as an archive made from a folder has it.
  const std::string& Root() const { return root_; }
  // The entry `name` (a path inside the archive, checked like the entries'
  // own) read as ReadWholeFile reads a file; the errors read the same.
  FileBytes Read(const std::string& name, std::size_t limit, bool truncate = false) const;

 private:
  PackArchive();
  std::unique_ptr<ZipReader> zip_;
  std::map<std::string, uint64_t> entries_;  // file entries: index
  std::string root_;
};

// Why `name` may not be a path inside an archive (absolute, a "..", a
// backslash or a control character), or empty when it may.
std::string BadArchivePath(std::string_view name);

// The files as a .zip archive's bytes, deflated, with fixed dates so that
// the same files give the same archive. Nullopt with `error` on a failure.
std::optional<std::vector<uint8_t>> ZipFiles(const std::vector<OutputFile>& files, std::string& error);

}  // namespace pack
