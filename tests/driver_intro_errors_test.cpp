// The hand-off's faults that are no error (the ones that end the run are in
// the fault table of fault_runs_test.cpp): a module that cannot be opened
// leaves the music out, and runs started together in one directory never
// play other music than a run alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/music_file.h"
#include "intro_fixtures.h"
#include "platform/machine/digest.h"

namespace {

using intro_test::ClockHookHost;
using intro_test::DotsBehindLine3;
using intro_test::TempFileExists;

class ErrorExitTest : public ::testing::Test {
 protected:
  qs_test::ScopedTempDir dir_;
};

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
