/*
 * Reads the real-time clock and converts between broken-down records, a seconds count from the
 * calendar's start, POSIX time and absolute time since 2001. Each conversion goes through
 * DateTimeToSeconds and SecondsToDateTime, which split a count into time of day and pass the day
 * number to DayNumberToDate; the local-time conversions add the zone offset in force at the moment
 * of the call.
 */
#include "core/time/kpDateTime.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "core/base/kpTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The wall clock as seconds since 2001-01-01 00:00:00 UTC.
double CurrentAbsoluteTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Subtracting the gap between the 2001 and 1970 epochs turns POSIX seconds into absolute time;
  // the nanoseconds become the fraction.
  return static_cast<double>(now.tv_sec - (kSecondsAt2001 - kSecondsAt1970)) + now.tv_nsec / 1e9;
}

void PrintDateTimeLine(const char* label, const TDateTime& t) {
  std::fputs(label, stdout);
  PrintDateTime(t);
}

TDateTime ShiftedBySeconds(const TDateTime& dateTime, int64_t seconds) {
  TDateTime result = dateTime;
  SecondsToDateTime(result, DateTimeToSeconds(dateTime) + seconds);
  return result;
}

}  // namespace

int64_t LocalTimeZoneOffset() {
  const time_t now = time(nullptr);
  tm local{};
  // A failed conversion yields offset 0, so times stay in UTC.
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

TDateTime AbsoluteTimeToDateTime(double absoluteTime) {
  // Rounded to whole milliseconds before the split, so that a fraction just
  // under a second carries into the next second instead of reading 1000.
  const double milliseconds = std::nearbyint((absoluteTime + static_cast<double>(kSecondsAt2001)) * 1000.0);
  // An input ending in .9996 rounds to a count one whole second higher with Millisecond 0; one
  // ending in .3454 keeps its second with Millisecond 345.
  const double whole = std::floor(milliseconds / 1000.0);
  TDateTime result{};
  SecondsToDateTime(result, static_cast<int64_t>(whole));
  result.Millisecond = static_cast<uint16_t>(milliseconds - whole * 1000.0);
  return result;
}

TDateTime CurrentUTCTime() { return AbsoluteTimeToDateTime(CurrentAbsoluteTime()); }

TDateTime CurrentLocalTime() {
  return AbsoluteTimeToDateTime(CurrentAbsoluteTime() + static_cast<double>(LocalTimeZoneOffset()));
}

int64_t DateTimeToSeconds(const TDateTime& dateTime) {
  return ((int64_t{DayNumberOfDate(dateTime)} * 24 + dateTime.Hour) * 60 + dateTime.Minute) * 60 + dateTime.Second;
}

void SecondsToDateTime(TDateTime& dateTime, int64_t seconds) {
  // Example: 2 * 86400 + 3661 seconds gives second 1, minute 1, hour 1 and day number 2, which is
  // 0001-01-02.
  dateTime.Second = static_cast<uint16_t>(seconds % 60);
  dateTime.Minute = static_cast<uint16_t>(seconds / 60 % 60);
  dateTime.Hour = static_cast<uint16_t>(seconds / 3600 % 24);
  DayNumberToDate(static_cast<int32_t>(seconds / kSecondsPerDay), dateTime);
}

void IncDateTimeSeconds(TDateTime& dateTime, int32_t seconds) {
  SecondsToDateTime(dateTime, DateTimeToSeconds(dateTime) + seconds);
}

void UnixTimeToDateTime(int64_t unixSeconds, TDateTime& dateTime, bool local) {
  // The offset is added before the epoch shift, so the result is POSIX seconds plus the offset in
  // force now.
  if (local) unixSeconds += LocalTimeZoneOffset();
  SecondsToDateTime(dateTime, unixSeconds + kSecondsAt1970);
}

TDateTime LocalToUTCTime(const TDateTime& dateTime) { return ShiftedBySeconds(dateTime, -LocalTimeZoneOffset()); }

TDateTime UTCToLocalTime(const TDateTime& dateTime) { return ShiftedBySeconds(dateTime, LocalTimeZoneOffset()); }

void PrintClockDiagnostics() {
  const TDateTime utc = CurrentUTCTime();
  const TDateTime local = CurrentLocalTime();
  PrintDateTimeLine("gtime1: ", utc);
  PrintDateTimeLine("ltime1: ", local);
  PrintDateTimeLine("gtime2: ", LocalToUTCTime(local));
  PrintDateTimeLine("ltime2: ", UTCToLocalTime(utc));
  std::fflush(stdout);
}

void PrintSleepDiagnostics() {
  std::printf("before sleep \n");
  std::fflush(stdout);
  const int64_t start = MillisecondTicks();
  // Four 1500 ms sleeps should print about 6000.
  for (int i = 0; i < 4; ++i) SleepMs(1500);
  std::printf("after sleep: %lld\n", static_cast<long long>(MillisecondTicks() - start));
  std::fflush(stdout);
}

}  // namespace tamrel
