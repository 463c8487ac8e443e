// --version prints the project's version, the one the package carries too.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "version.h"

namespace {

TEST(Version, PrintsTheProjectVersion) {
  const auto o = qs_test::RunProgram({.args = {"--version"}});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, std::string("quasarium ") + QS_VERSION + "\n");
  EXPECT_STRNE(QS_VERSION, "");
}

}  // namespace
