/*
 * Converts between broken-down dates and a running day number (0001-01-01 is day 1) and builds the
 * rest on that number: the day of week is its remainder by 7, day counts with a fraction are an
 * offset from the 1899-12-30 origin, and millisecond moves use a (day, millisecond) pair that is
 * normalised and turned back into fields. Formatting walks a pattern left to right, groups runs of
 * one letter kind and looks names up in four global tables. InitializeDateTimeUtils fills those
 * tables and FinalizeDateTimeUtils empties them; outside that span every name written is an empty
 * string.
 */
#include "core/time/kxDateTimeUtils.h"

#include <cmath>
#include <cstdlib>

namespace tamrel {

// Emptied tables keep their 12 or 7 entries, so a lookup gives an empty string rather than reading
// past the array.
std::array<UString, 12> MonthShortNames;
std::array<UString, 12> MonthLongNames;
std::array<UString, 7> DayShortNames;
std::array<UString, 7> DayLongNames;

// Calling it again after the platform layer replaced the names restores the English ones.
void InitializeDateTimeUtils() {
  MonthShortNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  MonthLongNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                    u"July",    u"August",   u"September", u"October", u"November", u"December"};
  DayShortNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  DayLongNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
}

// Each array keeps its size and only its strings become empty, so FormatDate still runs but writes
// no names.
void FinalizeDateTimeUtils() {
  MonthShortNames = {};
  MonthLongNames = {};
  DayShortNames = {};
  DayLongNames = {};
}

namespace {

// IsLeapYear picks the row: false selects row 0 and true row 1, so February has 29 days only in
// the second row.
constexpr int32_t kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// These are the day counts of 400, 100 and 4 Gregorian years, which DayNumberToDate peels off one
// after another: 400 * 365 + 97 = 146097, 100 * 365 + 24 = 36524, 4 * 365 + 1 = 1461.
constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

// Day 0 of the day counts with a fraction: 1899-12-30.
constexpr int32_t kDayNumberOfDayCountOrigin = 693594;

int32_t Sign(int32_t difference) noexcept { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// A moment as a day number and the milliseconds into that day.
struct TMillisecondPosition {
  // During arithmetic Milliseconds may leave 0..86399999 for a while; Normalise brings it back.
  int64_t Day;
  int64_t Milliseconds;
};

// Moves whole days between the two fields so that Milliseconds ends in 0..86399999 and the moment
// stays the same. For example, {10, -1} becomes {9, 86399999} and {10, 86400000} becomes {11, 0}.
void Normalise(TMillisecondPosition& position) noexcept {
  if (position.Milliseconds >= kMillisecondsPerDay) {
    position.Day += position.Milliseconds / kMillisecondsPerDay;
    position.Milliseconds %= kMillisecondsPerDay;
  } else if (position.Milliseconds < 0) {
    // This is the shortfall in days, rounded up: -1 and -86400000 each borrow 1 day, and -86400001
    // borrows 2, leaving 86399999.
    const int64_t borrowed = (-position.Milliseconds + kMillisecondsPerDay - 1) / kMillisecondsPerDay;
    position.Day -= borrowed;
    position.Milliseconds += borrowed * kMillisecondsPerDay;
  }
}

// Splits a signed delta into whole days and a non-negative remainder. For example, -1 gives {-1,
// 86399999} and -86400000 gives {-2, 86400000}.
TMillisecondPosition PositionOfDelta(int64_t milliseconds) noexcept {
  if (milliseconds >= 0) return {milliseconds / kMillisecondsPerDay, milliseconds % kMillisecondsPerDay};
  // Negative amounts go one day back and forward again within it, which
  // keeps the milliseconds non-negative (86400000 is normalised later).
  const uint64_t magnitude = 0 - static_cast<uint64_t>(milliseconds);
  // The magnitude is taken in unsigned arithmetic, so even the most negative int64_t negates
  // without signed overflow.
  return {-static_cast<int64_t>(magnitude / kMillisecondsPerDay) - 1,
          kMillisecondsPerDay - static_cast<int64_t>(magnitude % kMillisecondsPerDay)};
}

// Expects a normalised 0..86399999, so Hour stays within 0..23. For example, 45296789 gives
// 12:34:56.789.
void SetTimeOfDay(TDateTime& dateTime, int64_t milliseconds) noexcept {
  dateTime.Hour = static_cast<uint16_t>(milliseconds / 3600000);
  dateTime.Minute = static_cast<uint16_t>(milliseconds / 60000 % 60);
  dateTime.Second = static_cast<uint16_t>(milliseconds / 1000 % 60);
  dateTime.Millisecond = static_cast<uint16_t>(milliseconds % 1000);
}

// The last `width` digits of the number, '0' in front when it has fewer.
void AppendDigits(UString& out, int32_t number, int32_t width) {
  // Pads to at least width and then keeps only the last width characters, so 2024 % 100 gives "24"
  // and 5 at width 2 gives "05".
  UString digits = IntegerToTextPadded(number, width, u'0');
  out.append(digits, digits.size() - static_cast<std::size_t>(width), UString::npos);
}

// A number run of D or M: the width is the run's length, except that a
// single letter shows both digits of a two-digit value.
void AppendDayOrMonthNumber(UString& out, int32_t number, int32_t runLength) {
  // With D, day 7 gives "7" and day 12 gives "12", while DDDDD pads 7 to "00007". Runs of 3 and 4
  // never reach this function.
  const int32_t width = runLength == 1 && number >= 10 ? 2 : runLength;
  AppendDigits(out, number, width);
}

// Returns the upper-case kind of a pattern letter, or 0 for literal text. Runs group by kind, so
// "Dd" is one D run of length 2.
char16_t PatternLetterKind(char16_t c) noexcept {
  switch (c) {
    case u'D':
    case u'd':
      return u'D';
    case u'M':
    case u'm':
      return u'M';
    case u'Y':
    case u'y':
      return u'Y';
    default:
      return 0;
  }
}

// Copies the quoted text that starts at `index` (on the quote) and answers
// the index after it.
std::size_t AppendQuoted(UString& out, const UString& pattern, std::size_t index) {
  // Only the character that opened a section closes it, so a double quote inside single quotes is
  // copied as text.
  const char16_t quote = pattern[index];
  // A doubled quote writes one quote character and skips both, instead of opening an empty
  // section.
  if (index + 1 < pattern.size() && pattern[index + 1] == quote) {
    out.push_back(quote);
    return index + 2;
  }
  const std::size_t close = pattern.find(quote, index + 1);
  // An unclosed section copies the rest of the pattern and so ends the formatting.
  if (close == UString::npos) {
    out.append(pattern, index + 1, UString::npos);
    return pattern.size();
  }
  out.append(pattern, index + 1, close - index - 1);
  return close + 1;
}

// Names by table index; a record outside the calendar (a zeroed one) has none.
template <std::size_t N>
UString NameAt(const std::array<UString, N>& names, int32_t index) {
  // Month 0 gives index -1 and so an empty name instead of a read outside the array.
  return index >= 0 && index < static_cast<int32_t>(N) ? names[static_cast<std::size_t>(index)] : UString();
}

// startsPattern is true only for a run that begins at index 0. There a long month name stays
// nominative; anywhere else it goes through ApplyMonthGenitive.
void AppendDateField(UString& out, const TDateComponents& date, char16_t kind, int32_t runLength,
                     bool startsPattern) {
  // For D and M, run lengths 3 and 4 choose names and any other length prints the number.
  switch (kind) {
    case u'D':
      if (runLength == 3)
        out += NameAt(DayShortNames, DayOfWeekOf(date));
      else if (runLength == 4)
        out += NameAt(DayLongNames, DayOfWeekOf(date));
      else
        AppendDayOrMonthNumber(out, date.Day, runLength);
      break;
    case u'M':
      if (runLength == 3)
        out += NameAt(MonthShortNames, date.Month - 1);
      else if (runLength == 4)
        out += startsPattern ? NameAt(MonthLongNames, date.Month - 1)
                             : ApplyMonthGenitive(NameAt(MonthLongNames, date.Month - 1));
      else
        AppendDayOrMonthNumber(out, date.Month, runLength);
      break;
    // Only Y runs reach this branch, because kind is never 0 here. YY prints two digits; any other
    // length prints the whole year, e.g. 2024 for Y or YYYY.
    default:
      if (runLength == 2)
        AppendDigits(out, date.Year % 100, 2);
      else
        out += IntegerToText(date.Year);
      break;
  }
}

}  // namespace

// 1900 is not a leap year (divisible by 100 but not 400), while 2000 and 2024 are.
bool IsLeapYear(int32_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counts the days of all earlier years from the leap rules, adds the lengths of the earlier
// months, then the day itself. So 0001-01-01 gives 1 and 1899-12-30 gives 693594.
int32_t DayNumber(int32_t year, int32_t month, int32_t day) noexcept {
  const int32_t y = year - 1;
  int32_t days = y * 365 + y / 4 - y / 100 + y / 400;
  const int32_t* lengths = kMonthDays[IsLeapYear(year)];
  // The m <= 12 bound keeps the table read inside its 12 entries when month is above 12. The day
  // is added as given, so 2023-02-31 lands on 2023-03-03.
  for (int32_t m = 1; m < month && m <= 12; ++m) days += lengths[m - 1];
  return days + day;
}

int32_t DayNumberOfDate(const TDateComponents& date) noexcept { return DayNumber(date.Year, date.Month, date.Day); }
int32_t DayNumberOfDate(const TDateTime& date) noexcept { return DayNumber(date.Year, date.Month, date.Day); }

// Inverse of DayNumber: from a zero-based day it peels off whole 400-, 100-, 4- and 1-year spans,
// then walks the months of the year it reached.
void DayNumberToDate(int32_t dayNumber, uint16_t& year, uint16_t& month, uint16_t& day) noexcept {
  int32_t rest = dayNumber - 1;
  const int32_t cycles = rest / kDaysPer400Years;
  rest -= cycles * kDaysPer400Years;
  int32_t y = cycles * 400 + 1;
  // The last day of a 400-year (or 4-year) cycle would count as a fifth
  // century (or year); it belongs to the fourth.
  int32_t k = rest / kDaysPer100Years;
  // Example: day 146097 leaves rest 146096, which is 4 * 36524. k is clamped to 3, so the 36524
  // days left stay in the fourth century and the date comes out as 400-12-31.
  if (k == 4) k = 3;
  rest -= k * kDaysPer100Years;
  y += k * 100;
  k = rest / kDaysPer4Years;
  rest -= k * kDaysPer4Years;
  y += k * 4;
  k = rest / 365;
  // The same clamp applies to the leap day ending a 4-year span, where a rest of 1460 would
  // otherwise give k = 4.
  if (k == 4) k = 3;
  rest -= k * 365;
  y += k;
  const int32_t* lengths = kMonthDays[IsLeapYear(y)];
  // Subtracts whole month lengths while the rest still covers them. Stopping at month 12 leaves
  // any remainder in December.
  int32_t m = 1;
  while (m < 12 && rest >= lengths[m - 1]) rest -= lengths[m++ - 1];
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(rest + 1);
}

void DayNumberToDate(int32_t dayNumber, TDateComponents& date) noexcept {
  DayNumberToDate(dayNumber, date.Year, date.Month, date.Day);
}
void DayNumberToDate(int32_t dayNumber, TDateTime& date) noexcept {
  DayNumberToDate(dayNumber, date.Year, date.Month, date.Day);
}

// Day 1 is a Monday, so the remainder by 7 runs from 0 for Sunday to 6 for Saturday, matching
// TDayOfWeek and the day-name tables.
int32_t DayOfWeekOf(const TDateComponents& date) noexcept { return DayNumberOfDate(date) % 7; }
int32_t DayOfWeekOf(const TDateTime& date) noexcept { return DayNumberOfDate(date) % 7; }

int32_t CompareDates(const TDateTime& a, const TDateTime& b) noexcept {
  // Fields are compared from the most significant down, and the first difference decides; Sign
  // reduces it to -1 or 1.
  if (a.Year != b.Year) return Sign(a.Year - b.Year);
  if (a.Month != b.Month) return Sign(a.Month - b.Month);
  return Sign(a.Day - b.Day);
}

int32_t CompareDateTimes(const TDateTime& a, const TDateTime& b) noexcept {
  // Only equal dates fall through to the time fields.
  if (const int32_t byDate = CompareDates(a, b)) return byDate;
  if (a.Hour != b.Hour) return Sign(a.Hour - b.Hour);
  if (a.Minute != b.Minute) return Sign(a.Minute - b.Minute);
  if (a.Second != b.Second) return Sign(a.Second - b.Second);
  return Sign(a.Millisecond - b.Millisecond);
}

int32_t MillisecondsOfTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) noexcept {
  // 23:59:59.999 gives 86399999; the int32_t result has room for about 596 hours.
  return (hour * 3600 + minute * 60 + second) * 1000 + millisecond;
}
int32_t MillisecondsOfTime(const TTimeComponents& time) noexcept {
  return MillisecondsOfTime(time.Hour, time.Minute, time.Second, time.Millisecond);
}

double DateTimeToDays(const TDateComponents& date, const TTimeComponents& time) noexcept {
  // The whole days are an exact integer and only the time is fractional. For example, 1899-12-31
  // 12:00 gives 1.5 and 1899-12-29 06:00 gives -1 + 0.25 = -0.75.
  return (DayNumberOfDate(date) - kDayNumberOfDayCountOrigin) +
         static_cast<double>(MillisecondsOfTime(time)) / kMillisecondsPerDay;
}
double DateTimeToDays(const TDateTime& dateTime) noexcept {
  return DateTimeToDays(dateTime.DatePart(), dateTime.TimePart());
}

TDateTime DaysToDateTime(double days) noexcept {
  // trunc rounds toward zero, so for -1.25 the whole part is -1 and the fraction's size, 0.25,
  // becomes 06:00 on 1899-12-29.
  const double wholeDays = std::trunc(days);
  int64_t dayNumber = kDayNumberOfDayCountOrigin + static_cast<int64_t>(wholeDays);
  // Rounds to the nearest millisecond. A fraction within half a millisecond of 1 gives 86400000,
  // which the next step carries into the following day.
  int64_t milliseconds = static_cast<int64_t>(std::nearbyint(std::fabs(days - wholeDays) * kMillisecondsPerDay));
  if (milliseconds >= kMillisecondsPerDay) {
    ++dayNumber;
    milliseconds -= kMillisecondsPerDay;
  }
  // Zero-initialised, so the day of week and every field not set below are 0.
  TDateTime result{};
  DayNumberToDate(static_cast<int32_t>(dayNumber), result);
  SetTimeOfDay(result, milliseconds);
  return result;
}

bool MakeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, TTimeComponents& time) noexcept {
  // Carries cascade upward from milliseconds. For example, 01:59:59 with 1500 ms gives 60 s, then
  // 60 min, then 2 h, which is 02:00:00.500.
  const int32_t totalSeconds = second + millisecond / 1000;
  const int32_t totalMinutes = minute + totalSeconds / 60;
  const int32_t totalHours = hour + totalMinutes / 60;
  // The int32_t sums cannot overflow; only the hour total has to fit back into uint16_t.
  if (totalHours > 65535) {
    time = {};
    return false;
  }
  time = {static_cast<uint16_t>(totalHours), static_cast<uint16_t>(totalMinutes % 60),
          static_cast<uint16_t>(totalSeconds % 60), static_cast<uint16_t>(millisecond % 1000)};
  return true;
}

void IncDateTimeMs(TDateTime& dateTime, int64_t milliseconds) noexcept {
  // The delta is split first, so adding it to the time of day gives at most 2 * 86400000 - 1 ms,
  // which Normalise carries into the day.
  const TMillisecondPosition delta = PositionOfDelta(milliseconds);
  TMillisecondPosition position{DayNumberOfDate(dateTime) + delta.Day,
                                MillisecondsOfTime(dateTime.TimePart()) + delta.Milliseconds};
  Normalise(position);
  // Year, month and day are rewritten from the new day number; the day-of-week field is left
  // untouched.
  DayNumberToDate(static_cast<int32_t>(position.Day), dateTime);
  SetTimeOfDay(dateTime, position.Milliseconds);
}

void DecDateTimeMs(TDateTime& dateTime, int64_t milliseconds) noexcept {
  // Negating through uint64_t keeps the step defined for every int64_t input; IncDateTimeMs does
  // the rest.
  IncDateTimeMs(dateTime, 0 - static_cast<int64_t>(static_cast<uint64_t>(milliseconds)));
}

UString FormatDate(const TDateComponents& date, const UString& givenPattern) {
  // Binding the conditional's result to a const reference keeps the default pattern alive for the
  // whole loop.
  const UString& pattern = givenPattern.empty() ? UString(u"DD.MM.YYYY") : givenPattern;
  UString out;
  std::size_t index = 0;
  while (index < pattern.size()) {
    const char16_t c = pattern[index];
    // Quoted sections are handled before letters are grouped, so letters inside quotes are copied
    // as text.
    if (c == u'"' || c == u'\'') {
      index = AppendQuoted(out, pattern, index);
      continue;
    }
    const char16_t kind = PatternLetterKind(c);
    if (kind == 0) {
      out.push_back(c);
      ++index;
      continue;
    }
    // The run grows while letters keep the same kind, so "DD.MM" gives a run of 2, the literal
    // '.', then another run of 2.
    std::size_t end = index + 1;
    while (end < pattern.size() && PatternLetterKind(pattern[end]) == kind) ++end;
    // Example: for 2024-03-05 and "D MMMM YYYY", the runs of 1, 4 and 4 write "5", the genitive of
    // "March" (Latin letters pass unchanged) and "2024".
    AppendDateField(out, date, kind, static_cast<int32_t>(end - index), index == 0);
    index = end;
  }
  return out;
}

UString FormatDate(const TDateTime& date, const UString& pattern) { return FormatDate(date.DatePart(), pattern); }

UString FormatTime(const TTimeComponents& time, TTimeFormat format) {
  UString out;
  // A separator goes before every part except the first, so a format with only the millisecond bit
  // gives "007" with no leading dot.
  auto appendPart = [&](int32_t value, int32_t width, char16_t separator) {
    if (!out.empty()) out.push_back(separator);
    out += IntegerToTextPadded(value, width, kTimePadChar);
  };
  // With kTimeFormatFull all four bits are set, so hour 9, minute 5, second 7 and millisecond 8
  // give "09:05:07.008".
  if (format & TimeFormatBit(tfc_Hour)) appendPart(time.Hour, 2, kTimeSeparator);
  if (format & TimeFormatBit(tfc_Minute)) appendPart(time.Minute, 2, kTimeSeparator);
  if (format & TimeFormatBit(tfc_Second)) appendPart(time.Second, 2, kTimeSeparator);
  if (format & TimeFormatBit(tfc_Millisecond)) appendPart(time.Millisecond, 3, kMillisecondSeparator);
  return out;
}

UString FormatDateTime(const TDateComponents& date, const TTimeComponents& time, const UString& pattern,
                       TTimeFormat format) {
  // The space is always added, so a format of 0 leaves the date followed by a single space.
  return FormatDate(date, pattern) + u" " + FormatTime(time, format);
}

UString FormatDateTime(const TDateTime& dateTime, const UString& pattern, TTimeFormat format) {
  return FormatDateTime(dateTime.DatePart(), dateTime.TimePart(), pattern, format);
}

// Changes a final й or ь to я and appends а after a final т, then lowers a capital first letter in
// А..Я by adding 32, its Unicode distance to the small letter. So Май becomes мая, Март becomes
// марта and Январь becomes января.
UString ApplyMonthGenitive(const UString& name) {
  UString result = name;
  // An empty name, such as one from an emptied table, is returned as is before back() is touched.
  if (result.empty()) return result;
  char16_t& last = result.back();
  if (last == u'\u0439' || last == u'\u044C')
    last = u'\u044F';
  else if (last == u'\u0442')
    result.push_back(u'\u0430');
  if (result.front() >= u'\u0410' && result.front() <= u'\u042F') result.front() += 32;
  return result;
}

}  // namespace tamrel
