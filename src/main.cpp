// quasarium: the QuaSaRiuM BBS intro on an emulated PC. The command line
// picks one module (a way to run the intro, or a command); it runs, and its
// outcome is printed.
#include "app/command_line.h"
#include "host/process/signals.h"
#include "host/process/standard_streams.h"

int main(int argc, char** argv) {
  const host::CrashSignals crashes;
  const bool stdoutClosed = host::ReserveStandardStreams();
  app::CommandLine commandLine;
  const app::Choice choice = commandLine.Parse(argc, argv);
  if (!choice.module) return host::PrintOutcome(choice.outcome, stdoutClosed);
  return host::PrintOutcome(app::RunModule(*choice.module, commandLine.Shared()), stdoutClosed);
}
