// Every module of the program, in the order they are asked for: commands
// first, then the hosts, the window last as the default.
#pragma once

#include <memory>
#include <vector>

#include "app/module.h"

namespace app {

// One of each, made from the program's table of modules.
std::vector<std::unique_ptr<Module>> AllModules();

}  // namespace app
