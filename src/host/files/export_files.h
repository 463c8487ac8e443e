// Writing a set of files into a folder all together or not at all, for
// --export-assets and the like.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace host {

struct OutputFile {
  std::string name;                        // inside the folder
  std::function<bool(std::FILE*)> write;  // writes the whole file into the stream; false on failure (errno set)
};

// Writes every file into dir (created if needed), each by an OutputWriter:
// all of them are complete before the first takes its place, and on a
// failure nothing is left but what was there (and no folder made here),
// with `error` saying why. A file already there is refused unless
// `replace`, so that an export never overwrites by surprise.
bool ExportFiles(const std::string& dir, std::span<const OutputFile> files, bool replace, std::string& error);

}  // namespace host
