// Every output the program writes under umask 0277, as cp writes one: the
// files come out read-only to their owner (0400), the folders it makes
// stay the owner's to fill (0700), and nothing is left behind. Run as root,
// the program is started without the power to override file modes, so
// that a file it cannot write by its mode is a failure here too.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qs_test::RunProgram;

const std::string kScore = std::string(QS_SOURCE_DIR) + "/assets/music.score";

struct UmaskCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> files;    // each must be there, mode 0400
  std::vector<std::string> folders;  // made by the program, mode 0700
};
void PrintTo(const UmaskCase& c, std::ostream* os) { *os << c.name; }

mode_t Mode(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class UmaskOutputTable : public ::testing::TestWithParam<UmaskCase> {
 protected:
  qs_test::ScopedTempDir dir_;
};

TEST_P(UmaskOutputTable, WritesEveryOutputAsCpWould) {
  const UmaskCase& c = GetParam();
  const auto o = RunProgram({.args = c.args,
                             .inChild =
                                 [] {
                                   ::umask(0277);
                                   if (::geteuid() != 0) return;
                                   if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                       ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
                                     ::_exit(77);
                                 },
                             .timeout = std::chrono::seconds(120)});
  if (o.exitCode == 77) GTEST_SKIP() << "root here cannot give up overriding file modes";
  ASSERT_EQ(o.exitCode, 0) << o.err;
  for (const auto& file : c.files) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_GT(fs::file_size(file), 0u) << file;
    EXPECT_EQ(Mode(file), 0400u) << file;
  }
  for (const auto& folder : c.folders) EXPECT_EQ(Mode(folder), 0700u) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left behind";
    if (entry.is_regular_file()) {
      EXPECT_EQ(Mode(entry.path()), 0400u) << entry.path();
    }
  }
}

const UmaskCase kUmaskCases[] = {
    {"Capture",
     {"--headless", "--capture", "cap/in", "--keys", "500:esc"},
     {"cap/in/frames.tsv", "cap/in/audio.wav", "cap/in/frame-000000.png", "cap/in/frame-000000.txt"},
     {"cap", "cap/in"}},
    {"ExportAssets", {"--export-assets", "assets/out"}, {"assets/out/intro.png", "assets/out/intro.rix",
                                                         "assets/out/music.hsc"}, {"assets", "assets/out"}},
    {"ExportPack", {"--export-pack", "pack"}, {"pack/intro.toml", "pack/music.hsc", "pack/music.score"}, {"pack"}},
    {"CompileScore", {"--compile-score", kScore, "music.hsc"}, {"music.hsc"}, {}},
#ifdef QS_HAVE_RECORD
    {"RecordAnimation", {"--record", "intro.gif", "--keys", "3000:esc"}, {"intro.gif"}, {}},
    // MP4 puts its index first, in a second pass over the file by name.
    {"RecordVideo", {"--record", "intro.mp4", "--size", "64x48", "--keys", "3000:esc"}, {"intro.mp4"}, {}},
    {"RecordSound", {"--record", "intro.wav", "--keys", "3000:esc"}, {"intro.wav"}, {}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Outputs, UmaskOutputTable, ::testing::ValuesIn(kUmaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
