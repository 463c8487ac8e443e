// The commands: --version, --export-assets, --export-pack, --compile-score
// and --decompile-hsc.
#pragma once

#include <memory>

#include "app/module.h"

namespace app {

std::unique_ptr<Module> MakeVersion();
std::unique_ptr<Module> MakeExportAssets();
std::unique_ptr<Module> MakeExportPack();
std::unique_ptr<Module> MakeCompileScore();
std::unique_ptr<Module> MakeDecompileHsc();

}  // namespace app
