// --version prints the project's version, the one the package carries too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "version.h"

namespace {

TEST(Version, PrintsTheProjectVersion) {
  FILE* pipe = ::popen((std::string(QS_QUASARIUM_EXE) + " --version").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  std::array<char, 128> buf;
  while (std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out, std::string("quasarium ") + QS_VERSION + "\n");
  EXPECT_STRNE(QS_VERSION, "");
}

}  // namespace
