#include "core/text/kxCaseFolding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {
namespace {

TEST(FoldCodePoint, SimpleFolds) {
  struct TCase {
    uint32_t Code;
    uint32_t Fold;
  };
  const TCase cases[] = {
      {U'A', U'a'},          {U'z', U'z'},          {0x00C0, 0x00E0},   // À
      {0x00B5, 0x03BC},      {0x212A, U'k'},        {0x2126, 0x03C9},   // micro, Kelvin, Ohm
      {0x1E9E, 0x00DF},      {0x03A3, 0x03C3},      {0x03C2, 0x03C3},   // capital sharp s (S), sigmas
      {0x10400, 0x10428},    {0x10428, 0x10428},                        // above the BMP
      {0x00DF, 0x00DF},      {0x0130, 0x0130},      {0x4E01, 0x4E01},   // full-only and unfolded
      {0xA7AA, 0x0266},      {0x10C7, 0x2D27},                          // added in 6.1: folded
      {0xA7B0, 0xA7B0},      {0x13F8, 0x13F8},      {0xAB70, 0xAB70},   // added in 7.0 and 8.0: not
      {0x1C90, 0x1C90},      {0x1E900, 0x1E900},
      {0xD801, 0xD801},      {0x110000, 0x110000},  {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const TCase& c : cases) EXPECT_EQ(FoldCodePoint(c.Code), c.Fold) << std::hex << c.Code;
}

// The table holds exactly the simple folds (C and S) and the full folds (F)
// of Unicode 6.3.
TEST(FoldCodePoint, TableHoldsTheUnicode63Folds) {
  int simple = 0;
  for (uint32_t code = 0; code <= 0x10FFFF; ++code)
    if (FoldCodePoint(code) != code) ++simple;
  EXPECT_EQ(simple, 1055);

  int full = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    char16_t buffer[4];
    const int32_t written = FoldCodePointFull(code, buffer, 3, 0, 4);
    if (written > 1) {
      ++full;
      EXPECT_LE(written, 3) << std::hex << code;
    }
  }
  EXPECT_EQ(full, 104);
}

TEST(FoldCodePointFull, WritesFullSimpleOrNothing) {
  char16_t buffer[6] = {u'.', u'.', u'.', u'.', u'.', u'.'};
  EXPECT_EQ(FoldCodePointFull(0x00DF, buffer, 5, 1, 6), 2);
  EXPECT_EQ(UString(buffer, 6), u".ss...");
  EXPECT_EQ(FoldCodePointFull(0x0130, buffer, 5, 3, 6), 2);
  EXPECT_EQ(UString(buffer, 6), u".ssi\u0307.");
  EXPECT_EQ(FoldCodePointFull(0x1F52, buffer, 5, 0, 6), 3);  // three units
  EXPECT_EQ(UString(buffer, 3), u"\u03C5\u0313\u0300");
  EXPECT_EQ(FoldCodePointFull(U'Q', buffer, 5, 5, 6), 1);  // no full fold: the simple one
  EXPECT_EQ(buffer[5], u'q');
  EXPECT_EQ(FoldCodePointFull(0x10400, buffer, 5, 0, 6), 2);  // surrogate pair
  EXPECT_EQ(UString(buffer, 2), u"\U00010428");

  const UString before(buffer, 6);
  EXPECT_EQ(FoldCodePointFull(0x00DF, buffer, 5, 5, 6), 0);   // buffer end
  EXPECT_EQ(FoldCodePointFull(0x00DF, buffer, 5, 2, 3), 0);   // limit
  EXPECT_EQ(FoldCodePointFull(0x10400, buffer, 5, 5, 99), 0); // half a pair never written
  EXPECT_EQ(FoldCodePointFull(U'A', buffer, 5, -1, 6), 0);
  EXPECT_EQ(UString(buffer, 6), before);
}

TEST(FoldCase, SimpleAndFullFoldsOfText) {
  EXPECT_EQ(FoldCase(u"Straße İST", 1, INT_MAX), u"straße İst");
  EXPECT_EQ(FoldCaseFull(u"Straße İST", 1, INT_MAX), u"strasse i\u0307st");
  EXPECT_EQ(FoldCase(u"ΣΊΣΥΦΟΣ ς", 1, INT_MAX), u"σίσυφοσ σ");
  EXPECT_EQ(FoldCase(u"\U00010400x\U00010401", 1, INT_MAX), u"\U00010428x\U00010429");
  EXPECT_EQ(FoldCase(u"", 1, 5), u"");
}

TEST(FoldCase, RangesAreClipped) {
  EXPECT_EQ(FoldCase(u"ABCDE", 2, 3), u"bcd");
  EXPECT_EQ(FoldCase(u"ABCDE", -7, 2), u"ab");
  EXPECT_EQ(FoldCase(u"ABCDE", 4, 100), u"de");
  EXPECT_EQ(FoldCase(u"ABCDE", 6, 1), u"");
  EXPECT_EQ(FoldCase(u"ABCDE", 2, 0), u"");
  EXPECT_EQ(FoldCase(u"ABCDE", 2, -3), u"");
}

TEST(FoldCase, SurrogateHalvesOutsideTheRangeStayAsTheyAre) {
  const UString text = u"A\U00010400";  // A, high, low
  EXPECT_EQ(FoldCase(text, 1, 2), u"a\xD801");    // high surrogate at the range end
  EXPECT_EQ(FoldCase(text, 3, 1), u"\xDC00");     // lone low surrogate
  EXPECT_EQ(FoldCaseFull(text, 1, 2), u"a\xD801");
}

// Folding works through 1024-unit chunks: folds that grow the text or need
// two units must cross chunk ends intact.
TEST(FoldCase, LongTextCrossesChunkEnds) {
  UString upper;
  UString expectSimple;
  UString expectFull;
  for (int i = 0; i < 700; ++i) {
    upper += u"A\U00010400ß";
    expectSimple += u"a\U00010428ß";
    expectFull += u"a\U00010428ss";
  }
  EXPECT_EQ(FoldCase(upper, 1, INT_MAX), expectSimple);
  EXPECT_EQ(FoldCaseFull(upper, 1, INT_MAX), expectFull);
}

TEST(FoldCaseInto, StopsBeforeACodePointThatDoesNotFit) {
  char16_t buffer[8] = {};
  int32_t position = 1;
  // Room for 3 units from position 1 (limit 4): a, pair of 2, then Z does not fit.
  EXPECT_EQ(FoldCaseInto(u"A\U00010400Z", 1, 10, buffer, 7, position, 4), 3);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(UString(buffer + 1, 3), u"a\U00010428");

  position = 0;  // a pair with one unit left is not split
  EXPECT_EQ(FoldCaseInto(u"A\U00010400", 1, 10, buffer, 1, position, 99), 1);
  EXPECT_EQ(position, 1);

  position = 0;  // full: ß needs 2 units, only 1 left after x
  EXPECT_EQ(FoldCaseFullInto(u"Xß", 1, 2, buffer, 7, position, 2), 1);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(FoldCaseFullInto(u"Xß", 2, 1, buffer, 7, position, 3), 1);
  EXPECT_EQ(UString(buffer, 3), u"xss");

  position = 3;  // position at the limit: nothing consumed
  EXPECT_EQ(FoldCaseInto(u"abc", 1, 3, buffer, 7, position, 3), 0);
  EXPECT_EQ(position, 3);
}

TEST(CompareTextIgnoreCaseRange, OrdersByFoldsThenLength) {
  struct TCase {
    const char16_t* A;
    const char16_t* B;
    int Sign;
  };
  const TCase cases[] = {
      {u"abc", u"ABD", -1},
      {u"ABC", u"abc", 0},
      {u"a", u"B", -1},  // folded order, not raw order (B < a)
      {u"Zürich", u"zÜRICH", 0},
      {u"\u039A\u0391\u039B\u039F\u03A3", u"καλος", 0},
      {u"\u212A", u"k", 0},
      {u"x\U00010400", u"X\U00010428", 0},  // pair differs in the low unit only
      {u"x\U00010400", u"X\U00010429", -1},
      {u"", u"", 0},
      {u"", u"a", -1},
  };
  for (const TCase& c : cases) {
    const UString a = c.A;
    const UString b = c.B;
    const int32_t result = CompareTextIgnoreCaseRange(a, b, 1, 1, INT_MAX, INT_MAX);
    EXPECT_EQ((result > 0) - (result < 0), c.Sign) << std::string(a.begin(), a.end());
  }
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"ab", u"ABC", 1, 1, 2, 3), -1);
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"abcde", u"ABC", 1, 1, 5, 3), 2);
}

TEST(CompareTextIgnoreCaseRange, ComparesTheGivenRanges) {
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"xxHELLO", u"hello!", 3, 1, 5, 5), 0);
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"xxHELLO", u"hello", 3, 1, 99, 99), 0);  // counts clipped
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"ab", u"ab", -4, 0, 2, 2), 0);           // starts raised to 1
  EXPECT_LT(CompareTextIgnoreCaseRange(u"xxHELLO", u"help", 3, 1, 5, 4), 0);
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"abc", u"abc", 9, 9, 1, 1), 0);  // both empty
  // A range that ends inside a pair compares the lone high surrogate.
  EXPECT_EQ(CompareTextIgnoreCaseRange(u"\U00010400", u"\U00010428", 1, 1, 1, 1), 0);
}

TEST(SameTextIgnoreCase, EqualLengthsAndFolds) {
  EXPECT_TRUE(SameTextIgnoreCase(u"Σ", u"ς"));
  EXPECT_TRUE(SameTextIgnoreCase(u"Object.Name", u"OBJECT.name"));
  EXPECT_TRUE(SameTextIgnoreCase(u"", u""));
  EXPECT_FALSE(SameTextIgnoreCase(u"ABC", u"abcd"));
  EXPECT_FALSE(SameTextIgnoreCase(u"straße", u"STRASSE"));  // simple folding only
  EXPECT_FALSE(SameTextIgnoreCase(u"abc", u"abd"));
}

int LivePages() {
  const auto objects = LiveObjects();
  return static_cast<int>(
      std::count_if(objects.begin(), objects.end(), [](const TRefObject* o) { return o->ClassName() == "TCharPage"; }));
}

// Finalisation releases every page; a later fold builds them again and finds
// no stale page behind.
TEST(CaseFoldingPages, ReleasedAtFinalisationAndRebuiltOnUse) {
  const int pages = LivePages();
  EXPECT_GT(pages, 0);
  FinalizeCaseFolding();
  EXPECT_EQ(LivePages(), 0);
  EXPECT_EQ(FoldCodePoint(U'A'), U'a');
  EXPECT_EQ(FoldCodePoint(0x10400), 0x10428u);
  EXPECT_EQ(LivePages(), pages);
  FinalizeCaseFolding();
  InitializeCaseFolding();
  EXPECT_EQ(LivePages(), pages);
  EXPECT_EQ(FoldCodePoint(0x1E9E), 0x00DFu);
}

}  // namespace
}  // namespace tamrel
