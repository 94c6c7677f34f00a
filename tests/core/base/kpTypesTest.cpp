/*
 * Unit tests pin down the kpTypes helpers: hexadecimal, decimal and trimmed float text, a
 * delimiter tokenizer, GUID text and creation, unaligned byte access, small arithmetic, capacity
 * growth, ranges, rectangles and points, date-time parts, and the unit's start-up and finalization
 * state. Each test calls the helpers directly with fixed inputs. Most tests loop over a table of
 * cases and attach the inputs to each failure message. The last test runs finalization in a
 * death-test child process, so the unit stays initialised for every other test.
 */
#include "core/base/kpTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

// Readable failure messages for UTF-16 results.
TEST(NumberText, NumberToHex) {
  struct TCase {
    uint64_t Value;
    int32_t Digits;
    const char* Expected;
  };
  // Digits is a minimum width. Shorter values are padded with zeros, and longer ones keep all
  // their digits, so {0xABCDEF, 2} gives six. A zero or negative width gives just the needed
  // digits, with one digit for 0. Letters are upper case, and UINT64_MAX shows all sixteen digits.
  const TCase cases[] = {
      {255, 1, "FF"},
      {10, 4, "000A"},
      {0, 0, "0"},
      {0, 3, "000"},
      {0x1234, -3, "1234"},
      {0xABCDEF, 2, "ABCDEF"},
      {UINT64_MAX, 0, "FFFFFFFFFFFFFFFF"},
      {1, 20, "00000000000000000001"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Narrow(NumberToHex(c.Value, c.Digits)), c.Expected) << c.Value << " " << c.Digits;
}

TEST(NumberText, FloatToTextTrimmed) {
  struct TCase {
    double Value;
    int32_t Decimals;
    const char* Expected;
  };
  // Trailing zeros after the point and a bare point are trimmed, so 3.0 at two decimals gives "3".
  // Rounding follows the stored binary value with ties to even, so 0.375 gives 0.38. 1e20 prints
  // all its integer digits with no exponent.
  const TCase cases[] = {
      {2.5, 3, "2.5"},
      {3.0, 2, "3"},
      {100, 0, "100"},  // no decimals: the zeros of the integer stay
      {100, 2, "100"},
      {0.0, 3, "0"},
      {-1.5, 2, "-1.5"},
      {2.675, 2, "2.67"},  // 2.675 is stored below the half
      {0.125, 2, "0.12"},  // an exact half rounds to even
      {0.375, 2, "0.38"},
      {1e20, 1, "100000000000000000000"},
      {2.5, -1, "2"},  // a negative count means no decimals (2.5 rounds to even)
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Narrow(FloatToTextTrimmed(c.Value, c.Decimals)), c.Expected) << c.Value << " " << c.Decimals;
}

// The most negative values have no positive counterpart of the same width, so they check that the
// minus sign and all digits come out.
TEST(NumberText, DecimalTexts) {
  EXPECT_EQ(IntegerToText(0), u"0");
  EXPECT_EQ(IntegerToText(INT32_MIN), u"-2147483648");
  EXPECT_EQ(Int64ToText(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(Int64ToText(INT64_MAX), u"9223372036854775807");

  // Padding goes in front of the whole text, minus sign included, so -7 at width 4 gives "00-7". A
  // width at or below the text length leaves the number as it is.
  EXPECT_EQ(IntegerToTextPadded(7, 3, u'0'), u"007");
  EXPECT_EQ(IntegerToTextPadded(-7, 4, u'0'), u"00-7");
  EXPECT_EQ(IntegerToTextPadded(5, 3, u' '), u"  5");
  EXPECT_EQ(IntegerToTextPadded(1234, 2, u'0'), u"1234");
  EXPECT_EQ(IntegerToTextPadded(12, -1, u'0'), u"12");
}

// The offset is zero-based into the buffer and the count is the number of units copied: offset 2,
// count 3 of "abcdef" gives "cde". A zero or negative count gives empty text.
TEST(NumberText, TextFromChars) {
  const char16_t buffer[] = u"abcdef";
  EXPECT_EQ(TextFromChars(buffer, 2, 3), u"cde");
  EXPECT_EQ(TextFromChars(buffer, 0, 0), u"");
  EXPECT_EQ(TextFromChars(buffer, 1, -4), u"");
}

// Positions are one-based. Walking "a,,bc" from 1 yields "a", then the empty field between the
// commas, then "bc". The call that finds no field leaves position at length plus one (6) and
// clears the token, so no stale value survives.
TEST(NumberText, NextTokenWalksFieldsIncludingEmptyOnes) {
  const UString text = u"a,,bc";
  int32_t position = 1;
  UString token = u"stale";
  std::vector<UString> seen;
  while (NextToken(text, position, token, u',')) seen.push_back(token);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], u"a");
  EXPECT_EQ(seen[1], u"");
  EXPECT_EQ(seen[2], u"bc");
  EXPECT_EQ(position, 6);
  EXPECT_EQ(token, u"");
}

// After a token, the position sits on the delimiter that ended it, and the next call steps past
// it. In "ab;c", the ';' is at one-based index 3.
TEST(NumberText, NextTokenPositions) {
  UString token;
  int32_t position = -3;  // below 1 starts at the beginning
  EXPECT_TRUE(NextToken(u"ab;c", position, token, u';'));
  EXPECT_EQ(token, u"ab");
  EXPECT_EQ(position, 3);  // on the delimiter

  position = 2;  // a trailing delimiter gives one empty token
  // Position 2 of "a;" is the delimiter, so the call yields the empty field after it and moves to
  // 3, one past the end. The next call finds nothing.
  EXPECT_TRUE(NextToken(u"a;", position, token, u';'));
  EXPECT_EQ(token, u"");
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(NextToken(u"a;", position, token, u';'));

  position = 1;
  // Empty text has no fields at all, unlike text ending in a delimiter.
  EXPECT_FALSE(NextToken(u"", position, token, u';'));
}

// The expected value that the raw-byte, text and parse checks below all compare against.
constexpr TGUID kSampleGUID = {0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// Sixteen raw bytes are copied straight into the struct and must equal kSampleGUID's fields. The
// text is braced upper-case hex, and TextToGUID also accepts lower-case digits, giving back the
// same bytes.
TEST(GUIDs, TextOfGivenBytesAndBack) {
  const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  TGUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  EXPECT_TRUE(GUIDsEqual(guid, kSampleGUID));
  const UString text = GUIDToText(guid);
  EXPECT_EQ(text, u"{33221100-5544-7766-8899-AABBCCDDEEFF}");

  TGUID parsed{};
  ASSERT_TRUE(TextToGUID(text, parsed));
  EXPECT_TRUE(MemoryEqual(&parsed, bytes, sizeof bytes));
  ASSERT_TRUE(TextToGUID(u"{33221100-5544-7766-8899-aabbccddeeff}", parsed));
  EXPECT_EQ(parsed, kSampleGUID);
}

// TextToGUID accepts only the 38-unit braced form, with hyphens in their places and hex digits
// everywhere else. Each rejected text breaks one of these rules, and on failure the output keeps
// its previous value.
TEST(GUIDs, TextToGUIDRejectsOtherForms) {
  const UString rejected[] = {
      u"33221100-5544-7766-8899-AABBCCDDEEFF",     // 36, no braces
      u"{33221100-5544-7766-8899-AABBCCDDEEFF}}",  // 39
      u"[33221100-5544-7766-8899-AABBCCDDEEFF]",
      u"{33221100-5544-7766+8899-AABBCCDDEEFF}",
      u"{33221100-5544-7766-8899-AABBCCDDEEFG}",
      u"{3322110 -5544-7766-8899-AABBCCDDEEFF}",
      u"",
  };
  for (const UString& text : rejected) {
    TGUID guid = kSampleGUID;
    EXPECT_FALSE(TextToGUID(text, guid)) << Narrow(text);
    EXPECT_EQ(guid, kSampleGUID) << "unchanged on failure";
  }
}

// In a random version-4 GUID's text, index 15 is the first digit of the third group and must be
// '4'. Index 20 is the first digit of the fourth group and must be 8, 9, A or B. CreateGUID
// returns 0 on success, and all 64 results must differ.
TEST(GUIDs, CreatedGUIDsAreRandomVersion4) {
  std::set<UString> texts;
  for (int i = 0; i < 64; ++i) {
    TGUID guid{};
    ASSERT_EQ(CreateGUID(guid), 0);
    const UString text = GUIDToText(guid);
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], u'4') << Narrow(text);
    EXPECT_NE(UString(u"89AB").find(text[20]), UString::npos) << Narrow(text);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 64u);
  EXPECT_FALSE(GUIDsEqual(NewGUID(), NewGUID()));
}

// Values are written at odd offsets to show that no alignment is needed. The int64 at 5 fills
// bytes 5..12 with its lowest byte first. A big-endian read of bytes 9..12 therefore sees 0x04,
// 0x03, 0x02, 0x01 in that order and yields 0x04030201.
TEST(ByteOrder, ReadsAndWritesAtUnalignedOffsets) {
  uint8_t buffer[32] = {};
  WriteInt32At(buffer, 1, -2);
  WriteInt64At(buffer, 5, INT64_C(0x0102030405060708));
  WriteSingleAt(buffer, 13, 1.5f);
  WriteDoubleAt(buffer, 17, -0.25);
  EXPECT_EQ(ReadInt32At(buffer, 1), -2);
  EXPECT_EQ(ReadInt64At(buffer, 5), INT64_C(0x0102030405060708));
  EXPECT_EQ(buffer[5], 0x08) << "native order is little-endian";
  EXPECT_EQ(ReadSingleAt(buffer, 13), 1.5f);
  EXPECT_EQ(ReadDoubleAt(buffer, 17), -0.25);
  EXPECT_EQ(ReadUInt32BigEndianAt(buffer, 9), 0x04030201u);
}

// UnsignedLess treats 0x80000000 as a large unsigned value, not a negative one. Clamp applies the
// high bound before the low one, so when low 4 exceeds high 1 the result is 4. MakeLong16 puts its
// first argument in the low half.
TEST(Arithmetic, SmallHelpers) {
  EXPECT_EQ(MaxOf(-3, 2), 2);
  EXPECT_EQ(MinOf(-3, 2), -3);
  EXPECT_TRUE(UnsignedLess(1, 0x80000000u));
  EXPECT_EQ(Clamp(5, 0, 3), 3);
  EXPECT_EQ(Clamp(-1, 0, 3), 0);
  EXPECT_EQ(Clamp(2, 4, 1), 4) << "the low bound wins";
  EXPECT_EQ(MakeLong16(0x1234, 0xABCD), 0xABCD1234u);

  // The product is formed in 64 bits, then divided with truncation toward zero, and the remainder
  // comes back by reference. For example, -7 * 3 = -21, and -21 / 2 is -10 with remainder -1.
  int32_t remainder = 0;
  EXPECT_EQ(MulDivTrunc(-7, 3, 2, remainder), -10);
  EXPECT_EQ(remainder, -1);
  EXPECT_EQ(MulDivTrunc(100000, 100000, 1000000, remainder), 10000) << "the product needs 64 bits";
  EXPECT_EQ(remainder, 0);
}

// The result rounds up toward positive infinity: -1.5 gives -1 and -0.0 gives 0. NaN and values
// outside int32 both give INT32_MIN, one value that marks failure.
TEST(Arithmetic, CeilSingle) {
  EXPECT_EQ(CeilSingle(1.2f), 2);
  EXPECT_EQ(CeilSingle(2.0f), 2);
  EXPECT_EQ(CeilSingle(-1.5f), -1);
  EXPECT_EQ(CeilSingle(-0.0f), 0);
  EXPECT_EQ(CeilSingle(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(CeilSingle(1e20f), INT32_MIN);
}

TEST(Arithmetic, GrowCapacity) {
  struct TCase {
    int32_t Needed;
    int32_t Capacity;
    int32_t ElementSize;
    bool Grown;
    int32_t Expected;
  };
  // Starting from zero or less, bigger elements get a smaller first capacity: 16 at size 4, 8 at
  // sizes 12 and 16, 4 at size 17. Otherwise the capacity doubles until it is strictly above
  // Needed: 3 goes 6, 12, 24, 48, 96, 192 for 100. A result past INT32_MAX is capped there. A
  // capacity already above Needed is kept, and the call returns false.
  const TCase cases[] = {
      {0, 0, 4, true, 16},  // the start value is always doubled at least once
      {3, 8, 4, false, 8},
      {8, 8, 4, true, 16},  // needed = capacity still grows
      {0, 0, 12, true, 8},
      {0, 0, 16, true, 8},
      {0, 0, 17, true, 4},
      {100, -5, 1, true, 128},
      {100, 3, 1, true, 192},
      {1 << 30, 0, 8, true, INT32_MAX},  // doubling would overflow 32 bits
      {INT32_MAX - 1, 1, 4, true, INT32_MAX},
  };
  for (const TCase& c : cases) {
    int32_t capacity = c.Capacity;
    EXPECT_EQ(GrowCapacity(c.Needed, capacity, c.ElementSize), c.Grown) << c.Needed << " " << c.Capacity;
    EXPECT_EQ(capacity, c.Expected) << c.Needed << " " << c.Capacity << " " << c.ElementSize;
  }
  // GrowCapacity8 from zero reaches 32 when 20 are needed.
  int32_t capacity = 0;
  EXPECT_TRUE(GrowCapacity8(20, capacity));
  EXPECT_EQ(capacity, 32);
}

// A range is a start and a count. RangeLast is Start + Count - 1, so 5 with 3 gives 7, and
// RangeContains covers Start through RangeLast inclusive. A count of zero or less is empty, prints
// "Empty", and equals any other empty range whatever its start.
TEST(Ranges, TextAndPredicates) {
  EXPECT_EQ(RangeToText({5, 0}), u"Empty");
  EXPECT_EQ(RangeToText({5, 3}), u"5:7");
  EXPECT_EQ(RangeToText({-2, 1}), u"-2:-2");
  EXPECT_EQ(RangeLast({5, 3}), 7);
  EXPECT_TRUE(RangeIsEmpty({5, -2}));
  EXPECT_TRUE(RangeEquals({5, 0}, {9, -1})) << "two empty ranges are equal";
  EXPECT_FALSE(RangeEquals({5, 1}, {5, 2}));
  EXPECT_TRUE(RangeContains({5, 3}, 7));
  EXPECT_FALSE(RangeContains({5, 3}, 8));
  EXPECT_FALSE(RangeContains({5, 3}, 4));
}

TEST(Ranges, Changes) {
  TRange range{0, 0};
  // RangeAssign returns true only when the stored range actually changes.
  EXPECT_TRUE(RangeAssign(range, {2, 4}));
  EXPECT_FALSE(RangeAssign(range, {2, 4}));

  // RangeIntersect keeps the overlap of the two ranges, here 4..5 with count 2. Intersecting with
  // the disjoint 9..9 then leaves the range empty.
  RangeIntersect(range, {4, 10});  // 2..5 and 4..13
  EXPECT_EQ(range.Start, 4);
  EXPECT_EQ(range.Count, 2);
  RangeIntersect(range, {9, 1});
  EXPECT_TRUE(RangeIsEmpty(range));

  RangeClear(range);
  RangeInclude(range, 7);  // an empty range becomes the index
  EXPECT_EQ(range.Start, 7);
  EXPECT_EQ(range.Count, 1);
  // Each index outside the range widens it: 3 gives 3..7, 9 gives 3..9, and 5 is already inside.
  // The count is therefore 7.
  RangeInclude(range, 3);
  RangeInclude(range, 9);
  RangeInclude(range, 5);
  EXPECT_EQ(range.Start, 3);
  EXPECT_EQ(range.Count, 7);

  // A second bound below the first gives an empty range.
  RangeSetBounds(range, 4, 3);
  EXPECT_EQ(range.Count, 0);
}

TEST(Rects, IntersectAndUnion) {
  struct TCase {
    TRect A;
    TRect B;
    bool Intersects;
    TRect Intersection;
    TRect Union;
  };
  // Rectangles are Left, Top, Right, Bottom, with Right and Bottom exclusive. An empty
  // intersection makes IntersectRect return false and write kEmptyResultRect. The union leaves out
  // an empty operand, whether it is A or B.
  const TCase cases[] = {
      // Touching at an edge: no overlap.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, kEmptyResultRect, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}, {0, 0, 10, 10}},
      // An empty operand is left out of the union.
      {{0, 0, 10, 10}, {50, 50, 50, 60}, false, kEmptyResultRect, {0, 0, 10, 10}},
      {{3, 3, 1, 1}, {5, 6, 7, 8}, false, kEmptyResultRect, {5, 6, 7, 8}},
  };
  for (const TCase& c : cases) {
    TRect out{};
    EXPECT_EQ(IntersectRect(out, c.A, c.B), c.Intersects);
    EXPECT_EQ(RectsIntersect(c.A, c.B), c.Intersects);
    // RectsEqual counts all empty rectangles as equal, so the field checks make sure an empty
    // result is exactly the expected rectangle.
    EXPECT_TRUE(RectsEqual(out, c.Intersection) && out.Left == c.Intersection.Left && out.Right == c.Intersection.Right);
    EXPECT_TRUE(UnionRect(out, c.A, c.B));
    EXPECT_TRUE(RectsEqual(out, c.Union) && out.Left == c.Union.Left && out.Bottom == c.Union.Bottom);
  }
  TRect out{};
  // With both operands empty, the union fails and writes inverted bounds: Left INT32_MAX and
  // Bottom INT32_MIN.
  EXPECT_FALSE(UnionRect(out, {0, 0, 0, 5}, {1, 1, 1, 1}));
  EXPECT_EQ(out.Left, INT32_MAX);
  EXPECT_EQ(out.Bottom, INT32_MIN);
  // The empty result grows to the other operand.
  EXPECT_TRUE(UnionRect(out, kEmptyResultRect, {1, 2, 3, 4}));
  EXPECT_EQ(out.Left, 1);
}

TEST(Rects, OneLineFunctions) {
  // RectFromBounds takes a corner plus width and height, while MakeRect takes both corners. So
  // 10,20 with size 5,7 ends at 15,27.
  const TRect rect = RectFromBounds(10, 20, 5, 7);
  EXPECT_TRUE(RectsEqual(rect, MakeRect(10, 20, 15, 27)));
  EXPECT_TRUE(RectsEqual(RectFromPointSize({10, 20}, {5, 7}), rect));
  EXPECT_TRUE(RectsEqual(RectFromSize({5, 7}), {0, 0, 5, 7}));
  EXPECT_TRUE(PointsEqual(RectSize(rect), {5, 7}));
  // The centre halves with integer division: (10 + 15) / 2 = 12 and (20 + 27) / 2 = 23.
  EXPECT_TRUE(PointsEqual(RectCenter(rect), {12, 23}));
  EXPECT_TRUE(PointsEqual(RectCenter({0, 0, -5, -5}), {-2, -2})) << "div truncates toward zero";
  EXPECT_TRUE(PointInRect(rect, {10, 20}));
  EXPECT_FALSE(PointInRect(rect, 15, 20)) << "right is exclusive";
  EXPECT_FALSE(PointInRect(rect, 10, 27)) << "bottom is exclusive";
  EXPECT_TRUE(RectContainsRect(rect, rect));
  // Inflating widens the rectangle past its own edges, so the original no longer contains it.
  EXPECT_FALSE(RectContainsRect(rect, InflatedRect(rect, 1, 0)));
  EXPECT_TRUE(IsRectEmpty({0, 0, 0, 10}));
  EXPECT_TRUE(RectsEqual({0, 0, 0, 10}, {5, 5, 1, 1})) << "two empty rectangles are equal";

  TRect moved = rect;
  // OffsetRect moves both corners. InflateRect then pushes each side outward, so the width grows
  // by twice dx: 0..5 becomes -2..7.
  OffsetRect(moved, -10, 1);
  EXPECT_TRUE(RectsEqual(moved, {0, 21, 5, 28}));
  InflateRect(moved, 2, 3);
  EXPECT_TRUE(RectsEqual(moved, {-2, 18, 7, 31}));

  TPoint point{1, 2};
  OffsetPoint(point, 3, 4);
  OffsetPointBy(point, {-4, -6});
  EXPECT_TRUE(IsZeroPoint(point));
  // PointMin and PointMax work per coordinate. The same helpers also take TWordPair.
  EXPECT_TRUE(PointsEqual(PointMin({1, 9}, {5, 2}), {1, 2}));
  EXPECT_TRUE(PointsEqual(PointMax({1, 9}, {5, 2}), {5, 9}));
  EXPECT_TRUE(IsZeroPoint(TWordPair{0, 0}));
  EXPECT_FALSE(PointsEqual(TWordPair{1, 2}, TWordPair{2, 1}));
}

TEST(Dates, PartsOfADateTime) {
  // The initializer fills the date fields and then the time fields, with Day fourth and
  // Millisecond last. DatePart and TimePart split the struct into two 8-byte halves. Setting the
  // date half after the time half keeps the hour.
  TDateTime moment{2024, 2, 4, 29, 23, 59, 58, 999};
  const TDateComponents date = moment.DatePart();
  const TTimeComponents time = moment.TimePart();
  EXPECT_EQ(date.Day, 29);
  EXPECT_EQ(time.Millisecond, 999);
  moment.SetTimePart({1, 2, 3, 4});
  moment.SetDatePart({1999, 12, 5, 31});
  EXPECT_EQ(moment.Year, 1999);
  EXPECT_EQ(moment.Hour, 1);
  static_assert(sizeof(TDateTime) == 16 && sizeof(TDateComponents) == 8 && sizeof(TTimeComponents) == 8);
}


// State 1 shows the unit was initialised before any test ran.
TEST(UnitState, StartUpInitialisedTheUnit) { EXPECT_EQ(KpTypesUnitState(), 1); }

// The threadsafe style re-runs the binary for the child, so finalizing there leaves the parent's
// unit initialised. The held-block count stays within 0..32768 and does not shrink on a later
// call, and sizes 2 and 3 give the same count. After FinalizeKpTypes, the state is 2 and the count
// is 0. The child reports every check through its exit code, and std::_Exit skips static
// destructors.
TEST(UnitStateDeathTest, FinalisationReleasesTheLowBlocksAndMarksTheUnit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int32_t held = PushAllocationsAbove4GB(1 << 16);
        // Blocks stay held across calls; a size below 4 takes none.
        const bool counted = held >= 0 && held <= 32768 && PushAllocationsAbove4GB(64) >= held &&
                             PushAllocationsAbove4GB(3) == PushAllocationsAbove4GB(2);
        FinalizeKpTypes();
        std::_Exit(counted && KpTypesUnitState() == 2 && PushAllocationsAbove4GB(2) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamrel
