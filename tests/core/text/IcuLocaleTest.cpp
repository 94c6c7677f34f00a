#include "core/text/IcuLocale.h"

#include <gtest/gtest.h>

#include "tests/core/ScopedEnvironment.h"
#include "core/time/kxDateTimeUtils.h"

namespace tamrel {
namespace {

TEST(IcuLocale, CategoriesFollowThePosixPriority) {
  TScopedEnvironment environment;
  environment.ClearLocale();
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "en");
  EXPECT_EQ(PreferredLanguageId(), "en");
  environment.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "de_DE");
  environment.Set("LC_NUMERIC", "fr_FR@euro");
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "fr_FR");
  EXPECT_EQ(LocaleIdOfCategory("LC_TIME"), "de_DE");
  environment.Set("LC_ALL", "C.UTF-8");
  EXPECT_EQ(LocaleIdOfCategory("LC_NUMERIC"), "en");
  environment.Set("LC_ALL", nullptr);
  environment.Set("LC_MESSAGES", "pt_BR.UTF-8");
  EXPECT_EQ(PreferredLanguageId(), "pt_BR");
  environment.Set("LANGUAGE", "zh_CN:en");
  EXPECT_EQ(PreferredLanguageId(), "zh_CN");
  environment.Set("LANGUAGE", ":en");
  EXPECT_EQ(PreferredLanguageId(), "pt_BR");
}

TEST(IcuLocale, LanguageNamesInEnglish) {
  EXPECT_EQ(LanguageDisplayName("en"), u"English");
  EXPECT_EQ(LanguageDisplayName("de_DE"), u"German (Germany)");
  EXPECT_EQ(LanguageDisplayName("pt_BR"), u"Portuguese (Brazil)");
  EXPECT_EQ(LanguageDisplayName("sr_Latn_RS"), u"Serbian (Latin, Serbia)");
  EXPECT_EQ(LanguageDisplayName(""), u"English");
}

TEST(IcuLocale, DecimalSeparators) {
  EXPECT_EQ(LocaleDecimalSeparator("en"), u'.');
  EXPECT_EQ(LocaleDecimalSeparator("de_DE"), u',');
  EXPECT_EQ(LocaleDecimalSeparator("fr_FR"), u',');
}

TEST(IcuLocale, DatesInLongAndShortStyle) {
  const TDateTime date{2024, 1, 0, 5, 13, 30, 0, 0};
  EXPECT_EQ(FormatDateInLocaleStyle("en_US", date, true), u"January 5, 2024");
  EXPECT_EQ(FormatDateInLocaleStyle("de_DE", date, true), u"5. Januar 2024");
  EXPECT_EQ(FormatDateInLocaleStyle("de_DE", date, false), u"05.01.24");
  // Before the Julian switch the calendar stays Gregorian.
  const TDateTime early{1000, 3, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(FormatDateInLocaleStyle("en_US", early, true), u"March 1, 1000");
}

TEST(IcuLocale, DateNamesFillTheCalendarTables) {
  const auto monthLong = MonthLongNames;
  const auto monthShort = MonthShortNames;
  const auto dayLong = DayLongNames;
  const auto dayShort = DayShortNames;
  ASSERT_TRUE(LoadLocaleDateNames("de_DE"));
  EXPECT_EQ(MonthLongNames[2], u"M\u00E4rz");
  EXPECT_EQ(DayLongNames[0], u"Sonntag");
  EXPECT_EQ(DayShortNames[1], u"Mo.");
  EXPECT_EQ(MonthShortNames[11], u"Dez.");
  ASSERT_TRUE(LoadLocaleDateNames("en"));
  EXPECT_EQ(MonthLongNames, monthLong);
  EXPECT_EQ(DayLongNames, dayLong);
  MonthShortNames = monthShort;
  DayShortNames = dayShort;
}

}  // namespace
}  // namespace tamrel
