// The pack reader on any intro.toml: TOML and every check after it. It
// never crashes, and a pack it refuses is refused with one line of plain
// characters. The pack's folder holds the built-in pack's files, so that a
// key naming one of them takes the reader into the picture and music
// checks.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/module.h"
#include "pack/pack.h"
#include "pack/quantiser/quantiser_module.h"

namespace {

bool OneLine(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return !s.empty();
}

// A scratch folder holding the built-in pack, removed at exit.
struct PackFolder {
  std::string root, dir;
  PackFolder() {
    root = (std::filesystem::temp_directory_path() / "pack-fuzz-XXXXXX").string();
    if (!::mkdtemp(root.data())) std::abort();
    dir = root + "/pack";
    if (!pack::ExportPack(dir).empty()) std::abort();
  }
  ~PackFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The quantiser the program loads as a module, linked in.
  static const bool linked = (base::RegisterModule(pack::ImageQuantModule()), true);
  (void)linked;
  static const PackFolder folder;
  const std::string& dir = folder.dir;
  {
    std::ofstream out(dir + "/intro.toml", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const pack::LoadResult result = pack::LoadPack(dir);
  if (!result.content && !OneLine(result.error)) std::abort();
  return 0;
}
