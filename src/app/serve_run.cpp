#include "app/serve_run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>

#include "app/option_checks.h"
#include "host/serve/serve_module.h"

namespace app {

namespace {

constexpr int64_t kCallerTime = int64_t{15} * 60 * pc::kSecond;

class ServeRun : public IntroRun {
 public:
  using IntroRun::IntroRun;
  const Declaration& Declared() const override { return declared_; }
  void AddOptions(CLI::App& app) override {
    app.add_option("--serve", options_.listen,
                   "Serve the intro to callers on telnet://ADDR:PORT and/or ssh://ADDR:PORT, each in a process of "
                   "its own, until SIGTERM")
        ->type_name("URL...")
        ->expected(1, 8);
    app.add_option("--host-key", options_.hostKey,
                   "With --serve ssh://: the SSH host key FILE (default: made on first use in the state folder)")
        ->type_name("FILE");
    app.add_option("--max-callers", options_.maxCallers,
                   "With --serve: callers at once (default: 4 a core); past it a caller is told all nodes are busy")
        ->type_name("N")
        ->check(DecimalIn(1, 10000));
  }

 protected:
  std::optional<host::Outcome> Prepare() override {
    if (const std::string error = Library<host::ServeModule>()->check(options_); !error.empty())
      return UsageError(error);
    return std::nullopt;
  }
  host::Outcome RunIntro(const SharedOptions& shared, std::vector<pc::ScriptedKey> keys) override {
    options_.pack = shared.pack;
    options_.verbose = shared.verbose;
    // A caller who never presses Escape would hold a node for good: after
    // 15 minutes the intro closes down as on Escape, to its credit.
    keys.push_back({kCallerTime, 0x01, 0x1B, false});
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return Library<host::ServeModule>()->run(options_, std::move(keys));
  }

 private:
  // No --workdir and no --mute: every caller works in a private folder of
  // its own, and no sound plays here.
  Declaration declared_{{"--serve"}, {"--keys", "--pack", "--verbose"}};
  host::ServeOptions options_;
};

}  // namespace

std::unique_ptr<Module> MakeServeRun(std::string_view library) { return std::make_unique<ServeRun>(library); }

}  // namespace app
