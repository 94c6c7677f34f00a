/*
 * Exercises TByteString values, which share reference-counted TByteArray storage, and the
 * TByteStringBuilder, which grows a buffer and hands it over as a result. It also covers the free
 * helpers for joining, number text, comparison and hashing. Byte positions are zero-based and
 * clipped to the data, while UTF-16 text ranges start at 1. Most buffer helpers take the buffer's
 * highest valid index before their start and count. Comparisons and hashes decode the UTF-8 so
 * that byte strings agree with the same UTF-16 text.
 */
#include "core/text/kxByteString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

// --- Shared storage ---

TEST(ByteStringStorage, CopiesShareAndRangesCopyOnlyWhenNeeded) {
  const TByteString original = Bs("hello");
  const TByteString copy = original;
  // A plain copy adds a reference to the same array instead of duplicating bytes, which is why the
  // count is 2.
  EXPECT_TRUE(copy.Bytes().SharesStorageWith(original.Bytes()));
  EXPECT_EQ(original.Bytes().RefCount(), 2);

  // A range that covers the whole string after clipping reuses the storage: start -2 is raised to
  // 0 and count 99 is cut to 5.
  EXPECT_TRUE(TByteString::CopyRange(original, -2, 99).Bytes().SharesStorageWith(original.Bytes()));
  // The last argument forces a fresh copy even for the full range, and the bytes stay equal.
  const TByteString forced = TByteString::CopyRange(original, 0, 5, true);
  EXPECT_FALSE(forced.Bytes().SharesStorageWith(original.Bytes()));
  EXPECT_EQ(forced, original);
  EXPECT_EQ(TByteString::CopyRange(original, 1, 3).ToAnsi(), "ell");
  // Start 5 equals the byte count, so nothing is left to copy.
  EXPECT_TRUE(TByteString::CopyRange(original, 5, 3).IsEmpty());

  TByteString assigned;
  // AssignBytes takes the array by reference count rather than by copying it.
  assigned.AssignBytes(original.Bytes());
  EXPECT_TRUE(assigned.Bytes().SharesStorageWith(original.Bytes()));
}

TEST(ByteStringStorage, EmptyStringsHaveNoStorage) {
  EXPECT_TRUE(TByteString().IsEmpty());
  EXPECT_TRUE(Bs("").IsEmpty());
  EXPECT_TRUE(TByteString::FromText(u"").IsEmpty());
  // The second argument is the highest index, so only the first, empty element is joined.
  EXPECT_TRUE(JoinByteStrings(std::vector<TByteString>{Bs(""), TByteString()}.data(), 1).IsEmpty());
  // Start 3 lies past the buffer's highest index 2, which gives an empty string.
  EXPECT_TRUE(ByteStringFromRange(BytePointer("abc"), 2, 3, 5).IsEmpty());
}

TEST(ByteStringStorage, ResizingASharedArrayLeavesTheOtherHolderAlone) {
  TByteArray first(BytePointer("abc"), 3);
  TByteArray second = first;
  // Growing a shared array detaches it first. second gets its own copy, first keeps its length and
  // drops back to one reference, and the two new bytes are zero.
  second.SetLength(5);
  EXPECT_EQ(first.Length(), 3);
  EXPECT_EQ(first.RefCount(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.Data()), 5), std::string("abc\0\0", 5));
  second[0] = 'x';
  EXPECT_EQ(first[0], 'a');
}

TEST(ByteStringMaking, JoinsConcatsAndRanges) {
  const std::vector<TByteString> parts = {Bs("ab"), TByteString(), Bs("c"), Bs("de")};
  // Highest index 3 takes all four parts, and the empty one adds nothing.
  EXPECT_EQ(JoinByteStrings(parts.data(), 3).ToAnsi(), "abcde");
  EXPECT_EQ(ConcatByteStrings(Bs("x"), Bs("yz")).ToAnsi(), "xyz");
  // The second argument is the buffer's highest index; start -1 is raised to 0 and three bytes are
  // taken.
  EXPECT_EQ(ByteStringFromRange(BytePointer("abcdef"), 5, -1, 3).ToAnsi(), "abc");
  // From index 4 only indices 4 and 5 remain, so count 10 is cut to 2.
  EXPECT_EQ(ByteStringFromRange(BytePointer("abcdef"), 5, 4, 10).ToAnsi(), "ef");
  // The text start is 1-based, so x is skipped, and each surrogate of the pair is written as its
  // own three-byte sequence.
  EXPECT_EQ(TByteString::FromText(u"x\u00E9\U0001F600", 2, 10).ToAnsi(), "\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  // The most negative 32- and 64-bit values must print with all their digits.
  EXPECT_EQ(TByteString::FromInt(-2147483647 - 1).ToAnsi(), "-2147483648");
  EXPECT_EQ(TByteString::FromInt64(INT64_MIN).ToAnsi(), "-9223372036854775808");
}

TEST(ByteStringMaking, GuidText) {
  TGUID guid;
  const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  guid.D1 = 0x33221100;
  guid.D2 = 0x5544;
  guid.D3 = 0x7766;
  std::copy(bytes + 8, bytes + 16, guid.D4);
  // D1, D2 and D3 print as hex numbers and D4 as its bytes in order, in upper case inside braces.
  EXPECT_EQ(TByteString::FromGuid(guid).ToAnsi(), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
  TByteStringBuilder builder;
  // Position -1 appends; the GUID is then inserted at index 1, between the brackets.
  builder.InsertText(-1, u"[]");
  builder.InsertGuid(1, guid);
  EXPECT_EQ(builder.TakeResult().ToAnsi(), "[{33221100-5544-7766-8899-AABBCCDDEEFF}]");
}

TEST(ByteStringMaking, FloatTextDropsTrailingZeros) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.5, "0.5"}, {10, "10"}, {-2, "-2"}, {2.5, "2.5"}, {3, "3"}, {-0.125, "-0.125"},
      {0.1, "0.1"}, {1e20, "100000000000000000000"}, {100, "100"},
  };
  // The first argument is the number of decimal digits. Trailing zeros and a bare point are
  // dropped, and large values print without an exponent.
  for (const auto& [value, text] : cases) EXPECT_EQ(TByteString::FromFloat(16, value).ToAnsi(), text) << value;
  // With two digits, 0.666... rounds up to 0.67.
  EXPECT_EQ(TByteString::FromFloat(2, 2.0 / 3).ToAnsi(), "0.67");
  EXPECT_EQ(TByteString::FromFloat(0, 2.5).ToAnsi(), "2");  // ties to even
}

TEST(ByteStringMaking, JoinedNumbers) {
  const int32_t ints[] = {1, 2, 3, -4};
  // The arguments are the highest index 3, the start, the count and the separator.
  EXPECT_EQ(TByteString::JoinInts(ints, 3, 0, 3, ',').ToAnsi(), "1,2,3");
  // Start -1 is raised to 0, and count 100 is cut to all four values.
  EXPECT_EQ(TByteString::JoinInts(ints, 3, -1, 100, ';').ToAnsi(), "1;2;3;-4");
  EXPECT_EQ(TByteString::JoinInts(ints, 3, 2, 100, ',').ToAnsi(), "3,-4");
  // Start 4 is past the highest index and count 0 selects nothing; both give an empty string.
  EXPECT_TRUE(TByteString::JoinInts(ints, 3, 4, 1, ',').IsEmpty());
  EXPECT_TRUE(TByteString::JoinInts(ints, 3, 0, 0, ',').IsEmpty());
  const double floats[] = {0.5, 1, -2.25};
  // Here 2 is the highest index and 16 is the digit count used for each value's text.
  EXPECT_EQ(TByteString::JoinFloats(floats, 2, 16, 0, 3, ',').ToAnsi(), "0.5,1,-2.25");
}

// --- Number text ---

struct TIntCase {
  std::string Text;
  int32_t Value;
};

TEST(ByteStringNumbers, ToIntDef) {
  // These all give the default 7: out-of-range values, a tab, a trailing space, a sign followed by
  // a blank, a second sign, a hex prefix and empty text. Spaces and backspaces before the number
  // are skipped, and leading zeros do not count toward overflow.
  const std::vector<TIntCase> cases = {
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"2147483648", 7}, {"21474836470", 7},
      {"-2147483649", 7}, {" \b 42", 42}, {"\t5", 7}, {"+5", 5}, {"- 5", 7}, {"5 ", 7}, {"", 7}, {"-", 7},
      {"+-5", 7}, {"0x10", 7}, {"00000000002147483647", 2147483647}, {"-0", 0},
  };
  for (const TIntCase& c : cases) EXPECT_EQ(Bs(c.Text).ToIntDef(7), c.Value) << '"' << c.Text << '"';
  const TByteString s = Bs("ab123cd");
  // Start 2 with count 3 selects 123; count 4 pulls in the letter c, so the default is returned.
  EXPECT_EQ(s.ToIntDef(7, 2, 3), 123);
  EXPECT_EQ(s.ToIntDef(7, 2, 4), 7);
  EXPECT_EQ(s.ToInt(2, 2), 12);
  // ToInt falls back to 0 when the whole string is not a number.
  EXPECT_EQ(s.ToInt(), 0);
}

TEST(ByteStringNumbers, ToInt64Def) {
  EXPECT_EQ(Bs("9223372036854775807").ToInt64Def(7), INT64_MAX);
  EXPECT_EQ(Bs("-9223372036854775807").ToInt64Def(7), -INT64_MAX);
  // The 64-bit parse falls back to the default on overflow, from one past INT64_MAX upward.
  EXPECT_EQ(Bs("9223372036854775808").ToInt64Def(7), 7);
  EXPECT_EQ(Bs("99999999999999999999").ToInt64Def(7), 7);
  EXPECT_EQ(Bs(" -12345678901").ToInt64Def(7), -12345678901);
  // ToInt64 returns 0 when the text ends in a letter.
  EXPECT_EQ(Bs("12x").ToInt64(), 0);
}

struct TFloatCase {
  std::string Text;
  double Value;
};

TEST(ByteStringNumbers, ToFloatDef) {
  // A lone point reads as 0, and digits may stand on only one side of the point. A dangling
  // exponent, a second point or a fractional exponent gives the default 1.5, and a tiny exponent
  // underflows to 0.
  const std::vector<TFloatCase> cases = {
      {".5", 0.5},   {"1e3", 1000},     {"2.5E-1", 0.25}, {"1e", 1.5},    {"1.2.3", 1.5},   {"12x", 1.5},
      {"-0.125", -0.125}, {" +3", 3}, {".", 0},        {"", 1.5},      {"-", 1.5},       {"1e+2", 100},
      {"0.1", 0.1},  {"1e-3", 0.001},   {"5.", 5},        {"1e2.5", 1.5}, {"0e99999", 0},  {"1e-99999", 0},
      {"123456789012345678", 123456789012345678.0}, {"6.02214076e23", 6.02214076e23},
  };
  for (const TFloatCase& c : cases) EXPECT_EQ(Bs(c.Text).ToFloatDef(1.5), c.Value) << '"' << c.Text << '"';
  // A huge exponent yields infinity rather than the default.
  EXPECT_TRUE(std::isinf(Bs("1e99999").ToFloatDef(1.5)));
  // Start 1 with count 3 picks 2.5 out from between the x's.
  EXPECT_EQ(Bs("x2.5x").ToFloat(1, 3), 2.5);
}

TEST(ByteStringNumbers, HexBoolAndOne) {
  EXPECT_EQ(Bs("ff").HexToIntDef(9), 255u);
  // Empty text reads as 0 rather than the default, but an invalid digit or a leading blank gives
  // the default.
  EXPECT_EQ(Bs("").HexToIntDef(9), 0u);
  EXPECT_EQ(Bs("1g").HexToIntDef(9), 9u);
  EXPECT_EQ(Bs(" 1").HexToIntDef(9), 9u);
  // Hex digits are accepted in either case.
  EXPECT_EQ(Bs("DeadBeef").HexToInt(), 0xDEADBEEFu);
  EXPECT_EQ(Bs("123456789").HexToInt(), 0x23456789u);  // wraps at 32 bits

  const TByteString flags = Bs("01x");
  // ToBoolDef takes the default, a start and a count; only a single byte 0 or 1 is read, and
  // anything else gives the default.
  EXPECT_FALSE(flags.ToBoolDef(true, 0, 1));
  EXPECT_TRUE(flags.ToBoolDef(false, 1, 1));
  EXPECT_TRUE(flags.ToBoolDef(true, 2, 1));     // neither 0 nor 1
  EXPECT_TRUE(flags.ToBoolDef(true, 0, 2));     // more than one byte
  EXPECT_FALSE(flags.ToBoolDef(false, -1, 2));  // negative start
  // IsOne holds only for a range that is exactly the byte 1; the range from 1 with count 100 is
  // not.
  EXPECT_TRUE(flags.IsOne(1, 1));
  EXPECT_TRUE(flags.IsOne(1, 100) == false);
  EXPECT_TRUE(Bs("1").IsOne());
  EXPECT_FALSE(Bs("0").IsOne());
}

// --- Reading ---

TEST(ByteStringReading, TextAnsiAndBufferCopies) {
  const TByteString s = Bs("a\xC3\xA9z");
  EXPECT_EQ(s.ToText(), u"a\u00E9z");
  // Start 1 with count 2 covers exactly the two bytes of the accented letter.
  EXPECT_EQ(s.ToText(1, 2), u"\u00E9");
  EXPECT_EQ(s.ToText(1, 1), u"");  // cut sequence
  // One invalid byte empties the whole conversion instead of leaving it partial.
  EXPECT_EQ(Bs("bad\xFF").ToText(), u"");
  // Start -1 is raised to 0 with the count kept, and start 4 lies at the end, leaving nothing.
  EXPECT_EQ(s.ToAnsi(-1, 1), "a");
  EXPECT_EQ(s.ToAnsi(4, 1), "");
  // ClampCount gives how many bytes a range keeps: 2 from index 2, 2 from a start raised to 0, and
  // 0 past the end.
  EXPECT_EQ(s.ClampCount(2, 100), 2);
  EXPECT_EQ(s.ClampCount(-3, 2), 2);
  EXPECT_EQ(s.ClampCount(9, 2), 0);

  uint8_t buffer[4] = {'.', '.', '.', '.'};
  // The arguments are the source start and count, the buffer, its highest index 3 and the write
  // position 2. Only two bytes fit, so the copy stops inside a multi-byte sequence.
  EXPECT_EQ(s.CopyToBuffer(0, 100, buffer, 3, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "..a\xC3");
  // A write position past the highest index copies nothing, and a negative one is raised to 0.
  EXPECT_EQ(s.CopyToBuffer(0, 100, buffer, 3, 4), 0);
  EXPECT_EQ(s.CopyToBuffer(3, 100, buffer, 3, -1), 1);
  EXPECT_EQ(buffer[0], 'z');
}

TEST(ByteStringReading, ByteSets) {
  const TByteSet blanks(" \t");
  const TByteString s = Bs("  \tkey = 1");
  // SkipBytesInSet returns the first index not in the set, and FindByteInSet returns the first
  // index in it. A negative start is raised to 0, and a miss returns ByteCount.
  EXPECT_EQ(s.SkipBytesInSet(0, blanks), 3);
  EXPECT_EQ(s.FindByteInSet(3, blanks), 6);
  EXPECT_EQ(s.FindByteInSet(-5, TByteSet("=")), 7);
  EXPECT_EQ(s.FindByteInSet(0, TByteSet("#")), s.ByteCount());
  // Skipping to the end returns the length, 3.
  EXPECT_EQ(Bs("   ").SkipBytesInSet(1, blanks), 3);
}

TEST(ByteStringReading, EqualsSliceAndBuffer) {
  const TByteString word = Bs("bc");
  const TByteString text = Bs("abcd");
  // EqualsSlice compares the whole receiver with a start-and-count range of the other string, with
  // the count cut at its end.
  EXPECT_TRUE(word.EqualsSlice(text, 1, 2));
  EXPECT_FALSE(word.EqualsSlice(text, 1, 3));
  EXPECT_FALSE(word.EqualsSlice(text, 0, 2));
  EXPECT_TRUE(Bs("cd").EqualsSlice(text, 2, 100));
  // Highest index 3, start 1 and count 2 select bc from the buffer.
  EXPECT_TRUE(word.EqualsBuffer(BytePointer("abcd"), 3, 1, 2));
  // With shared storage only a range covering the whole string matches.
  const TByteString same = text;
  EXPECT_TRUE(same.EqualsSlice(text, -1, 4));
  EXPECT_FALSE(same.EqualsSlice(text, 0, 3));
  // An empty receiver equals the empty range at the end of text.
  EXPECT_TRUE(TByteString().EqualsSlice(text, 4, 1));
}

TEST(ByteStringReading, IntToByteText) {
  uint8_t buffer[6] = {};
  // The arguments are the value, the buffer, highest index 5, the write position and a limit; on
  // success the call returns the number of bytes written.
  EXPECT_EQ(IntToByteText(-123, buffer, 5, 1, 6), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 1, 4), "-123");
  // Five digits from position 2 would reach past index 5, so the call returns minus the needed
  // length and writes nothing; buffer[2] still holds the 1 of -123.
  EXPECT_EQ(IntToByteText(12345, buffer, 5, 2, 6), -5);
  // Limit 0 leaves no room, which again gives a negative result, and buffer[0] stays zero.
  EXPECT_EQ(IntToByteText(1, buffer, 5, 0, 0), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[2], '1');
}

// --- Comparisons ---

TEST(ByteStringComparison, WithUtf16Text) {
  // CompareText decodes the UTF-8 and compares code points against the UTF-16 text.
  EXPECT_EQ(Bs("\xC3\xA9").CompareText(u"\u00E9"), 0);
  EXPECT_EQ(Bs("abc").CompareTextIgnoreCase(u"ABC"), 0);
  EXPECT_NE(Bs("abc").CompareText(u"ABC"), 0);
  // When one side is a prefix of the other, the result is exactly -1 or 1; a differing character
  // fixes only the sign.
  EXPECT_EQ(Bs("ab").CompareText(u"abc"), -1);
  EXPECT_EQ(Bs("abc").CompareText(u"ab"), 1);
  EXPECT_LT(Bs("abc").CompareText(u"abd"), 0);
  EXPECT_EQ(Bs("\xC3\x84" "B").CompareTextIgnoreCase(u"\u00E4b"), 0);
  EXPECT_EQ(Bs("k").CompareTextIgnoreCase(u"\u212A"), 0);  // Kelvin sign folds to k
  // Both UTF-8 forms of a character above U+FFFF equal its surrogate pair.
  EXPECT_EQ(Bs("\xF0\x9F\x98\x80").CompareText(u"\U0001F600"), 0);
  EXPECT_EQ(Bs("\xED\xA0\xBD\xED\xB8\x80").CompareText(u"\U0001F600"), 0);
  // Code point order, not UTF-16 unit order.
  EXPECT_GT(Bs("\xF0\x9F\x98\x80").CompareText(u"\uFFFD"), 0);
  // Byte range 2,3 and 1-based text range 2,3 both select the three letters.
  EXPECT_EQ(Bs("xxABCxx").CompareRangeTextIgnoreCase(2, 3, u"-abc-", 2, 3), 0);
  EXPECT_EQ(Bs("xxABCxx").CompareRangeText(2, 3, u"ABC"), 0);
}

TEST(ByteStringComparison, InvalidSequencesCountAsMinusOne) {
  // The stray continuation byte counts as -1, which sorts below the text's code point 0.
  EXPECT_LT(Bs("a\x80").CompareText(UString{u'a', u'\0'}), 0);
  // Each malformed sequence counts as -1, so a truncated sequence and an invalid lead byte compare
  // equal.
  EXPECT_EQ(Bs("a\xE2\x82").Compare(Bs("a\xFF")), 0);
  EXPECT_LT(Bs("\xC3").CompareText(u"a"), 0);
}

TEST(ByteStringComparison, BetweenByteStringsAndBuffers) {
  // Byte strings also compare by code point, so the four-byte form equals the six-byte surrogate
  // form.
  EXPECT_EQ(Bs("\xF0\x9F\x98\x80").Compare(Bs("\xED\xA0\xBD\xED\xB8\x80")), 0);
  // Start 1 with count 8 slices the other string, and the capital sharp s folds simply to the
  // lowercase one.
  EXPECT_EQ(Bs("Stra\xC3\x9F" "E").CompareIgnoreCase(Bs("xSTRA\xE1\xBA\x9E" "ex"), 1, 8), 0);
  // Folding maps one code point to one, so sharp s never matches ss.
  EXPECT_NE(Bs("Strasse").CompareIgnoreCase(Bs("Stra\xC3\x9F" "e")), 0);
  // CompareBuffer takes the buffer, its highest index, a start and a count. With count 2 the
  // receiver is compared against the shorter ab, so it is greater.
  EXPECT_EQ(Bs("abc").CompareBuffer(BytePointer("zabcz"), 4, 1, 3), 0);
  EXPECT_GT(Bs("abc").CompareBuffer(BytePointer("zabcz"), 4, 1, 2), 0);
  EXPECT_EQ(Bs("ABC").CompareBufferIgnoreCase(BytePointer("zabcz"), 4, 1, 3), 0);
  // The empty string sorts first, and two default strings are equal.
  EXPECT_LT(Bs("").Compare(Bs("a")), 0);
  EXPECT_EQ(TByteString().Compare(TByteString()), 0);
}

// --- Hash ---

TEST(ByteStringHash, PinnedValues) {
  // Empty text hashes to 0, and the byte hash of ab must give the same pinned value as the text
  // hash.
  EXPECT_EQ(HashText(u""), 0u);
  EXPECT_EQ(HashText(u"ab"), 0x83DB60C5u);
  EXPECT_EQ(ByteRangeHash(BytePointer("ab"), 2, 0), 0x83DB60C5u);
  // The hash of a number's text equals the hash of its decimal bytes.
  EXPECT_EQ(HashOfIntText(-42), ByteRangeHash(BytePointer("-42"), 3, 0));
  // Negative code points and those above U+10FFFF leave the hash unchanged.
  EXPECT_EQ(HashAddCodePoint(5, -1), 5u);
  EXPECT_EQ(HashAddCodePoint(5, 0x110000), 5u);
}

TEST(ByteStringHash, TextAndItsUtf8HashAlike) {
  const std::vector<UString> texts = {u"plain", u"caf\u00E9", u"\u20AC 5", u"x\U0001F600y", u"\u4E01\u00DF",
                                      UString{u'a', char16_t(0xD800), u'b'}};
  for (const UString& text : texts) {
    // Each text, including one with a lone high surrogate, is encoded and must hash alike as bytes
    // and as text, both with and without case.
    const TByteString bytes = TByteString::FromText(text);
    EXPECT_EQ(bytes.Hash(), HashText(text));
    EXPECT_EQ(bytes.HashIgnoreCase(), HashTextIgnoreCase(text));
  }
  // The standard four-byte form hashes like the surrogate pair.
  EXPECT_EQ(Bs("x\xF0\x9F\x98\x80y").Hash(), HashText(u"x\U0001F600y"));
  EXPECT_EQ(Bs("x\xF0\x9F\x98\x80y").HashIgnoreCase(), HashTextIgnoreCase(u"X\U0001F600Y"));
}

TEST(ByteStringHash, IgnoringCaseFoldsSimply) {
  EXPECT_EQ(Bs("\xC3\x84" "B").HashIgnoreCase(), HashTextIgnoreCase(u"\u00E4b"));
  // Folding reaches above the BMP and maps the Kelvin sign to k, but sharp s does not expand to
  // ss, and the plain hash keeps case.
  EXPECT_EQ(HashTextIgnoreCase(u"\U00010400"), HashTextIgnoreCase(u"\U00010428"));
  EXPECT_EQ(HashTextIgnoreCase(u"\u212A"), HashTextIgnoreCase(u"k"));
  EXPECT_NE(HashTextIgnoreCase(u"\u00DF"), HashTextIgnoreCase(u"ss"));
  EXPECT_NE(HashText(u"A"), HashText(u"a"));
  // Byte range 1,2 and 1-based text range 2,2 select the same two letters.
  EXPECT_EQ(Bs("xABx").HashIgnoreCase(1, 2), HashTextIgnoreCase(u"-ab-", 2, 2));
  // Start -3 is raised to 0 and count 100 is cut, so the range covers the whole string.
  EXPECT_EQ(Bs("ab").Hash(-3, 100), HashText(u"ab"));
  // Invalid sequences add nothing.
  EXPECT_EQ(Bs("a\x80" "b").Hash(), HashText(u"ab"));
}

// --- Builder ---

TEST(ByteStringBuilder, GrowsFromSixteenByDoubling) {
  TByteStringBuilder large;
  // With nothing allocated, a first need above 16 bytes gets exactly that capacity: here 20 bytes
  // from start 0 of a buffer whose highest index is 19.
  large.InsertBuffer(-1, BytePointer("01234567890123456789"), 19, 0, 20);
  EXPECT_EQ(large.Capacity(), 20);

  TByteStringBuilder builder;
  EXPECT_EQ(builder.Capacity(), 0);
  builder.InsertText(-1, u"abc");
  // Three bytes round up to the minimum capacity of 16.
  EXPECT_EQ(builder.Capacity(), 16);
  // Thirteen fill bytes bring the length to 16, which still fits.
  builder.MakeRoom(-1, 13, '.');
  EXPECT_EQ(builder.Capacity(), 16);
  // The 17th byte doubles the capacity to 32.
  builder.AppendByte('!');
  EXPECT_EQ(builder.Capacity(), 32);
  // Forty more bytes at the front need 57, and one doubling from 32 gives 64.
  builder.MakeRoom(0, 40, '-');
  EXPECT_EQ(builder.Capacity(), 64);
  EXPECT_EQ(builder.Length(), 57);
}

// Content beyond a 32-bit length cannot be held: the gap would otherwise be
// opened past the clamped storage.
TEST(ByteStringBuilder, RoomBeyondThirtyTwoBitsIsRefused) {
  TByteStringBuilder builder;
  builder.InsertText(-1, u"abc");
  EXPECT_THROW(builder.MakeRoom(-1, INT32_MAX, 'x'), std::bad_alloc);
  EXPECT_EQ(builder.Length(), 3);
  EXPECT_EQ(builder.Capacity(), 16);
  EXPECT_EQ(builder.ToText(), u"abc");
}

TEST(ByteStringBuilder, TakeResultTrimsAndHandsOverTheStorage) {
  TByteStringBuilder builder;
  builder.InsertText(-1, u"hello");
  EXPECT_EQ(builder.Capacity(), 16);
  // TakeResult trims the storage to the 5 used bytes and leaves the builder with no length or
  // capacity, so a second call returns an empty string.
  const TByteString result = builder.TakeResult();
  EXPECT_EQ(result.ByteCount(), 5);
  EXPECT_EQ(result.ToAnsi(), "hello");
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_EQ(builder.Capacity(), 0);
  EXPECT_TRUE(builder.TakeResult().IsEmpty());

  // Reset sets capacity 4, which the four bytes fill exactly.
  builder.Reset(4);
  builder.InsertText(-1, u"full");
  const uint8_t* storage = builder.Data();
  EXPECT_EQ(builder.TakeResult().Data(), storage);  // no copy when full to the byte
}

TEST(ByteStringBuilder, InsertionsAtPositions) {
  TByteStringBuilder builder;
  // Each insert returns the position it wrote at, and -1 appends.
  EXPECT_EQ(builder.InsertText(-1, u"ad"), 0);
  EXPECT_EQ(builder.InsertText(1, u"bc"), 1);
  EXPECT_EQ(builder.InsertInt(99, -5), 4);  // beyond Length appends
  // Inserting 11 digits at 0 shifts the rest and brings the length to 17.
  EXPECT_EQ(builder.InsertInt64(0, 10000000000), 0);
  // Width 2 keeps only the low two hex digits of 0x1FF, and width 4 pads 0xA with zeros.
  EXPECT_EQ(builder.InsertHex(-1, 0x1FF, 2), 17);
  EXPECT_EQ(builder.InsertHex(-1, 0xA, 4), 19);
  EXPECT_EQ(builder.InsertFloat(-1, 16, 0.25), 23);
  EXPECT_EQ(builder.ToText(), u"10000000000abcd-5FF000A0.25");
  EXPECT_EQ(builder.ToText(11, 4), u"abcd");
  // MakeRoom opens a gap of two fill bytes at 11 and returns the gap's position.
  EXPECT_EQ(builder.MakeRoom(11, 2, '_'), 11);
  EXPECT_EQ(builder.ToText(11, 6), u"__abcd");
  // ToBytes copies the range with start 13 and count 2, which begins with a.
  TByteArray copy = builder.ToBytes(13, 2);
  ASSERT_EQ(copy.Length(), 2);
  EXPECT_EQ(copy[0], 'a');
}

TEST(ByteStringBuilder, BinaryWordsTextAndBytes) {
  TByteStringBuilder builder;
  // Words are written least significant byte first.
  builder.InsertWord16(-1, 0x0102);
  builder.InsertWord32(-1, 0x03040506);
  // Text start 1 with count 5 is cut to the pair, which is written as two three-byte sequences.
  builder.InsertText(-1, u"\U0001F600", 1, 5);
  // Byte string starts are zero-based, so start 1 skips x.
  builder.InsertBytes(-1, Bs("xyz"), 1, 100);
  // Highest index 1 and start 1 take only the closing bracket, which is inserted at the front.
  builder.InsertBuffer(0, BytePointer("<>"), 1, 1, 5);
  EXPECT_EQ(builder.TakeResult().ToAnsi(), std::string(">\x02\x01\x06\x05\x04\x03") + "\xED\xA0\xBD\xED\xB8\x80yz");
}

TEST(ByteStringBuilder, DeleteBytes) {
  TByteStringBuilder builder;
  EXPECT_EQ(builder.DeleteBytes(0, 1), 0);  // no storage
  builder.InsertText(-1, u"abcdef");
  EXPECT_EQ(builder.DeleteBytes(6, 1), 0);  // at Length
  // A negative start or a zero count deletes nothing.
  EXPECT_EQ(builder.DeleteBytes(-1, 1), 0);
  EXPECT_EQ(builder.DeleteBytes(1, 0), 0);
  // The return value is the number of bytes removed, here b and c.
  EXPECT_EQ(builder.DeleteBytes(1, 2), 2);
  EXPECT_EQ(builder.ToText(), u"adef");
  // Count 100 is cut to the two bytes left after index 2.
  EXPECT_EQ(builder.DeleteBytes(2, 100), 2);
  EXPECT_EQ(builder.ToText(), u"ad");
}

}  // namespace
}  // namespace tamrel
