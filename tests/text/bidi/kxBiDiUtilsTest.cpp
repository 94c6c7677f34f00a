#include "text/bidi/kxBiDiUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrel {
namespace {

struct TSplit {
  int32_t Start;
  int32_t Count;
  uint8_t Cls;
  bool operator==(const TSplit&) const = default;
};

void CollectRun(std::vector<TSplit>* out, int32_t start, int32_t count, TRun run) {
  EXPECT_EQ(run.Level, 0);
  EXPECT_EQ(run.Cls, run.BaseCls);
  out->push_back({start, count, run.Cls});
}

std::vector<TSplit> Split(const UString& text, int32_t index = 1, int32_t count = 1000) {
  std::vector<TSplit> runs;
  BidiSplitRuns(text, index, count, TOnRun::Of<&CollectRun>(&runs));
  return runs;
}

void CollectRunEx(std::vector<TSplit>* out, const UString&, const TRunEx& run) {
  out->push_back({run.Start, run.Count, run.Run.Cls});
}

const UString kHebrew3 = u"\u05D0\u05D1\u05D2";

TEST(BiDiUtilsTest, ClassTableFollowsItsRangesAndOverwrites) {
  const std::vector<std::pair<char16_t, TBidiClass>> cases = {
      {u'A', bc_L},       {u'z', bc_L},        {u'\u00F7', bc_ON}, {u'\u00F8', bc_ON}, {u'\u00F9', bc_L},
      {u'\u0400', bc_ON}, {u'\u0450', bc_ON},  {u'\u0451', bc_L},  {u',', bc_CS},      {u'/', bc_CS},
      {u'5', bc_EN},      {u' ', bc_WS},       {u'\t', bc_ON},     {u'+', bc_ON},      {u'$', bc_ON},
      {u'\u0301', bc_NSM}, {u'\u05D0', bc_R},  {u'\u0627', bc_AL}, {u'\u064B', bc_NSM}, {u'\u0661', bc_AN},
      {u'\u06F1', bc_AN}, {u'\u202A', bc_LRE}, {u'\u202B', bc_RLE}, {u'\u202C', bc_PDF}, {u'\u202D', bc_LRO},
      {u'\u202E', bc_RLO}, {u'\u202F', bc_CS},
  };
  for (const auto& [c, cls] : cases) EXPECT_EQ(BidiClassOf(c), cls) << std::hex << static_cast<int>(c);
}

TEST(BiDiUtilsTest, SplitsIntoRunsOfOneClass) {
  EXPECT_EQ(Split(u"abc" + kHebrew3 + u" 12"),
            (std::vector<TSplit>{{1, 3, bc_L}, {4, 3, bc_R}, {7, 1, bc_WS}, {8, 2, bc_EN}}));
  // Marks join the run before them; at the start they form an L run.
  EXPECT_EQ(Split(u"\u0301\u05D0\u0301b"), (std::vector<TSplit>{{1, 1, bc_L}, {2, 2, bc_R}, {4, 1, bc_L}}));
  EXPECT_EQ(Split(u"\u0301ab"), (std::vector<TSplit>{{1, 3, bc_L}}));
}

TEST(BiDiUtilsTest, SplitClipsItsRangeAndNeedsACallback) {
  EXPECT_EQ(Split(u"ab  cd", 2, 3), (std::vector<TSplit>{{2, 1, bc_L}, {3, 2, bc_WS}}));
  EXPECT_EQ(Split(u"ab", 0, 100), (std::vector<TSplit>{{1, 2, bc_L}}));
  EXPECT_TRUE(Split(u"ab", 3, 1).empty());
  EXPECT_EQ(BidiSplitRuns(u"abc", 2, 10, TOnRun()), 0);
  std::vector<TSplit> runs;
  EXPECT_EQ(BidiSplitRuns(u"abc", 2, 10, TOnRun::Of<&CollectRun>(&runs)), 2);
  EXPECT_EQ(BidiSplitRunsUtf8("abc", 1, 3, TOnRun()), 0);
  EXPECT_EQ(BidiSplitRunsEx(u"abc", 1, 3, TOnRunEx(), false), 0);
}

TEST(BiDiUtilsTest, Utf8SplitCountsBytesAndTreatsAstralAsNeutral) {
  std::vector<TSplit> runs;
  // "ab", alef (2 bytes), an emoji (4 bytes), a stray continuation byte, "1".
  const std::string text = "ab\xD7\x90\xF0\x9F\x98\x80\x80" "1";
  EXPECT_EQ(BidiSplitRunsUtf8(text, 1, 100, TOnRun::Of<&CollectRun>(&runs)), 10);
  EXPECT_EQ(runs, (std::vector<TSplit>{{1, 2, bc_L}, {3, 2, bc_R}, {5, 5, bc_ON}, {10, 1, bc_EN}}));
}

TEST(BiDiUtilsTest, ExSplitterCanKeepMarksApart) {
  std::vector<TSplit> runs;
  BidiSplitRunsEx(u"a\u0301b", 1, 3, TOnRunEx::Of<&CollectRunEx>(&runs), false);
  EXPECT_EQ(runs, (std::vector<TSplit>{{1, 3, bc_L}}));
  runs.clear();
  BidiSplitRunsEx(u"a\u0301b\u05D0", 1, 4, TOnRunEx::Of<&CollectRunEx>(&runs), true);
  EXPECT_EQ(runs, (std::vector<TSplit>{{1, 1, bc_L}, {2, 1, bc_NSM}, {3, 1, bc_L}, {4, 1, bc_R}}));
}

TDynRunArray Runs(const std::vector<TBidiClass>& classes) {
  TDynRunArray runs;
  for (TBidiClass k : classes) runs.push_back(TRun{0, k, k});
  return runs;
}

std::vector<uint8_t> Classes(const TDynRunArray& runs) {
  std::vector<uint8_t> out;
  for (const TRun& r : runs) out.push_back(r.Cls);
  return out;
}

std::vector<uint16_t> Levels(const TDynRunArray& runs) {
  std::vector<uint16_t> out;
  for (const TRun& r : runs) out.push_back(r.Level);
  return out;
}

TDynRunArray Resolved(const std::vector<TBidiClass>& classes, TRunDirectionOverride mode = rdoNone) {
  TDynRunArray runs = Runs(classes);
  EXPECT_EQ(BidiResolveLevels(runs, 0, static_cast<int32_t>(runs.size()), mode), static_cast<int32_t>(runs.size()));
  return runs;
}

TEST(BiDiUtilsTest, EmbeddingModesSetTheParagraphLevel) {
  EXPECT_EQ(Levels(Resolved({bc_L, bc_WS, bc_R}, rdeL2R)), (std::vector<uint16_t>{2, 2, 3}));
  EXPECT_EQ(Levels(Resolved({bc_L, bc_WS, bc_R}, rdeR2L)), (std::vector<uint16_t>{2, 1, 1}));
  // Without a mode the first strong class decides.
  EXPECT_EQ(Levels(Resolved({bc_WS, bc_R, bc_L})), (std::vector<uint16_t>{1, 1, 2}));
  EXPECT_EQ(Levels(Resolved({bc_EN, bc_L, bc_R})), (std::vector<uint16_t>{0, 0, 1}));
}

// Weak and neutral types: each row crosses one transition of the tables.
TEST(BiDiUtilsTest, WeakAndNeutralTypesResolveByTheStateTables) {
  struct TCase {
    std::vector<TBidiClass> In;
    std::vector<uint8_t> Out;
  };
  const std::vector<TCase> cases = {
      {{bc_R, bc_ET, bc_ET, bc_EN}, {bc_R, bc_EN, bc_EN, bc_EN}},   // ET before EN after R
      {{bc_R, bc_EN, bc_ET}, {bc_R, bc_EN, bc_EN}},                 // ET after EN
      {{bc_R, bc_ET, bc_L}, {bc_R, bc_R, bc_L}},                    // ET without EN: a neutral, then R
      {{bc_R, bc_EN, bc_ES, bc_EN}, {bc_R, bc_EN, bc_EN, bc_EN}},   // ES between EN
      {{bc_R, bc_AN, bc_CS, bc_AN}, {bc_R, bc_AN, bc_AN, bc_AN}},   // CS between AN
      {{bc_R, bc_AN, bc_ES, bc_AN}, {bc_R, bc_AN, bc_R, bc_AN}},    // ES never joins AN
      {{bc_L, bc_EN, bc_CS, bc_EN}, {bc_L, bc_L, bc_L, bc_L}},      // EN after L is L
      {{bc_AL, bc_EN, bc_NSM}, {bc_R, bc_AN, bc_AN}},               // EN after AL is AN, marks follow
      {{bc_L, bc_NSM}, {bc_L, bc_L}},                               // mark takes the class before
      {{bc_L, bc_WS, bc_NSM, bc_L}, {bc_L, bc_L, bc_L, bc_L}},      // mark after a neutral is neutral
      {{bc_L, bc_EN, bc_CS}, {bc_L, bc_L, bc_L}},                   // trailing CS: neutral, then L
      {{bc_R, bc_WS, bc_WS, bc_R}, {bc_R, bc_R, bc_R, bc_R}},       // neutrals between R
      {{bc_L, bc_WS, bc_R}, {bc_L, bc_L, bc_R}},                    // neutrals between L and R: embedding
      {{bc_R, bc_WS, bc_EN, bc_L}, {bc_R, bc_R, bc_EN, bc_L}},      // EN counts as R for neutrals
      {{bc_L, bc_WS, bc_AN}, {bc_L, bc_L, bc_AN}},                  // AN after L: embedding direction
      {{bc_L, bc_R, bc_WS}, {bc_L, bc_R, bc_L}},                    // trailing neutral: embedding direction
  };
  for (const TCase& c : cases) {
    const TDynRunArray runs = Resolved(c.In);
    EXPECT_EQ(Classes(runs), c.Out) << "case starting " << int(c.In[0]) << " of " << c.In.size();
  }
}

TEST(BiDiUtilsTest, EmbeddingCodesRaiseTheLevelUntilTheirPdf) {
  const TDynRunArray runs = Resolved({bc_L, bc_RLE, bc_R, bc_R, bc_PDF, bc_L});
  EXPECT_EQ(Levels(runs), (std::vector<uint16_t>{0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(runs[4].Cls, bc_BN);
  // Left-to-right text inside a right-to-left embedding goes one up again.
  EXPECT_EQ(Levels(Resolved({bc_L, bc_RLE, bc_L, bc_PDF, bc_L})), (std::vector<uint16_t>{0, 1, 2, 1, 0}));
  // An override forces the class of what it encloses.
  const TDynRunArray over = Resolved({bc_L, bc_RLO, bc_L, bc_L, bc_PDF, bc_L});
  EXPECT_EQ(Classes(over)[2], bc_R);
  EXPECT_EQ(Levels(over)[3], 1);
}

TEST(BiDiUtilsTest, PdfAtParagraphLevelIsABoundaryNeutral) {
  const TDynRunArray runs = Resolved({bc_R, bc_PDF, bc_L});
  EXPECT_EQ(Classes(runs), (std::vector<uint8_t>{bc_R, bc_BN, bc_L}));
  EXPECT_EQ(Levels(runs), (std::vector<uint16_t>{1, 1, 2}));
  EXPECT_EQ(Levels(runs)[2], Levels(Resolved({bc_R, bc_L}))[1]);
}

TEST(BiDiUtilsTest, EmbeddingsStopBelowLevel63) {
  // Paragraph level 0: the 31st embedding reaches 61.
  std::vector<TBidiClass> classes(32, bc_RLE);
  classes.push_back(bc_L);
  const TDynRunArray runs = Resolved(classes);
  EXPECT_EQ(runs[30].Level, 61);
  EXPECT_EQ(runs[30].Cls, bc_BN);
  // The 32nd would reach 63: it keeps its class and level.
  EXPECT_EQ(runs[31].Cls, bc_RLE);
  EXPECT_EQ(runs[31].Level, 0);
  EXPECT_EQ(runs[32].Level, 62);  // L on odd level 61 goes one up
}

TEST(BiDiUtilsTest, RangeBeyondTheArrayAnswersZeroAndKeepsWhatWasResolved) {
  TDynRunArray runs = Runs({bc_L, bc_L});
  EXPECT_EQ(BidiResolveLevels(runs, 0, 3, rdeL2R), 0);
  EXPECT_EQ(Levels(runs), (std::vector<uint16_t>{2, 2}));
  EXPECT_EQ(BidiResolveLevels(runs, -1, 2, rdoNone), 0);
  EXPECT_EQ(BidiResolveLevels(runs, 0, 0, rdoNone), 0);
  // A range inside the array leaves the records outside it alone.
  TDynRunArray part = Runs({bc_R, bc_L, bc_WS});
  EXPECT_EQ(BidiResolveLevels(part, 1, 1, rdoNone), 1);
  EXPECT_EQ(part[0].Level, 0);
  EXPECT_EQ(part[2].Cls, bc_WS);
}

TEST(BiDiUtilsTest, ReordersByLevels) {
  std::vector<int32_t> order;
  TDynRunArray runs = Runs({bc_L, bc_R, bc_R, bc_L});
  for (auto [i, level] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 0}}) runs[i].Level = static_cast<uint16_t>(level);
  EXPECT_EQ(BidiReorderByLevels(runs, 0, 4, order), 4);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1, 3}));
  runs[0].Level = runs[1].Level = 2;
  EXPECT_EQ(BidiReorderByLevels(runs, 0, 2, order), 2);
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));
  // Nested levels: 1 2 2 1 reverses twice inside, once outside.
  for (auto [i, level] : {std::pair{0, 1}, {1, 2}, {2, 2}, {3, 1}}) runs[i].Level = static_cast<uint16_t>(level);
  BidiReorderByLevels(runs, 0, 4, order);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0}));
  // Indexes are those of the array.
  BidiReorderByLevels(runs, 1, 3, order);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(BidiReorderByLevels(runs, 2, 5, order), 0);
}

TEST(BiDiUtilsTest, RunDirectionOverrideForcesOnlyAgainstTheNaturalDirection) {
  TDynRunArray hebrew = Resolved({bc_R}, rdoL2R);
  EXPECT_EQ(hebrew[0].Cls, bc_L);
  EXPECT_EQ(RunDirectionOverride(hebrew[0]), rdoL2R);
  const TDynRunArray spaces = Resolved({bc_R, bc_WS, bc_R});
  EXPECT_EQ(spaces[1].Cls, bc_R);
  EXPECT_EQ(RunDirectionOverride(spaces[1]), rdoR2L);
  EXPECT_EQ(RunDirectionOverride(spaces[0]), rdoNone);
  EXPECT_EQ(RunDirectionOverride(TRun{0, bc_L, bc_L}), rdoNone);
}

TEST(BiDiUtilsTest, FirstStrongClassDecidesTheDirection) {
  EXPECT_TRUE(IsRightToLeftText(u"12 " + kHebrew3 + u"abc", 1, 100));
  EXPECT_TRUE(IsRightToLeftText(u" \u0627", 1, 2));
  EXPECT_FALSE(IsRightToLeftText(u"  a" + kHebrew3, 1, 10));
  EXPECT_TRUE(IsRightToLeftText(u"  a" + kHebrew3, 4, 10));
  EXPECT_FALSE(IsRightToLeftText(u"123", 1, 3));
  EXPECT_FALSE(IsRightToLeftText(u"", 1, 3));
  EXPECT_TRUE(FirstStrongIsRightToLeft(Runs({bc_WS, bc_AL, bc_L}), 0, 3));
  EXPECT_FALSE(FirstStrongIsRightToLeft(Runs({bc_WS, bc_AL, bc_L}), 2, 5));
}

}  // namespace
}  // namespace tamrel
