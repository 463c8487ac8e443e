// A crash of any kind: the registered clean-up runs (it gives a terminal
// back), what stderr held reaches the real stderr with one line naming the
// signal, and the process still dies of that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/process/signals.h"
#include "host/process/stderr_hold.h"
#include "test_support.h"

namespace {

struct CrashCase {
  const char* name;
  int signal;
  std::function<void()> crash;
  const char* line;
};
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

volatile bool gDeeper = true;

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return gDeeper ? Recurse(depth + 1) + frame[0] : 0;
}

const CrashCase kCrashCases[] = {
    {"InvalidMemoryAccess", SIGSEGV,
     [] {
       // A page that may not be touched (a null pointer would be caught
       // by UBSan before it faults).
       void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       *static_cast<volatile int*>(page) = 1;
     },
     "crashed: SIGSEGV"},
    {"StackOverflow", SIGSEGV, [] { Recurse(0); }, "crashed: SIGSEGV"},
    {"Abort", SIGABRT, [] { std::abort(); }, "crashed: SIGABRT"},
    {"ArithmeticFault", SIGFPE, [] { std::raise(SIGFPE); }, "crashed: SIGFPE"},
    {"BusError", SIGBUS, [] { std::raise(SIGBUS); }, "crashed: SIGBUS"},
    {"IllegalInstruction", SIGILL, [] { std::raise(SIGILL); }, "crashed: SIGILL"},
};

class CrashTable : public ::testing::TestWithParam<CrashCase> {
 protected:
  qs_test::ScopedTempDir dir_;
};

TEST_P(CrashTable, GivesTheTerminalBackAndTheReportToStderr) {
  const CrashCase& c = GetParam();
  const int code = qs_test::RunInChild([&] {
    // The real stderr, for the test to read.
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    ::close(err);
    const host::CrashSignals crashes;
    const host::ExitCleanup restore([] { std::fputs("terminal restored\n", stderr); });
    host::StderrHold held(host::StderrHold::Mode::kKeep);
    host::StderrHold quiet(host::StderrHold::Mode::kKeep);
    std::fputs("a library's complaint\n", stderr);
    c.crash();
    return 0;
  });
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's own handler, found before ours and handed the
  // crash, reports it and exits with 1.
  EXPECT_TRUE(code == 128 + c.signal || code == 1) << code;
#elif defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's, likewise, exits with 66 for a fault it reports.
  EXPECT_TRUE(code == 128 + c.signal || code == 66) << code;
#else
  EXPECT_EQ(code, 128 + c.signal);
#endif
  const std::string text = qs_test::ReadText("stderr.txt");
  // What was held, in the order written (the clean-up's line last), then
  // the report.
  const std::string expected = "a library's complaint\nterminal restored\nquasarium: " + std::string(c.line);
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
  EXPECT_EQ(text.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashTable, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
