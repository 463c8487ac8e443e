// A pack: the sysop's own texts, picture and music in a folder, described
// by intro.toml. Read before the run, it gives the content that takes the
// built-in content's place; nothing of the intro changes but its data.
#pragma once

#include <optional>
#include <string>

#include "assets/content.h"

namespace pack {

struct LoadResult {
  std::optional<IntroContent> content;
  // One line naming the file (and the key or line) when the pack is bad.
  std::string error;
};

// Reads a pack from its folder (which must hold intro.toml) or from a .toml
// file; the files it names are found beside it. Every key is optional: a
// missing key keeps the built-in value. Reads only; writes nothing.
LoadResult LoadPack(const std::string& path);

// Writes the built-in content as a pack into `dir` (created if missing):
// intro.toml, picture.png, picture.rix, music.hsc and music.score. Refuses
// to replace files that are there already, unless `replace`. Empty on success, else one line.
std::string ExportPack(const std::string& dir, bool replace = false);

// The score the built-in module is compiled from.
std::string_view BuiltInScore();

}  // namespace pack
