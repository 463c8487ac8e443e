#include "app/module.h"

#include "app/command_modules.h"
#include "app/run_modules.h"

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

std::vector<std::unique_ptr<Module>> AllModules() {
  std::vector<std::unique_ptr<Module>> modules;
  modules.push_back(MakeVersion());
  modules.push_back(MakeExportAssets());
  modules.push_back(MakeExportPack());
  modules.push_back(MakeCompileScore());
  modules.push_back(MakeDecompileHsc());
  modules.push_back(MakeCaptureRun());
  modules.push_back(MakeHeadlessRun());
  modules.push_back(MakeTerminalRun());
  modules.push_back(MakeRecordRun());
  modules.push_back(MakeWindowRun());
  return modules;
}

}  // namespace app
