// PrintScreen's folder and file: the pictures folder as the XDG user
// directories name it, else the work directory, and a name of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/sdl/print_screen.h"
#include "test_support.h"

namespace {

// The variables that FakeEnv looks up; each case replaces the whole map, so nothing carries over
// from the case before or from the real environment.
std::map<std::string, std::string> gEnv;
// Answers as getenv does, with nullptr for an unset name. The pointer belongs to the string in
// gEnv and is good only until that entry changes.
const char* FakeEnv(const char* name) {
  const auto it = gEnv.find(name);
  return it == gEnv.end() ? nullptr : it->second.c_str();
}

TEST(PrintScreen, PicturesFolderFromTheEnvironmentThenUserDirsElseTheWorkDirectory) {
  qs_test::ScopedTempDir dir;
  const std::string home = std::filesystem::current_path().string();
  std::filesystem::create_directories(home + "/Pictures");
  std::filesystem::create_directories(home + "/Shots");
  std::filesystem::create_directories(home + "/cfg");
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // lookup reads it. The desktop entry comes first to show that the folder is picked by its key.
  std::ofstream(home + "/cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                              << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  std::ofstream(home + "/cfg/unset.dirs");
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  };
  // The order of preference: Shots from the environment beats Pictures from the file, a missing
  // None falls back to the file, and /work is left when neither gives a folder.
  const Case cases[] = {
      {{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/cfg"}, {"XDG_PICTURES_DIR", home + "/Shots"}}, home + "/Shots"},
      {{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/cfg"}}, home + "/Pictures"},
      // A folder that does not exist, a relative one, no user-dirs.dirs.
      {{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/cfg"}, {"XDG_PICTURES_DIR", home + "/None"}}, home + "/Pictures"},
      {{{"HOME", home}, {"XDG_CONFIG_HOME", home + "/nothing"}, {"XDG_PICTURES_DIR", "Shots"}}, "/work"},
      {{}, "/work"},
  };
  for (const Case& c : cases) {
    gEnv = c.env;
    EXPECT_EQ(host::PicturesDirectory(FakeEnv, "/work"), c.want);
  }
  // "$HOME" alone in user-dirs.dirs means the folder is not set.
  std::ofstream(home + "/cfg/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/\"\n";
  gEnv = {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/cfg"}};
  // The home directory exists, so a check for existence alone would accept it; this entry needs a
  // rule of its own.
  EXPECT_EQ(host::PicturesDirectory(FakeEnv, "/work"), "/work");
}

TEST(PrintScreen, EachShotGetsANewFileAndAFailureSaysWhy) {
  qs_test::ScopedTempDir dir;
  std::array<uint32_t, 4> pixels{0xFF000000, 0xFFAA0000, 0xFF00AA00, 0xFF0000AA};
  const pc::Picture picture{2, 2, true, pixels};
  std::string error;
  // Both calls pass the same arguments, so the difference in names has to come from SaveScreen
  // itself.
  const auto first = host::SaveScreen(picture, 7, ".", error);
  const auto second = host::SaveScreen(picture, 7, ".", error);
  // Both results are checked before they are dereferenced below.
  ASSERT_TRUE(first && second) << error;
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(std::filesystem::exists(*second));
  // A missing folder is a failure; it isn't created for the shot.
  EXPECT_FALSE(host::SaveScreen(picture, 7, "./missing", error));
  // The message must hold the path that was tried, with the start of the file's name and not just
  // the folder.
  EXPECT_NE(error.find("./missing/quasarium-"), std::string::npos) << error;
}

}  // namespace
