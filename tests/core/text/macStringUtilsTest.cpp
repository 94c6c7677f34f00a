/*
 * Checks text, date and rectangle helpers built on the system's libraries. The text helpers cover
 * root-locale full case mapping, comparison that treats composed and decomposed forms alike,
 * conversion between UTF-16 and 8-bit text in a lenient form and in strict standard UTF-8, and
 * file-system names. Most range forms take a 1-based start and a count, clamp a count that runs
 * past the end, and give empty text for a start past it. The file-system reader is the exception:
 * it takes a 0-based start and a last index. Local-time tests set a POSIX TZ string through
 * TScopedTimeZone, so their answers do not depend on the machine's zone.
 */
#include "core/text/macStringUtils.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>
#include "tests/core/DateTestHelpers.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

TEST(LocaleCasing, FullMappingsOfTheRootLocale) {
  // Full mapping can lengthen text: one lower-case letter uppers to two, so the result is one unit
  // longer than the input.
  EXPECT_EQ(LocaleUpperCase(u"stra\u00DFe"), u"STRASSE");
  EXPECT_EQ(LocaleLowerCase(u"\u00C9T\u00C9"), u"\u00E9t\u00E9");
  // No Turkish rules whatever the user's locale: i/I map to each other and
  // dotted capital I lowers to i with a combining dot.
  EXPECT_EQ(LocaleUpperCase(u"i"), u"I");
  EXPECT_EQ(LocaleLowerCase(u"I\u0130"), u"ii\u0307");
  // Characters above U+FFFF map as pairs.
  EXPECT_EQ(LocaleUpperCase(u"\U00010428"), u"\U00010400");
  EXPECT_EQ(LocaleUpperCase(u""), u"");
}

TEST(LocaleCasing, CountAndRangeForms) {
  // The two-argument form takes the first count units; the three-argument form takes a 1-based
  // start and a count cut at the end, so start 3 with count 10 gives the last two letters.
  EXPECT_EQ(LocaleUpperCase(u"abcd", 2), u"AB");
  EXPECT_EQ(LocaleUpperCase(u"abcd", 3, 10), u"CD");
  EXPECT_EQ(LocaleLowerCase(u"ABCD", 0, 2), u"ab");  // start raised to 1
  // A start past the end gives empty text, not an error.
  EXPECT_EQ(LocaleLowerCase(u"ABCD", 5, 2), u"");
}

TEST(SystemComparison, NonLiteralAndCaseInsensitive) {
  // The third argument asks for a case-insensitive comparison; the results are exactly -1, 0 or 1,
  // as the later checks pin down.
  EXPECT_EQ(CompareTextSys(u"abc", u"ABC", true), 0);
  EXPECT_NE(CompareTextSys(u"abc", u"ABC", false), 0);
  // Composed and decomposed forms of a character are the same text.
  EXPECT_EQ(CompareTextSys(u"caf\u00E9", u"cafe\u0301", false), 0);
  EXPECT_EQ(CompareTextSys(u"CAF\u00C9", u"cafe\u0301", true), 0);
  // Case-insensitive comparison folds fully, so a letter that uppers to two letters matches both
  // of them.
  EXPECT_EQ(CompareTextSys(u"Stra\u00DFe", u"STRASSE", true), 0);
  EXPECT_EQ(CompareTextSys(u"a", u"b", false), -1);
  EXPECT_EQ(CompareTextSys(u"b", u"A", true), 1);
  EXPECT_EQ(CompareTextSys(u"ab", u"abc", false), -1);
  EXPECT_EQ(CompareTextSys(u"", u"", true), 0);
}

TEST(SystemComparison, RangesCountsAndEightBitForms) {
  // Each side gives a 1-based start and a count; with count 100 the first range runs to the end
  // and takes the trailing x, so it compares greater.
  EXPECT_EQ(CompareTextRangeSys(u"xxABCx", 3, 3, u"abc", 1, 3, true), 0);
  EXPECT_EQ(CompareTextRangeSys(u"xxABCx", 3, 100, u"abc", 1, 3, true), 1);
  EXPECT_EQ(CompareTextCountSys(u"abcX", 3, u"ABCY", 3, true), 0);
  // With count 4 the last letters differ, and X sorts before Y whatever the case.
  EXPECT_EQ(CompareTextCountSys(u"abcX", 4, u"ABCY", 4, true), -1);
  EXPECT_EQ(CompareAnsiSys("caf\xC3\xA9", "CAF\xC3\x89", true), 0);
  // Counts are in characters, not bytes: count 2 covers the two-byte first letter and t on both
  // sides, and count 3 reaches a against r, giving -1.
  EXPECT_EQ(CompareAnsiCountSys("\xC3\xA9tat", 2, "\xC3\x89tre", 2, true), 0);
  EXPECT_EQ(CompareAnsiCountSys("\xC3\xA9tat", 3, "\xC3\x89tre", 3, true), -1);
}

TEST(EightBitConversion, Utf8BothWays) {
  // The eight bytes are two for the first character and three for each surrogate of the second,
  // each surrogate written on its own rather than as one four-byte sequence.
  EXPECT_EQ(TextToAnsi(u"\u00E9\U0001F600"), "\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(TextRangeToAnsi(u"a\u00E9b", 2, 1), "\xC3\xA9");
  EXPECT_EQ(AnsiToText("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
  // AnsiToText accepts both the standard four-byte form and the surrogate-by-surrogate form, and
  // joins each into the same pair.
  EXPECT_EQ(AnsiToText("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
  EXPECT_EQ(AnsiRangeToText("xx\xC3\xA9", 3, 2), u"\u00E9");
  // A byte that is no UTF-8 does not cost the rest of the text.
  EXPECT_EQ(AnsiToText("ab\xFF" "cd"), u"ab\uFFFDcd");
}

TEST(EightBitConversion, StandardUtf8OfTheSystem) {
  // The start and count are in UTF-16 units: count 3 covers the letter and both halves of the
  // pair, which come out as one standard sequence.
  EXPECT_EQ(Utf16RangeToUtf8Sys(u"a\U0001F600", 1, 3), "a\xF0\x9F\x98\x80");
  const UString loneSurrogate = UString(u"ab") + char16_t(0xD800) + u"c";
  // Conversion stops at a lone high surrogate and keeps what came before it; a range that starts
  // on it gives empty text.
  EXPECT_EQ(Utf16RangeToUtf8Sys(loneSurrogate, 1, 4), "ab");
  EXPECT_EQ(Utf16RangeToUtf8Sys(loneSurrogate, 3, 2), "");
  EXPECT_EQ(Utf8RangeToTextSys("a\xF0\x9F\x98\x80", 1, 5), u"a\U0001F600");
  EXPECT_EQ(Utf8RangeToTextSys("xy\xC3\xA9z", 3, 2), u"\u00E9");
  // Surrogates written on their own are not standard UTF-8.
  EXPECT_EQ(Utf8RangeToTextSys("\xED\xA0\xBD\xED\xB8\x80", 1, 6), u"");
  // An embedded NUL ends the text even inside the given range.
  EXPECT_EQ(Utf8RangeToTextSys(std::string("ab\0cd", 5), 1, 5), u"ab");
  EXPECT_EQ(Utf8RangeToTextSys("abc", 1, 0), u"");
}

TEST(FileSystemNames, PlainUtf8WithATrailingNul) {
  // The result always carries one NUL after the name, so an empty name gives a single zero byte.
  EXPECT_EQ(TextToFileSystemRepresentation(u""), std::string(1, '\0'));
  // Composed stays composed: Linux file names are stored as given.
  EXPECT_EQ(TextToFileSystemRepresentation(u"\u00E9"), std::string("\xC3\xA9\0", 3));
  EXPECT_EQ(TextToFileSystemRepresentation(u"/tmp/\U0001F600"), std::string("/tmp/\xF0\x9F\x98\x80\0", 10));
  // A lone surrogate has no standard form: the run time's conversion.
  EXPECT_EQ(TextToFileSystemRepresentation(UString(1, char16_t(0xD800))), std::string("\xED\xA0\x80\0", 4));
}

TEST(FileSystemNames, BackToTextReadsUpToTheNulOrTheRangeEnd) {
  const std::string bytes = "/a/b\xC3\xA9/c";
  // high is the index of the last byte the reader may use; here the start is 0-based and the count
  // is cut at high, so start 2 with count 100 reads to the end.
  const int32_t high = static_cast<int32_t>(bytes.size()) - 1;
  EXPECT_EQ(FileSystemRepresentationToText(BytePointer(bytes), high, 0, 6), u"/a/b\u00E9");
  EXPECT_EQ(FileSystemRepresentationToText(BytePointer(bytes), high, 2, 100), u"/b\u00E9/c");
  const std::string withNul("name\0junk", 9);
  // Reading stops at the first NUL even though the count covers the junk after it.
  EXPECT_EQ(FileSystemRepresentationToText(BytePointer(withNul), 8, 0, 9), u"name");
  EXPECT_EQ(AnsiFileSystemRepresentationToText(withNul), u"name");
  // A name makes the round trip through the file-system form; the trailing NUL is dropped on the
  // way back.
  EXPECT_EQ(AnsiFileSystemRepresentationToText(TextToFileSystemRepresentation(u"x\u00E9")), u"x\u00E9");
  EXPECT_EQ(AnsiFileSystemRepresentationToText(""), u"");
}

// --- Dates ---

TDateTime DateTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
                     uint16_t millisecond = 0) {
  // Value-initialised, so any field not set below is zero.
  TDateTime dateTime{};
  dateTime.Year = year;
  dateTime.Month = month;
  dateTime.Day = day;
  dateTime.Hour = hour;
  dateTime.Minute = minute;
  dateTime.Second = second;
  dateTime.Millisecond = millisecond;
  return dateTime;
}

// Runs the local-time conversions under a fixed time zone and restores the
// process's zone afterwards.
class LocalTimeZoneTest : public ::testing::Test {
protected:
  void UseZone(const char* zone) { fZone.Use(zone); }

private:
  TScopedTimeZone fZone;
};

TEST(DateConversion, GregorianDateAndGmtAbsoluteTime) {
  const TDateTime start = DateTimeOf(2001, 1, 1, 0, 0, 0, 999);
  // GMT absolute time counts seconds from the start of 2001, so that instant is 0 and half a
  // minute before it is -30.
  EXPECT_EQ(DateTimeToAbsoluteTimeGMT(start), 0.0);  // milliseconds are not used
  EXPECT_EQ(DateTimeToAbsoluteTimeGMT(DateTimeOf(2000, 12, 31, 23, 59, 30)), -30.0);
  // 59 days are January's 31 plus February's 28 in 2001, then 12 hours.
  EXPECT_EQ(DateTimeToAbsoluteTimeGMT(DateTimeOf(2001, 3, 1, 12, 0, 0)), (59 * 24 + 12) * 3600.0);

  const TGregorianDate date = DateTimeToGregorianDate(DateTimeOf(2024, 2, 29, 23, 58, 7, 500));
  EXPECT_EQ(date.Year, 2024);
  EXPECT_EQ(date.Month, 2);
  EXPECT_EQ(date.Day, 29);
  EXPECT_EQ(date.Hour, 23);
  EXPECT_EQ(date.Minute, 58);
  // Second is a double but keeps whole seconds only: the 500 milliseconds are dropped.
  EXPECT_EQ(date.Second, 7.0);
}

TEST_F(LocalTimeZoneTest, LocalTimeTakesTheOffsetInForceAtThatDate) {
  // A POSIX TZ rule: one hour ahead of GMT in winter and two in summer, switching on the last
  // Sundays of March and October.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const double winter = DateTimeToAbsoluteTimeLocal(DateTimeOf(2001, 1, 1, 1, 0, 0));
  // One in the morning local time on the first of January, one hour ahead of GMT, is midnight GMT,
  // the reference instant.
  EXPECT_EQ(winter, 0.0);
  const TDateTime summer = DateTimeOf(2001, 7, 1, 12, 0, 0);
  // In July the two-hour summer offset applies, so the local reading is 7200 seconds earlier than
  // the same reading taken as GMT.
  EXPECT_EQ(DateTimeToAbsoluteTimeLocal(summer), DateTimeToAbsoluteTimeGMT(summer) - 7200.0);
}

TEST(DateConversion, PrintDateTimeWritesUnpaddedFields) {
  ::testing::internal::CaptureStdout();
  PrintDateTime(DateTimeOf(2001, 2, 3, 4, 5, 6, 7));
  // Fields are printed without zero padding, milliseconds included, with slashes in the date and a
  // newline at the end.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2001/2/3 4:5:6.7\n");
}

// --- Rectangles ---

TEST(RectConversion, IntegerAndPlatformRectangles) {
  // MakeRect takes left, top, right and bottom, so the width is 7 - (-3) = 10 and the height 20 -
  // 4 = 16.
  const TCGRect platform = RectToCGRect(MakeRect(-3, 4, 7, 20));
  EXPECT_EQ(platform.X, -3.0);
  EXPECT_EQ(platform.Y, 4.0);
  EXPECT_EQ(platform.Width, 10.0);
  EXPECT_EQ(platform.Height, 16.0);
  // The empty-result rectangle's size does not wrap.
  EXPECT_LT(RectToCGRect(kEmptyResultRect).Width, 0.0);

  struct TCase {
    TCGRect From;
    TRect To;
  };
  // Left and top are truncated towards zero; right and bottom are x + width and y + height rounded
  // half to even, e.g. 10.7 + 5.5 = 16.2 gives 16, while 0.5 + 1.0 = 1.5 gives 2.
  const TCase cases[] = {
      {{10.7, 20.2, 5.5, 4.0}, {10, 20, 16, 24}},
      {{0.5, 0, 1.0, 1.5}, {0, 0, 2, 2}},      // 1.5 rounds to even
      {{0, 0, 2.5, 3.5}, {0, 0, 2, 4}},        // ties to even both ways
      {{-1.7, -0.2, 1.0, 0.0}, {-1, 0, -1, 0}}, // truncation towards zero
  };
  for (const TCase& c : cases) {
    const TRect rect = CGRectToRect(c.From);
    EXPECT_EQ(rect.Left, c.To.Left) << c.From.X;
    EXPECT_EQ(rect.Top, c.To.Top) << c.From.Y;
    EXPECT_EQ(rect.Right, c.To.Right) << c.From.X;
    EXPECT_EQ(rect.Bottom, c.To.Bottom) << c.From.Y;
  }
}

}  // namespace
}  // namespace tamrel
