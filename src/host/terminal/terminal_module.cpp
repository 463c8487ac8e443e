#include "host/terminal/terminal_module.h"

#include <cstdio>
#include <memory>

#include "host/run/run.h"

namespace host {

namespace {

Outcome RunTerminal(const TerminalOptions& options, bool verbose, std::vector<pc::ScriptedKey> keys) {
  try {
    // The machine outlives the host, which may still play or show it
    // until it is gone.
    const auto machine = std::make_unique<pc::Machine>();
    TerminalHost host(options);
    const RunResult result = RunIntroOn(*machine, host, std::move(keys));
    host.Finish();
    if (verbose) {
      const TerminalStats stats = host.Stats();
      std::fprintf(stderr, "quasarium: %lld frames sent, %lld dropped, %lld bytes, graphics: %s\n",
                   static_cast<long long>(stats.sent), static_cast<long long>(stats.dropped),
                   static_cast<long long>(stats.bytes), GraphicsName(stats.graphics));
    }
    return {result.code, {}, std::nullopt};
  } catch (const TerminalError& e) {
    // Said on the terminal itself already, or not yet.
    return Failed(kExitCannotStart, e.shown ? std::string() : std::string(e.what()));
  }
}

constexpr TerminalModule kModule{&RunTerminal};

}  // namespace

}  // namespace host

extern "C" const void* qs_host_module() { return &host::kModule; }
