/*
 * Checks the text helpers that turn strings into numbers, lists, trimmed or quoted text, search
 * results, formatted messages, hex values, GUIDs and hashes. Most tests run a table of inputs
 * through one function and compare the results. Errors are checked two ways: by the thrown
 * EConvertError, and by the variant that returns a default or a status. Text positions passed to
 * and returned from these helpers are 1-based.
 */
#include "core/text/kxStringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/text/kxByteString.h"
#include "core/containers/kxHashLists.h"

namespace tamrel {
namespace {

// Runs TextToInt and returns the message of the EConvertError it throws, or "no error" when the
// text converts, so a test can compare the exact wording.
std::string ConvertErrorMessage(const UString& text) {
  try {
    TextToInt(text);
  } catch (const EConvertError& error) {
    return error.what();
  }
  return "no error";
}

TEST(TextToInt, RunTimeSyntax) {
  struct Case {
    const char16_t* Text;
    int32_t Value;
  };
  // The prefixes $, 0x and X mean hex, & means octal and % means binary, and leading blanks and
  // tabs are skipped. Values wider than 32 bits keep their low 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1, and 2147483648 wraps to INT32_MIN.
  const Case cases[] = {
      {u" 42", 42},           {u"\t-7", -7},       {u"+5", 5},          {u"$1F", 31},
      {u"0x10", 16},          {u"X1f", 31},        {u"&17", 15},        {u"%101", 5},
      {u"-$10", -16},         {u"0007", 7},        {u"$FFFFFFFF", -1},  {u"2147483648", INT32_MIN},
      {u"4294967297", 1},     {u"-2147483648", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.Text), c.Value) << ::testing::PrintToString(UString(c.Text));
  // A NUL ends the number.
  EXPECT_EQ(TextToInt(UString(u"12\0zz", 5)), 12);
}

TEST(TextToInt, MalformedTextRaisesWithTheInputInQuotes) {
  EXPECT_EQ(ConvertErrorMessage(u"12a"), "\"12a\" is not a valid integer value");
  EXPECT_EQ(ConvertErrorMessage(u"\u00E9"), "\"\u00E9\" is not a valid integer value");
  // Each of these throws: empty or sign-only text, a prefix with no digits, a trailing blank, a
  // digit outside its base (8 in octal, 2 in binary), a doubled sign, a value beyond 64 bits, and
  // 256 characters of otherwise valid digits.
  for (const UString& text : {UString(u""), UString(u" "), UString(u"-"), UString(u"$"), UString(u"0x"),
                              UString(u"42 "), UString(u"1.5"), UString(u"&8"), UString(u"%2"), UString(u"--1"),
                              UString(u"9223372036854775808"), UString(u"$1FFFFFFFFFFFFFFFF"),
                              UString(255, u'0') + u"1"}) {
    EXPECT_THROW(TextToInt(text), EConvertError) << ::testing::PrintToString(text);
    // TextToIntDef returns the given default where TextToInt would throw.
    EXPECT_EQ(TextToIntDef(text, -99), -99);
  }
  // 255 characters are still read.
  EXPECT_EQ(TextToInt(UString(254, u'0') + u"1"), 1);
}

TEST(TextToInt, WiderAndEightBitForms) {
  // The 64-bit forms take the full signed range, and sixteen hex F digits wrap to -1. The
  // eight-bit Ansi forms follow the same syntax, including a blank before the hex prefix and
  // rejection of an inner blank.
  EXPECT_EQ(TextToInt64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(TextToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(TextToInt64(u"4294967296"), int64_t{1} << 32);
  EXPECT_EQ(AnsiTextToInt(" $ff"), 255);
  EXPECT_EQ(AnsiTextToInt64("-12"), -12);
  EXPECT_EQ(AnsiTextToIntDef("x", 3), 3);
  EXPECT_THROW(AnsiTextToInt("1 2"), EConvertError);
  EXPECT_THROW(TextToInt64(u"9223372036854775808"), EConvertError);
}

TEST(TextToFloat, DecimalSyntax) {
  // Accepted forms include a leading blank, a sign, a missing integer or fraction part, and either
  // exponent case. An exponent that is too small underflows to 0, while 1e400 overflows and
  // throws.
  EXPECT_EQ(TextToFloat(u" 2.5"), 2.5);
  EXPECT_EQ(TextToFloat(u"-1e3"), -1000.0);
  EXPECT_EQ(TextToFloat(u"+.5"), 0.5);
  EXPECT_EQ(TextToFloat(u"5."), 5.0);
  EXPECT_EQ(TextToFloat(u"1E-2"), 0.01);
  EXPECT_EQ(TextToFloat(u"1e-400"), 0.0);
  EXPECT_EQ(AnsiTextToFloat("0.125"), 0.125);
  // A comma is not read as the decimal point, and the message uses the same wording as the integer
  // errors.
  try {
    TextToFloat(u"2,5");
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "\"2,5\" is not a valid integer value");
  }
  for (const UString& text : {UString(u""), UString(u"."), UString(u"1e"), UString(u"e5"), UString(u"1e400"),
                              UString(u"nan"), UString(u"1.5 ")})
    EXPECT_THROW(TextToFloat(text), EConvertError) << ::testing::PrintToString(text);

  // TryTextToFloat returns 0 on success and a nonzero code otherwise. For "1.5x" the 4 is the
  // 1-based position of the x, and the value is left as it was.
  double value = -1;
  EXPECT_EQ(TryTextToFloat(u"1.5x", value), 4);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(TryTextToFloat(u"", value), 1);
  EXPECT_EQ(TryTextToFloat(u"3.25", value), 0);
  EXPECT_EQ(value, 3.25);
}

TEST(TryTextToInt, StrictSyntaxReportsWhereItStopped) {
  struct Case {
    const char16_t* Text;
    int32_t Result;
    int32_t Value;  // after starting from 99
  };
  // TryTextToInt returns 0 on success, or else the 1-based position where parsing stopped; on
  // overflow that is one past the end, 11 for the ten digits of 2147483648. Unlike TextToInt it
  // rejects a plus sign and a leading blank, and it accepts a trailing CR LF. On failure the value
  // is left alone, except that empty text or a bare CR LF sets it to 0.
  const Case cases[] = {
      {u"42", 0, 42},         {u"42 ", 3, 99},       {u"+5", 1, 99},  {u"-", 1, 99},
      {u"2147483648", 11, 99}, {u"", 1, 0},          {u"-12", 0, -12}, {u"7\r\n", 0, 7},
      {u"\r\n", 1, 0},        {u"-2147483648", 0, INT32_MIN},            {u"5x7", 2, 99},
      {u" 5", 1, 99},         {u"99999999999999999999999", 24, 99},     {u"-x", 1, 99},
  };
  for (const Case& c : cases) {
    int32_t value = 99;
    EXPECT_EQ(TryTextToInt(c.Text, value), c.Result) << ::testing::PrintToString(UString(c.Text));
    EXPECT_EQ(value, c.Value) << ::testing::PrintToString(UString(c.Text));
  }
  // The 64-bit form holds 2^31, and for 2^63 it reports 20, one past the nineteen digits.
  int64_t wide = 0;
  EXPECT_EQ(TryTextToInt64(u"2147483648", wide), 0);
  EXPECT_EQ(wide, int64_t{1} << 31);
  EXPECT_EQ(TryTextToInt64(u"9223372036854775808", wide), 20);
}

TEST(ParseIntPrefix, ReadsDigitsFromThePosition) {
  // ParseIntPrefix reads a sign and digits starting at the 1-based position and moves the position
  // to the first character after them. From 3 in "x=-15,3" it reads -15 and stops on the comma at
  // 6. With no digits it returns 0 and leaves the position unchanged.
  int32_t position = 3;
  EXPECT_EQ(ParseIntPrefix(u"x=-15,3", position), -15);
  EXPECT_EQ(position, 6);
  position = 1;
  EXPECT_EQ(ParseIntPrefix(u"abc", position), 0);
  EXPECT_EQ(position, 1);
  position = 2;
  EXPECT_EQ(ParseIntPrefix(u"a7\t", position), 7);
  EXPECT_EQ(position, 3);
}

// Collects each item NextListItem yields. The position carries the scan from one call to the next,
// and start comes back 1-based, hence start - 1 for substr.
std::vector<UString> ListItems(const UString& text, bool trim) {
  std::vector<UString> items;
  int32_t position = 0, start = 0, length = 0;
  while (NextListItem(text, position, start, length, trim)) items.push_back(text.substr(start - 1, length));
  return items;
}

TEST(ListItems, CommaSeparatedItems) {
  // Empty items between commas are kept, a trailing comma adds no item, and trimming drops blanks
  // and tabs around each item.
  EXPECT_EQ(ListItems(u"a,,b", false), (std::vector<UString>{u"a", u"", u"b"}));
  EXPECT_EQ(ListItems(u" a ,\tb", true), (std::vector<UString>{u"a", u"b"}));
  EXPECT_EQ(ListItems(u"1,", true), (std::vector<UString>{u"1"}));
  // An item of blanks keeps one.
  EXPECT_EQ(ListItems(u"   ,x", true), (std::vector<UString>{u" ", u"x"}));
  EXPECT_TRUE(ListItems(u"", true).empty());
  // CountListItems agrees with NextListItem: empty text has no items and a trailing comma adds
  // none.
  EXPECT_EQ(CountListItems(u"1, 2,3", true), 3);
  EXPECT_EQ(CountListItems(u"", true), 0);
  EXPECT_EQ(CountListItems(u"1,", false), 1);
}

TEST(ListItems, TypedListsConvertEveryItem) {
  std::vector<int32_t> ints;
  // Items may carry blanks and any prefix TextToInt accepts.
  ParseIntList(ints, u" 1, $10 ,-3");
  EXPECT_EQ(ints, (std::vector<int32_t>{1, 16, -3}));
  std::vector<uint8_t> bytes;
  // Byte items keep their low 8 bits, so 257 gives 1.
  ParseByteList(bytes, u"257,255");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 255}));
  std::vector<float> singles;
  ParseSingleList(singles, u"0.1, 2");
  EXPECT_EQ(singles, (std::vector<float>{0.1f, 2.0f}));
  // An empty item is not a number, so the whole parse throws.
  EXPECT_THROW(ParseIntList(ints, u"1,,2"), EConvertError);
  EXPECT_THROW(ParseSingleList(singles, u"1,x"), EConvertError);
}

TEST(ListItems, ArraysCountEveryItemButStoreOnlyTheRoom) {
  double floats[2] = {};
  // ParseFloatArray returns the count of all items, four here, but only the first two land in the
  // array, and the blank item takes the default 9.0. On a bad item it returns the negated 1-based
  // position of the offending character in the whole text: the x in "1,2.5x" is at 6, the trailing
  // blank in "1,2 " is at 4, and a lone "-" fails one past its end, at 2.
  EXPECT_EQ(ParseFloatArray(u"1.5, ,-2,7", floats, 1, 9.0), 4);
  EXPECT_EQ(floats[0], 1.5);
  EXPECT_EQ(floats[1], 9.0);
  EXPECT_EQ(ParseFloatArray(u"1,2.5x", floats, 1, 0), -6);
  EXPECT_EQ(ParseFloatArray(u"1,2 ", floats, 1, 0), -4);
  EXPECT_EQ(ParseFloatArray(u"-", floats, 1, 0), -2);

  int32_t ints[3] = {};
  // Bad characters are reported the same way here (-4 for the x). Two items are stored while all
  // four are counted, and ints[2] keeps its 0.
  EXPECT_EQ(ParseIntArray(u"1,2x", ints, 2), -4);
  EXPECT_EQ(ParseIntArray(u"4, 5,,6", ints, 2), 4);
  EXPECT_EQ(ints[0], 4);
  EXPECT_EQ(ints[1], 5);
  EXPECT_EQ(ints[2], 0);
  EXPECT_EQ(ParseIntArray(u"-1", ints, 2), -1);

  UString parts[2];
  // The full count, three, is returned while two items are stored. The first item loses its
  // leading blank but keeps its trailing one, and the tab before b is dropped. Unlike
  // CountListItems, empty text counts as one empty item and a trailing comma adds one.
  EXPECT_EQ(SplitText(u" a ,\tb,c", parts, 1), 3);
  EXPECT_EQ(parts[0], u"a ");
  EXPECT_EQ(parts[1], u"b");
  EXPECT_EQ(SplitText(u"", parts, 1), 1);
  EXPECT_EQ(parts[0], u"");
  EXPECT_EQ(SplitText(u"x,", parts, 1), 2);
}

TEST(Trimming, EachTrimDropsItsOwnCharacters) {
  // StripSpaces removes only space characters, so a tab survives. The left and right trims also
  // drop tabs, CR and LF, and LengthWithoutTrailingControls drops a trailing CR, LF or tab but
  // stops at a space.
  EXPECT_EQ(StripSpaces(u"   "), u"");
  EXPECT_EQ(StripSpaces(u"\t "), u"\t");
  EXPECT_EQ(StripSpaces(u"  a b "), u"a b");
  EXPECT_EQ(TrimLeftBlanks(u"\r\n a "), u"a ");
  EXPECT_EQ(TrimRightBlanks(u" a \t\n"), u" a");
  EXPECT_EQ(LengthWithoutTrailingControls(u"ab \r\n"), 3);
  EXPECT_EQ(LengthWithoutTrailingControls(u"\t"), 0);
}

TEST(Quoting, WrapsUnlessAlreadyQuoted) {
  // Text that already starts and ends with the quote is left as is, but a single quote character
  // does not count as both ends, so it gets wrapped into three. UnquoteText strips only a matching
  // pair, and the Ansi forms decode their UTF-8 bytes first.
  EXPECT_EQ(QuoteText(u"a b", u'"'), u"\"a b\"");
  EXPECT_EQ(QuoteText(u"\"a\"", u'"'), u"\"a\"");
  EXPECT_EQ(QuoteText(u"\"", u'"'), u"\"\"\"");
  EXPECT_EQ(QuoteText(u"", u'\''), u"''");
  EXPECT_EQ(UnquoteText(u"'x'", u'\''), u"x");
  EXPECT_EQ(UnquoteText(u"''", u'\''), u"");
  EXPECT_EQ(UnquoteText(u"'", u'\''), u"'");
  EXPECT_EQ(UnquoteText(u"'x", u'\''), u"'x");
  EXPECT_EQ(QuoteAnsiText("caf\xC3\xA9", '"'), u"\"caf\u00E9\"");
  EXPECT_EQ(UnquoteAnsiText("\"\xC3\xA9\"", '"'), u"\u00E9");
}

TEST(Search, CharactersAndDelimiters) {
  // Positions are 1-based, with 0 when the character is absent. IsCharOneOf is false outside 1
  // through the length, and LastDelimiterPos finds the last character from the set: the dot in
  // "dir/file.ext" at 9.
  EXPECT_EQ(PosOfChar(u"a/b/c", u'/'), 2);
  EXPECT_EQ(LastPosOfChar(u"a/b/c", u'/'), 4);
  EXPECT_EQ(PosOfChar(u"abc", u'/'), 0);
  EXPECT_TRUE(IsCharOneOf(u"/\\", u"a\\b", 2));
  EXPECT_FALSE(IsCharOneOf(u"/\\", u"a\\b", 0));
  EXPECT_FALSE(IsCharOneOf(u"/\\", u"a\\b", 4));
  EXPECT_EQ(LastDelimiterPos(u"/.", u"dir/file.ext"), 9);
  EXPECT_EQ(LastDelimiterPos(u"/.", u"name"), 0);
  EXPECT_EQ(LastDelimiterPosAnsi("/.", "a/b"), 2);
}

TEST(Search, CompareAtAndMatchAt) {
  // CompareAt returns 0 on a match, otherwise the difference of the first unequal units. MatchAt
  // is false at position 0.
  EXPECT_EQ(CompareAt(u"hello", u"ll", 3), 0);
  EXPECT_EQ(CompareAt(u"hello", u"lm", 3), u'l' - u'm');
  EXPECT_TRUE(MatchAt(u"he", u"hello", 1));
  EXPECT_FALSE(MatchAt(u"lo!", u"hello", 4));  // runs past the end: no match, no read outside
  EXPECT_FALSE(MatchAt(u"h", u"hello", 0));
}

TEST(Search, PosExStaysInsideTheRange) {
  const UString text = u"abcabcab";
  // PosEx searches from a 1-based start to an inclusive end, and a match must lie wholly inside
  // that range. Starts below 1 are raised, ends past the text are lowered, and an empty pattern
  // finds nothing.
  EXPECT_EQ(PosEx(u"abc", text), 1);
  EXPECT_EQ(PosEx(u"abc", text, 2), 4);
  EXPECT_EQ(PosEx(u"abc", text, 2, 5), 0);  // 4..6 does not fit inside 5
  EXPECT_EQ(PosEx(u"abc", text, 2, 6), 4);
  EXPECT_EQ(PosEx(u"c", text, -3, 100), 3);
  EXPECT_EQ(PosEx(u"", text), 0);
  EXPECT_EQ(LastPosEx(u"abc", text), 4);
  // The "ab" at 7 ends at 8, so an end of 7 excludes it and leaves the one at 4, and the range 5
  // to 6 holds only "bc".
  EXPECT_EQ(LastPosEx(u"ab", text), 7);
  EXPECT_EQ(LastPosEx(u"ab", text, 1, 7), 4);
  EXPECT_EQ(LastPosEx(u"ab", text, 5, 6), 0);
}

TEST(Search, ReplaceText) {
  struct Case {
    const char16_t* Text;
    const char16_t* Find;
    const char16_t* Replace;
    bool IgnoreCase;
    const char16_t* Result;
  };
  // Matches are replaced left to right without overlap, so "aaa" gives "ba". An empty pattern or
  // one longer than the text leaves it unchanged, and ignoring case covers accented letters too.
  const Case cases[] = {
      {u"aaaa", u"aa", u"b", false, u"bb"},
      {u"aaa", u"aa", u"b", false, u"ba"},
      {u"Hello HELLO", u"hello", u"x", true, u"x x"},
      {u"Hello HELLO", u"hello", u"x", false, u"Hello HELLO"},
      {u"a.b.c", u".", u"--", false, u"a--b--c"},
      {u"ab", u"abc", u"x", false, u"ab"},
      {u"ab", u"", u"x", false, u"ab"},
      {u"\u00C9t\u00E9 \u00E9T\u00C9", u"\u00E9t\u00E9", u"summer", true, u"summer summer"},
      {u"ac", u"b", u"", false, u"ac"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceText(c.Text, c.Find, c.Replace, c.IgnoreCase), c.Result) << ::testing::PrintToString(UString(c.Text));
}

TEST(CharacterSets, MembershipAndScans) {
  // The scans take a 1-based start and return the position of the character that stops them, or
  // one past the end. In the range forms a true flag scans backward from the end: "12345" from 4
  // down to 2 returns 1, one before the start, and "a1b2c" finds the 2 at 4 first. False scans
  // forward and returns 5, one past the range end. An end past the text is lowered, which gives 4
  // for "abc".
  const TByteSet digits("0123456789");
  EXPECT_EQ(SkipCharsInSet(u"123ab", digits, 1), 4);
  EXPECT_EQ(SkipCharsInSet(u"123", digits, 0), 4);
  EXPECT_EQ(FindCharInSet(u"ab1", digits, 1), 3);
  EXPECT_EQ(FindCharInSet(u"ab", digits, 1), 3);
  EXPECT_EQ(SkipCharsInSetRange(u"12a45", digits, 1, 5, true), 3);
  EXPECT_EQ(SkipCharsInSetRange(u"12345", digits, 2, 4, true), 1);
  EXPECT_EQ(SkipCharsInSetRange(u"12345", digits, 2, 4, false), 5);
  EXPECT_EQ(FindCharInSetRange(u"a1b2c", digits, 1, 5, true), 4);
  EXPECT_EQ(FindCharInSetRange(u"abc", digits, 1, 99, false), 4);

  // Units of 256 and more are never members: skips stop, finds pass over.
  const TByteSet question("?");
  EXPECT_EQ(SkipCharsInSet(u"??\u0100?", question, 1), 3);
  EXPECT_EQ(FindCharInSet(u"\u0100\u2020?", question, 1), 3);
  // Units 128 to 255 are tested as '?'.
  EXPECT_TRUE(CharInSet(u'\u00E9', question));
  EXPECT_FALSE(CharInSet(u'\u00E9', TByteSet("\xE9")));
}

TEST(FormatArgs, ReplacesNumberedReferences) {
  // References count from %1 into the argument list, %% writes one %, and a % at the very end is
  // dropped.
  EXPECT_EQ(FormatArgsAnsi(u"%1 and %2", {"A", "B"}), u"A and B");
  EXPECT_EQ(FormatArgsAnsi(u"100%% sure", {}), u"100% sure");
  EXPECT_EQ(FormatArgs(u"50%", {}), u"50");
  EXPECT_EQ(FormatArgs(u"%2%1", {u"a", u"b"}), u"ba");
  // Inserted text is not scanned again.
  EXPECT_EQ(FormatArgs(u"%1-%2", {u"%2", u"x"}), u"%2-x");
  // An unknown reference goes, and the characters that fill its gap are
  // copied unexamined.
  EXPECT_EQ(FormatArgs(u"%3%1!", {u"a"}), u"%1!");
  // %0 names no argument, so it is dropped.
  EXPECT_EQ(FormatArgs(u"%0abc", {u"a"}), u"abc");
  // Two digits form one reference, so %10 takes the tenth argument.
  EXPECT_EQ(FormatArgs(u"%10", std::vector<UString>(10, u"x")), u"x");
  EXPECT_EQ(FormatArgsAnsi(u"[%1]", {"\xC3\xA9"}), u"[\u00E9]");
}

TEST(HexAndGuid, DigitsAndBracedText) {
  uint32_t value = 0;
  // HexToInt reads count digits of either case from a 1-based start. It fails on a non-hex digit
  // or when the digits run past the text. HexToWord and HexToByte keep the low 16 or 8 bits, so
  // 12345 gives 0x2345 and fff gives 0xFF.
  EXPECT_TRUE(HexToInt(u"x1aF", 2, 3, value));
  EXPECT_EQ(value, 0x1AFu);
  EXPECT_FALSE(HexToInt(u"x1aG", 2, 3, value));
  EXPECT_FALSE(HexToInt(u"1a", 2, 2, value));  // leaves the text
  uint16_t word = 0;
  EXPECT_TRUE(HexToWord(u"12345", 1, 5, word));
  EXPECT_EQ(word, 0x2345);
  uint8_t byte = 0;
  EXPECT_TRUE(HexToByte(u"fff", 1, 3, byte));
  EXPECT_EQ(byte, 0xFF);

  TGUID guid{};
  // TextToGuid needs the braces, dashes in their places, only hex digits of either case, and
  // nothing after the closing brace. The first two digits of the fourth group fill D4[0], and the
  // last two of the final group fill D4[7].
  ASSERT_TRUE(TextToGuid(u"{0123abcd-4567-89AB-cdef-0123456789aB}", guid));
  EXPECT_EQ(guid.D1, 0x0123ABCDu);
  EXPECT_EQ(guid.D2, 0x4567);
  EXPECT_EQ(guid.D3, 0x89AB);
  EXPECT_EQ(guid.D4[0], 0xCD);
  EXPECT_EQ(guid.D4[7], 0xAB);
  EXPECT_FALSE(TextToGuid(u"0123abcd-4567-89AB-cdef-0123456789aB", guid));
  EXPECT_FALSE(TextToGuid(u"{0123abcd-4567-89AB-cdef-0123456789aB}x", guid));
  EXPECT_FALSE(TextToGuid(u"{0123abcd-4567-89AB-cdef+0123456789aB}", guid));
  EXPECT_FALSE(TextToGuid(u"{0123abcd-4567-89AB-cdef-0123456789aZ}", guid));
}

TEST(SmallHelpers, FourCCAndHashes) {
  // CharAtUpper takes a 1-based index and returns 0 past the end; it leaves é unchanged.
  EXPECT_EQ(CharAtUpper(u"ab", 2, true), u'B');
  EXPECT_EQ(CharAtUpper(u"ab", 3, true), 0);
  EXPECT_EQ(CharAtUpper(u"a\u00E9", 2, true), u'\u00E9');
  // The first character goes in the low byte: a, v, c and 1 are 0x61, 0x76, 0x63 and 0x31, which
  // read from the top as 0x31637661. With the flag set, mp becomes MP (0x4D, 0x50), and the
  // missing characters give zero bytes.
  EXPECT_EQ(FourCCFromText(u"avc1", false), 0x31637661u);
  EXPECT_EQ(FourCCFromText(u"mp", true), 0x504Du);
  EXPECT_EQ(ElfHashWideLowBytes(u"printf"), 0x077905A6u);
  // Only the low byte of each unit counts.
  EXPECT_EQ(ElfHashWideLowBytes(u"\u0170"), ElfHashWideLowBytes(u"p"));
  TRef<THashList> list = MakeRef<THashList>(7);
  // THashList hashes its keys with the same function, including non-ASCII units.
  EXPECT_EQ(list->Hash(u"Key \u20AC"), ElfHashWideLowBytes(u"Key \u20AC"));
}

}  // namespace
}  // namespace tamrel
