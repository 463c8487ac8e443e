#include "host/terminal/terminal_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/escape.h"
#include "base/module.h"
#include "base/reason.h"
#include "host/run/run.h"
#include "host/terminal/door.h"

namespace host {

namespace {

// The caller of the door opened in this process.
std::optional<terminal::DoorCaller> gCaller;

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether stderr reaches the caller: it is the connection itself (a pty or
// socket the board gave the door as all three standard streams).
bool StderrIsTheCaller(const TerminalOptions& options) {
  return SameFile(STDERR_FILENO, options.output) || SameFile(STDERR_FILENO, options.input);
}

// Stderr onto `fd`, which is then closed.
void StderrOnto(int fd) {
  std::fflush(stderr);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

// Stderr made the board's log; the one-line reason when the log named
// cannot be opened (stderr then reaches no one if it was the caller's).
std::string OpenBoardLog(const TerminalOptions& options, const std::string& log) {
  const bool callers = StderrIsTheCaller(options);
  if (!log.empty()) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      StderrOnto(fd);
      return {};
    }
    const std::string why = "--log: cannot open " + base::Escaped(log) + ": " + base::Reason(errno);
    if (callers) StderrOnto(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return why;
  }
  if (callers) StderrOnto(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  return {};
}

DoorOpening OpenDoor(TerminalOptions& options, const std::string& log) {
  const terminal::DoorSetUp door = terminal::SetUpDoor(options);
  // The connection is known now (the drop file may name a socket), so the
  // log is set before anything is said.
  if (std::string why = OpenBoardLog(options, log); !why.empty()) return {kExitCannotStart, std::move(why)};
  if (!door.caller) return {kExitData, door.error};
  if (!door.note.empty()) std::fprintf(stderr, "quasarium: %s\n", door.note.c_str());
  std::fprintf(stderr, "%s\n", terminal::DoorLogLine(*door.caller, options).c_str());
  std::fflush(stderr);
  gCaller = door.caller;
  return {kExitOk, {}, door.caller->minutesLeft};
}

void CallerFields(pack::TextFields& fields) {
  if (gCaller) terminal::FillTextFields(*gCaller, fields);
}

Outcome RunTerminal(const TerminalOptions& options, std::string_view verbose, std::vector<pc::ScriptedKey> keys) {
  try {
    // The machine outlives the host, which may still play or show it
    // until it is gone.
    const auto machine = std::make_unique<pc::Machine>();
    TerminalHost host(options);
    const RunResult result = RunIntroOn(*machine, host, std::move(keys));
    host.Finish();
    if (const int error = host.WriteError())
      return Failed(kExitIo, std::string("cannot write to the terminal: ") + std::strerror(error));
    if (!verbose.empty()) {
      const TerminalStats stats = host.Stats();
      const int tag = static_cast<int>(verbose.size());
      std::fprintf(stderr, "%.*s%lld frames sent, %lld dropped, %lld bytes, graphics: %s\n", tag, verbose.data(),
                   static_cast<long long>(stats.sent), static_cast<long long>(stats.dropped),
                   static_cast<long long>(stats.bytes), GraphicsName(stats.graphics));
      // Each line in one write: under --serve the callers' lines meet in
      // one log.
      const std::string allowed = stats.maxRate > 0 ? " of " + std::to_string(stats.maxRate) + " allowed" : "";
      std::fprintf(stderr, "%.*s%lld bytes/s reached%s, %dx%d, %s%s\n", tag, verbose.data(),
                   static_cast<long long>(stats.rate), allowed.c_str(), stats.columns, stats.rows,
                   stats.cp437 ? "CP437" : "UTF-8", options.telnet ? ", telnet" : "");
    }
    return {result.code, {}, std::nullopt};
  } catch (const TerminalError& e) {
    // Said on the terminal itself already: then said again only where
    // stderr is not that terminal (a door's log, a file).
    // The screen's line names the program; the outcome's message does not.
    std::string_view line = e.what();
    if (line.starts_with("quasarium: ")) line.remove_prefix(11);
    return Failed(kExitCannotStart, e.shown && StderrIsTheCaller(options) ? std::string() : std::string(line));
  }
}

constexpr TerminalModule kModule{&RunTerminal, &OpenDoor, &CallerFields};

}  // namespace

}  // namespace host

const qs_module qs_module_entry{kQsModuleAbi, "terminal", &host::kModule};
