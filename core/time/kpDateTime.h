// The current date and time as broken-down records in UTC or local time, and
// conversions between such records, a count of seconds and POSIX time. The
// ticks and sleeps of the same clock family live in kpTime; these routines
// build on the day numbers of kxDateTimeUtils.
//
// Seconds scale: second 0 is 0000-12-31 00:00:00 of the proleptic Gregorian
// calendar, so day number 1 (0001-01-01) starts at second 86400. Nothing here
// fills the day-of-week field: records created here hold 0 there, records
// changed keep theirs. No range checks. Any thread may call these.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// Seconds-scale values of the two epochs the system meets.
inline constexpr int64_t kSecondsAt1970 = 62135683200;  // 1970-01-01, POSIX time 0
inline constexpr int64_t kSecondsAt2001 = 63113990400;  // 2001-01-01, absolute time 0

// The local time zone's offset from GMT in force now, in seconds, east
// positive, daylight saving included.
int64_t LocalTimeZoneOffset();

TDateTime CurrentUTCTime();
TDateTime CurrentLocalTime();

// A record from seconds since 2001-01-01 00:00:00 UTC with a fraction: the
// whole seconds (truncated) fill year to second and the fraction rounded to
// milliseconds fills the millisecond field, which reads 1000 for a fraction
// of 0.9995 and more (the second is not carried).
TDateTime AbsoluteTimeToDateTime(double absoluteTime);

// ((day number * 24 + hour) * 60 + minute) * 60 + second; milliseconds ignored.
int64_t DateTimeToSeconds(const TDateTime& dateTime);
// Fills year to second; the millisecond and day-of-week fields are kept.
void SecondsToDateTime(TDateTime& dateTime, int64_t seconds);
void IncDateTimeSeconds(TDateTime& dateTime, int32_t seconds);

// Fills year to second from POSIX seconds, shifted into local time when
// `local` is set; the millisecond and day-of-week fields are kept.
void UnixTimeToDateTime(int64_t unixSeconds, TDateTime& dateTime, bool local);

// Shift a record by the local time zone's offset in force now, not the one
// at the recorded moment, so that a record converted one way and back is
// unchanged whatever the daylight-saving rules.
TDateTime LocalToUTCTime(const TDateTime& dateTime);
TDateTime UTCToLocalTime(const TDateTime& dateTime);

// Diagnostics for bringing up a platform; nothing in the system calls them.
// Writes "gtime1: " and "ltime1: " with the current UTC and local time, and
// "gtime2: " and "ltime2: " with each converted to the other, one line each
// (year/month/day hour:minute:second.millisecond).
void PrintClockDiagnostics();
// Writes "before sleep ", sleeps 1500 ms four times, and writes
// "after sleep: " with the milliseconds that passed.
void PrintSleepDiagnostics();

}  // namespace tamrel
