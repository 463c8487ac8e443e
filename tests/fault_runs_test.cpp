// Fault runs of the whole program, as a user would meet them: each ends
// with its exit code and a one-line report, leaves nothing behind and does
// not crash. Window runs use SDL's offscreen video driver, which the
// program accepts when asked for it by name, so they need no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // 128 + signal when killed by a signal
  std::string out, err;
};

// Runs the program with `args` in the current directory. `env` entries
// are added to the environment, `setup` runs in the child before exec,
// and `watch` is called every few milliseconds with the child's pid and
// its stderr so far until the child ends or `timeout` passes.
Outcome RunProgram(std::vector<std::string> args, std::vector<std::string> env = {},
            std::function<void()> setup = {}, std::function<void(pid_t, const std::string&)> watch = {},
            std::chrono::seconds timeout = std::chrono::seconds(120)) {
  int outPipe[2], errPipe[2];
  EXPECT_EQ(::pipe(outPipe), 0);
  EXPECT_EQ(::pipe(errPipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    for (auto& e : env) ::putenv(e.data());
    if (setup) setup();
    std::vector<char*> argv;
    std::string exe = QS_QUASARIUM_EXE;
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<pollfd, 2> fds{{{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}};
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the program did not end in time";
      break;
    }
    ::poll(fds.data(), fds.size(), 5);
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      std::array<char, 4096> buf;
      const ssize_t n = ::read(p.fd, buf.data(), buf.size());
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
      } else {
        (p.fd == outPipe[0] ? o.out : o.err).append(buf.data(), static_cast<std::size_t>(n));
      }
    }
    if (watch) watch(pid, o.err);
  }
  for (auto& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// Window runs load the system's video and audio driver libraries, which
// keep some memory until exit and are unloaded before a leak check could
// name them; our own code is leak-checked by the headless runs.
const std::string kNoLeakCheck = "LSAN_OPTIONS=detect_leaks=0";
// SDL's own renderer into a plain memory surface rather than the system's
// software GL, whose threads the sanitizers cannot see into.
const std::string kSdlRenderer = "SDL_RENDER_DRIVER=software";
const std::string kPlainSurface = "SDL_FRAMEBUFFER_ACCELERATION=0";

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Directory entries other than the ones the test made.
std::vector<std::string> Leftovers(const fs::path& dir, std::vector<std::string> expected = {}) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
  }
  return left;
}

class FaultRun : public ::testing::Test {
 protected:
  qs_test::ScopedTempDir dir_;
};

TEST_F(FaultRun, ReadOnlyCurrentDirectoryEndsWithError5) {
  const auto o = RunProgram({"--headless"}, {}, [] {
    if (!qs_test::MakeCurrentDirReadOnly()) ::_exit(77);
  });
  if (o.exitCode == 77) GTEST_SKIP() << "cannot make a directory read-only here";
  EXPECT_EQ(o.exitCode, 5) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("Runtime error 5"), std::string::npos) << o.err;
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

TEST_F(FaultRun, TempFileNameTakenByADirectoryEndsWithError5) {
  fs::create_directory("TeMP.FLi");
  const auto o = RunProgram({"--headless"});
  EXPECT_EQ(o.exitCode, 5) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_TRUE(fs::is_directory("TeMP.FLi"));
  EXPECT_EQ(Leftovers(dir_.path(), {"TeMP.FLi"}), std::vector<std::string>{});
}

TEST_F(FaultRun, TempFileNameTakenByASymbolicLinkLeavesItsTargetUntouched) {
  { std::ofstream("precious.txt") << "do not overwrite"; }
  fs::create_symlink("precious.txt", "TeMP.FLi");
  const auto o = RunProgram({"--headless"});
  EXPECT_EQ(o.exitCode, 5) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  std::ifstream in("precious.txt");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "do not overwrite");
  EXPECT_TRUE(fs::is_symlink("TeMP.FLi"));
}

TEST_F(FaultRun, FileSizeLimitDuringTheWriteEndsWithError101AndNoFileLeft) {
  const auto o = RunProgram({"--headless"}, {}, [] {
    rlimit limit{2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(o.exitCode, 101) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

TEST_F(FaultRun, FileRemovedBeforeTheDeletionEndsWithError2) {
  // In a window the hand-off takes about half a second of real time, long
  // enough for someone else to remove the file.
  bool removed = false;
  const auto o = RunProgram({"--mute"}, {"SDL_VIDEODRIVER=offscreen", kNoLeakCheck, kSdlRenderer, kPlainSurface}, {}, [&](pid_t, const std::string&) {
    std::error_code ec;
    if (!removed && fs::exists("TeMP.FLi", ec)) removed = fs::remove("TeMP.FLi", ec);
  });
  ASSERT_TRUE(removed);
  EXPECT_EQ(o.exitCode, 2) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("Runtime error 2"), std::string::npos) << o.err;
  EXPECT_TRUE(Leftovers(dir_.path()).empty());
}

TEST_F(FaultRun, NoAudioDeviceWarnsOnceAndRunsSilent) {
  bool signalled = false;
  const auto o = RunProgram({}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=nosuchdriver", kNoLeakCheck, kSdlRenderer, kPlainSurface}, {},
                     [&](pid_t pid, const std::string& err) {
                       if (!signalled && err.find('\n') != std::string::npos) {
                         ::kill(pid, SIGTERM);
                         signalled = true;
                       }
                     });
  EXPECT_EQ(o.exitCode, 143);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("no audio device"), std::string::npos) << o.err;
}

TEST_F(FaultRun, SignalsEndTheRunAtOnceAndCleanUp) {
  for (int sig : {SIGINT, SIGTERM}) {
    bool signalled = false;
    const auto o = RunProgram({"--mute"}, {"SDL_VIDEODRIVER=offscreen", kNoLeakCheck, kSdlRenderer, kPlainSurface}, {}, [&](pid_t pid, const std::string&) {
      std::error_code ec;
      if (!signalled && fs::exists("TeMP.FLi", ec)) {
        ::kill(pid, sig);  // in the middle of the hand-off
        signalled = true;
      }
    });
    EXPECT_TRUE(signalled);
    EXPECT_EQ(o.exitCode, 128 + sig);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(Leftovers(dir_.path()).empty()) << sig;
  }
}

TEST_F(FaultRun, NoDisplayPointsToHeadless) {
  const auto o = RunProgram({}, {"DISPLAY=", "WAYLAND_DISPLAY=", kNoLeakCheck, kSdlRenderer, kPlainSurface}, [] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;
}

}  // namespace
