#include "formats/local/SysLocal.h"

#include <gtest/gtest.h>

#include "tests/core/ScopedEnvironment.h"
#include "core/time/kxDateTimeUtils.h"

namespace tamrel {
namespace {

// Runs the locale start-up under a German environment and puts every
// global it sets back afterwards.
class SysLocalStartUp : public ::testing::Test {
protected:
  void SetUp() override {
    fEnvironment.ClearLocale();
    fEnvironment.Set("LANG", "de_DE.UTF-8");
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
  EXPECT_EQ(FormatDate(date, u"DDDD, D. MMMM"), u"Freitag, 5. Januar");
}

}  // namespace
}  // namespace tamrel
