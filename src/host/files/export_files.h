// Writing a set of files into a folder all together or not at all, for
// --export-assets and the like.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace host {

struct OutputFile {
  std::string name;                                  // inside the folder
  std::function<bool(const std::string& path)> write;  // writes the whole file at path; false on failure (errno set)
};

// Writes every file into dir (created if needed). Each file is written under
// a temporary name and takes its place only once all are complete; on
// failure the temporary files and any directory made here are removed and
// `error` says why. Existing files are replaced only on success, and a name
// held by anything but a plain file is refused.
bool ExportFiles(const std::string& dir, std::span<const OutputFile> files, std::string& error);

}  // namespace host
