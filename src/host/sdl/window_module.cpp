#include "host/sdl/window_module.h"

#include <memory>
#include <stdexcept>

#include "host/run/run.h"

namespace host {

namespace {

Outcome RunWindow(const WindowOptions& options, std::vector<pc::ScriptedKey> keys) {
  try {
    // The machine outlives the host, which may still play or show it
    // until it is gone.
    const auto machine = std::make_unique<pc::Machine>();
    SdlHost host(options);
    RunResult result = RunIntroOn(*machine, host, std::move(keys));
    return {result.code, {}, std::move(result.finalScreen)};
  } catch (const std::runtime_error& e) {
    return Failed(kExitCannotStart, e.what());
  }
}

constexpr WindowModule kModule{&RunWindow};

}  // namespace

}  // namespace host

extern "C" const void* qs_host_module() { return &host::kModule; }
