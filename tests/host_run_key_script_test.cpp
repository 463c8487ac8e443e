// The key script of --keys: times and key names, and the items it refuses.
#include <gtest/gtest.h>

#include <string>

#include "host/run/key_script.h"
#include "platform/machine/machine.h"

namespace {

// Items are comma-separated time:key pairs and keep their written order: 0:ctrl-c stays third
// although its time is the earliest.
TEST(KeyScript, ParsesTimesAndKeyNames) {
  std::string error;
  const auto keys = host::ParseKeyScript("12000:1,15000:esc,0:ctrl-c,5:f12,6:ctrl-break,7:A", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 6u);
  EXPECT_EQ((*keys)[0].time, 12000 * pc::kMillisecond);
  EXPECT_EQ((*keys)[0].character, '1');
  EXPECT_EQ((*keys)[0].scan, 0x02);
  EXPECT_EQ((*keys)[1].character, 27);
  EXPECT_EQ((*keys)[2].character, 3);
  EXPECT_EQ((*keys)[3].character, 0);
  // F12 has no character, so character is 0 and the scan code alone tells the key.
  EXPECT_EQ((*keys)[3].scan, 0x86);
  EXPECT_TRUE((*keys)[4].ctrlBreak);
  EXPECT_EQ((*keys)[5].character, 'A');
  EXPECT_EQ((*keys)[5].scan, 0x1E);
  // An empty script is a valid one, not an error.
  EXPECT_TRUE(host::ParseKeyScript("", error));
}

TEST(KeyScript, NamesTheKeysTheBiosActsOnItself) {
  std::string error;
  const auto keys = host::ParseKeyScript("11000:pause,12000:printscreen,15000:space", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0].action, pc::ScriptedAction::kPause);
  EXPECT_EQ((*keys)[0].time, 11000 * pc::kMillisecond);
  EXPECT_EQ((*keys)[1].action, pc::ScriptedAction::kPrintScreen);
  EXPECT_EQ((*keys)[2].action, pc::ScriptedAction::kKeystroke);
  // A name is refused even when its parts are known: pause alone is accepted above.
  EXPECT_FALSE(host::ParseKeyScript("1:ctrl-pause", error));
}

TEST(KeyScript, RejectsMalformedItems) {
  // One bad item fails the whole script: 1:esc,,2:1 has valid items on both sides of the empty
  // one.
  for (const char* bad : {"12000", ":esc", "x:esc", "-5:esc", "100:nokey", "100:", "1:esc,,2:1", "1.5:esc"}) {
    // Declared afresh for each script, so an earlier message can't satisfy the check below.
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
