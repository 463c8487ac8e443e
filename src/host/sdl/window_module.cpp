#include "host/sdl/window_module.h"

#include <stdexcept>

#include "host/run/run.h"

namespace host {

namespace {

Outcome RunWindow(const WindowOptions& options, std::vector<pc::ScriptedKey> keys) {
  try {
    SdlHost host(options);
    RunResult result = RunIntroOn(host, std::move(keys));
    return {result.code, {}, std::move(result.finalScreen)};
  } catch (const std::runtime_error& e) {
    return Failed(kExitCannotStart, e.what());
  }
}

constexpr WindowModule kModule{&RunWindow};

}  // namespace

}  // namespace host

extern "C" const void* qs_host_module() { return &host::kModule; }
