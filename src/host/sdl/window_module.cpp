#include "host/sdl/window_module.h"

#include <memory>
#include <stdexcept>

#include <SDL.h>

#include "base/module.h"
#include "host/process/stderr_hold.h"
#include "host/run/run.h"

namespace host {

namespace {

// A run ended by a signal: its last screen is not held.
bool EndedBySignal(int code) {
  return code == kExitHangUp || code == kExitInterrupt || code == kExitQuit || code == kExitTerminate;
}

Outcome RunWindow(const WindowOptions& options, std::vector<pc::ScriptedKey> keys) {
  try {
    // The machine outlives the host, which may still play or show it
    // until it is gone.
    const auto machine = std::make_unique<pc::Machine>();
    SdlHost host(options);
    RunResult result = RunIntroOn(*machine, host, keys);
    // A screensaver runs until its program ends it (a signal) or its
    // window goes; each run on the same machine, powered on afresh.
    while (options.screensaver && !EndedBySignal(result.code) && !host.Gone())
      result = RunIntroOn(*machine, host, keys);
    if (options.hold && !EndedBySignal(result.code))
      if (const int code = host.HoldFinalScreen(); code >= 0) result.code = code;
    return {result.code, {}, std::move(result.finalScreen)};
  } catch (const std::runtime_error& e) {
    return Failed(kExitCannotStart, e.what());
  }
}

void ShowFailure(const char* title, const char* message) {
  // With the video subsystem up the box is drawn by the display's own
  // driver; before it SDL would try a helper program instead.
  // SDL would turn SIGINT and SIGTERM into a quit event, which the box
  // does not look at: they must still end the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const StderrHold quiet(StderrHold::Mode::kDiscard);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

constexpr WindowModule kModule{&RunWindow, &ShowFailure};

}  // namespace

}  // namespace host

const qs_module qs_module_entry{kQsModuleAbi, "window", &host::kModule};
