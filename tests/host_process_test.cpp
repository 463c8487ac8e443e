// What the hosts share of the process: signals that end a run, the
// clean-up that runs when the process must end on the spot, and stderr
// held off the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/process/signals.h"
#include "host/process/stderr_hold.h"
#include "platform/exit_code.h"
#include "platform/machine/machine.h"
#include "test_support.h"

namespace {

// The code a machine was asked to quit with: its next clock operation
// throws it.
int QuitCodeOf(pc::Machine& machine) {
  try {
    machine.Advance(pc::kMillisecond);
  } catch (const pc::PowerOff& off) {
    return off.code;
  }
  return -1;
}

TEST(ProcessSignals, EachQuitSignalEndsTheRunWithItsCode) {
  const int code = qs_test::RunInChild([] {
    pc::Machine machine;
    qs_test::CallbackHost host;
    machine.Reset(&host);
    const host::ProcessSignals signals;
    const host::QuitTarget target(machine.input());
    for (const auto& [signal, want] : {std::pair{SIGINT, kExitInterrupt}, {SIGTERM, kExitTerminate},
                                       {SIGHUP, kExitHangUp}, {SIGQUIT, kExitQuit}}) {
      std::raise(signal);
      if (QuitCodeOf(machine) != want) return 1;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(ProcessSignals, AQuitBeforeTheRunEndsItAtOnce) {
  const int code = qs_test::RunInChild([] {
    const host::ProcessSignals signals;
    std::raise(SIGTERM);
    if (host::PendingQuit() != kExitTerminate) return 1;
    pc::Machine machine;
    qs_test::CallbackHost host;
    machine.Reset(&host);
    const host::QuitTarget target(machine.input());
    const int quit = QuitCodeOf(machine);
    return quit == kExitTerminate && host::PendingQuit() == -1 ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

TEST(ProcessSignals, TheDispositionsFoundArePutBack) {
  const int code = qs_test::RunInChild([] {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    { const host::ProcessSignals signals; }
    std::raise(SIGTERM);  // the default again: the child dies of it
    return 0;
  });
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(ExitNow, RunsTheCleanUpsNewestFirstAndEndsWithTheCode) {
  qs_test::ScopedTempDir dir;
  const int code = qs_test::RunInChild([]() -> int {
    const host::ExitCleanup first([] { std::ofstream("order", std::ios::app) << "first\n"; });
    {
      const host::ExitCleanup gone([] { std::ofstream("order", std::ios::app) << "gone\n"; });
    }
    const host::ExitCleanup second([] { std::ofstream("order", std::ios::app) << "second\n"; });
    host::ExitNow(kExitCannotStart);
  });
  EXPECT_EQ(code, kExitCannotStart);
  EXPECT_EQ(qs_test::ReadText("order"), "second\nfirst\n");
}

// What reaches stderr with a hold in each mode, run in a child whose stderr
// is a file.
std::string StderrWith(host::StderrHold::Mode mode) {
  qs_test::ScopedTempDir dir;
  const int code = qs_test::RunInChild([mode] {
    std::freopen("err.txt", "w", stderr);
    std::setvbuf(stderr, nullptr, _IONBF, 0);  // as stderr is
    std::fputs("before\n", stderr);
    {
      host::StderrHold hold(mode);
      std::fputs("held\n", stderr);
      ::write(STDERR_FILENO, "raw\n", 4);
    }
    std::fputs("after\n", stderr);
    return 0;
  });
  EXPECT_EQ(code, 0);
  return qs_test::ReadText("err.txt");
}

TEST(StderrHold, KeepShowsWhatWasWrittenOnceReleased) {
  EXPECT_EQ(StderrWith(host::StderrHold::Mode::kKeep), "before\nheld\nraw\nafter\n");
}

TEST(StderrHold, DiscardDropsIt) {
  EXPECT_EQ(StderrWith(host::StderrHold::Mode::kDiscard), "before\nafter\n");
}

}  // namespace
