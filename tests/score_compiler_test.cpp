// The score compiler: the module bytes it writes and the errors it reports
// (file:line: message) for a bad score.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/hsc_format.h"
#include "score/compiler.h"
#include "test_names.h"
#include "test_support.h"

namespace {

// Compiles short text scores in memory and checks the module bytes or the reported error, then
// runs the command-line tool on score files to check its exit status, stderr and output file.
// Almost all scores start with the same instrument 0, four lines long, which Score() puts before a
// test's own text. The line numbers expected in errors therefore count from 5 for the first line
// of that text, and adding or removing a line here shifts them all. The names and values used here
// also matter: some bad scores clash with 'bass' or refer to it, and the byte test spells out each
// field.
constexpr const char* kInstrument =
    "instrument 0 bass\n"
    "  modulator mult=1 level=22 attack=15 decay=5 sustain=6 release=7 ksl=3 am vib\n"
    "  carrier   mult=2 level=3  attack=14 decay=4 sustain=4 release=8 wave=1 ksl=1.5 sustained ksr\n"
    "  voice     feedback=5 connection=additive finetune=3\n";

std::string Score(const std::string& body) { return std::string(kInstrument) + body; }

TEST(ScoreCompilerTest, WritesInstrumentsOrderListAndPatterns) {
  const std::string text = Score(
      "instrument 9 lead\n"
      "  modulator mult=1 level=0 attack=1 decay=1 sustain=1 release=1\n"
      "  carrier   mult=1 level=0 attack=1 decay=1 sustain=1 release=1\n"
      "pattern 0 first\n"
      "00 | C-0 | A-4 C8 | ... | off | =lead | F# 7 | B-7 | 1f | Bb3\n"
      "pattern 1\n"
      "63 | ... | ... | ... | ... | ... | ... | ... | ... | D#2 F3\n"
      "order 0 1 1 0 jump 1\n");
  // "F# 7" is no note: check that the compiler says so, then fix it.
  auto bad = hsc::CompileScore(text, "x.score");
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->line, 9);
  EXPECT_EQ(bad.error->message, "bad note 'F#' in channel 6");

  std::string fixed = text;
  // The replacement is as long as the text it replaces, so only the sixth cell changes.
  fixed.replace(fixed.find("F# 7"), 4, "F#7 ");
  const auto r = hsc::CompileScore(fixed, "x.score");
  ASSERT_FALSE(r.error) << r.error->Text();
  const auto& m = r.module;
  // Two patterns are defined, and the size must be right before the checks below index into the
  // module.
  ASSERT_EQ(m.size(), hsc::ModuleSize(2));

  // Instrument 0, byte by byte. The player toggles bit 7 of the 40h bytes
  // whenever bit 6 is set, so a key scale level with bit 6 set (3 dB/oct,
  // register bits 01) is stored with bit 7 toggled.
  const std::array<uint8_t, 12> ins0 = {
      0x20 | 0x10 | 2,            // carrier: sustained, ksr, mult 2
      0x80 | 0x40 | 1,            // modulator: am, vib, mult 1
      0x80 | 3,                   // carrier 40h: 1.5 dB/oct (bits 10), level 3: stored as is
      0xC0 | 22,                  // modulator 40h: 3 dB/oct (bits 01), level 22: stored as 11
      0xE4, 0xF5, 0x48, 0x67,     // attack/decay, sustain/release
      5 << 1 | 1,                 // feedback 5, additive
      1, 0,                       // waves
      3 << 4};                    // fine tune in the high nibble
  // Paired bytes hold the carrier before the modulator: attack 14 and decay 4 of the carrier give
  // 0xE4, then 15 and 5 of the modulator give 0xF5.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], ins0[i]) << "byte " << i;
  // Byte 4 of the 12-byte record of instrument 9 is the carrier's attack and decay, both 1. It
  // shows that a record is placed by its instrument number, not by its order in the score.
  EXPECT_EQ(m[9 * 12 + 4], 0x11);
  for (int i = 12; i < 9 * 12; ++i) EXPECT_EQ(m[i], 0) << "undefined instruments stay zero";

  // A jump is stored as 0x80 plus the target position, so 'jump 1' becomes 0x81.
  const std::vector<uint8_t> order(m.begin() + hsc::kOrderOffset, m.begin() + hsc::kOrderOffset + 6);
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 1, 1, 0, 0x81, 0xFF}));
  // The unused rest of the order list, up to the first pattern, is filled with the end mark.
  for (std::size_t i = hsc::kOrderOffset + 5; i < hsc::kPatternsOffset; ++i) EXPECT_EQ(m[i], 0xFF);

  // A cell is a note byte followed by an effect byte. Channels count from 0 here but from 1 in the
  // compiler's messages.
  auto cell = [&](int p, int row, int ch) {
    const std::size_t at = hsc::CellOffset(p, row, ch);
    return std::pair<int, int>(m[at], m[at + 1]);
  };
  // A note is stored as octave * 12 + semitone + 1, so C-0 is 1 and 0 is left to mean no note.
  EXPECT_EQ(cell(0, 0, 0), std::pair(1, 0));
  EXPECT_EQ(cell(0, 0, 1), std::pair(4 * 12 + 9 + 1, 0xC8));
  EXPECT_EQ(cell(0, 0, 2), std::pair(0, 0));
  EXPECT_EQ(cell(0, 0, 3), std::pair(0x7F, 0));
  // An instrument change puts 0x80 in the note byte and the instrument number in the effect byte,
  // which leaves no room for an effect in the same cell.
  EXPECT_EQ(cell(0, 0, 4), std::pair(0x80, 9));
  EXPECT_EQ(cell(0, 0, 5), std::pair(7 * 12 + 6 + 1, 0));
  // B-7 gives 7 * 12 + 11 + 1 = 96, the highest note; the error cases below refuse C-8.
  EXPECT_EQ(cell(0, 0, 6), std::pair(96, 0));
  EXPECT_EQ(cell(0, 0, 7), std::pair(0, 0x1F));
  EXPECT_EQ(cell(0, 0, 8), std::pair(3 * 12 + 10 + 1, 0));
  // The last channel of the last row. After a note, F3 is read as an effect and not as a second
  // note.
  EXPECT_EQ(cell(1, 63, 8), std::pair(2 * 12 + 3 + 1, 0xF3));
  EXPECT_EQ(cell(0, 1, 0), std::pair(0, 0));
}

// One bad score and its expected error. The message also supplies the test's name, and GoogleTest
// needs those names to be unique within the suite.
struct BadScore {
  const char* body;  // after the four lines of instrument 0
  int line;
  // Only a part of the message is needed, as it is searched for within the full text.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadScore. PrintToString escapes the line breaks of the body.
void PrintTo(const BadScore& c, std::ostream* os) {
  *os << "line " << c.line << ": '" << c.message << "' for " << ::testing::PrintToString(std::string(c.body));
}

class ScoreErrorTest : public ::testing::TestWithParam<BadScore> {};

TEST_P(ScoreErrorTest, ReportsFileLineAndWhatIsWrong) {
  const BadScore& c = GetParam();
  const auto r = hsc::CompileScore(Score(c.body), "music.score");
  ASSERT_TRUE(r.error) << c.body;
  // A failed compile must not hand back a partly written module.
  EXPECT_TRUE(r.module.empty());
  EXPECT_EQ(r.error->line, c.line) << r.error->Text();
  EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->Text();
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(r.error->Text().rfind("music.score:" + std::to_string(c.line) + ": ", 0), 0u) << r.error->Text();
}

constexpr const char* kRow0 = "pattern 0\n00 | C-4 | | | | | | | |\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreErrorTest,
    ::testing::Values(
        BadScore{"pattern 0\norder 0 jump 0\nwobble 3\n", 7, "unknown statement 'wobble'"},
        BadScore{"instrument 200 x\n", 5, "instrument number '200' is not 0..127"},
        BadScore{"instrument 0 again\n", 5, "instrument 0 is already defined"},
        BadScore{"instrument 1 bass\n", 5, "name 'bass' is already used"},
        BadScore{"instrument 1 x\n  carrier mult=1 level=0 attack=1 decay=1 sustain=1 release=1\npattern 0\n", 5,
                 "no modulator line"},
        BadScore{"instrument 1 x\n  modulator mult=1 level=64 attack=1 decay=1 sustain=1 release=1\n", 6,
                 "level=64 is not 0..63"},
        BadScore{"instrument 1 x\n  modulator mult=1 attack=1 decay=1 sustain=1 release=1\n", 6,
                 "missing field 'level'"},
        BadScore{"instrument 1 x\n  modulator mult=1 level=1 attack=1 decay=1 sustain=1 release=1 ksl=2\n", 6,
                 "ksl=2 is not 0, 1.5, 3 or 6"},
        BadScore{"instrument 1 x\n  modulator mult=1 level=1 attack=1 decay=1 sustain=1 release=1 loud\n", 6,
                 "unknown flag 'loud'"},
        BadScore{"  voice feedback=2\n", 5, "instrument already has a voice line"},
        BadScore{"pattern 0\n  voice feedback=2\n", 6, "'voice' outside an instrument"},
        BadScore{"instrument 1 x\n  modulator mult=1 level=1 attack=1 decay=1 sustain=1 release=1\n"
                 "  carrier mult=1 level=1 attack=1 decay=1 sustain=1 release=1\n  voice feedback=8\n",
                 8, "feedback=8 is not 0..7"},
        BadScore{"00 | C-4\n", 5, "row outside a pattern"},
        BadScore{"pattern 0\n00 | C-4 | | |\n", 6, "row has 4 cells, expected 9"},
        BadScore{"pattern 0\n64 | | | | | | | | |\n", 6, "row number '64' is not 0..63"},
        BadScore{"pattern 0\n05 | | | | | | | | |\n03 | | | | | | | | |\n", 7, "row 3 comes after row 5"},
        BadScore{"pattern 0\n00 | H-4 | | | | | | | |\n", 6, "bad note 'H-4' in channel 1"},
        BadScore{"pattern 0\n00 | | C-8 | | | | | | |\n", 6, "bad note 'C-8' in channel 2"},
        BadScore{"pattern 0\n00 | | | C-4 XY | | | | | |\n", 6, "bad effect 'XY' in channel 3"},
        BadScore{"pattern 0\n00 | | | | C-4 05 | | | | |\n", 6, "rhythm mode"},
        BadScore{"pattern 0\n00 | | | | C-4 E1 | | | | |\n", 6, "unknown effect E1 in channel 4"},
        BadScore{"pattern 0\n00 | | | | | =drum | | | |\n", 6, "unknown instrument 'drum' in channel 5"},
        BadScore{"pattern 0\n00 | | | | | =bass C3 | | | |\n", 6, "instrument change takes no effect"},
        BadScore{"pattern 0\n00 | | | | | | C-4 C3 10 | | |\n", 6, "too much in channel 6"},
        BadScore{"pattern 0\n00 | | | | | | | | | D7\norder 0 jump 0\n", 6, "effect D7 jumps past the order list"},
        BadScore{"pattern 2\norder 2 jump 0\n", 5, "pattern 2 is defined but pattern 0 is missing"},
        BadScore{"pattern 0\norder 0 1 jump 0\n", 6, "names pattern 1, which the score does not define"},
        BadScore{"pattern 0\npattern 1\norder 0 1 jump 2\n", 7, "jump to position 2, which holds no pattern"},
        BadScore{"pattern 0\npattern 1\norder 0 1 0 0 jump 2\n", 7, "needs at least 3 patterns"},
        BadScore{"pattern 0\norder 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                 "0 0 0 0 0 0 0 0 0 0 end\n",
                 6, "at most 51 fit"},
        BadScore{"pattern 0\norder 0 jump 0\norder 0 jump 0\n", 7, "already given at line 6"},
        BadScore{kRow0, 6, "the score has no order list"},
        BadScore{"order 0 end\n", 5, "the score has no pattern"}),
    [](const auto& info) { return qs_test::TestName(info.param.message); });

// The build tool itself: a bad score fails the build with the message on
// stderr, and a good one writes the module.
TEST(ScoreCompilerTest, ToolExitsWithOneAndFileLineOnError) {
  const auto dir = std::filesystem::temp_directory_path() / "qs-score-test";
  std::filesystem::create_directories(dir);
  const auto score = dir / "bad.score", out = dir / "out.hsc", err = dir / "err.txt";
  // A module left by an earlier run would make the check that no output exists fail.
  std::filesystem::remove(out);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool reads it.
  std::ofstream(score) << Score("pattern 0\n00 | Q-1 | | | | | | | |\norder 0 jump 0\n");
  const std::string tool = std::string(QS_BINARY_DIR) + "/tools/hsc_compile";
  const std::string cmd = tool + " " + score.string() + " " + out.string() + " 2> " + err.string();
  // std::system returns a wait status, which must be known to be a normal exit before the exit
  // code is taken from it.
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // Exactly 1 is expected, since a shell that cannot find the tool also gives a nonzero code, 127.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(qs_test::ReadText(err), score.string() + ":6: bad note 'Q-1' in channel 1\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  // Opening the stream again truncates the file, so nothing of the bad score remains. A pattern
  // without rows is valid.
  std::ofstream(score) << Score("pattern 0\norder 0 jump 0\n");
  EXPECT_EQ(std::system((tool + " " + score.string() + " " + out.string()).c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(out), hsc::ModuleSize(1));
  std::filesystem::remove_all(dir);
}

}  // namespace
