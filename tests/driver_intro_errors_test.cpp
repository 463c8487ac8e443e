// The ways a file step of the hand-off can fail: each ends the run in text
// mode with its DOS number and a one-line report, stops the music if it had
// started and leaves no temporary file of ours behind. And the one failure
// that is not an error: a module that cannot be opened leaves the music out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/intro.h"
#include "intro_fixtures.h"

namespace {

using intro_test::DotsBehindLine3;
using pc::machine;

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
};

TEST_F(ErrorExitTest, TheFileGoneAtTheDeletionIsError2AndTheMusicIsStopped) {
  // The file disappears once it has been read back, before it is deleted.
  ClockHookHost host;
  bool removed = false;
  host.onClock = [&] {
    if (!removed && MusicFile.Loaded && TempFileExists()) removed = std::filesystem::remove(kTempFileName);
  };
  ::testing::internal::CaptureStderr();
  const auto outcome = intro_test::RunOn(host, qs_test::Keys({{30000, "esc"}}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(removed);
  EXPECT_EQ(outcome.exitCode, 2);
  ExpectOneReportLine(err, 2);
  EXPECT_EQ(machine.vga.mode, 0x03);
  // Creation, nine random, close, loaded (the music started), and the one
  // before the deletion.
  EXPECT_EQ(DotsBehindLine3(machine.vga).dots, 13);
  EXPECT_FALSE(intro_test::PlayingAfterAWhile()) << "the player must not outlive the program";
  EXPECT_FALSE(TempFileExists());
}

TEST_F(ErrorExitTest, ATemporaryNameTakenByADirectoryIsError5) {
  // Root may write any directory, but nobody can create a file where a
  // directory stands.
  std::filesystem::create_directory(kTempFileName);
  qs_test::CallbackHost host;
  ::testing::internal::CaptureStderr();
  const auto outcome = intro_test::RunOn(host, qs_test::Keys({{30000, "esc"}}));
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
    qs_test::CallbackHost host;
    const auto outcome = intro_test::RunOn(host, qs_test::Keys({{30000, "esc"}}));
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
    const auto outcome = intro_test::RunOn(host, qs_test::Keys({{12000, "esc"}}));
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

}  // namespace
