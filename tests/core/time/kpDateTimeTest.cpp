/*
 * Tests the date-time record's conversions to and from several sources: a count of seconds whose
 * day 1 is 0001-01-01, Unix time, absolute time counted from 2001, the current clock and the local
 * time zone. The C library (gmtime_r, timegm, localtime_r) is the reference in UTC and in a zone
 * with daylight saving, checked over a fixed list of sample times. TimeZoneTest sets TZ for one
 * test and puts it back, so the zone tests do not depend on the machine's setting.
 */
#include "core/time/kpDateTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time/kxDateTimeUtils.h"
#include "tests/core/DateTestHelpers.h"

namespace tamrel {
namespace {


// tm counts years from 1900 and months from 0, so both are shifted before comparing; milliseconds
// and the weekday are not compared.
bool SameAsTm(const TDateTime& record, const tm& expected) {
  return record.Year == expected.tm_year + 1900 && record.Month == expected.tm_mon + 1 &&
         record.Day == expected.tm_mday && record.Hour == expected.tm_hour && record.Minute == expected.tm_min &&
         record.Second == expected.tm_sec;
}

// POSIX times spread over 1901 to 2100, plus the edges that matter.
std::vector<int64_t> SampleUnixTimes() {
  std::vector<int64_t> times = {0, -1, 86399, 86400, 951782400 /* 2000-02-29 */, 951868799, 1709251199,
                                1709251200 /* 2024-03-01 */, 4102444799 /* 2099-12-31 23:59:59 */};
  // A fixed seed gives the same 2000 times on every run, so a time printed by a failing assertion
  // can be reproduced.
  uint64_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    times.push_back(static_cast<int64_t>(state >> 33) % 6311390400LL - 2177452800LL);
  }
  return times;
}

// Sets TZ for one test and puts the previous value back.
class TimeZoneTest : public ::testing::Test {
protected:
  void UseTimeZone(const char* zone) { fZone.Use(zone); }

private:
  TScopedTimeZone fZone;
};

TEST(SecondsScale, Epochs) {
  // Day 1 ends after 86400 s, so a date's seconds are its day number times 86400: 9999-12-31 is
  // day 3652059, and 3652059 × 86400 + 86399 = 315537983999.
  EXPECT_EQ(DateTimeToSeconds(MakeDateTime(1, 1, 1)), 86400);
  EXPECT_EQ(DateTimeToSeconds(MakeDateTime(1970, 1, 1)), kSecondsAt1970);
  // Milliseconds are dropped, so 999 ms still gives kSecondsAt2001.
  EXPECT_EQ(DateTimeToSeconds(MakeDateTime(2001, 1, 1, 0, 0, 0, 999)), kSecondsAt2001);
  EXPECT_EQ(DateTimeToSeconds(MakeDateTime(9999, 12, 31, 23, 59, 59)), 315537983999);

  TDateTime filled = MakeDateTime(1, 1, 1, 5, 5, 5, 321);
  filled.DayOfWeek = 3;
  // SecondsToDateTime sets the date and time to the second but leaves the record's Millisecond and
  // DayOfWeek as they were.
  SecondsToDateTime(filled, kSecondsAt2001);
  EXPECT_EQ(CompareDateTimes(filled, MakeDateTime(2001, 1, 1, 0, 0, 0, 321)), 0);
  EXPECT_EQ(filled.DayOfWeek, 3);

  TDateTime unixEpoch = MakeDateTime(2020, 6, 6, 6, 6, 6, 6);
  // false asks for UTC; the record's millisecond 6 survives.
  UnixTimeToDateTime(0, unixEpoch, false);
  EXPECT_EQ(CompareDateTimes(unixEpoch, MakeDateTime(1970, 1, 1, 0, 0, 0, 6)), 0);
}

TEST(SecondsScale, AgreesWithTheCLibraryInUTC) {
  for (int64_t t : SampleUnixTimes()) {
    TDateTime record{};
    UnixTimeToDateTime(t, record, false);
    const time_t value = static_cast<time_t>(t);
    tm expected{};
    ASSERT_NE(gmtime_r(&value, &expected), nullptr);
    ASSERT_TRUE(SameAsTm(record, expected)) << t;
    // Round trip: the record's seconds minus kSecondsAt1970 must give back the same Unix time.
    ASSERT_EQ(DateTimeToSeconds(record) - kSecondsAt1970, timegm(&expected)) << t;
  }
}

TEST(SecondsScale, IncrementCarriesAcrossMonthsAndYears) {
  TDateTime value = MakeDateTime(2024, 2, 28, 23, 59, 30, 250);
  // Adding 30 s reaches 29 Feb 00:00, since 2024 is a leap year, and 86400 s more reaches 1 Mar
  // 00:00; the 250 ms stay.
  IncDateTimeSeconds(value, 30 + 86400);
  EXPECT_EQ(CompareDateTimes(value, MakeDateTime(2024, 3, 1, 0, 0, 0, 250)), 0);
  IncDateTimeSeconds(value, -1);
  EXPECT_EQ(CompareDateTimes(value, MakeDateTime(2024, 2, 29, 23, 59, 59, 250)), 0);
  value = MakeDateTime(2023, 12, 31, 23, 0, 0);
  IncDateTimeSeconds(value, 3600);
  EXPECT_EQ(CompareDateTimes(value, MakeDateTime(2024, 1, 1)), 0);
  // Compared as seconds, so the expected value needs no calendar arithmetic for a step of about 68
  // years.
  IncDateTimeSeconds(value, INT32_MIN);
  EXPECT_EQ(DateTimeToSeconds(value), DateTimeToSeconds(MakeDateTime(2024, 1, 1)) + INT32_MIN);
}

TEST(AbsoluteTime, MillisecondsAreRoundedAndCarryIntoTheNextSecond) {
  EXPECT_EQ(CompareDateTimes(AbsoluteTimeToDateTime(0), MakeDateTime(2001, 1, 1)), 0);
  // A fraction rounding to a whole second is the next second, never ".1000"
  // (which a log's time stamp would show), across a day's end as well.
  EXPECT_EQ(CompareDateTimes(AbsoluteTimeToDateTime(0.9996), MakeDateTime(2001, 1, 1, 0, 0, 1, 0)), 0);
  EXPECT_EQ(CompareDateTimes(AbsoluteTimeToDateTime(0.9994), MakeDateTime(2001, 1, 1, 0, 0, 0, 999)), 0);
  EXPECT_EQ(CompareDateTimes(AbsoluteTimeToDateTime(86399.9997), MakeDateTime(2001, 1, 2)), 0);
  EXPECT_EQ(AbsoluteTimeToDateTime(12.25).Millisecond, 250);
  EXPECT_EQ(AbsoluteTimeToDateTime(12.25).Second, 12);
  // -1.5 s counts back from 2001-01-01 00:00:00 to second 58 and 500 ms of 31 Dec 2000: the
  // fraction is measured forward from the lower whole second.
  EXPECT_EQ(CompareDateTimes(AbsoluteTimeToDateTime(-1.5), MakeDateTime(2000, 12, 31, 23, 59, 58, 500)), 0);
  // The weekday is left at 0, not computed.
  EXPECT_EQ(AbsoluteTimeToDateTime(0).DayOfWeek, 0);
}

TEST_F(TimeZoneTest, CurrentTimesFollowTheClockAndTheZone) {
  // In a POSIX TZ string a minus sign means east of Greenwich.
  UseTimeZone("XYZ-05:30");  // 5 h 30 min east of Greenwich
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const TDateTime utc = CurrentUTCTime();
  const TDateTime local = CurrentLocalTime();
  clock_gettime(CLOCK_REALTIME, &after);
  const int64_t utcSeconds = DateTimeToSeconds(utc) - kSecondsAt1970;
  EXPECT_GE(utcSeconds, before.tv_sec);
  EXPECT_LE(utcSeconds, after.tv_sec);
  EXPECT_LE(utc.Millisecond, 1000);
  // Like AbsoluteTimeToDateTime, CurrentUTCTime leaves DayOfWeek at 0.
  EXPECT_EQ(utc.DayOfWeek, 0);
  const int64_t shift = DateTimeToSeconds(local) - DateTimeToSeconds(utc);
  // 19800 s is 5 h 30 min.
  EXPECT_GE(shift, 19800 - 5);  // generous for a slow machine
  EXPECT_LE(shift, 19800 + 5);
}

TEST_F(TimeZoneTest, LocalConversionsUseTheCurrentOffset) {
  UseTimeZone("XYZ+03");  // three hours west
  const TDateTime utc = MakeDateTime(2024, 3, 1, 1, 30, 0, 125);
  const TDateTime local = UTCToLocalTime(utc);
  // 01:30 UTC minus 3 h falls on the previous day, which is 29 Feb because 2024 is a leap year;
  // the 125 ms are kept.
  EXPECT_EQ(CompareDateTimes(local, MakeDateTime(2024, 2, 29, 22, 30, 0, 125)), 0);
  EXPECT_EQ(CompareDateTimes(LocalToUTCTime(local), utc), 0);

  TDateTime fromUnix{};
  UnixTimeToDateTime(0, fromUnix, true);
  // true asks for local time: the epoch as seen three hours west.
  EXPECT_EQ(CompareDateTimes(fromUnix, MakeDateTime(1969, 12, 31, 21)), 0);
}

TEST_F(TimeZoneTest, RoundTripsAreExactInAZoneWithDaylightSaving) {
  // Central European time, with summer time from the last Sunday of March to the last Sunday of
  // October.
  UseTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const time_t now = time(nullptr);
  tm current{};
  localtime_r(&now, &current);
  for (int64_t t : SampleUnixTimes()) {
    TDateTime utc{};
    UnixTimeToDateTime(t, utc, false);
    // t & 511 gives each sample its own millisecond from 0 to 511, so the round trip covers
    // milliseconds too.
    utc.Millisecond = static_cast<uint16_t>(t & 511);
    const TDateTime local = UTCToLocalTime(utc);
    // Each sample is expected to shift by the offset in force now, taken from localtime_r of the
    // current time, not by the offset at the sample's own date.
    ASSERT_EQ(DateTimeToSeconds(local) - DateTimeToSeconds(utc), current.tm_gmtoff) << t;
    ASSERT_EQ(CompareDateTimes(LocalToUTCTime(local), utc), 0) << t;
    TDateTime viaFlag{};
    UnixTimeToDateTime(t, viaFlag, true);
    // Converting with local=true must land on the same second as converting to UTC and then to
    // local.
    ASSERT_EQ(DateTimeToSeconds(viaFlag), DateTimeToSeconds(local)) << t;
  }
}

TEST_F(TimeZoneTest, ClockDiagnosticsPrintFourLabelledLines) {
  UseTimeZone("UTC0");
  ::testing::internal::CaptureStdout();
  PrintClockDiagnostics();
  const std::string output = ::testing::internal::GetCapturedStdout();
  // Only the first line's format is checked; the other three need only their labels.
  EXPECT_THAT(output, ::testing::MatchesRegex("gtime1: [0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+\\.[0-9]+\n"
                                            "ltime1: .*\ngtime2: .*\nltime2: .*\n"));
}

}  // namespace
}  // namespace tamrel
