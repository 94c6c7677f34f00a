/*
 * Tests the calendar arithmetic behind the date-time record: day numbers from 0001-01-01 as day 1
 * and back, leap years and weekdays, comparisons, and fractional day counts with 1899-12-30 as day
 * 0. It also covers millisecond steps across month and year ends and formatting dates and times
 * from patterns and name tables. Day numbers are checked against std::chrono's proleptic Gregorian
 * calendar on every day from year 1 to 9999. The name tables are global, so the LocalisedNames
 * fixture calls InitializeDateTimeUtils after each test that replaces them, and later tests see
 * the English names again.
 */
#include "core/time/kxDateTimeUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include "tests/core/DateTestHelpers.h"

namespace tamrel {
namespace {


// Compares every field but DayOfWeek; callers check that separately where it matters.
void ExpectDateTime(const TDateTime& actual, int year, int month, int day, int hour, int minute, int second,
                    int ms) {
  EXPECT_EQ(actual.Year, year);
  EXPECT_EQ(actual.Month, month);
  EXPECT_EQ(actual.Day, day);
  EXPECT_EQ(actual.Hour, hour);
  EXPECT_EQ(actual.Minute, minute);
  EXPECT_EQ(actual.Second, second);
  EXPECT_EQ(actual.Millisecond, ms);
}

// Day 1 is 0001-01-01; the C++ calendar counts from 1970-01-01.
constexpr int32_t kDayNumberOf1970 = 719163;

TEST(DayNumbers, KnownDatesBothWays) {
  struct TCase {
    int Year, Month, Day;
    int32_t Number;
  };
  // The cases straddle year, century and 400-year bounds: 4-12-31 is 1461 = 4 × 365 + 1 leap day,
  // 100-12-31 is 36524 because year 100 is no leap year, and 400-12-31 is 146097 with year 400's
  // leap day back.
  const TCase cases[] = {
      {1, 1, 1, 1},          {1, 12, 31, 365},      {4, 12, 31, 1461},     {100, 12, 31, 36524},
      {400, 12, 31, 146097}, {401, 1, 1, 146098},   {1899, 12, 30, 693594}, {1900, 3, 1, 693655},
      {1970, 1, 1, 719163},  {2000, 2, 29, 730179}, {2000, 3, 1, 730180},  {2000, 12, 31, 730485},
      {2001, 1, 1, 730486},  {2024, 2, 29, 738945}, {9999, 12, 31, 3652059},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DayNumber(c.Year, c.Month, c.Day), c.Number) << c.Year << "-" << c.Month << "-" << c.Day;
    // The out parameters are reset to 0 for each case, so a value left over from an earlier case
    // cannot pass.
    uint16_t year = 0, month = 0, day = 0;
    DayNumberToDate(c.Number, year, month, day);
    EXPECT_EQ(year, c.Year) << c.Number;
    EXPECT_EQ(month, c.Month) << c.Number;
    EXPECT_EQ(day, c.Day) << c.Number;
  }
}

// Every day of the years 1 to 9999 against the standard library's calendar:
// catches off-by-one errors at month ends, leap days and cycle boundaries.
TEST(DayNumbers, AgreeWithTheStandardCalendarOnEveryDay) {
  using namespace std::chrono;
  const int32_t first = DayNumber(1, 1, 1);
  const int32_t last = DayNumber(9999, 12, 31);
  for (int32_t n = first; n <= last; ++n) {
    // sys_days counts 1970-01-01 as 0, so subtracting 719163 maps each day number onto it.
    const year_month_day expected{sys_days{days{n - kDayNumberOf1970}}};
    TDateTime date = MakeDateTime(0, 0, 0);
    // 9 is no weekday; it must survive, which proves that DayNumberToDate(n, date) leaves
    // DayOfWeek alone.
    date.DayOfWeek = 9;
    DayNumberToDate(n, date);
    const bool same = date.Year == static_cast<int>(expected.year()) &&
                      date.Month == static_cast<unsigned>(expected.month()) &&
                      date.Day == static_cast<unsigned>(expected.day());
    if (!same || DayNumberOfDate(date) != n || date.DayOfWeek != 9) {
      ADD_FAILURE() << "day " << n << " gave " << date.Year << "-" << date.Month << "-" << date.Day;
      // Stops at the first wrong day rather than reporting millions of failures.
      return;
    }
    // c_encoding counts Sunday as 0, so DayOfWeekOf is checked against that numbering.
    if (DayOfWeekOf(date) != static_cast<int32_t>(weekday{expected}.c_encoding())) {
      ADD_FAILURE() << "weekday of day " << n;
      return;
    }
  }
}

TEST(DayNumbers, LeapYearsAndWeekdays) {
  // 1900 is divisible by 100 but not by 400; 2000 is divisible by 400.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DayOfWeekOf(MakeDateTime(2024, 1, 1)), static_cast<int32_t>(TDayOfWeek::Mon));
  // The proleptic Gregorian calendar puts 0001-01-01 on a Monday.
  EXPECT_EQ(DayOfWeekOf(MakeDateTime(1, 1, 1)), static_cast<int32_t>(TDayOfWeek::Mon));
  // DatePart drops the time; the weekday depends on the date alone.
  EXPECT_EQ(DayOfWeekOf(MakeDateTime(2024, 3, 5).DatePart()), static_cast<int32_t>(TDayOfWeek::Tue));
}

TEST(DateComparison, ByDateThenTimeIgnoringTheWeekday) {
  TDateTime a = MakeDateTime(2024, 3, 5, 10, 0, 0, 0);
  TDateTime b = a;
  b.DayOfWeek = 4;
  // The records differ only in DayOfWeek and still compare equal.
  EXPECT_EQ(CompareDateTimes(a, b), 0);
  b.Millisecond = 1;
  // CompareDates looks at the date only, so the 1 ms does not count there.
  EXPECT_EQ(CompareDates(a, b), 0);
  EXPECT_EQ(CompareDateTimes(a, b), -1);
  EXPECT_EQ(CompareDateTimes(b, a), 1);
  EXPECT_EQ(CompareDates(MakeDateTime(2023, 12, 31), MakeDateTime(2024, 1, 1)), -1);
  EXPECT_EQ(CompareDates(MakeDateTime(2024, 2, 1), MakeDateTime(2024, 1, 31)), 1);
  // Results are -1, 0 or 1; 23:59:00.000 is 1 ms later than 23:58:59.999.
  EXPECT_EQ(CompareDateTimes(MakeDateTime(2024, 1, 1, 23, 59), MakeDateTime(2024, 1, 1, 23, 58, 59, 999)), 1);
}

TEST(DayCounts, FractionIsTheTimeOfDay) {
  // Day 0 is 1899-12-30, and the fraction is the share of 24 hours, so noon is 0.5.
  EXPECT_EQ(DateTimeToDays(MakeDateTime(1899, 12, 30, 12)), 0.5);
  // 1899-12-31 is day 1 and 1900-01-01 is day 2; 06:00 adds 0.25.
  EXPECT_EQ(DateTimeToDays(MakeDateTime(1900, 1, 1, 6)), 2.25);
  EXPECT_EQ(DateTimeToDays(MakeDateTime(1899, 12, 29)), -1.0);
  // 23 × 3600000 + 59 × 60000 + 59 × 1000 + 999 = 86399999.
  EXPECT_EQ(MillisecondsOfTime(MakeDateTime(1, 1, 1, 23, 59, 59, 999).TimePart()), 86399999);

  ExpectDateTime(DaysToDateTime(0.5), 1899, 12, 30, 12, 0, 0, 0);
  // Day 45356 after 1899-12-30 (day number 693594) is day number 738950, which is 2024-03-05; 0.75
  // of a day is 18:00.
  ExpectDateTime(DaysToDateTime(45356.75), 2024, 3, 5, 18, 0, 0, 0);
  const TDateTime back = DaysToDateTime(DateTimeToDays(MakeDateTime(2024, 2, 29, 9, 5, 7, 42)));
  ExpectDateTime(back, 2024, 2, 29, 9, 5, 7, 42);
  // DaysToDateTime leaves DayOfWeek at 0.
  EXPECT_EQ(back.DayOfWeek, 0);
  // Before the origin the fraction still reads as the time of day.
  ExpectDateTime(DaysToDateTime(-1.25), 1899, 12, 29, 6, 0, 0, 0);
  // A fraction a hair below a whole day is midnight of the next day, not 24:00.
  ExpectDateTime(DaysToDateTime(45356.9999999999), 2024, 3, 6, 0, 0, 0, 0);
}

TEST(MakeTime, CarriesUpToHours) {
  TTimeComponents time{};
  // 1500 ms carries one second, 60 s one minute and 60 min one hour: 1:59:59 plus 1.5 s is
  // 2:00:00.500.
  ASSERT_TRUE(MakeTime(1, 59, 59, 1500, time));
  EXPECT_EQ(time.Hour, 2);
  EXPECT_EQ(time.Minute, 0);
  EXPECT_EQ(time.Second, 0);
  EXPECT_EQ(time.Millisecond, 500);
  ASSERT_TRUE(MakeTime(23, 120, 0, 0, time));
  EXPECT_EQ(time.Hour, 25);  // not wrapped at 24
  EXPECT_EQ(time.Minute, 0);
  // 65535 is the largest hour these tests see accepted.
  ASSERT_TRUE(MakeTime(65535, 59, 59, 999, time));
  EXPECT_EQ(time.Hour, 65535);
  time = {1, 2, 3, 4};
  // 60 s would carry the hour past 65535, so MakeTime fails and clears all four fields,
  // overwriting 1, 2, 3 and 4.
  EXPECT_FALSE(MakeTime(65535, 59, 60, 0, time));
  EXPECT_EQ(time.Hour, 0);
  EXPECT_EQ(time.Minute, 0);
  EXPECT_EQ(time.Second, 0);
  EXPECT_EQ(time.Millisecond, 0);
}

TEST(MillisecondArithmetic, CarriesAcrossDaysMonthsAndYears) {
  struct TCase {
    TDateTime Start;
    int64_t Delta;
    TDateTime Expected;
  };
  // Ten times 365 days from 2024-03-05 ends on 2034-03-03 because the leap days of 2028 and 2032
  // lie between; 366 days from 2000-01-01 reach 2001-01-01 because 2000 is a leap year.
  const TCase cases[] = {
      {MakeDateTime(2024, 3, 1), -1, MakeDateTime(2024, 2, 29, 23, 59, 59, 999)},
      {MakeDateTime(2024, 3, 1), -86400000, MakeDateTime(2024, 2, 29)},
      {MakeDateTime(2023, 3, 1), -1, MakeDateTime(2023, 2, 28, 23, 59, 59, 999)},
      {MakeDateTime(1900, 3, 1), -86400000, MakeDateTime(1900, 2, 28)},
      {MakeDateTime(2024, 2, 28, 12), 86400000, MakeDateTime(2024, 2, 29, 12)},
      {MakeDateTime(2024, 2, 29, 23, 59, 59, 999), 1, MakeDateTime(2024, 3, 1)},
      {MakeDateTime(2023, 12, 31, 23, 59, 59, 500), 600, MakeDateTime(2024, 1, 1, 0, 0, 0, 100)},
      {MakeDateTime(2024, 1, 1, 0, 0, 0, 100), -600, MakeDateTime(2023, 12, 31, 23, 59, 59, 500)},
      {MakeDateTime(2024, 4, 30, 22), 7200000, MakeDateTime(2024, 5, 1)},
      {MakeDateTime(2024, 1, 31, 6), 0, MakeDateTime(2024, 1, 31, 6)},
      {MakeDateTime(2000, 1, 1), 366LL * 86400000, MakeDateTime(2001, 1, 1)},
      {MakeDateTime(2001, 1, 1), -366LL * 86400000 - 1, MakeDateTime(1999, 12, 31, 23, 59, 59, 999)},
      {MakeDateTime(2024, 3, 5), 10LL * 365 * 86400000, MakeDateTime(2034, 3, 3)},
  };
  for (const TCase& c : cases) {
    TDateTime moved = c.Start;
    // 6 is a marker: neither IncDateTimeMs nor DecDateTimeMs may change DayOfWeek.
    moved.DayOfWeek = 6;
    IncDateTimeMs(moved, c.Delta);
    SCOPED_TRACE(::testing::Message() << c.Start.Year << "-" << c.Start.Month << "-" << c.Start.Day << " by " << c.Delta);
    ExpectDateTime(moved, c.Expected.Year, c.Expected.Month, c.Expected.Day, c.Expected.Hour, c.Expected.Minute,
                   c.Expected.Second, c.Expected.Millisecond);
    EXPECT_EQ(moved.DayOfWeek, 6);
    // Stepping back by the same delta must restore the start exactly, so each case also checks the
    // reverse step.
    DecDateTimeMs(moved, c.Delta);
    ExpectDateTime(moved, c.Start.Year, c.Start.Month, c.Start.Day, c.Start.Hour, c.Start.Minute, c.Start.Second,
                   c.Start.Millisecond);
  }
}

// Every month end of four years crossing a leap year and a century rule.
TEST(MillisecondArithmetic, StepsOverEveryMonthEnd) {
  for (int year : {1899, 1900, 2000, 2023, 2024}) {
    for (int month = 1; month <= 12; ++month) {
      TDateTime first = MakeDateTime(year, month, 1);
      TDateTime last = first;
      // 1 ms before the first of a month is 23:59:59.999 on the last day of the month before.
      DecDateTimeMs(last, 1);
      // For January, the month before is December of the previous year.
      const std::chrono::year_month_day_last end{std::chrono::year{month == 1 ? year - 1 : year},
                                                 std::chrono::month_day_last{std::chrono::month(month == 1 ? 12 : month - 1)}};
      EXPECT_EQ(last.Day, static_cast<unsigned>(end.day())) << year << "-" << month;
      EXPECT_EQ(last.Millisecond, 999);
      IncDateTimeMs(last, 1);
      EXPECT_EQ(CompareDateTimes(last, first), 0) << year << "-" << month;
    }
  }
}

TEST(FormatDate, PatternsAndNames) {
  const TDateTime date = MakeDateTime(2024, 3, 5);
  struct TCase {
    const char16_t* Pattern;
    const char16_t* Expected;
  };
  // An empty pattern gives DD.MM.YYYY, and letters match in either case. One or two D or M give
  // the number, unpadded or padded to two digits; three give a short name and four a long name,
  // and five D pad to five digits. YY gives two digits, while any other count of Y gives the full
  // year. Text in ' or " is copied, '' gives one apostrophe, and an unclosed quote copies the
  // rest. Letters with no meaning, such as T and H, are copied too.
  const TCase cases[] = {
      {u"", u"05.03.2024"},
      {u"D/M/YY", u"5/3/24"},
      {u"DDDD, D MMMM YYYY", u"Tuesday, 5 March 2024"},
      {u"'Day' D", u"Day 5"},
      {u"\"Day\" d", u"Day 5"},
      {u"ddd, dd mmm yyyy", u"Tue, 05 Mar 2024"},
      {u"DdDd mMmM", u"Tuesday March"},
      {u"DDDDD", u"00005"},
      {u"Y", u"2024"},
      {u"YYY", u"2024"},
      {u"YYYYY", u"2024"},
      {u"It''s D", u"It's 5"},
      {u"'open D", u"open D"},
      {u"YYYY-MM-DDTHH", u"2024-03-05THH"},
      {u"MMMM D", u"March 5"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatDate(date, c.Pattern), UString(c.Expected)) << ::testing::PrintToString(UString(c.Pattern));

  EXPECT_EQ(FormatDate(MakeDateTime(2024, 12, 25), u"D/M DD/MM"), u"25/12 25/12");
  EXPECT_EQ(FormatDate(MakeDateTime(2005, 1, 9), u"YY"), u"05");
  // The full year is not padded, so year 987 prints three digits.
  EXPECT_EQ(FormatDate(MakeDateTime(987, 1, 9), u"YYYY"), u"987");
  // A day of week in the record is not trusted: the name comes from the date.
  TDateTime wrongWeekday = date;
  wrongWeekday.DayOfWeek = 0;
  EXPECT_EQ(FormatDate(wrongWeekday, u"DDD"), u"Tue");
}

// Restores the English tables after a test that replaces them.
class LocalisedNames : public ::testing::Test {
protected:
  void TearDown() override { InitializeDateTimeUtils(); }
};

TEST_F(LocalisedNames, ReplacedTablesAreUsedAndLongMonthsTakeTheGenitive) {
  // Index 2 holds March and, in the day table, Tuesday, so months count from 0 and days from
  // Sunday as 0.
  MonthLongNames[2] = u"\u041C\u0430\u0440\u0442";                  // Март
  MonthLongNames[4] = u"\u041C\u0430\u0439";                        // Май
  MonthLongNames[0] = u"\u042F\u043D\u0432\u0430\u0440\u044C";      // Январь
  DayLongNames[2] = u"\u0432\u0442\u043E\u0440\u043D\u0438\u043A";  // вторник
  // A long month name after other text takes the genitive from ApplyMonthGenitive: lower case with
  // a changed ending.
  EXPECT_EQ(FormatDate(MakeDateTime(2024, 3, 5), u"DDDD, D MMMM YYYY"),
            u"\u0432\u0442\u043E\u0440\u043D\u0438\u043A, 5 \u043C\u0430\u0440\u0442\u0430 2024");
  // At the start of the pattern the name stays in the nominative.
  EXPECT_EQ(FormatDate(MakeDateTime(2024, 3, 5), u"MMMM YYYY"), u"\u041C\u0430\u0440\u0442 2024");
  // A final й becomes я.
  EXPECT_EQ(FormatDate(MakeDateTime(2024, 5, 1), u"D MMMM"), u"1 \u043C\u0430\u044F");
  // A final ь becomes я.
  EXPECT_EQ(FormatDate(MakeDateTime(2024, 1, 1), u"D MMMM"), u"1 \u044F\u043D\u0432\u0430\u0440\u044F");
}

TEST(FormatDate, MonthGenitive) {
  // A Latin name and the empty string come back unchanged.
  EXPECT_EQ(ApplyMonthGenitive(u"March"), u"March");
  EXPECT_EQ(ApplyMonthGenitive(u""), u"");
  // The first letter is lowered and the final ь is replaced by я.
  EXPECT_EQ(ApplyMonthGenitive(u"\u0418\u044E\u043D\u044C"), u"\u0438\u044E\u043D\u044F");  // Июнь
  // A final consonant gets а appended.
  EXPECT_EQ(ApplyMonthGenitive(u"\u0430\u0432\u0433\u0443\u0441\u0442"),
            u"\u0430\u0432\u0433\u0443\u0441\u0442\u0430");  // август
}

TEST(FormatDate, RecordOutsideTheCalendarGivesNoNames) {
  const TDateTime zero{};
  // The zero record has month 0 and no valid date, so each name is empty and only the separators
  // remain.
  EXPECT_EQ(FormatDate(zero, u"MMM|MMMM|DDD"), u"||");
}

TEST(FormatTime, SelectedParts) {
  // Hour, minute, second and millisecond.
  const TTimeComponents time{9, 5, 7, 42};
  EXPECT_EQ(FormatTime(time, kTimeFormatFull), u"09:05:07.042");
  EXPECT_EQ(FormatTime(time, kTimeFormatHourMinute), u"09:05");
  EXPECT_EQ(FormatTime(time, kTimeFormatHourMinuteSecond), u"09:05:07");
  // Only the selected parts appear, joined by ':' and with '.' before the milliseconds.
  EXPECT_EQ(FormatTime(time, TimeFormatBit(tfc_Minute) | TimeFormatBit(tfc_Second)), u"05:07");
  EXPECT_EQ(FormatTime(time, TimeFormatBit(tfc_Millisecond)), u"042");
  EXPECT_EQ(FormatTime(time, TimeFormatBit(tfc_Second) | TimeFormatBit(tfc_Millisecond)), u"07.042");
  EXPECT_EQ(FormatTime(time, 0), u"");
  // Neither the hour nor the milliseconds are limited: 125 h prints as 125 and 1000 ms as four
  // digits.
  EXPECT_EQ(FormatTime(TTimeComponents{125, 0, 0, 1000}, kTimeFormatFull), u"125:00:00.1000");
  // A space separates the formatted date from the time.
  EXPECT_EQ(FormatDateTime(MakeDateTime(2024, 3, 5, 9, 5, 7, 42), u"YYYY-MM-DD", kTimeFormatHourMinuteSecond),
            u"2024-03-05 09:05:07");
}

}  // namespace
}  // namespace tamrel
