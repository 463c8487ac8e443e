#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numeric>

#include "app/modules.h"
#include "app/option_checks.h"
#include "host/process/signals.h"
#include "host/process/workdir.h"
#include "base/escape.h"

namespace app {

namespace {

template <typename Names>
bool Has(const Names& names, std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The arguments for the parser, which reads `--name=` as `--name` without a
// value: an empty value given that way is passed on as one.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) {
    const std::string_view arg = argv[i];
    if (arg == "-root" || arg == "-window-id") {
      args.emplace_back("-" + std::string(arg));  // XScreenSaver's way of naming them
    } else if (arg.size() > 3 && arg.starts_with("--") && arg.ends_with('=') && arg.find('=') == arg.size() - 1) {
      args.emplace_back("");
      args.emplace_back(arg.substr(0, arg.size() - 1));
    } else {
      args.emplace_back(arg);
    }
  }
  return args;  // in reverse, as the parser takes them
}

// The options whose values name files or folders. With --workdir the run
// changes its current folder before anything is read: a relative name is
// made absolute first, so that it means what it meant where it was typed.
constexpr std::string_view kPathOptions[] = {"--pack",          "--capture",     "--record",        "--door",
                                             "--export-assets", "--export-pack", "--compile-score", "--decompile-hsc",
                                             "--check",         "--log"};

// `args` (in reverse, as the parser takes them) with the relative values of
// the path options made absolute from `base`. A value that starts with a
// dash is left for the parser to refuse.
void AnchorPaths(std::vector<std::string>& args, const std::filesystem::path& base) {
  const auto anchored = [&](std::string& value) {
    if (!value.empty() && value[0] != '-' && std::filesystem::path(value).is_relative()) value = (base / value).string();
  };
  for (std::size_t i = args.size(); i-- > 0;) {
    std::string& arg = args[i];
    const auto equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    if (!Has(kPathOptions, name)) continue;
    if (equals != std::string::npos) {
      std::string value = arg.substr(equals + 1);
      anchored(value);
      arg = std::string(name) + "=" + value;
      continue;
    }
    const std::size_t values = name == "--compile-score" || name == "--decompile-hsc" ? 2 : 1;
    for (std::size_t k = 1; k <= values && k <= i; ++k) anchored(args[i - k]);
  }
}

// The edit distance of two option names (insertions, deletions and
// substitutions of one character each).
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// --help as the parser writes it, but for XScreenSaver's one-dash names of
// --root and --window-id, a two-word value shown as its words, and a last
// line that points to the manual page.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    const std::string name = CLI::Formatter::make_option_name(option, positional);
    if (name == "--root" || name == "--window-id") return name.substr(1) + "," + name;
    return name;
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_expected_min() > 1) return " " + option->get_type_name();
    return CLI::Formatter::make_option_opts(option);
  }
};

}  // namespace

CommandLine::CommandLine()
    : app_(std::make_unique<CLI::App>("QuaSaRiuM BBS iNTRo: the BBS advertisement intro on an emulated PC",
                                      "quasarium")),
      modules_(AllModules()) {
  CLI::App& app = *app_;
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer("The options, the key script, packs and the exit codes in full: man 6 quasarium\n");
  app.add_flag("--mute", shared_.mute, "No sound");
  app.add_option("--keys", shared_.keys,
                 "Keystrokes at machine times, e.g. 12000:1,15000:alt-n,20000:kp-end,30000:esc. The window keeps "
                 "Alt+Enter, PrintScreen and DOSBox's capture keys (Ctrl+F5, Ctrl+Alt+F5, Ctrl+F6, Ctrl+Alt+F7) for "
                 "itself")
      ->type_name("SCRIPT");
  app.add_option("--pack", shared_.pack, "Run the intro from a pack: a folder with intro.toml, a .toml file, or a .zip")
      ->type_name("PACK");
  app.add_option("--workdir", workdir_, "Run in DIR, made with mode 0700 if missing")
      ->expected(0, 1)
      ->default_str(host::kDefaultWorkDir)
      ->type_name("[DIR]");
  app.add_option("--start-at", shared_.startAtMs,
                 "Window and terminal: run on the virtual clock to MS of machine time, then show the run live")
      ->type_name("MS")
      ->check(DecimalIn(0, 86'400'000));
  app.add_flag("--force", shared_.force, "With --export-assets, --export-pack or --capture: replace files already there");
  // In --help the window's options come first, the commands last. What a
  // module adds but its selectors are its own options.
  own_.resize(modules_.size());
  for (std::size_t i = modules_.size(); i-- > 0;) {
    const std::size_t before = app.get_options().size();
    modules_[i]->AddOptions(app);
    const auto options = app.get_options();
    for (std::size_t k = before; k < options.size(); ++k) {
      // By its long name (every option has one): a hidden option has no
      // other.
      const std::string name = "--" + options[k]->get_lnames().front();
      if (!Has(modules_[i]->Declared().selectors, name)) own_[i].push_back(name);
    }
  }
}

CommandLine::~CommandLine() = default;

std::string CommandLine::UnknownOption(const std::string& name) const {
  std::string nearest;
  std::size_t best = 3;  // more edits than this is another word, not a slip
  for (const CLI::Option* option : app_->get_options()) {
    const std::string candidate = "--" + option->get_lnames().front();
    const std::size_t d = Distance(name, candidate);
    if (d < best) best = d, nearest = candidate;
  }
  std::string line = "unknown option " + base::Escaped(name);
  if (!nearest.empty()) line += "; did you mean " + nearest + "?";
  return line;
}

std::string CommandLine::CheckWith(std::size_t chosen) const {
  const auto given = [&](std::string_view name) { return app_->count(std::string(name)) > 0; };
  // No option takes an empty value: an empty file name, size or mode is
  // always a slip (an unset shell variable), never a choice.
  for (const CLI::Option* option : app_->get_options()) {
    if (option->count() == 0 || option->get_type_size_max() == 0) continue;
    for (const auto& value : option->results())
      if (value.empty()) return option->get_name() + " needs a value";
  }
  const Declaration& mine = modules_[chosen]->Declared();
  const std::string chosenName = mine.selectors.empty() ? std::string() : std::string(mine.selectors.front());
  const auto& myOwn = own_[chosen];
  // Every option given, in the order the modules declare them, and whose it is.
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    const Declaration& theirs = modules_[i]->Declared();
    std::vector<std::string_view> names = theirs.selectors;
    names.insert(names.end(), own_[i].begin(), own_[i].end());
    for (const std::string_view name : names) {
      if (!given(name) || Has(mine.selectors, name) || Has(myOwn, name)) continue;
      const std::string option(name);
      if (!mine.run) {
        if (!theirs.run && Has(theirs.selectors, name)) return option + " does not go with " + chosenName;
        return option + " is for a run; it does not go with " + chosenName;
      }
      if (theirs.selectors.empty()) return option + " is for the window; it does not go with " + chosenName;
      if (!Has(theirs.impliedBy, name))
        for (const std::string_view needed : theirs.selectors)
          if (!given(needed)) return option + " needs " + std::string(needed);
      return option + " does not go with " + chosenName;
    }
  }
  for (const std::string_view name : kSharedOptions) {
    if (!given(name) || Has(mine.shared, name)) continue;
    if (name == "--force") return "--force goes only with --export-assets, --export-pack or --capture";
    return std::string(name) + (mine.run ? " does not go with " : " is for a run; it does not go with ") + chosenName;
  }
  return {};
}

Choice CommandLine::Parse(int argc, char** argv) {
  // The parser would read "-headless" as -h and more: every option of the
  // program is long, so a single dash before a word is a slip, but for the
  // two names XScreenSaver gives its programs.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-root" || arg == "-window-id") continue;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-')
      return {nullptr, UsageError("unknown option " + base::Escaped(arg) + "; the options start with --")};
    if (arg.size() > 2 && arg.starts_with("--")) {
      const std::string name(arg.substr(0, arg.find('=')));
      if (!app_->get_option_no_throw(name)) return {nullptr, UsageError(UnknownOption(name))};
    }
  }
  // An empty value is caught before the checks of its option's values, so
  // that every option says the same about it.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.starts_with("--")) continue;
    const auto equals = arg.find('=');
    const CLI::Option* option = app_->get_option_no_throw(std::string(arg.substr(0, equals)));
    if (!option || option->get_type_size_max() == 0) continue;
    const bool empty = equals != std::string_view::npos ? equals + 1 == arg.size() : i + 1 < argc && !*argv[i + 1];
    if (empty) return {nullptr, UsageError(option->get_name() + " needs a value")};
  }
  try {
    std::vector<std::string> args = Arguments(argc, argv);
    if (std::any_of(args.begin(), args.end(), [](std::string_view a) { return a == "--workdir" || a.starts_with("--workdir="); })) {
      std::error_code ec;
      const std::filesystem::path here = std::filesystem::current_path(ec);
      if (ec) return {nullptr, host::Failed(kExitCannotStart, "cannot tell the current folder: " + ec.message())};
      AnchorPaths(args, here);
    }
    app_->parse(args);
  } catch (const CLI::CallForHelp& e) {
    errno = 0;
    const int code = app_->exit(e);
    std::cout.flush();
    if (!std::cout.good())
      return {nullptr, host::Failed(kExitIo, std::string("cannot write the help: ") +
                                                 (errno ? std::strerror(errno) : "write error"))};
    return {nullptr, {code, {}, std::nullopt}};
  } catch (const CLI::ParseError& e) {
    return {nullptr, UsageError(base::Escaped(e.what()))};
  }
  // The first module whose selectors are all given; the last one is the
  // default.
  std::size_t chosen = 0;
  const auto allGiven = [&](const std::vector<std::string_view>& selectors) {
    return std::all_of(selectors.begin(), selectors.end(), [&](std::string_view s) { return app_->count(std::string(s)) > 0; });
  };
  const auto anyGiven = [&](const std::vector<std::string_view>& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view s) { return app_->count(std::string(s)) > 0; });
  };
  while (!allGiven(modules_[chosen]->Declared().selectors) && !anyGiven(modules_[chosen]->Declared().impliedBy)) ++chosen;
  if (const std::string why = CheckWith(chosen); !why.empty()) return {nullptr, UsageError(why)};
  if (app_->count("--workdir") > 0) shared_.workdir = workdir_;
  return {modules_[chosen].get(), {}};
}

host::Outcome RunModule(Module& module, const SharedOptions& shared) {
  host::Outcome outcome;
  std::string error;
  if (const int code = shared.workdir ? host::EnterWorkDirOption(*shared.workdir, error) : kExitOk; code != kExitOk) {
    // The folder's name is outside text; the rest of the line is plain.
    outcome = host::Failed(code, base::Escaped(error));
  } else if (module.Declared().run) {
    outcome = module.Run(shared);
  } else {
    const host::CommandSignals signals;
    outcome = module.Run(shared);
  }
  module.ShowFailure(outcome);
  return outcome;
}

}  // namespace app
