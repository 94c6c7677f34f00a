// Calendar arithmetic on the broken-down date records of kpTypes: day numbers
// of the proleptic Gregorian calendar (0001-01-01 is day 1, a Monday), leap
// years, days of the week, day counts with a fraction, millisecond
// arithmetic, comparison, and dates and times as text with localisable month
// and day names.
//
// Nothing here validates its input: the routines expect months 1 to 12 and
// years from 1 on. The day-of-week field is ignored on input and left as it
// was in records that are changed.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

enum class TDayOfWeek : uint8_t { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// The parts FormatTime writes, as bits of a TTimeFormat.
enum TTimeFormatComponents : uint8_t { tfc_Hour, tfc_Minute, tfc_Second, tfc_Millisecond };
using TTimeFormat = uint8_t;
constexpr TTimeFormat TimeFormatBit(TTimeFormatComponents part) noexcept { return TTimeFormat(1u << part); }
inline constexpr TTimeFormat kTimeFormatHourMinute = 3;
inline constexpr TTimeFormat kTimeFormatHourMinuteSecond = 7;
inline constexpr TTimeFormat kTimeFormatFull = 15;

inline constexpr char16_t kTimePadChar = u'0';
inline constexpr char16_t kTimeSeparator = u':';
inline constexpr char16_t kMillisecondSeparator = u'.';

// The names FormatDate writes: January and Sunday at index 0. Filled with
// English names by InitializeDateTimeUtils; the platform layer replaces them
// with the user's language at start-up and the localisation on request, both
// on the main thread before other threads format dates.
extern std::array<UString, 12> MonthShortNames;
extern std::array<UString, 12> MonthLongNames;
extern std::array<UString, 7> DayShortNames;
extern std::array<UString, 7> DayLongNames;

// Fills the name tables with the English names; the finalisation empties them.
void InitializeDateTimeUtils();
void FinalizeDateTimeUtils();

inline constexpr int32_t kMillisecondsPerDay = 86400000;

bool IsLeapYear(int32_t year) noexcept;

int32_t DayNumber(int32_t year, int32_t month, int32_t day) noexcept;
int32_t DayNumberOfDate(const TDateComponents& date) noexcept;
int32_t DayNumberOfDate(const TDateTime& date) noexcept;
void DayNumberToDate(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day) noexcept;
// Fills year, month and day; the other fields stay as they were.
void DayNumberToDate(int32_t dayNumber, TDateComponents& date) noexcept;
void DayNumberToDate(int32_t dayNumber, TDateTime& date) noexcept;

// 0 (Sunday) to 6.
int32_t DayOfWeekOf(const TDateComponents& date) noexcept;
int32_t DayOfWeekOf(const TDateTime& date) noexcept;

// -1, 0 or 1: by year, month and day; CompareDateTimes goes on through the
// time down to the millisecond. The day of week is never compared.
int32_t CompareDates(const TDateTime& a, const TDateTime& b) noexcept;
int32_t CompareDateTimes(const TDateTime& a, const TDateTime& b) noexcept;

int32_t MillisecondsOfTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) noexcept;
int32_t MillisecondsOfTime(const TTimeComponents& time) noexcept;

// Days since 1899-12-30 with the time of day as the fraction.
double DateTimeToDays(const TDateComponents& date, const TTimeComponents& time) noexcept;
double DateTimeToDays(const TDateTime& dateTime) noexcept;
// The inverse; the day of week is 0. The fraction is the time of day also
// before 1899-12-30 (its sign is not used), and a fraction that rounds up to
// a whole day gives midnight of the next day.
TDateTime DaysToDateTime(double days) noexcept;

// Carries milliseconds of 1000 and more into seconds, seconds into minutes,
// minutes into hours (hours are not wrapped at 24). Hours above 65535 give
// the zero time and false.
bool MakeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, TTimeComponents& time) noexcept;

// Moves a date-time by a number of milliseconds, in either direction.
void IncDateTimeMs(TDateTime& dateTime, int64_t milliseconds) noexcept;
void DecDateTimeMs(TDateTime& dateTime, int64_t milliseconds) noexcept;

// Pattern letters, case-insensitive: D, M and Y runs. D and M print the
// number (DD pads to two digits; a single letter widens for two-digit
// values), DDD and DDDD the short and long day name, MMM and MMMM the short
// and long month name; YY is the last two digits of the year, other Y runs
// the whole year. Text between " or ' is copied, a doubled quote gives one.
// An empty pattern means "DD.MM.YYYY".
UString FormatDate(const TDateComponents& date, const UString& pattern);
UString FormatDate(const TDateTime& date, const UString& pattern);
// HH:MM:SS.ZZZ, with the parts the format selects.
UString FormatTime(const TTimeComponents& time, TTimeFormat format);
UString FormatDateTime(const TDateComponents& date, const TTimeComponents& time, const UString& pattern,
                       TTimeFormat format);
UString FormatDateTime(const TDateTime& dateTime, const UString& pattern, TTimeFormat format);

// The form a long month name takes inside a date (Slavic languages name the
// month in the genitive after the day): a Cyrillic nominative ending is
// changed and a capital first letter lowered; other names pass unchanged.
UString ApplyMonthGenitive(const UString& name);

}  // namespace tamrel
