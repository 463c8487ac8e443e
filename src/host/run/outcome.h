// How a module of the program ended: what main prints and the exit code.
#pragma once

#include <optional>
#include <string>

#include "platform/exit_code.h"

namespace host {

struct Outcome {
  int code = kExitOk;
  // One line for stderr, without the program's name; empty: nothing to say.
  std::string message;
  // The final text screen for stdout, as the DOS screen kept it: every run
  // that does not show it itself (the terminal shows it on its screen).
  std::optional<std::string> finalScreen;
};

// An outcome that only says why it failed.
inline Outcome Failed(int code, std::string message) { return {code, std::move(message), std::nullopt}; }

}  // namespace host
