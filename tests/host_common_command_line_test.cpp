// The command line as the program meets it: what it refuses ends with one
// line and exit 64; --version and --help end well.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using qs_test::RunProgram;

TEST(CommandLine, ErrorsPrintOneLineAndExit64) {
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"}, {"--scale", "0"}, {"--keys", "10:nokey", "--headless"}, {"--capture", "x"}};
  for (const auto& args : refused) {
    const auto o = RunProgram({.args = args});
    EXPECT_EQ(o.exitCode, 64) << testing::PrintToString(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << testing::PrintToString(args) << ": " << o.err;
  }
  EXPECT_EQ(RunProgram({.args = {"--version"}}).exitCode, 0);
  EXPECT_EQ(RunProgram({.args = {"--help"}}).exitCode, 0);
}

}  // namespace
