#include "core/text/kxNaturalCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamrel {
namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

// Each row: a, b and the sign of the comparison; every row is checked in
// both directions.
TEST(CompareTextWithNumbers, OrderTable) {
  struct TCase {
    UString A;
    UString B;
    int Order;
  };
  const TCase cases[] = {
      {u"Slide 9", u"Slide 10", -1},
      {u"a2", u"a10", -1},
      {u"007", u"7", -1},
      {u"7", u"8", -1},
      {u"010", u"9", 1},
      {u"ABC", u"abc", -1},
      {u"ABC2", u"abc1", -1},  // decided at the first run, before the digits
      {u"file", u"file1", -1},
      {u"", u"a", -1},
      {u"", u"0", -1},
      {u"img007b", u"img7a", -1},  // leading zeros decide before later runs
      {u"x00", u"x0", -1},
      {u"x0", u"x", 1},
      {u"99999999999999999999", u"100000000000000000000", -1},  // no overflow
      {u"\u00E9t", u"\u00C9u", -1},               // folded beyond ASCII: t before u
      {u"a\U00010428b", u"a\U00010400c", -1},     // a surrogate pair folds whole
      {u"photo 10.jpg", u"photo 9.jpg", 1},
      {u"Photo 10.jpg", u"photo 9.jpg", -1},  // the case of the first run decides
      {u"same 12 text", u"same 12 text", 0},
      {u"", u"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A.begin(), c.A.end()) + " / " + std::string(c.B.begin(), c.B.end()));
    EXPECT_EQ(Sign(CompareTextWithNumbers(c.A, c.B)), c.Order);
    EXPECT_EQ(Sign(CompareTextWithNumbers(c.B, c.A)), -c.Order);
  }
}

// The case-blind variant: letters that differ only in case tie, the rest of
// the order is the same.
TEST(CompareTextWithNumbers, IgnoreCaseVariantTiesOnLetterCase) {
  struct TCase {
    UString A;
    UString B;
    int Order;
  };
  const TCase cases[] = {
      {u"Style 10", u"style 2", 1},
      {u"ABC", u"abc", 0},
      {u"ABC2", u"abc1", 1},  // the digits decide once the letters tie
      {u"007", u"7", -1},     // leading zeros still order equal values
      {u"\u00E9t", u"\u00C9T", 0},
      {u"file", u"FILE1", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A.begin(), c.A.end()) + " / " + std::string(c.B.begin(), c.B.end()));
    EXPECT_EQ(Sign(CompareTextWithNumbersIgnoreCase(c.A, c.B)), c.Order);
    EXPECT_EQ(Sign(CompareTextWithNumbersIgnoreCase(c.B, c.A)), -c.Order);
  }
}

TEST(CompareTextWithNumbers, ResultsAreTheDifferencesOfTheDecidingRuns) {
  EXPECT_EQ(CompareTextWithNumbers(u"a3", u"a5"), -2);    // the differing digits
  EXPECT_EQ(CompareTextWithNumbers(u"a100", u"a7"), 2);   // the lengths of the values
  EXPECT_EQ(CompareTextWithNumbers(u"007", u"7"), -2);    // the run lengths, reversed
  EXPECT_EQ(CompareTextWithNumbers(u"abc", u"ABC"), 32);  // the exact code units
  EXPECT_EQ(CompareTextWithNumbers(u"ab", u"abcd"), -2);
}

TEST(CompareTextWithNumbers, SortsFileNamesNaturally) {
  std::vector<UString> names = {u"img10.png", u"IMG2.png", u"img1.png", u"img02.png", u"img2.png", u"img.png"};
  std::ranges::sort(names, [](const UString& a, const UString& b) { return CompareTextWithNumbers(a, b) < 0; });
  // "img.png" is one run of letters, longer than "img"; the upper-case
  // name wins at its first run.
  const std::vector<UString> expected = {u"IMG2.png", u"img1.png", u"img02.png",
                                         u"img2.png", u"img10.png", u"img.png"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tamrel
