#include "formats/local/SysLocal.h"

#include <gtest/gtest.h>

#include "core/files/kpFileUtils.h"
#include "core/text/IcuLocale.h"
#include "core/time/kxDateTimeUtils.h"
#include "tests/core/ScopedEnvironment.h"

namespace tamrel {
namespace {

// Runs the locale start-up under a German environment in New York and puts
// every global it sets back afterwards.
class SysLocalStartUp : public ::testing::Test {
protected:
  void SetUp() override {
    fEnvironment.ClearLocale();
    fEnvironment.Set("LANG", "de_DE.UTF-8");
    fEnvironment.Set("TZ", "America/New_York");
  }
  void TearDown() override {
    SetLanguageName(fLanguage);
    SetDecimalSeparator(fSeparator);
    SetDateConverters(nullptr, nullptr);
    MonthLongNames = fMonthLong;
    MonthShortNames = fMonthShort;
    DayLongNames = fDayLong;
    DayShortNames = fDayShort;
  }

  TScopedEnvironment fEnvironment;
  UString fLanguage = LanguageName();
  char16_t fSeparator = DecimalSeparator();
  std::array<UString, 12> fMonthLong = MonthLongNames, fMonthShort = MonthShortNames;
  std::array<UString, 7> fDayLong = DayLongNames, fDayShort = DayShortNames;
};

TEST_F(SysLocalStartUp, SetsLanguageSeparatorDatesAndNames) {
  InitializeSysLocal();
  EXPECT_EQ(LanguageName(), u"German (Germany)");
  EXPECT_EQ(LanguageBaseName(), u"German");
  EXPECT_EQ(DecimalSeparator(), u',');
  EXPECT_EQ(FormatByteSize(1536), u"1,5 KB");
  const TDateTime date{2024, 1, 0, 5, 0, 0, 0, 0};
  EXPECT_EQ(DateToTextStyle(date, true), u"5. Januar 2024");
  EXPECT_EQ(DateToTextStyle(date, false), u"05.01.24");
  EXPECT_EQ(MonthLongNames[0], u"Januar");
  EXPECT_EQ(MonthShortNames[11], u"Dez.");
  // The day tables keep the core's order, so every day keeps its own name.
  EXPECT_EQ(DayLongNames[0], u"Sonntag");
  EXPECT_EQ(DayLongNames[1], u"Montag");
  EXPECT_EQ(DayShortNames[6], u"Sa.");
  EXPECT_EQ(FormatDate(date, u"DDDD, D. MMMM"), u"Freitag, 5. Januar");
  EXPECT_EQ(FormatDate(TDateTime{2024, 1, 0, 1, 0, 0, 0, 0}, u"DDDD"), u"Montag");
  EXPECT_GT(SystemVersion.Major, 0);
}

TEST_F(SysLocalStartUp, StyleNamesChooseTheDateStyle) {
  const TDateTime date{2024, 1, 0, 5, 0, 0, 0, 0};
  const std::pair<UString, UString> cases[] = {
      {u"Short", u"05.01.24"},
      {u"Medium", u"05.01.2024"},
      {u"Long", u"5. Januar 2024"},
      {u"Full", u"Freitag, 5. Januar 2024"},
      {u"medium", u"05.01.2024"},  // names are compared exactly
      {u"SHORT", u"05.01.2024"},
      {u"", u"05.01.2024"},
  };
  for (const auto& [style, expected] : cases) {
    TRef<TIcuDateConverter> converter = MakeRef<TIcuDateConverter>(style);
    EXPECT_EQ(DateToText(converter.Get(), date), expected) << ToFileSystemName(style);
  }
}

TEST_F(SysLocalStartUp, NoLanguageNameLeavesTheNameEmpty) {
  // A preferred entry that names a region but no language: the English
  // default gives way too.
  fEnvironment.Set("LANGUAGE", "_DE");
  InitializeSysLocal();
  EXPECT_EQ(LanguageName(), u"");
  EXPECT_EQ(DecimalSeparator(), u',');
}

}  // namespace
}  // namespace tamrel
