/*
 * Tests three helpers: fade states that ease between 0 and 1 over a duration read from a manual
 * clock, keyword tables looked up without regard to case, and a parser that turns "key: value;
 * ..." text into coded pairs delivered to a callback. Keyword tables are searched linearly while
 * small, build an index at the first lookup after they grow, and drop it again on the next
 * addition. Copies made with KeywordAssign share one entries array until either copy adds. The
 * parser resolves keys through a keyword table and passes each value to the callback as bytes.
 */
#include "controls/media/kxFadeKeywords.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

// --- Fade states ---

TEST(FadeState, GlidesTowardsOneAndBackFromWhereItWas) {
  TManualClock clock(5000);
  TFadeState state;
  EXPECT_EQ(FadeValue(state), 0.0f);
  EXPECT_TRUE(FadeTo(state, true, 200));
  EXPECT_EQ(FadeValue(state), 0.0f);
  clock.Advance(50);
  // 50 ms of a 200 ms fade from 0 towards 1 gives 50 / 200 = 0.25.
  EXPECT_FLOAT_EQ(FadeValue(state), 0.25f);

  // Switched back after 50 ms it glides from 0.25 to 0 in 50 ms.
  EXPECT_TRUE(FadeTo(state, false, 200));
  EXPECT_FLOAT_EQ(FadeValue(state), 0.25f);
  clock.Advance(25);
  EXPECT_FLOAT_EQ(FadeValue(state), 0.125f);
  clock.Advance(25);
  EXPECT_EQ(FadeValue(state), 0.0f);
  EXPECT_FALSE(state.Active);

  // Towards 1 again: arrives after the full 200 ms and rests there.
  EXPECT_TRUE(FadeTo(state, true, 200));
  clock.Advance(199);
  EXPECT_LT(FadeValue(state), 1.0f);
  clock.Advance(1);
  EXPECT_EQ(FadeValue(state), 1.0f);
  EXPECT_FALSE(state.Active);
  // A fade towards the value it already rests at reports no change.
  EXPECT_FALSE(FadeTo(state, true, 200));
  EXPECT_EQ(FadeValue(state), 1.0f);
}

TEST(FadeState, ADurationOfZeroJumps) {
  TManualClock clock;
  TFadeState state;
  EXPECT_TRUE(FadeTo(state, true, 0));
  EXPECT_FALSE(state.Active);
  EXPECT_EQ(FadeValue(state), 1.0f);
  // A negative duration jumps just as zero does.
  EXPECT_TRUE(FadeTo(state, false, -5));
  EXPECT_EQ(FadeValue(state), 0.0f);
}

TEST(FadeState, StaysSmoothAfterDaysOfUptime) {
  // 30 days of milliseconds: a single-precision clock would step by 256 ms.
  TManualClock clock(int64_t{30} * 24 * 3600 * 1000 + 7);
  TFadeState state;
  FadeTo(state, true, 100);
  clock.Advance(10);
  EXPECT_FLOAT_EQ(FadeValue(state), 0.1f);
}

// --- Keyword tables ---

TKeywordTable TableOf(std::initializer_list<std::pair<const char16_t*, int32_t>> entries) {
  TKeywordTable table;
  for (const auto& [name, value] : entries) KeywordAdd(table, name, value);
  return table;
}

TEST(KeywordTable, FindsWithoutRegardToCaseLinearlyThenThroughAnIndex) {
  // Five entries stay below the point where an index is built.
  TKeywordTable table = TableOf({{u"Min", 1}, {u"Max", 2}, {u"Dec", 3}, {u"Default", 4}, {u"Step", 5}});
  EXPECT_EQ(KeywordCount(table), 5);
  EXPECT_EQ(KeywordValue(table, u"min"), 1);
  EXPECT_EQ(KeywordValue(table, u"DEFAULT"), 4);
  EXPECT_EQ(KeywordValue(table, u"Def"), -1);
  EXPECT_EQ(KeywordIndexSize(table), 0);  // five entries: searched linearly

  // KeywordAdd returns the new entry's 0-based index, so the sixth entry is at 5.
  EXPECT_EQ(KeywordAdd(table, u"Unit", 6), 5);
  EXPECT_EQ(KeywordIndexSize(table), 0);  // built at the next lookup
  EXPECT_EQ(KeywordValue(table, u"unit"), 6);
  // After that lookup the index has 8 slots for the six entries.
  EXPECT_EQ(KeywordIndexSize(table), 8);
  for (const char16_t* name : {u"MIN", u"max", u"dEc", u"default", u"step", u"UNIT"})
    EXPECT_GE(KeywordValue(table, name), 1) << std::string(name, name + 3);
  EXPECT_EQ(KeywordValue(table, u"none"), -1);
  // Ranges of a longer text, in UTF-16 (1-based) and UTF-8 (0-based).
  EXPECT_EQ(KeywordFind(table, u"xxSTEPxx", 3, 4), 4);
  EXPECT_EQ(KeywordFindBytes(table, TByteString::FromText(u"[dec]"), 1, 3), 2);
  // An addition drops the index.
  KeywordAdd(table, u"Extra", 7);
  EXPECT_EQ(KeywordIndexSize(table), 0);
  EXPECT_EQ(KeywordValue(table, u"extra"), 7);
}

TEST(KeywordTable, TheFirstEqualEntryWinsWithAndWithoutIndex) {
  TKeywordTable table = TableOf({{u"a", 1}, {u"A", 2}});
  EXPECT_EQ(KeywordValue(table, u"a"), 1);
  // Six more entries make eight, enough for an index, and the lookup must still return the first
  // equal entry.
  for (int32_t i = 0; i < 6; ++i) KeywordAdd(table, u"k" + std::u16string(1, static_cast<char16_t>('0' + i)), 10 + i);
  EXPECT_EQ(KeywordValue(table, u"A"), 1);
  EXPECT_GT(KeywordIndexSize(table), 0);
}

TEST(KeywordTable, CopiesShareUntilOneOfThemAdds) {
  TKeywordTable source = TableOf({{u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}, {u"e", 5}, {u"f", 6}, {u"g", 7}});
  TKeywordTable copy;
  // After the assignment the test expects the source to carry an index of 8 and both tables to
  // point at the same entries array.
  KeywordAssign(copy, source);
  EXPECT_EQ(KeywordIndexSize(source), 8);
  EXPECT_EQ(copy.Entries.get(), source.Entries.get());
  EXPECT_EQ(KeywordValue(copy, u"G"), 7);
  // Both add an eighth entry into what was one array: neither sees the other's.
  KeywordAdd(copy, u"h", 8);
  KeywordAdd(source, u"z", 26);
  EXPECT_EQ(KeywordValue(copy, u"h"), 8);
  EXPECT_EQ(KeywordValue(copy, u"z"), -1);
  EXPECT_EQ(KeywordValue(source, u"z"), 26);
  EXPECT_EQ(KeywordValue(source, u"h"), -1);
}

// --- Key-value lists ---

struct TPairs {
  std::vector<std::pair<int32_t, std::string>> Got;
  int32_t RefuseCode = -1;
  // Records every pair it receives and refuses only RefuseCode, whose default of -1 matches no key
  // here.
  bool Take(int32_t code, const TByteString& value) {
    Got.emplace_back(code, value.ToAnsi());
    return code != RefuseCode;
  }
};

TEST(KeyValueList, ParseTable) {
  struct TCase {
    const char16_t* Text;
    bool Result;
    std::vector<std::pair<int32_t, std::string>> Pairs;
  };
  // Keys match without regard to case, a space before the colon is allowed, values are trimmed but
  // keep their inner spaces, and a trailing ";" is fine. An empty segment, an empty value, an
  // unknown key, a missing colon or an empty key makes the parse fail, and only the pairs before
  // that point are delivered.
  const TCase cases[] = {
      {u"Min: 0 ; Max:  100 ;", true, {{1, "0"}, {2, "100"}}},
      {u"  min:-5", true, {{1, "-5"}}},
      {u"", true, {}},
      {u"   ", true, {}},
      {u"Default: a b c", true, {{4, "a b c"}}},
      {u"Min: 0;;Max: 1", false, {{1, "0"}}},
      {u"Min:;Max: 1", false, {}},
      {u"Min: 1; Max:   ; Dec: 2", false, {{1, "1"}}},
      {u"Min: 1; Size: 3; Max: 2", false, {{1, "1"}}},
      {u"Min 1", false, {}},
      {u"Min", false, {}},
      {u": 1", false, {}},
      {u"Dec : 2", true, {{3, "2"}}},
  };
  TKeywordTable table = TableOf({{u"Min", 1}, {u"Max", 2}, {u"Dec", 3}, {u"Default", 4}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
    TPairs pairs;
    EXPECT_EQ(ParseKeyValueList(table, c.Text, TKeyValueCallback::Bind<&TPairs::Take>(&pairs)), c.Result);
    EXPECT_EQ(pairs.Got, c.Pairs);
  }
}

// A callback that returns false ends the parse at once with false, so "Max" is never delivered.
TEST(KeyValueList, ACallbackRefusalStopsTheParse) {
  TKeywordTable table = TableOf({{u"Min", 1}, {u"Max", 2}});
  TPairs pairs;
  pairs.RefuseCode = 1;
  EXPECT_FALSE(ParseKeyValueList(table, u"Min: 1; Max: 2", TKeyValueCallback::Bind<&TPairs::Take>(&pairs)));
  EXPECT_EQ(pairs.Got.size(), 1u);
}

}  // namespace
}  // namespace tamrel
