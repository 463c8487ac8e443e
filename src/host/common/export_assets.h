// --export-assets: the built-in picture and music as files.
#pragma once

#include <string>

namespace host {

// Writes intro.rix, music.hsc and intro.png into dir (created if needed).
// Each file is written under a temporary name and takes its place only once
// all three are complete; on failure the temporary files and any directory
// made here are removed and `error` says why. Existing files are replaced
// only on success, and a name held by anything but a plain file is refused.
bool ExportAssets(const std::string& dir, std::string& error);

}  // namespace host
