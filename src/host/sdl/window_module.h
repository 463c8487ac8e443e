// What the window's module (quasarium-window.so) offers the program.
#pragma once

#include <vector>

#include "host/run/outcome.h"
#include "host/sdl/sdl_host.h"
#include "platform/machine/machine.h"

namespace host {

struct WindowModule {
  // The intro in a window; exit 1 when none can be opened.
  Outcome (*run)(const WindowOptions& options, std::vector<pc::ScriptedKey> keys);
  // A failure in a message box (UTF-8 title and text), for a run whose
  // stderr nobody reads.
  void (*showFailure)(const char* title, const char* message);
};

}  // namespace host
