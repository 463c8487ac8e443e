// Every exit code the program ends with, and what each one means. The
// README and the manual page list the same set.
#pragma once

#include <csignal>

enum ExitCode : int {
  kExitOk = 0,
  // The program cannot start where it is asked to: no window can be
  // opened, the --workdir folder cannot be used, the terminal is too small,
  // a host module of the install is missing.
  kExitCannotStart = 1,
  // 2 to 255 from Halt: the intro's own. A failed DOS file step ends with
  // its DOS error number, and Ctrl+Break ends with 255.
  kExitFileNotFound = 2,
  kExitPathNotFound = 3,
  kExitTooManyFiles = 4,
  kExitAccessDenied = 5,
  kExitInvalidHandle = 6,
  kExitDiskRead = 100,
  kExitDiskWrite = 101,
  kExitFileNotAssigned = 102,
  kExitFileNotOpen = 103,
  kExitNotOpenForInput = 104,
  kExitNotOpenForOutput = 105,
  kExitHeapOverflow = 203,
  kExitInvalidPointer = 204,
  kExitBreak = 255,
  // The BSD sysexits.
  kExitUsage = 64,     // the command line makes no sense
  kExitData = 65,      // a bad pack, score or module
  kExitSoftware = 70,  // a codec failed
  kExitIo = 74,        // an output cannot be written
  // Ended from outside, as a shell reports a signal: 128 + its number.
  kExitHangUp = 128 + SIGHUP,      // 129: SIGHUP, end of input, closed output
  kExitInterrupt = 128 + SIGINT,   // 130
  kExitQuit = 128 + SIGQUIT,       // 131: SIGQUIT (Ctrl+\ outside the terminal host)
  kExitTerminate = 128 + SIGTERM,  // 143
};

// The code for a run ended by `signal`.
constexpr ExitCode ExitForSignal(int signal) { return static_cast<ExitCode>(128 + signal); }
