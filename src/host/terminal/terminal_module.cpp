#include "host/terminal/terminal_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/module.h"
#include "host/run/run.h"
#include "host/terminal/door.h"

namespace host {

namespace {

// The board keeps stderr (a log) when it is not the caller's connection.
bool StderrIsNotTheCaller(int output) {
  struct stat err {}, out {};
  if (::fstat(STDERR_FILENO, &err) != 0) return false;
  if (::fstat(output, &out) != 0) return true;
  return err.st_dev != out.st_dev || err.st_ino != out.st_ino;
}

Outcome RunTerminal(const TerminalOptions& given, bool verbose, std::vector<pc::ScriptedKey> keys) {
  TerminalOptions options = given;
  if (!options.door.empty()) {
    const terminal::DoorSetUp door = terminal::SetUpDoor(options);
    if (!door.caller) return Failed(kExitData, door.error);
    if (StderrIsNotTheCaller(options.output))
      std::fprintf(stderr, "%s\n", terminal::DoorLogLine(*door.caller, options).c_str());
    // When the caller's time is up the intro closes down as on Escape, and
    // still ends with its credit; not before 30 s, as a headless run: an
    // Escape in the greeting would be discarded, and the whole intro is
    // then 45 s.
    if (door.caller->minutesLeft >= 0) {
      const int64_t up = std::max(int64_t{door.caller->minutesLeft} * 60 * pc::kSecond, 30 * pc::kSecond);
      keys.push_back({up, 0x01, 0x1B, false});
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    }
  }
  try {
    // The machine outlives the host, which may still play or show it
    // until it is gone.
    const auto machine = std::make_unique<pc::Machine>();
    TerminalHost host(options);
    const RunResult result = RunIntroOn(*machine, host, std::move(keys));
    host.Finish();
    if (const int error = host.WriteError())
      return Failed(kExitIo, std::string("cannot write to the terminal: ") + std::strerror(error));
    if (verbose) {
      const TerminalStats stats = host.Stats();
      std::fprintf(stderr, "quasarium: %lld frames sent, %lld dropped, %lld bytes, graphics: %s\n",
                   static_cast<long long>(stats.sent), static_cast<long long>(stats.dropped),
                   static_cast<long long>(stats.bytes), GraphicsName(stats.graphics));
      std::fprintf(stderr, "quasarium: %lld bytes/s reached", static_cast<long long>(stats.rate));
      if (stats.maxRate > 0) std::fprintf(stderr, " of %lld allowed", static_cast<long long>(stats.maxRate));
      std::fprintf(stderr, ", %dx%d, %s%s\n", stats.columns, stats.rows, stats.cp437 ? "CP437" : "UTF-8",
                   options.telnet ? ", telnet" : "");
    }
    return {result.code, {}, std::nullopt};
  } catch (const TerminalError& e) {
    // Said on the terminal itself already, or not yet.
    return Failed(kExitCannotStart, e.shown ? std::string() : std::string(e.what()));
  }
}

std::string CallerFields(const std::string& door, pack::TextFields& fields) {
  TerminalOptions options;
  options.door = door;
  const terminal::DoorSetUp setUp = terminal::SetUpDoor(options);
  if (!setUp.caller) return setUp.error;
  terminal::FillTextFields(*setUp.caller, fields);
  return {};
}

constexpr TerminalModule kModule{&RunTerminal, &CallerFields};

}  // namespace

}  // namespace host

const qs_module qs_module_entry{kQsModuleAbi, "terminal", &host::kModule};
