// The ways a file step of the hand-off can fail: each ends the run in text
// mode with its DOS number and a one-line report, stops the music if it had
// started and leaves no temporary file of ours behind. And the one failure
// that is not an error: a module that cannot be opened leaves the music out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/music_file.h"
#include "intro_fixtures.h"
#include "platform/machine/digest.h"

namespace {

using intro_test::DotsBehindLine3;

// A host that also calls back whenever machine time moves on, which every
// DOS call does: the hook for changing the world between two of them.
class ClockHookHost : public qs_test::CallbackHost {
 public:
  std::function<void()> onClock;
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override {
    CallbackHost::OnAudio(samples);
    if (onClock) onClock();
  }
};

bool TempFileExists() { return std::filesystem::exists(std::filesystem::symlink_status(kTempFileName)); }

void ExpectOneReportLine(const std::string& err, int code) {
  EXPECT_EQ(err.rfind("Runtime error " + std::to_string(code) + ":", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

class ErrorExitTest : public ::testing::Test {
 protected:
  qs_test::ScopedTempDir dir_;
  pc::Machine machine;  // outlives the hosts of the tests
};

TEST_F(ErrorExitTest, TheFileGoneAtTheDeletionIsError2AndTheMusicIsStopped) {
  // The file disappears once it has been read back, before it is deleted.
  ClockHookHost host;
  bool removed = false;
  host.onClock = [&] {
    if (!removed && MusicFile.Loaded && TempFileExists()) removed = std::filesystem::remove(kTempFileName);
  };
  ::testing::internal::CaptureStderr();
  const auto outcome = intro_test::RunOn(machine, host, qs_test::Keys({{30000, "esc"}}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(removed);
  EXPECT_EQ(outcome.exitCode, 2);
  ExpectOneReportLine(err, 2);
  EXPECT_EQ(machine.vga.mode, 0x03);
  // Creation, nine random, close, loaded (the music started), and the one
  // before the deletion.
  EXPECT_EQ(DotsBehindLine3(machine.vga).dots, 13);
  EXPECT_FALSE(intro_test::SoundingAfterTheRun(machine)) << "the player must not outlive the program";
  EXPECT_FALSE(TempFileExists());
}

TEST_F(ErrorExitTest, ATemporaryNameTakenByADirectoryIsError5) {
  // Root may write any directory, but nobody can create a file where a
  // directory stands.
  std::filesystem::create_directory(kTempFileName);
  qs_test::CallbackHost host;
  ::testing::internal::CaptureStderr();
  const auto outcome = intro_test::RunOn(machine, host, qs_test::Keys({{30000, "esc"}}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.exitCode, 5);
  ExpectOneReportLine(err, 5);
  EXPECT_EQ(machine.vga.mode, 0x03);
  EXPECT_EQ(DotsBehindLine3(machine.vga).dots, 0) << "the creation itself failed";
  EXPECT_TRUE(std::filesystem::is_directory(kTempFileName)) << "not ours to remove";
}

// Runs the intro in a child process; returns its exit code, or 200 + n if
// the child's own check n failed.
int RunIntroInChild(const std::function<bool()>& prepare, const std::function<int(int)>& check = {}) {
  return qs_test::RunInChild([&] {
    if (!prepare()) return 77;
    pc::Machine machine;
    qs_test::CallbackHost host;
    const auto outcome = intro_test::RunOn(machine, host, qs_test::Keys({{30000, "esc"}}));
    if (machine.vga.mode != 0x03) return 201;
    if (TempFileExists()) return 202;
    return check ? check(outcome.exitCode) : outcome.exitCode;
  });
}

TEST_F(ErrorExitTest, AReadOnlyDirectoryIsError5) {
  ::testing::internal::CaptureStderr();
  const int code = RunIntroInChild([] { return qs_test::MakeCurrentDirReadOnly(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (code == 77) {
    GTEST_SKIP() << (::geteuid() == 0 ? "running as root, which ignores directory permissions, and no read-only "
                                        "bind mount is possible here; the directory case above covers error 5"
                                      : "cannot make the directory read-only here");
  }
  EXPECT_EQ(code, 5);
  ExpectOneReportLine(err, 5);
}

TEST_F(ErrorExitTest, AFileSizeLimitIsError101AndLeavesNoFile) {
  ::testing::internal::CaptureStderr();
  const int code = RunIntroInChild([] {
    std::signal(SIGXFSZ, SIG_IGN);  // as the program does: a failed write, not a signal
    rlimit limit{1000, 1000};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101) << "201: not in text mode, 202: the partial file was left behind";
  ExpectOneReportLine(err, 101);
}

TEST_F(ErrorExitTest, AModuleThatCannotBeOpenedLeavesTheMusicOutAndFifteenDots) {
  // Between the close and the reopen every file handle is taken, so the
  // open fails (too many open files); the deletion needs none.
  const int code = qs_test::RunInChild([] {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 77;
    pc::Machine machine;
    ClockHookHost host;
    std::vector<int> taken;
    bool everLoaded = false;
    host.onClock = [&] {
      everLoaded = everLoaded || MusicFile.Loaded;
      const bool written = !TempFile.name.empty() && TempFile.fd < 0 && TempFileExists();
      if (written && taken.empty())
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
      if (!TempFileExists() && !taken.empty()) {
        for (int fd : taken) ::close(fd);
        taken.clear();
      }
    };
    int dots = -1;
    host.onRefresh = [&](int64_t, int64_t) {
      if (machine.vga.mode == 0x03 && DotsBehindLine3(machine.vga).after == "61")
        dots = DotsBehindLine3(machine.vga).dots;
    };
    const auto outcome = intro_test::RunOn(machine, host, qs_test::Keys({{12000, "esc"}}));
    if (outcome.exitCode != 0) return 100 + outcome.exitCode;
    if (everLoaded) return 201;
    if (TempFileExists()) return 202;
    if (intro_test::Trimmed(intro_test::TextRow(machine.vga, 2)) != "CoDeD BY VORTeXAN") return 203;
    return dots;
  });
  if (code == 77) GTEST_SKIP() << "cannot lower the open-file limit here";
  EXPECT_EQ(code, 15) << "1xx: the run ended with xx; 201: the module loaded; 202: the file was left; "
                         "203: no credit at the end";
}


TEST_F(ErrorExitTest, AnUmaskWithoutOwnerBitsStillLoadsTheModule) {
  const int code = qs_test::RunInChild([] {
    ::umask(0277);
    pc::Machine machine;
    ClockHookHost host;
    bool everLoaded = false;
    host.onClock = [&] { everLoaded = everLoaded || MusicFile.Loaded; };
    const auto outcome = intro_test::RunOn(machine, host, qs_test::Keys({{12000, "esc"}}));
    if (outcome.exitCode != 0) return 100 + outcome.exitCode;
    if (TempFileExists()) return 202;
    return everLoaded ? 0 : 201;
  });
  EXPECT_EQ(code, 0) << "1xx: the run ended with xx; 201: the module was not loaded; 202: the file was left";
}

// Runs started together in one directory: each either plays exactly the
// music of a run on its own or stops with error 5 because the other one is
// using the file. Each run is a forked child that waits for the start
// signal, runs ten seconds of machine time (the music starts at about
// eight) and reports its end and a digest of its sound.
class AudioDigestHost : public host::HeadlessHost {
 public:
  static constexpr int kReached = 77;
  pc::Digest digest;
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override {
    for (const int16_t s : samples) {
      const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
      digest.Add(bytes);
    }
  }
  void Attach(pc::HostInput& input) override {
    HeadlessHost::Attach(input);
    attached_ = &input;
  }
  void OnRefresh(const pc::Vga&, int64_t, int64_t time) override {
    if (time >= 10 * pc::kSecond) attached_->Quit(kReached);
  }

 private:
  pc::HostInput* attached_ = nullptr;
};

struct RunResult {
  int code = -1;
  uint64_t digest = 0;
};

pid_t StartRun(const int start[2], int& resultFd) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::close(start[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    char c;
    while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
    }
    AudioDigestHost host;
    RunResult r;
    r.code = host::RunIntroOn(host, {}).code;
    r.digest = host.digest.value();
    (void)!::write(out[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(out[1]);
  resultFd = out[0];
  return pid;
}

RunResult Collect(pid_t pid, int resultFd) {
  RunResult r;
  if (::read(resultFd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.code = -1;
  ::close(resultFd);
  ::waitpid(pid, nullptr, 0);
  return r;
}

TEST_F(ErrorExitTest, PairsStartedAtOnceNeverPlayOtherMusicThanARunAlone) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  int fd = -1;
  const pid_t alone = StartRun(start, fd);
  ::close(start[0]);
  ::close(start[1]);
  const RunResult solo = Collect(alone, fd);
  ASSERT_EQ(solo.code, AudioDigestHost::kReached);

  int refused = 0;
  for (int pair = 0; pair < 60; ++pair) {
    ASSERT_EQ(::pipe(start), 0);
    int fdA = -1, fdB = -1;
    const pid_t a = StartRun(start, fdA);
    const pid_t b = StartRun(start, fdB);
    ::close(start[0]);
    ::close(start[1]);  // both start now
    for (const RunResult& r : {Collect(a, fdA), Collect(b, fdB)}) {
      if (r.code == 5) {
        ++refused;
        continue;
      }
      EXPECT_EQ(r.code, AudioDigestHost::kReached) << "pair " << pair;
      EXPECT_EQ(r.digest, solo.digest) << "pair " << pair << " played other music than a run alone";
    }
    EXPECT_FALSE(TempFileExists()) << "pair " << pair;
  }
  // How often the two met at the file, for the log.
  std::printf("%d of 120 runs found the file in use\n", refused);
}
}  // namespace
