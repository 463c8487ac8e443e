// The headless host: repeatable runs, and captures that hold every refresh
// and the sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

using qs_test::RunProgram;

TEST(Headless, TwoRunsShowTheSameFramesAndEndAlike) {
  qs_test::ScopedTempDir dir;
  std::vector<uint64_t> first, second;
  const auto keys = [] { return qs_test::Keys({{9000, "1"}, {10000, "2"}, {11000, "esc"}}); };
  const auto a = qs_test::RunWholeIntro(keys(), [&](int64_t, int64_t) { first.push_back(qs_test::ScreenDigest()); });
  const auto b = qs_test::RunWholeIntro(keys(), [&](int64_t, int64_t) { second.push_back(qs_test::ScreenDigest()); });
  EXPECT_EQ(a.exitCode, 0);
  EXPECT_EQ(b.exitCode, 0);
  EXPECT_EQ(a.screen, b.screen);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second);
  EXPECT_GT(first.size(), 700u);
  EXPECT_FALSE(std::filesystem::exists("TeMP.FLi"));
}

TEST(Headless, CaptureHoldsEveryRefreshAndTheSound) {
  qs_test::ScopedTempDir dir;
  const auto [code, err] = RunProgram("--headless --keys 12000:esc --capture cap");
  ASSERT_EQ(code, 0) << err;
  std::ifstream tsv("cap/frames.tsv");
  std::string line;
  int64_t refreshes = 0, lastTime = -1;
  bool sawText = false, sawGraphics = false;
  while (std::getline(tsv, line)) {
    std::istringstream fields(line);
    int64_t index, time;
    std::string mode;
    fields >> index >> time >> mode;
    EXPECT_EQ(index, refreshes);
    EXPECT_GT(time, lastTime);
    lastTime = time;
    char name[32];
    std::snprintf(name, sizeof name, "cap/frame-%06lld", static_cast<long long>(index));
    EXPECT_TRUE(std::filesystem::exists(std::string(name) + ".png")) << name;
    EXPECT_EQ(std::filesystem::exists(std::string(name) + ".txt"), mode == "text") << name;
    sawText |= mode == "text";
    sawGraphics |= mode == "graphics";
    ++refreshes;
  }
  EXPECT_TRUE(sawText);
  EXPECT_TRUE(sawGraphics);
  // The sound covers the same machine time: 44100 samples a second.
  const auto wavBytes = std::filesystem::file_size("cap/audio.wav");
  const double seconds = static_cast<double>(wavBytes - 44) / 2 / 44100;
  EXPECT_NEAR(seconds, static_cast<double>(lastTime) / 1e6, 0.05);
}

}  // namespace
