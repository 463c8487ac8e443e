// The terminal host over pipes, as on a BBS door's connection: a fake
// terminal answers the start-up queries, frames go out as sixel images, a
// slow reader gets fewer frames instead of a queue, and the end of the
// input ends the run as a hang-up does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "host/run/run.h"
#include "host/terminal/terminal_host.h"
#include "platform/machine/machine.h"
#include "test_support.h"


namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads what the program writes to its terminal, answering the start-up
// queries once: the cell size in pixels and DA1 with attribute 4, sixel.
// `pause` between reads makes a slow link.
class FakeTerminal {
 public:
  FakeTerminal(int fromProgram, int toProgram, std::string answer, std::chrono::milliseconds pause)
      : thread_([=, this] { Loop(fromProgram, toProgram, answer, pause); }) {}
  ~FakeTerminal() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  void Loop(int from, int to, const std::string& answer, std::chrono::milliseconds pause) {
    bool answered = false;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) return;  // the program closed its end
      {
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
        if (!answered && output_.find("\x1b[c") != std::string::npos) {
          answered = true;
          if (::write(to, answer.data(), answer.size()) < 0) return;
        }
      }
      if (answered) std::this_thread::sleep_for(pause);
    }
  }

  std::mutex mutex_;
  std::string output_;
  std::thread thread_;
};

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

constexpr const char* kSixelTerminal = "\x1b[6;16;8t\x1b[?62;4;22c";

TEST(TerminalOverPipes, SixelFramesAreDroppedNotQueuedForASlowReader) {
  qs_test::ScopedTempDir dir;
  Pipe input, output;
  // 16 KiB every 10 ms: about 1.6 MB/s, far less than every refresh as a sixel image.
  FakeTerminal terminal(output.read, input.write, kSixelTerminal, 10ms);
  host::TerminalStats stats;
  host::RunResult result;
  int64_t refreshes = 0;
  {
    host::TerminalOptions options;
    options.input = input.read;
    options.output = output.write;
    options.ownProcess = false;
    options.realClock = false;  // the machine as fast as it goes: the reader falls far behind
    options.mute = true;
    pc::Machine machine;  // the host shows its last screen when it finishes
    host::TerminalHost host(options);
    result = host::RunIntroOn(machine, host, {{20000 * pc::kMillisecond, 0x01, 0x1B, false}});
    refreshes = pc::RefreshAt(machine.Now()) + 1;
    host.Finish();
    stats = host.Stats();
  }
  output.CloseWrite();
  terminal.Join();
  const std::string out = terminal.Output();

  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(stats.graphics, host::terminal::Graphics::kSixel);
  const std::size_t sixels = Count(out, "\x1bP");
  EXPECT_GT(sixels, 0u) << "graphics frames go out as sixel images";
  EXPECT_GT(stats.dropped, 0);
  // Every refresh was either written or dropped (the final screen is one
  // more), none is waiting anywhere.
  EXPECT_NEAR(static_cast<double>(stats.sent + stats.dropped), static_cast<double>(refreshes + 1), 2.0);
  EXPECT_LT(stats.sent, refreshes / 4) << "a slow reader gets a fraction of the frames";
  EXPECT_EQ(static_cast<int64_t>(out.size()), stats.bytes) << "everything written reached the terminal";
  EXPECT_LE(static_cast<int64_t>(sixels), stats.sent);
  // The end: the credit in text cells after the last image, the cursor back.
  const auto credit = out.rfind("CoDeD BY");
  ASSERT_NE(credit, std::string::npos);
  EXPECT_GT(credit, out.rfind("\x1bP"));
  EXPECT_NE(out.find("\x1b[?25h", credit), std::string::npos);
}

// The program itself on pipes, as a door runs it.
struct Process {
  pid_t pid = -1;
  Pipe in, out;
  std::string output;
  std::thread reader;

  explicit Process(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    in.CloseRead();
    out.CloseWrite();
    reader = std::thread([this] {
      char buffer[16384];
      ssize_t n;
      while ((n = ::read(out.read, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex);
        output.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      Wait(5s);
    }
    in.CloseWrite();
    if (reader.joinable()) reader.join();
  }
  void Send(std::string_view s) {
    if (::write(in.write, s.data(), s.size()) < 0) ADD_FAILURE() << "cannot write to the program";
  }
  // The exit code, or -1 if it has not ended within `limit`.
  int Wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  std::string Output() {
    std::lock_guard lock(mutex);
    return output;
  }
  std::mutex mutex;
};

TEST(TerminalOverPipes, EndOfInputAtStartIsAHangUp) {
  qs_test::ScopedTempDir dir;
  Process p({QS_QUASARIUM_EXE, "--terminal", "--mute"});
  p.in.CloseWrite();
  EXPECT_EQ(p.Wait(10s), 129);
  EXPECT_FALSE(std::filesystem::exists("TeMP.FLi"));
}

TEST(TerminalOverPipes, EndOfInputDuringTheHandOffStopsAtOnceAndRemovesTheFile) {
  qs_test::ScopedTempDir dir;
  Process p({QS_QUASARIUM_EXE, "--terminal", "--mute", "--graphics", "symbols"});
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists("TeMP.FLi") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(std::filesystem::exists("TeMP.FLi")) << "the music hand-off never started";
  const auto closed = std::chrono::steady_clock::now();
  p.in.CloseWrite();
  EXPECT_EQ(p.Wait(10s), 129);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 2s) << "a hang-up ends the run at once";
  EXPECT_FALSE(std::filesystem::exists("TeMP.FLi"));
  const std::string out = p.Output();
  EXPECT_NE(out.find("\x1b[0;37;40m"), std::string::npos) << "the greeting's colours, as on a terminal";
  EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos) << "the cursor given back";
}

TEST(TerminalOverPipes, ATerminalSmallerThan80x25GetsOneLineAndExit1) {
  qs_test::ScopedTempDir dir;
  Process p({QS_QUASARIUM_EXE, "--terminal", "--mute"});
  // Over a pipe the size is asked for: this terminal answers 80 x 24.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (p.Output().find("\x1b[c") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  p.Send("\x1b[8;24;80t\x1b[?1;2c");
  EXPECT_EQ(p.Wait(10s), 1);
  const std::string out = p.Output();
  EXPECT_NE(out.find("quasarium: this terminal is 80x24; the intro needs at least 80x25\r\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Hey!"), std::string::npos) << "nothing of the intro";
}

}  // namespace
