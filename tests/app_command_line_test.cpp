// The command line as the program meets it: what it refuses ends with one
// line and exit 64; --version and --help end well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/module.h"
#include "pack_fixtures.h"
#include "test_support.h"

namespace {

using qs_test::RunProgram;

TEST(CommandLine, ErrorsPrintOneLineAndExit64) {
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"}, {"--scale", "0"}, {"--keys", "10:nokey", "--headless"}, {"--capture", "x"},
      {"--hold", "--headless"}, {"--sound"}, {"--screensaver", "-window-id", "0x"},
      {"--screensaver", "-window-id", "0"}, {"--screensaver", "--window-id", "12ab"},
      {"--start-at", "5000", "--headless"}, {"--start-at", "5s"}, {"--start-at", "5000", "--record", "x.mp4"},
      {"--verbose", "--headless"}, {"--verbose", "--export-assets", "x"}};
  for (const auto& args : refused) {
    const auto o = RunProgram({.args = args});
    EXPECT_EQ(o.exitCode, 64) << testing::PrintToString(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << testing::PrintToString(args) << ": " << o.err;
  }
  EXPECT_EQ(RunProgram({.args = {"--version"}}).exitCode, 0);
  EXPECT_EQ(RunProgram({.args = {"--help"}}).exitCode, 0);
}

// XScreenSaver names the window with one dash: -root and -window-id are
// the program's --root and --window-id, refused as those are.
TEST(CommandLine, XScreenSaversOneDashNamesAreTheOptions) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-root"}, "--root needs --screensaver"},
      {{"--screensaver", "-window-id", "0x"}, "--window-id: \"0x\" is not a window id"},
      {{"-roots"}, "unknown option -roots"}};
  for (const auto& [args, line] : cases) {
    const auto o = RunProgram({.args = args});
    EXPECT_EQ(o.exitCode, 64) << testing::PrintToString(args);
    EXPECT_NE(o.err.find(line), std::string::npos) << testing::PrintToString(args) << ": " << o.err;
  }
}

// The program without the host modules beside it (a copy in a folder of its
// own): the runs that need one say which is missing and end with exit 1; a
// headless run needs none.
TEST(HostModules, AMissingOneIsOneLineAndExit1) {
  qs_test::ScopedTempDir dir;
  const std::filesystem::path exe = dir.path() / "quasarium";
  std::filesystem::copy_file(QS_QUASARIUM_EXE, exe);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--mute"}, "the window module is not installed"},
      {{"--terminal", "--mute"}, "the terminal module is not installed"},
      {{"--record", "x.mp4"}, "the record module is not installed"},
  };
  for (const auto& [args, message] : cases) {
    const auto o = RunProgram({.args = args, .exe = exe.string()});
    EXPECT_EQ(o.exitCode, 1) << testing::PrintToString(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  const auto headless = RunProgram({.args = {"--headless", "--keys", "1000:esc"}, .exe = exe.string()});
  EXPECT_EQ(headless.exitCode, 0) << headless.err;
}

// A terminal run that plays no sound (muted, or a caller's line) loads no
// audio library: SDL and the sound servers under it would be a caller's
// largest share of memory. The dynamic loader's own log says what it loaded.
TEST(HostModules, ATerminalRunWithoutSoundLoadsNoAudioLibrary) {
  qs_test::ScopedTempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--terminal", "--mute"}, {"--terminal", "--telnet"}}) {
    const std::filesystem::path log = dir.path() / "loaded";
    RunProgram({.args = args, .env = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log.string()}});
    std::string loaded;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      if (!file.path().filename().string().starts_with("loaded.")) continue;
      std::ifstream in(file.path());
      loaded.append(std::istreambuf_iterator<char>(in), {});
      std::filesystem::remove(file.path());
    }
    ASSERT_NE(loaded.find("quasarium-terminal.so"), std::string::npos) << testing::PrintToString(args) << loaded;
    for (const char* library : {"quasarium-audio.so", "libSDL2", "libasound", "libpulse"})
      EXPECT_EQ(loaded.find(library), std::string::npos) << testing::PrintToString(args) << ": " << library;
  }
}

// The parts of a pack that need a library of their own load its module
// only when they come: without the modules a .zip pack and a true-colour
// picture each end with one line that names the module, and a pack without
// either runs.
TEST(HostModules, APackLoadsOnlyTheModulesItsFilesNeed) {
  qs_test::ScopedTempDir dir;
  const std::filesystem::path exe = dir.path() / "quasarium";
  std::filesystem::copy_file(QS_QUASARIUM_EXE, exe);
  const std::string zip = (dir.path() / "pack.zip").string();
  const auto exported = RunProgram({.args = {"--export-pack", zip}});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  pack_test::WriteOwnPack(dir.path() / "photo");
  const std::string folder = (dir.path() / "folder").string();
  ASSERT_EQ(RunProgram({.args = {"--export-pack", folder}}).exitCode, 0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--headless", "--pack", zip}, "the zip module is not installed"},
      {{"--export-pack", (dir.path() / "again.zip").string()}, "the zip module is not installed"},
      {{"--headless", "--pack", (dir.path() / "photo").string()}, "the quantiser module is not installed"},
  };
  for (const auto& [args, message] : cases) {
    const auto o = RunProgram({.args = args, .exe = exe.string()});
    EXPECT_NE(o.exitCode, 0) << testing::PrintToString(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
  const auto plain = RunProgram({.args = {"--headless", "--keys", "1000:esc", "--pack", folder}, .exe = exe.string()});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
}

// A module file that is not one this build can call: one line naming the
// file, exit 1, and nothing of it run.
TEST(HostModules, OneThatCannotBeCalledIsOneLineAndExit1) {
  qs_test::ScopedTempDir dir;
  const std::filesystem::path exe = dir.path() / "quasarium";
  const std::filesystem::path module = dir.path() / "modules" / "quasarium-window.so";
  std::filesystem::copy_file(QS_QUASARIUM_EXE, exe);
  std::filesystem::create_directory(dir.path() / "modules");
  const std::string otherVersion = "the window module " + module.string() + " is of module version " +
                                   std::to_string(kQsModuleAbi + 1) + ", this program's is " +
                                   std::to_string(kQsModuleAbi);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { std::filesystem::copy_file(QS_OTHER_VERSION_MODULE, module); }, otherVersion},
      {[&] { std::ofstream(module) << "not a shared object"; }, "cannot load the window module: "},
  };
  for (const auto& [make, message] : cases) {
    std::filesystem::remove(module);
    make();
    const auto o = RunProgram({.args = {"--mute"}, .exe = exe.string()});
    EXPECT_EQ(o.exitCode, 1) << message;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
}

// A mistyped option is named with the nearest one the program has; a word
// far from every option gets no guess.
TEST(CommandLine, ASlipNamesTheNearestOption) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--headles"}, "unknown option --headles; did you mean --headless?"},
      {{"--exprot-pack", "x"}, "unknown option --exprot-pack; did you mean --export-pack?"},
      {{"--screensave=1"}, "unknown option --screensave; did you mean --screensaver?"},
      {{"--headless", "--Mute"}, "unknown option --Mute; did you mean --mute?"},
      {{"--xyzzy"}, "unknown option --xyzzy (see --help)"},
  };
  for (const auto& [args, line] : cases) {
    const auto o = RunProgram({.args = args});
    EXPECT_EQ(o.exitCode, 64) << testing::PrintToString(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(line), std::string::npos) << testing::PrintToString(args) << ": " << o.err;
  }
}

// --help names every option a user can give, XScreenSaver's one-dash names
// among them, shows a two-file option's value as its two words, and points
// to the manual page.
TEST(CommandLine, HelpNamesEveryOptionAndTheManualPage) {
  const auto o = RunProgram({.args = {"--help"}});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  for (const std::string shown :
       {"-root,--root", "-window-id,--window-id ID", "--hold", "--screensaver", "--sound", "--from MS", "--to MS",
        "--force", "--compile-score IN OUT ", "--decompile-hsc IN OUT ", "--headless", "--capture DIR",
        "--terminal", "--record FILE", "--export-pack DIR", "--workdir", "man 6 quasarium\n"})
    EXPECT_NE(o.out.find(shown), std::string::npos) << shown << " in:\n" << o.out;
  EXPECT_EQ(o.out.find(" x 2"), std::string::npos) << o.out;
}

// With --workdir the run works in another folder, but the files named on
// the command line are the ones where it was typed.
TEST(CommandLine, WithAWorkFolderRelativePathsAreWhereTheyWereTyped) {
  qs_test::ScopedTempDir dir;
  ASSERT_EQ(RunProgram({.args = {"--export-pack", "mybbs"}}).exitCode, 0);
  const std::vector<std::vector<std::string>> runs = {
      {"--workdir", "wd", "--headless", "--keys", "100:esc", "--pack", "mybbs"},
      {"--workdir=wd", "--headless", "--keys", "100:esc", "--pack=mybbs", "--capture", "cap"},
      {"--workdir", "wd", "--export-assets", "assets"},
  };
  for (const auto& args : runs) {
    const auto o = RunProgram({.args = args});
    EXPECT_EQ(o.exitCode, 0) << testing::PrintToString(args) << ": " << o.err;
  }
  EXPECT_TRUE(std::filesystem::exists("cap/frames.tsv"));
  EXPECT_TRUE(std::filesystem::exists("assets/intro.png"));
  EXPECT_FALSE(std::filesystem::exists("wd/cap"));
  EXPECT_FALSE(std::filesystem::exists("wd/assets"));
  // A name that is nowhere is named as typed, from where it was typed.
  const auto missing = RunProgram({.args = {"--workdir", "wd", "--headless", "--pack", "nothere"}});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find((dir.path() / "nothere").string()), std::string::npos) << missing.err;
}

// --check as a sysop runs it: the report on stdout, exit 0 for the
// exported pack; a pack whose greeting cannot fit a 51-character name
// exits 65 with one line on stderr.
TEST(CommandLine, CheckPassesTheExportedPackAndFailsOneThatCannotFit) {
  qs_test::ScopedTempDir dir;
  ASSERT_EQ(RunProgram({.args = {"--export-pack", "mybbs"}}).exitCode, 0);
  const auto good = RunProgram({.args = {"--check", "mybbs"}});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.err, "");
  EXPECT_NE(good.out.find("mybbs: all is well\n"), std::string::npos) << good.out;
  std::filesystem::create_directory("long");
  pack_test::WriteFile("long/intro.toml",
                       std::string_view("greeting = [\"Welcome to the finest board in all the land, {user}!\", \"2\", \"3\"]\n"));
  const auto bad = RunProgram({.args = {"--check", "long"}});
  EXPECT_EQ(bad.exitCode, 65);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_NE((bad.out + bad.err).find("greeting"), std::string::npos) << bad.out << bad.err;
}

}  // namespace
