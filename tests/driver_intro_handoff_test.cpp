// The text act and the music hand-off: the greeting's draws and waits, the
// progress dots, the temporary file's bytes, reading it back, and LoadFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/loaded_file.h"
#include "assets/music_file.h"
#include "driver/intro.h"
#include "intro_fixtures.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine/keys.h"
#include "platform/runtime.h"

namespace {

using intro_test::Lcg;
using intro_test::StateAfter;
using intro_test::TextRow;
using intro_test::Trimmed;

// The count for a row that holds nothing but dots: a blank row gives 0, and any other character
// gives -1, so stray text fails a comparison instead of being counted around.
int DotsOnRow(const pc::Vga& vga, int row) {
  const std::string text = Trimmed(TextRow(vga, row));
  return text.find_first_not_of('.') == std::string::npos ? static_cast<int>(text.size()) : -1;
}

// gtest builds a new fixture for each test, so each has its own dir_ for the files it names
// without a path, such as "empty" and "big".
class IntroTest : public qs_test::MachineTest {
 protected:
  qs_test::ScopedTempDir dir_;
};

// ---------------------------------------------------------------- greeting

TEST_F(IntroTest, TheGreetingTypesThreeLinesWithSixHundredSeventyDraws) {
  TypeGreeting();
  EXPECT_EQ(RandSeed, StateAfter(670)) << "134 letters, five draws each";
  EXPECT_EQ(Trimmed(TextRow(machine.vga, 1)), "");
  EXPECT_EQ(Trimmed(TextRow(machine.vga, 2)), intro_test::kLine1);
  EXPECT_EQ(Trimmed(TextRow(machine.vga, 3)), intro_test::kLine2);
  EXPECT_EQ(Trimmed(TextRow(machine.vga, 4)), intro_test::kLine3);
  for (int row = 2; row <= 4; ++row)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(intro_test::Attribute(machine.vga, c, row), 7) << c << "," << row;
  // The dots go right behind "iNTRo..".
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_TRUE(machine.vga.CursorHidden());
  // Bit 5 of the VGA's cursor start value switches the text cursor off.
  EXPECT_EQ(machine.vga.cursorStart, 0x20);
  EXPECT_EQ(machine.vga.cursorEnd, 0x00);
  // 134 letters at 48 ms and one second more make 7432 ms. The comparison can be exact because
  // this is the machine's clock, not the host's.
  EXPECT_EQ(machine.Now(), (134 * 48 + 1000) * pc::kMillisecond);
}

// ---------------------------------------------------------------- dots

TEST(HandOffDots, TheGeneratorGivesNineFiftiesOverTheModuleFirstAtByte246) {
  // The generator as the greeting leaves it: one draw of Random(600) per
  // module byte, a dot when it gives 50.
  Lcg g{StateAfter(670)};
  std::vector<int> fifty;
  for (int i = 0; i < 5043; ++i)
    if (g.Next(600) == 50) fifty.push_back(i);
  // These are indices from 0, so the dot for 246 needs 247 bytes copied. The list depends on both
  // the seed and the module's length; if either changes, the prefix cases below must be worked out
  // again.
  EXPECT_EQ(fifty, (std::vector<int>{246, 1179, 2599, 2877, 3207, 3751, 3839, 4323, 4655}));
  EXPECT_EQ(MusicModule().size(), 5043u);
}

// Bytes copied -> dots: the creation's, the random ones, the close's.
struct DotCase {
  // For 247 bytes the draws 0 to 246 are made and one gives 50: 1 + 1 + 1 = 3 dots. With 246 bytes
  // that draw is not reached, which leaves 2.
  std::size_t bytes;
  int dots;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of DotCase.
void PrintTo(const DotCase& c, std::ostream* os) { *os << c.bytes << " bytes copied, " << c.dots << " dots"; }

class HandOffDotTest : public IntroTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(HandOffDotTest, ADotFollowsEveryByteWhoseDrawGivesFifty) {
  const DotCase c = GetParam();
  // Only the generator's state is taken over from the greeting, not its text, so the dots have row
  // 1 to themselves.
  RandSeed = StateAfter(670);
  WriteMusicFile(MusicModule().first(c.bytes));
  EXPECT_EQ(DotsOnRow(machine.vga, 1), c.dots);
  EXPECT_EQ(RandSeed, StateAfter(670 + static_cast<int>(c.bytes))) << "exactly one draw per byte";
  EXPECT_EQ(std::filesystem::file_size(kTempFileName), c.bytes);
}

// The pairs 246/247, 1179/1180 and 4655/4656 stand on either side of a dot, so a draw made one
// byte early or late shows. The byte counts also form the test names and must stay distinct.
INSTANTIATE_TEST_SUITE_P(Prefixes, HandOffDotTest,
                         ::testing::Values(DotCase{0, 2}, DotCase{246, 2}, DotCase{247, 3}, DotCase{1179, 3},
                                           DotCase{1180, 4}, DotCase{4655, 10}, DotCase{4656, 11},
                                           DotCase{5043, 11}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.bytes); });

TEST_F(IntroTest, TheHandOffOfALoadableModulePrintsFourteenDots) {
  RandSeed = StateAfter(670);
  HandOffMusic(MusicModule());
  // WriteMusicFile accounts for 11 of these, as in the 5043-byte case; the other three come from
  // the steps after it.
  EXPECT_EQ(DotsOnRow(machine.vga, 1), 14) << "creation, nine random, close, loaded, two around the deletion";
}

// ---------------------------------------------------------------- the file

TEST_F(IntroTest, TheTemporaryFileHoldsExactlyTheModuleBytes) {
  const auto module = intro_test::AwkwardModule();
  WriteMusicFile(module);
  const auto bytes = qs_test::ReadBytes(kTempFileName);
  EXPECT_EQ(bytes, module);
  ASSERT_FALSE(bytes.empty());
  // 0x1A is the DOS end-of-file character and would be lost or doubled if the file were treated as
  // text.
  EXPECT_EQ(bytes.back(), 0x1A) << "no end-of-file mark added, none taken as the end";
  const std::array<uint8_t, 2> lineEnd = {0x0D, 0x0A};
  // Makes sure the module really has a CR LF pair, without which the comparison above would say
  // nothing about line-end translation.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), lineEnd.begin(), lineEnd.end()), bytes.end());
}

TEST_F(IntroTest, TheModuleIsReadBackWholeAndTheFileDeleted) {
  const auto module = intro_test::AwkwardModule();
  HandOffMusic(module);
  ASSERT_TRUE(MusicFile.Loaded);
  EXPECT_EQ(MusicFile.Name, kTempFileName);
  ASSERT_EQ(MusicFile.Size, module.size());
  EXPECT_EQ(HeapBlockSize(MusicFile.Data), module.size());
  EXPECT_TRUE(std::equal(module.begin(), module.end(), MusicFile.Data));
  EXPECT_FALSE(std::filesystem::exists(kTempFileName));
  // Checked after the file is gone, so the music cannot be coming from the disk.
  EXPECT_TRUE(intro_test::PlayingAfterAWhile(machine)) << "the player plays from the block";
}

TEST_F(IntroTest, AnExistingTemporaryFileIsOverwrittenAndThenGone) {
  {
    // The inner scope closes the stream, so all the old bytes are on disk before the hand-off
    // opens the same name.
    std::ofstream old(kTempFileName, std::ios::binary);
    old << std::string(20000, 'Z');
  }
  const auto module = intro_test::AwkwardModule();
  HandOffMusic(module);
  ASSERT_TRUE(MusicFile.Loaded);
  ASSERT_EQ(MusicFile.Size, module.size()) << "the old file was truncated";
  EXPECT_TRUE(std::equal(module.begin(), module.end(), MusicFile.Data));
  EXPECT_FALSE(std::filesystem::exists(kTempFileName));
}

TEST_F(IntroTest, StartingTheMusicDropsTheKeysTypedSoFar) {
  for (const char* name : {"1", "esc", "ctrl-c"}) {
    const auto key = pc::KeystrokeForName(name);
    machine.keyboard.Push(key->scan, key->character);
  }
  // Without keys waiting here, the final check would pass even if nothing were dropped.
  ASSERT_TRUE(KeyPressed());
  HandOffMusic(intro_test::AwkwardModule());
  EXPECT_FALSE(KeyPressed());
}

// ---------------------------------------------------------------- LoadFile

TEST_F(IntroTest, AnEmptyFileLoadsWithoutABlock) {
  { std::ofstream("empty"); }
  LoadedFile f;
  f.Name = "empty";
  LoadFile(f);
  // Loaded alone tells success: an empty file has a null Data and a Size of 0 and still counts as
  // loaded.
  EXPECT_TRUE(f.Loaded);
  EXPECT_EQ(f.Size, 0);
  EXPECT_EQ(f.Data, nullptr);
  FreeFile(f);
  EXPECT_FALSE(f.Loaded);
  EXPECT_EQ(f.Size, 0);
}

TEST_F(IntroTest, AFileThatCannotBeOpenedChangesOnlyLoaded) {
  // Data points at a local array and 77 is not its length; both only serve to show a change, so
  // this record must not go to FreeFile.
  std::array<uint8_t, 4> earlier{};
  LoadedFile f;
  f.Data = earlier.data();
  f.Size = 77;
  f.Loaded = true;
  f.Name = "missing";
  LoadFile(f);  // no run-time error
  EXPECT_FALSE(f.Loaded);
  EXPECT_EQ(f.Data, earlier.data());
  EXPECT_EQ(f.Size, 77);
  // IOResult hands over the pending error and clears it, so 0 here means LoadFile had already
  // collected it.
  EXPECT_EQ(IOResult(), 0) << "the open's error was taken";
  EXPECT_TRUE(IOChecking);
}

TEST_F(IntroTest, ASizeIsTakenInItsLowSixteenBits) {
  // 65546 modulo 65536 is 10. The digits differ from the filler, which shows that the ten bytes
  // kept are the file's first.
  std::string content(65536 + 10, 'a');
  for (int i = 0; i < 10; ++i) content[i] = static_cast<char>('0' + i);
  { std::ofstream("big", std::ios::binary) << content; }
  LoadedFile f;
  f.Name = "big";
  LoadFile(f);
  ASSERT_TRUE(f.Loaded);
  ASSERT_EQ(f.Size, 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data), 10), "0123456789");
  // Kept because the record may no longer hold the address after FreeFile; it is only looked up
  // afterwards, not read through.
  uint8_t* const block = f.Data;
  FreeFile(f);
  EXPECT_EQ(HeapBlockSize(block), 0u);
}

TEST_F(IntroTest, FreeFileOnARecordNeverLoadedReleasesNothing) {
  LoadedFile f;
  FreeFile(f);  // FreeMem of a wrong block would be run-time error 204
  EXPECT_FALSE(f.Loaded);
  EXPECT_EQ(f.Size, 0);
}

}  // namespace
