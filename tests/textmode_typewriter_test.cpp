// The typewriter printer: the spinner and its colours, the draws it takes
// from the shared generator, its waits, and the look-alike glyphs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "intro_fixtures.h"
#include "platform/console.h"
#include "platform/machine/cp437.h"
#include "platform/runtime.h"
#include "textmode/typewriter.h"

namespace {

using intro_test::Attribute;
using intro_test::Lcg;
using intro_test::StateAfter;

// One text cell as the tests compare it: the CP437 character and its colour byte. The defaulted
// equality takes in both, so a glyph redrawn in another colour counts as a change.
struct Cell {
  uint8_t character, attribute;
  bool operator==(const Cell&) const = default;
};

// Column and row count from 1, as for GotoXY, and each cell takes two bytes, the character before
// its attribute. Column 5, row 7 gives (6 * 80 + 4) * 2 = 968, with the attribute at 969.
Cell CellAt(const pc::Vga& vga, int column, int row) {
  const int at = ((row - 1) * 80 + column - 1) * 2;
  return {vga.text[at], vga.text[at + 1]};
}

// A spinner colour as it lands in the attribute: 16 is black with the
// blink bit; the background stays black.
uint8_t AttributeOfColour(uint16_t colour) { return colour == 16 ? 0x80 : static_cast<uint8_t>(colour); }

class TypewriterTest : public qs_test::MachineTest {
 protected:
  // What the cells show at each refresh, with repeats merged.
  void Watch(std::vector<std::pair<int, int>> cells) {
    watched_ = std::move(cells);
    host_.onRefresh = [this](int64_t, int64_t) {
      std::vector<Cell> now;
      for (auto [c, r] : watched_) now.push_back(CellAt(machine.vga, c, r));
      // Only a change from the last snapshot is kept. A state that comes and goes between two
      // refreshes is never recorded, so tests that list the spinner glyphs need a delay long
      // enough for each to be seen.
      if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
    };
  }
  std::vector<std::pair<int, int>> watched_;
  // One entry per distinct state, each with its cells in the order given to Watch.
  std::vector<std::vector<Cell>> seen_;
};

TEST_F(TypewriterTest, EachCharacterIsPrecededByTheFourSpinnerGlyphsInRandomColours) {
  Watch({{5, 7}});
  RandSeed = 4242;
  Lcg g{4242};
  const int64_t start = machine.Now();
  // 400 ms a character: each glyph stands for 100 ms, several refreshes.
  TypeText("A", 5, 7, true, false, true, 7, 400);
  // The hook ignores both arguments, so any values do for this extra snapshot.
  host_.onRefresh(-1, 0);  // the character itself lands after the last refresh

  std::vector<uint16_t> colours;
  // Replays the generator from the same seed: Next(17) must be called once per draw, in order, or
  // the colours and the final state drift apart.
  for (int i = 0; i < 5; ++i) colours.push_back(g.Next(17));
  const std::vector<std::vector<Cell>> expected = {
      {{'-', AttributeOfColour(colours[0])}},
      {{'/', AttributeOfColour(colours[1])}},
      {{0xB3, AttributeOfColour(colours[2])}},
      {{'\\', AttributeOfColour(colours[3])}},
      {{'A', 7}},  // the fifth colour is drawn but never seen
  };
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(RandSeed, g.state) << "exactly five draws for the one character";
  EXPECT_EQ(machine.Now() - start, 400 * pc::kMillisecond);
  EXPECT_EQ(WhereX(), 6);
  EXPECT_EQ(WhereY(), 7);
  EXPECT_EQ(TextAttr, 7);
}

// The delay is split over four glyphs in whole milliseconds: 50 / 4 = 12, and 4 * 12 = 48, so two
// are lost on each letter.
TEST_F(TypewriterTest, TheGreetingLineTakesFiveDrawsAndFortyEightMillisecondsALetter) {
  constexpr std::string_view line = intro_test::kLine1;
  const int64_t start = machine.Now();
  TypeText(line, 1, 3, true, false, true, 7, 50);
  EXPECT_EQ(RandSeed, StateAfter(5 * static_cast<int>(line.size())));
  EXPECT_EQ(machine.Now() - start, static_cast<int64_t>(line.size()) * 48 * pc::kMillisecond);
  EXPECT_EQ(intro_test::TextRow(machine.vga, 3).substr(0, line.size()), line);
  for (int c = 1; c <= static_cast<int>(line.size()); ++c) EXPECT_EQ(Attribute(machine.vga, c, 3), 7) << c;
  EXPECT_EQ(WhereX(), 1 + static_cast<int>(line.size()));
}

TEST_F(TypewriterTest, WithoutRandomColoursTheSpinnerShowsInTheTextColourAndDrawsNothing) {
  Watch({{10, 2}});
  RandSeed = 77;
  TypeText("x", 10, 2, false, false, true, 12, 400);
  host_.onRefresh(-1, 0);
  const std::vector<std::vector<Cell>> expected = {{{'-', 12}}, {{'/', 12}}, {{0xB3, 12}}, {{'\\', 12}}, {{'x', 12}}};
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(RandSeed, 77u);
}

// The wait comes before the letter, so the first snapshot is still blank and three letters take 3
// * 100 ms. Random colours are asked for here, but without a spinner they draw nothing.
TEST_F(TypewriterTest, WithoutTheSpinnerEachCharacterWaitsTheWholeDelayFirst) {
  Watch({{1, 1}, {2, 1}, {3, 1}});
  RandSeed = 5;
  const int64_t start = machine.Now();
  TypeText("abc", 1, 1, true, false, false, 14, 100);
  EXPECT_EQ(machine.Now() - start, 300 * pc::kMillisecond);
  EXPECT_EQ(RandSeed, 5u) << "no spinner, no colours drawn";
  const Cell blank{' ', 7};
  const std::vector<std::vector<Cell>> expected = {
      {blank, blank, blank},
      {{'a', 14}, blank, blank},
      {{'a', 14}, {'b', 14}, blank},
  };
  // The last character lands at the very end, after its wait.
  EXPECT_EQ(seen_, expected);
  // No snapshot is taken by hand in this test, so the last letter is read from text memory
  // instead.
  EXPECT_EQ(CellAt(machine.vga, 3, 1), (Cell{'c', 14}));
}

// 3 / 4 is 0 in whole milliseconds, so the clock stands still, yet the colours are still drawn: 4
// letters * 5 = 20.
TEST_F(TypewriterTest, BelowFourMillisecondsTheSpinnerDoesNotWait) {
  const int64_t start = machine.Now();
  TypeText("CoDe", 1, 1, true, false, true, 7, 3);
  EXPECT_EQ(machine.Now(), start);
  EXPECT_EQ(RandSeed, StateAfter(20));
}

TEST_F(TypewriterTest, LettersAreNeverChangedOutsideLookAlikeMode) {
  TypeText("CoDeD BY", 1, 1, false, false, false, 7, 0);
  EXPECT_EQ(intro_test::TextRow(machine.vga, 1).substr(0, 8), "CoDeD BY");
}

// The look-alike tables, written here as the glyphs they show, one row of
// 26 (A..Z) per table.
const std::array<std::u16string, 3> kLookAlikeGlyphs = {
    u"Ωß¢Dε£G╫│√K└MⁿΘ₧QΓ$┬úVWX¥Z",
    u"ªß<dεƒg╫íjkLmÑ@₧qτ$┬╙vwx¥z",
    u"αß¢Dεƒghí√k└mñ0₧q⌐$┬úvw*¥z",
};

TEST(LookAlikeTables, EveryLetterHasItsGlyphInEachTable) {
  for (int t = 0; t < 3; ++t)
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      EXPECT_EQ(pc::kCp437ToUnicode[LookAlikeGlyph(t, letter)], kLookAlikeGlyphs[t][letter - 'A'])
          << "table " << t << " letter " << letter;
}

TEST_F(TypewriterTest, LookAlikeModeDrawsATableForEveryCharacterAndMapsOnlyLetters) {
  const std::string text = std::string("Hello, zz 42 ") + static_cast<char>(0x82) + "!";
  RandSeed = 99;
  Lcg g{99};
  TypeText(text, 1, 5, false, true, false, 7, 0);
  EXPECT_EQ(RandSeed, StateAfter(static_cast<int>(text.size()), 99)) << "one draw per character";
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Drawn for spaces, digits and punctuation too; skipping those would put the replay out of
    // step with the printer at the next letter.
    const int table = g.Next(3);
    // Both cases share one column of the table: 'e' looks up 'E', index 4, which is ε in table 0.
    const char upper = UpCase(text[k]);
    const uint8_t character = CellAt(machine.vga, 1 + static_cast<int>(k), 5).character;
    const char16_t shown = pc::kCp437ToUnicode[character];
    if (upper >= 'A' && upper <= 'Z')
      EXPECT_EQ(shown, kLookAlikeGlyphs[table][upper - 'A']) << "position " << k;
    else
      EXPECT_EQ(character, static_cast<uint8_t>(text[k])) << "position " << k;
  }
}

// The total of 2 + 10 draws would be the same if tables and colours alternated. The glyph checks
// prove the order: the second letter's table must come from the second draw, not from the seventh.
TEST_F(TypewriterTest, LookAlikeAndSpinnerTogetherDrawTheTablesFirst) {
  RandSeed = 1;
  TypeText("ab", 1, 1, true, true, true, 7, 0);
  EXPECT_EQ(RandSeed, StateAfter(2 + 10, 1));
  Lcg g{1};
  const int first = g.Next(3), second = g.Next(3);
  EXPECT_EQ(pc::kCp437ToUnicode[CellAt(machine.vga, 1, 1).character], kLookAlikeGlyphs[first][0]);
  EXPECT_EQ(pc::kCp437ToUnicode[CellAt(machine.vga, 2, 1).character], kLookAlikeGlyphs[second][1]);
}

// TypeLetter takes position and colour from the console state, so both are set first.
TEST_F(TypewriterTest, TypeLetterWritesAtTheCursorInTheCurrentColourThenPauses) {
  GotoXY(10, 2);
  TextColor(15);
  const int64_t start = machine.Now();
  TypeLetter('V');
  EXPECT_EQ(CellAt(machine.vga, 10, 2), (Cell{'V', 15}));
  EXPECT_EQ(WhereX(), 11);
  EXPECT_EQ(machine.Now() - start, 300 * pc::kMillisecond);
}

}  // namespace
