#include "app/module.h"

#include "host/process/signals.h"
#include "host/run/key_script.h"
#include "pack/commands.h"

namespace app {

host::Outcome UsageError(const std::string& why) { return host::Failed(kExitUsage, why + " (see --help)"); }

host::Outcome IntroRun::Run(const SharedOptions& shared) {
  // Read whole and checked before anything is shown.
  if (!shared.pack.empty())
    if (auto used = pack::UsePack(shared.pack); used.code != kExitOk) return host::Failed(used.code, used.error);
  std::string error;
  auto keys = host::ParseKeyScript(shared.keys, error);
  if (!keys) return UsageError(error);
  if (auto refused = Prepare()) return std::move(*refused);
  const host::ProcessSignals signals;
  return RunIntro(shared, std::move(*keys));
}

}  // namespace app
