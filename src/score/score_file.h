// The score compiler's file side, for the build's hsc_compile: a score file
// in, a module file out.
#pragma once

#include <string>

namespace hsc {

// Compiles the score file `scorePath` into the module file `modulePath`.
// The module is written by base::OutputWriter, into a temporary file put in
// place only when complete; on any failure that temporary file is removed
// and nothing else is touched. Something other than a plain writable file
// at modulePath is refused. Returns "" or a one-line error
// ("file:line: message" for a bad score).
std::string CompileScoreFile(const std::string& scorePath, const std::string& modulePath);

}  // namespace hsc
