/*
 * Checks the ICU-based locale helpers against the process environment: which locale each POSIX
 * category resolves to, display names of locales, the decimal separator, date formatting in four
 * styles, calendar symbols, locale code lists, the time-zone offset and kernel version parsing.
 * Tests that read locale variables set them through a TScopedEnvironment and call ClearLocale
 * first, so the machine's own settings do not reach the expected values. The date test also
 * changes ICU's process-wide default zone and sets it back at its end, and the offset test calls
 * tzset after its scope so later tests see the process's own zone.
 */
#include "core/text/IcuLocale.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <algorithm>
#include <sstream>

#include "core/time/kxDateTimeUtils.h"
#include "tests/core/ScopedEnvironment.h"

namespace tamrel {
namespace {

bool Holds(const std::vector<UString>& list, const UString& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(IcuLocale, CategoriesFollowThePosixPriority) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  // With no locale variable set, both a category and the preferred language resolve to en.
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "en");
  EXPECT_EQ(PreferredLanguage(), "en");
  environment.Set("LANG", "de_DE.UTF-8");
  // LANG applies and its .UTF-8 codeset suffix is dropped.
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "de_DE");
  environment.Set("LC_NUMERIC", "fr_FR@euro");
  // A category variable wins over LANG and its @euro modifier is dropped; other categories still
  // follow LANG.
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "fr_FR");
  EXPECT_EQ(LocaleIdOfCategory("LC_TIME"), "de_DE");
  environment.Set("LC_ALL", "C.UTF-8");
  // LC_ALL wins over everything, and the C locale maps to en.
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "en");
  environment.Set("LC_ALL", nullptr);
  environment.Set("LC_MESSAGES", "pt_BR.UTF-8");
  // The preferred language comes from LC_MESSAGES when LANGUAGE is unset.
  EXPECT_EQ(PreferredLanguage(), "pt_BR");
  environment.Set("LANGUAGE", "zh_CN:en");
  // LANGUAGE is a colon-separated list that wins over the rest; its first entry is taken.
  EXPECT_EQ(PreferredLanguage(), "zh_CN");
  environment.Set("LANGUAGE", ":en");
  // An empty first entry does not move on to en; the lookup falls back to LC_MESSAGES.
  EXPECT_EQ(PreferredLanguage(), "pt_BR");
}

TEST(IcuLocale, LocaleNamesInTheDisplayLanguage) {
  // The second argument is the display language, so the same locale is named in English here and
  // in German further down.
  EXPECT_EQ(LocalizedLocaleName("en", "en_US"), u"English");
  EXPECT_EQ(LocalizedLocaleName("de_DE", "en_US"), u"German (Germany)");
  EXPECT_EQ(LocalizedLocaleName("pt_BR", "en_US"), u"Portuguese (Brazil)");
  EXPECT_EQ(LocalizedLocaleName("sr_Latn_RS", "en_US"), u"Serbian (Latin, Serbia)");
  // The POSIX variant adds nothing to the name.
  EXPECT_EQ(LocalizedLocaleName("en_US_POSIX", "en_US"), u"English (United States)");
  EXPECT_EQ(LocalizedLocaleName("de_DE", "de_DE"), u"Deutsch (Deutschland)");
  EXPECT_EQ(LocalizedLocaleName("", "en_US"), u"");

  TScopedEnvironment environment;
  environment.ClearLocale();
  environment.Set("LANG", "de_DE.UTF-8");
  // Although LANG is German, the name comes out in English.
  EXPECT_EQ(GetUserLanguage(), u"German (Germany)");
}

TEST(IcuLocale, DecimalSeparatorOfTheNumericLocale) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  EXPECT_EQ(GetLocalizedSeparator(), u".");
  environment.Set("LANG", "de_DE.UTF-8");
  // The separator follows LANG until LC_NUMERIC overrides it.
  EXPECT_EQ(GetLocalizedSeparator(), u",");
  environment.Set("LC_NUMERIC", "en_GB.UTF-8");
  EXPECT_EQ(GetLocalizedSeparator(), u".");
}

// The day stays the day in every style and time zone: it is formatted in
// UTC, even where the process's zone lies west of it.
TEST(IcuLocale, DatesInTheFourStylesNotShiftedByTheTimeZone) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  environment.Set("LANG", "de_DE.UTF-8");
  environment.Set("TZ", "America/New_York");
  UErrorCode status = U_ZERO_ERROR;
  std::array<UChar, 64> savedZone{};
  // Saves ICU's process-wide default zone so the last line of the test can restore it.
  const int32_t savedLength = ucal_getDefaultTimeZone(savedZone.data(), savedZone.size(), &status);
  ucal_setDefaultTimeZone(u"America/New_York", &status);

  // Expected to format as Friday 5 January 2024 in every style below.
  const TDateTime date{2024, 1, 0, 5, 13, 30, 0, 0};
  const std::pair<int32_t, UString> cases[] = {
      {ds_Short, u"05.01.24"},
      {ds_Medium, u"05.01.2024"},
      {ds_Long, u"5. Januar 2024"},
      {ds_Full, u"Freitag, 5. Januar 2024"},
      {17, u"05.01.2024"},  // another number is medium
      {ds_None, u""},
  };
  for (const auto& [style, expected] : cases) {
    // The text starts as old, so the ds_None case shows that the output is cleared.
    UString text = u"old";
    GetLocalizedDate(text, date, style);
    EXPECT_EQ(text, expected) << style;
  }
  // Before the Julian switch the calendar stays Gregorian.
  environment.Set("LANG", "en_US.UTF-8");
  UString early;
  GetLocalizedDate(early, TDateTime{1000, 3, 0, 1, 0, 0, 0, 0}, ds_Long);
  // The year 1000 keeps March 1 with no Julian shift.
  EXPECT_EQ(early, u"March 1, 1000");

  ucal_setDefaultTimeZone(UString(savedZone.data(), static_cast<size_t>(savedLength)).c_str(), &status);
}

TEST(IcuLocale, CalendarSymbolsOfThePreferredLanguage) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  environment.Set("LANG", "de_DE.UTF-8");
  // The first flag selects months over weekdays and the second the abbreviated form; weekdays
  // start on Sunday.
  const std::vector<UString> days = CalendarSymbols(false, false);
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days[0], u"Sonntag");
  EXPECT_EQ(days[1], u"Montag");
  EXPECT_EQ(CalendarSymbols(false, true)[1], u"Mo.");
  const std::vector<UString> months = CalendarSymbols(true, false);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months[0], u"Januar");
  EXPECT_EQ(months[2], u"M\u00E4rz");
  EXPECT_EQ(CalendarSymbols(true, true)[11], u"Dez.");
}

TEST(IcuLocale, CodeListsAndWindowsCodes) {
  // The argument picks the list: 0 full locale ids, 1 language codes, 2 country codes; other
  // values give an empty list.
  const std::vector<UString> locales = LocaleCodeList(0);
  EXPECT_TRUE(Holds(locales, u"de_DE"));
  EXPECT_TRUE(Holds(LocaleCodeList(1), u"de"));
  EXPECT_TRUE(Holds(LocaleCodeList(2), u"DE"));
  EXPECT_TRUE(LocaleCodeList(3).empty());
  EXPECT_TRUE(LocaleCodeList(-1).empty());

  EXPECT_EQ(WindowsLocaleCode("de_DE"), 0x0407);
  EXPECT_EQ(WindowsLocaleCode("en_US"), 0x0409);
  // An empty locale id has no code and gives -1.
  EXPECT_EQ(WindowsLocaleCode(""), -1);
}

TEST(IcuLocale, TimeZoneOffsetFollowsTZ) {
  {
    TScopedEnvironment environment;
    environment.Set("TZ", "Asia/Kolkata");  // no daylight saving
    // 19800 seconds is five and a half hours, positive east of UTC.
    EXPECT_EQ(TimeZoneOffset(), 19800);
    environment.Set("TZ", "UTC");
    EXPECT_EQ(TimeZoneOffset(), 0);
  }
  tzset();  // the process's own zone again for the tests that follow
}

TEST(IcuLocale, CStringsFillNonEmptyEntries) {
  std::vector<UString> strings = {u"keep", u"old"};
  const char* const sources[] = {"", "new", nullptr, "\xC3\xA4"};
  // The output takes one entry per source: an empty source leaves the existing entry, a null
  // source gives an empty string, and UTF-8 bytes are decoded.
  CStringsToStrings(sources, strings);
  EXPECT_EQ(strings, (std::vector<UString>{u"keep", u"new", u"", u"\u00E4"}));
}

TEST(IcuLocale, LogLinesCarryTheirLabels) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  environment.Set("LANG", "de_DE.UTF-8");
  std::ostringstream out;
  // Only the presence of each label is checked, with values where LANG fixes them.
  LogLocaleInfo(out);
  const std::string log = out.str();
  for (const char* label : {"id: de_DE\n", "Totoal Locale Infos Count: ", "Filtered Count: ",
                            "GetUserLanguage: German (Germany)\n", "GetLocalizedDate: ", "GetLocalizedSeparator: ,\n"})
    EXPECT_NE(log.find(label), std::string::npos) << label;
}

TEST(IcuLocale, SystemVersionFromTheKernelRelease) {
  struct Case {
    const char* release;
    int32_t major, minor, patch, packed;
  };
  // Packed keeps major, minor and patch in one byte each, e.g. 5.15.133 becomes 0x050F85 because
  // 133 is 0x85, and a patch of 300 is clipped to 255 (0xFF).
  const Case cases[] = {
      {"6.1.0-13-amd64", 6, 1, 0, 0x060100},
      {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133, 0x050F85},
      {"4.19.300", 4, 19, 300, 0x0413FF},  // the patch clipped as the kernel does
      {"6.8", 6, 8, 0, 0x060800},
      {"", 0, 0, 0, 0},
      {"x.1", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TSystemVersion version = ParseSystemVersion(c.release);
    EXPECT_EQ(version.Major, c.major) << c.release;
    EXPECT_EQ(version.Minor, c.minor) << c.release;
    EXPECT_EQ(version.Patch, c.patch) << c.release;
    EXPECT_EQ(version.Packed, c.packed) << c.release;
  }
  // Fills the global SystemVersion from the running kernel, which must at least have a major
  // number.
  ReadSystemVersion();
  EXPECT_GT(SystemVersion.Major, 0);
}

}  // namespace
}  // namespace tamrel
