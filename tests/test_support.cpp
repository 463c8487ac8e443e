#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/module.h"
#include "base/read_file.h"
#include "host/audio/audio_module.h"
#include "pack/picture_decoder.h"
#include "pack/quantiser/quantiser_module.h"
#include "pack/zip/zip_module.h"
#include "platform/machine/digest.h"
#include "platform/machine/keys.h"

namespace qs_test {

namespace {

// The tests link the picture decoder, the zip reader, the quantiser and
// the audio device that the program loads as modules.
const bool kModulesLinked = [] {
  for (const qs_module* module :
       {&pack::SdlPicturesModule(), &pack::LibzipModule(), &pack::ImageQuantModule(), &host::SdlAudioModule()})
    base::RegisterModule(*module);
  return true;
}();

// As a shell gives it: the exit status, or 128 + the signal that ended it.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  return base::ReadWholeFile(path.string(), base::kNoLimit).bytes;
}

uintmax_t TemporaryOutputSize(pid_t pid, const std::filesystem::path& dir, const std::string& name) {
  std::error_code ec;
  const std::string folder = std::filesystem::canonical(dir, ec).string() + "/";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  uintmax_t size = 0;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || target.rfind(folder, 0) != 0) continue;
    const std::string file = target.substr(folder.size());
    const bool unnamed = file.starts_with("#") && file.ends_with(" (deleted)");
    if (!unnamed && !file.starts_with("." + name + ".")) continue;
    struct stat st {};
    if (::stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      size = std::max(size, static_cast<uintmax_t>(st.st_size));
  }
  return size;
}

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<pc::ScriptedKey> Keys(std::initializer_list<std::pair<int64_t, const char*>> keys) {
  std::vector<pc::ScriptedKey> out;
  for (const auto& [ms, name] : keys) {
    const auto key = pc::KeystrokeForName(name);
    EXPECT_TRUE(key) << name;
    if (key) out.push_back({ms * pc::kMillisecond, key->scan, key->character, key->ctrlBreak});
  }
  return out;
}

RunOutcome RunWholeIntro(std::vector<pc::ScriptedKey> keys,
                         std::function<void(pc::Machine&, int64_t, int64_t)> onRefresh) {
  pc::Machine machine;
  CallbackHost host;
  if (onRefresh) host.onRefresh = [&](int64_t index, int64_t time) { onRefresh(machine, index, time); };
  RunOutcome outcome;
  const host::RunResult result = host::RunIntroOn(machine, host, std::move(keys));
  outcome.exitCode = result.code;
  outcome.screen = result.finalScreen;
  return outcome;
}

uint64_t ScreenDigest(const pc::Vga& vga) {
  pc::Digest digest;
  const std::array<uint8_t, 6> state{vga.mode, vga.PresetRowScan(), vga.cursorStart, vga.cursorEnd,
                                     vga.cursorColumn, vga.cursorRow};
  digest.Add(state).Add(vga.dac);
  digest.Add(vga.mode == 0x13 ? std::span<const uint8_t>(vga.frame) : std::span<const uint8_t>(vga.text));
  return digest.value();
}

int RunInChild(const std::function<int()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ExitCode(status);
}

bool MakeCurrentDirReadOnly() {
  ::chmod(".", 0555);
  if (::access(".", W_OK) != 0) return true;
  const std::string here = std::filesystem::current_path().string();
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount(here.c_str(), here.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (::mount(nullptr, here.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
  std::filesystem::current_path(here);  // re-enter through the read-only mount
  return ::access(".", W_OK) != 0;
}

namespace {

// A null-terminated array of pointers into `strings`, for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The test's environment with `changes` applied ("NAME=value" sets, "NAME"
// removes).
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& c) { return name(c) == name(entry); });
    if (!changed) env.push_back(entry);
  }
  for (const auto& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

// One end of a pipe, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    Close();
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::pair<Fd, Fd> Pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
  return {Fd(fds[0]), Fd(fds[1])};
}

// Writes what the pipe takes of `pending`; false once nobody reads it. The
// SIGPIPE of a write to a pipe without a reader is held back and dropped,
// so that it does not end the test.
bool WriteSome(int fd, std::string& pending) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t n = ::write(fd, pending.data(), pending.size());
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
  return n >= 0 || error == EAGAIN || error == EINTR;
}

// Kills and reaps the child unless it was reaped, so that no run outlives
// its test (a hook that throws, a failed assertion).
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

ProgramOutcome RunProgram(ProgramRun run) {
  if (std::getenv("QS_TEST_UNIT"))
    ADD_FAILURE() << "this test starts " << run.exe << ": list it with the process tests in tests/CMakeLists.txt";
  // Everything the child needs is made before the fork: after it the child
  // only moves its pipes into place, runs the hook and execs.
  std::vector<std::string> args{run.exe};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env = Environment(run.env);
  const std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  auto [inRead, inWrite] = Pipe();
  auto [outRead, outWrite] = Pipe();
  auto [errRead, errWrite] = Pipe();
  std::fflush(stdout);
  std::fflush(stderr);
  Child child{::fork()};
  if (child.pid < 0) {
    ADD_FAILURE() << "cannot start " << run.exe << ": " << std::strerror(errno);
    return {};
  }
  if (child.pid == 0) {
    ::dup2(inRead.fd, STDIN_FILENO);
    ::dup2(outWrite.fd, STDOUT_FILENO);
    ::dup2(errWrite.fd, STDERR_FILENO);
    try {
      if (run.inChild) run.inChild();
    } catch (...) {
      ::_exit(126);  // the test goes on in the parent alone
    }
    ::execve(run.exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  inRead.Close();
  outWrite.Close();
  errWrite.Close();
  ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);

  RunningProgram running;
  running.pid_ = child.pid;
  running.input_ = std::move(run.input);
  running.closeInput_ = !run.holdInput;
  // Reads what is there on stdout and stderr, waiting at most `wait` ms.
  const auto readSome = [&](int wait) {
    std::array<pollfd, 2> fds{{{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), wait) <= 0) return false;
    bool read = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Fd& fd = i == 0 ? outRead : errRead;
      std::array<char, 65536> buf;
      const ssize_t n = ::read(fd.fd, buf.data(), buf.size());
      if (n <= 0) {
        fd.Close();
      } else {
        (i == 0 ? running.out_ : running.err_).append(buf.data(), static_cast<std::size_t>(n));
        read = true;
      }
    }
    return read;
  };

  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  int status = 0;
  while (::waitpid(child.pid, &status, WNOHANG) != child.pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      ADD_FAILURE() << run.exe << " did not end within " << run.timeout.count() << " ms";
      break;
    }
    if (inWrite.fd >= 0 && !running.input_.empty() && !WriteSome(inWrite.fd, running.input_)) inWrite.Close();
    if (inWrite.fd >= 0 && running.input_.empty() && running.closeInput_) inWrite.Close();
    readSome(5);
    if (run.whileRunning) run.whileRunning(running);
  }
  child.pid = -1;
  // What it wrote just before its end is still in the pipes.
  while (readSome(0)) {
  }
  return {ExitCode(status), std::move(running.out_), std::move(running.err_)};
}

// What a teletype's paper shows of `out`: CR back to the margin, BS back
// one, LF a new line.
std::string TeletypePaper(std::string_view out) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : out) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\b') {
      column -= column > 0 ? 1 : 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  std::string paper;
  for (const auto& line : lines) paper += line + "\n";
  return paper;
}

}  // namespace qs_test
