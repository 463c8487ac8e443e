// A recording's file, written while the run goes on and put in place by
// the shared output writer only when it is complete, so an older file of
// that name survives any failure. Whatever is left unfinished is removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/output_file.h"

namespace host::record {

class StagedFile {
 public:
  // Makes the file the content goes into. False with error() set if
  // `path` cannot be written (a folder, a missing folder, a link loop).
  bool Open(const std::string& path);
  int fd() const { return out_.Descriptor(); }
  const std::string& path() const { return path_; }
  // All of `bytes` at the current position.
  bool Write(std::span<const uint8_t> bytes);
  // Puts the complete file in place under its name.
  bool Commit();
  // Drops what was written.
  void Abandon() { out_.Abandon(); }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
  base::OutputWriter out_;
};

}  // namespace host::record
