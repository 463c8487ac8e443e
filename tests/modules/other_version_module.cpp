// A window module built for the next module version: the program must
// refuse it before it reads anything else of it.
#include "base/module.h"

namespace {

constexpr int kNoEntryPoints = 0;

}  // namespace

const qs_module qs_module_entry{kQsModuleAbi + 1, "window", &kNoEntryPoints};
