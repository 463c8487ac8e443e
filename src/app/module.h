// A module of the program: one way to run the intro (window, headless,
// capture, terminal, record) or one command (export-assets, export-pack,
// compile-score, decompile-hsc, version). Each declares its options and
// which of the shared ones go with it, and runs to one outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_checks.h"
#include "host/run/outcome.h"
#include "pack/fields.h"
#include "platform/machine/machine.h"

namespace CLI {
class App;
}

namespace app {

// The options that several modules share, as parsed.
struct SharedOptions {
  std::string keys;     // --keys
  bool mute = false;    // --mute
  std::string pack;     // --pack
  std::optional<std::string> workdir;  // --workdir, when given
  bool force = false;   // --force: an export may replace files
  int64_t startAtMs = 0;  // --start-at: machine time run on the virtual clock before the run is shown
  bool verbose = false;   // --verbose: the terminal's frame counts, each caller's under --serve
};

// Their names.
inline constexpr std::string_view kSharedOptions[] = {"--keys",  "--mute",     "--pack",   "--workdir",
                                                      "--force", "--start-at", "--verbose"};
// The shared options that go with every run of the intro.
inline constexpr std::string_view kRunOptions[] = {"--keys", "--mute", "--pack", "--workdir"};

// What a module says about the command line.
struct Declaration {
  // The options that ask for this module, all of them given; none: the
  // module that runs when nothing else is asked for.
  // Its other options are the ones its AddOptions adds besides these.
  std::vector<std::string_view> selectors;
  // The shared options that go with it.
  std::vector<std::string_view> shared;
  // A run of the intro (its options are "for a run"), or a command.
  bool run = true;
  // Options of its own that ask for it alone too (--door: a terminal run).
  std::vector<std::string_view> impliedBy = {};
};

class Module {
 public:
  virtual ~Module() = default;
  virtual const Declaration& Declared() const = 0;
  // Adds the module's own options, its selectors among them, to the
  // command line: every option of a module is declared here alone.
  virtual void AddOptions(CLI::App& app) = 0;
  // Runs with the shared options as parsed.
  virtual host::Outcome Run(const SharedOptions& shared) = 0;
  // A failure that ended it, shown where its user looks besides stderr
  // (the window's: a message box when stderr is no terminal).
  virtual void ShowFailure(const host::Outcome& /*outcome*/) {}
};

// A run of the intro: the key script is read, the library it runs in
// loaded, then the module's own options checked and the pack read and
// checked; the run's signals are installed only for the run itself.
class IntroRun : public Module {
 public:
  // `library`: the shared object it runs in (quasarium-LIBRARY.so), "" for
  // a run linked into the program.
  explicit IntroRun(std::string_view library) : library_(library) {}
  host::Outcome Run(const SharedOptions& shared) final;

 protected:
  // Loads the library once: an outcome to end with when it cannot be had,
  // or nothing.
  std::optional<host::Outcome> LoadLibrary();
  // Its entry points, once loaded, as the struct its header declares.
  template <typename Api>
  const Api* Library() const {
    return static_cast<const Api*>(api_);
  }
  // The module's own options checked: an outcome to end with instead of
  // running, or nothing. The library is loaded.
  virtual std::optional<host::Outcome> Prepare() { return std::nullopt; }
  // The words of the pack's text fields that this run knows better than
  // the pack (a door's caller); an outcome to end with when they cannot be
  // read. Called after Prepare.
  virtual std::optional<host::Outcome> FillFields(pack::TextFields&) { return std::nullopt; }
  // The files the run writes, each with the option that names it: none may
  // be one of the files the run reads.
  virtual std::vector<NamedOutput> Outputs() const { return {}; }
  virtual host::Outcome RunIntro(const SharedOptions& shared, std::vector<pc::ScriptedKey> keys) = 0;

 private:
  std::string_view library_;
  const void* api_ = nullptr;
};

// A usage error: exit 64 and the reason, with a pointer to --help.
host::Outcome UsageError(const std::string& why);

}  // namespace app
