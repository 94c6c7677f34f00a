/*
 * Tests translation lookups, splitting the language name, float text with the decimal separator,
 * byte-size text, date converters and the month and day name tables. TLanguageTranslator answers
 * lookups from a parsed INI document. The Localisation fixture installs it through
 * InstallTranslator by binding a method to the object's raw pointer. The fixture saves the
 * previous translator, language name and separator when it is built, and restores all three in
 * TearDown, so one test's settings never reach the next.
 */
#include "formats/local/kxLocal.h"

#include <gtest/gtest.h>

#include "tests/formats/IniTestText.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

// A translator as the converter application installs one: the key of the
// section in the loaded language document, else of section "Common", else
// the default.
class TLanguageTranslator : public TRefObject {
public:
  explicit TLanguageTranslator(TRef<TIniFile> document) : fDocument(std::move(document)) {}

  // Looks first in the named section, then in Common, then falls back to the default. An empty
  // section skips straight to Common.
  void Translate(UString& result, const UString& section, const UString& key, const UString& defaultText) {
    TIniItem* item = section.empty() ? nullptr : IniFindItem(IniFindSection(fDocument.Get(), section), key);
    if (!item) item = IniFindItem(IniFindSection(fDocument.Get(), u"Common"), key);
    // A found item's text is returned as it stands, even "-notranslation-"; the callers turn that
    // into the marker.
    result = item ? IniGetString(item) : defaultText;
  }

private:
  TRef<TIniFile> fDocument;
};

class Localisation : public ::testing::Test {
protected:
  void TearDown() override {
    InstallTranslator(fPreviousTranslator);
    SetLanguageName(fPreviousLanguage);
    SetDecimalSeparator(fPreviousSeparator);
  }

  void LoadLanguage(const std::string& text) {
    fTranslator = MakeRef<TLanguageTranslator>(testing::ParseDocument(text));
    // The bound procedure holds only the raw pointer, so fTranslator must keep the object alive
    // until TearDown installs the previous translator again.
    InstallTranslator(TTranslateProc::Bind<&TLanguageTranslator::Translate>(fTranslator.Get()));
  }

  // Runs when the fixture is built, before each test, so every test starts with no translator; the
  // call answers the one it replaced.
  TTranslateProc fPreviousTranslator = InstallTranslator(TTranslateProc());
  UString fPreviousLanguage = LanguageName();
  char16_t fPreviousSeparator = DecimalSeparator();
  TRef<TLanguageTranslator> fTranslator;
};

// Common holds Size_KB and OK; Main holds Title and Missing. The lines end in CR LF.
constexpr char kGerman[] =
    "[Common]\r\nSize_KB=KByte\r\nOK=Gut\r\n\r\n[Main]\r\nTitle=Titel\r\nMissing=-notranslation-\r\n";

TEST_F(Localisation, LookupsWithoutALanguageGiveTheDefaultOrTheMarker) {
  EXPECT_EQ(Translate(u"Common", u"Size_KB", u"KB"), u"KB");
  // With no text to fall back on, the result is the marker "?key@section".
  EXPECT_EQ(TranslateWithMarker(u"Main", u"Title"), u"?Title@Main");
  // A spec of two fields is section and key; a third field is the default used when no translation
  // is found.
  EXPECT_EQ(TranslateSpec(u"Main:Title"), u"?Title@Main");
  EXPECT_EQ(TranslateSpec(u"Main:Title:Video Converter"), u"Video Converter");
}

TEST_F(Localisation, LookupsWithALoadedLanguage) {
  LoadLanguage(kGerman);
  struct Case {
    const char16_t* Spec;
    const char16_t* Result;
  };
  const Case cases[] = {
      {u"Main:Title", u"Titel"},
      {u"Main:Title:Video Converter", u"Titel"},
      {u"Main:OK", u"Gut"},  // from section Common
      {u"Main:Absent", u"?Absent@Main"},
      {u"Main:Absent:Fallback", u"Fallback"},
      // The translator's own "-notranslation-" shows the marker too.
      {u"Main:Missing", u"?Missing@Main"},
      // Not two or three fields: the text unchanged.
      {u"Title", u"Title"},
      {u"", u""},
      {u"Main:Title:a:b", u"Main:Title:a:b"},
      {u"Main:Time:12:30", u"Main:Time:12:30"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateSpec(c.Spec), c.Result) << ::testing::PrintToString(UString(c.Spec));
  // The KB unit comes from Common/Size_KB: 2048 / 1024 = 2, giving "2 KByte".
  EXPECT_EQ(FormatByteSize(2048), u"2 KByte");

  // Installing answers the previous translator; an unset one restores the defaults.
  const TTranslateProc mine = InstallTranslator(TTranslateProc());
  // InstallTranslator answers the procedure it replaces, which here equals the binding installed
  // by LoadLanguage.
  EXPECT_EQ(mine, TTranslateProc::Bind<&TLanguageTranslator::Translate>(fTranslator.Get()));
  // With an empty translator, lookups give their defaults again.
  EXPECT_EQ(Translate(u"Main", u"Title", u"Video Converter"), u"Video Converter");
}

TEST_F(Localisation, LanguageNameParts) {
  struct Case {
    const char16_t* Name;
    const char16_t* Base;
    const char16_t* Qualifier;
  };
  // The base is the text before the opening parenthesis, without the trailing blank or tab. The
  // qualifier is the text inside the outer parentheses; a missing closing parenthesis is accepted,
  // and inner parentheses are kept.
  const Case cases[] = {
      {u"English", u"English", u""},
      {u"Chinese (Simplified)", u"Chinese", u"Simplified"},
      {u"Portuguese\t(Brazil", u"Portuguese", u"Brazil"},
      {u"X (a (b))", u"X", u"a (b)"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SetLanguageName(c.Name);
    EXPECT_EQ(LanguageBaseName(), c.Base) << ::testing::PrintToString(UString(c.Name));
    EXPECT_EQ(LanguageQualifier(), c.Qualifier) << ::testing::PrintToString(UString(c.Name));
  }
}

TEST_F(Localisation, FloatsWithTheDecimalSeparator) {
  double value = 0;
  // Either comma or dot is accepted as the separator, but more than one separator, or empty text,
  // fails.
  EXPECT_TRUE(TextToFloatAnySep(u"2,5", value));
  EXPECT_EQ(value, 2.5);
  EXPECT_TRUE(TextToFloatAnySep(u"2.5", value));
  EXPECT_EQ(value, 2.5);
  EXPECT_FALSE(TextToFloatAnySep(u"1,2,3", value));
  EXPECT_FALSE(TextToFloatAnySep(u"", value));

  // FloatToTextSep(digits, separator, value) drops trailing zeros, so 2.0 gives "2". A zero
  // separator uses the current DecimalSeparator, a dot until the comma is set below.
  EXPECT_EQ(FloatToTextSep(1, u',', 2.5), u"2,5");
  EXPECT_EQ(FloatToTextSep(1, u',', 2.0), u"2");
  EXPECT_EQ(FloatToTextSep(3, 0, 0.125), u"0.125");
  SetDecimalSeparator(u',');
  EXPECT_EQ(FloatToTextSep(3, 0, -0.125), u"-0,125");
}

TEST_F(Localisation, ByteSizes) {
  struct Case {
    int64_t Count;
    const char16_t* Text;
  };
  // Units step by 1024, shown with at most one decimal. For example 1126 / 1024 ≈ 1.0996 gives
  // "1.1 KB", and 1048575 bytes is just under 1024 KB, so it rounds to "1024 KB". GB is the
  // largest unit, so 2^40 gives "1024 GB".
  const Case cases[] = {
      {0, u"0 byte"},           {500, u"500 byte"},         {1023, u"1023 byte"},      {1024, u"1 KB"},
      {1536, u"1.5 KB"},        {10240, u"10 KB"},          {15872, u"15.5 KB"},       {1048575, u"1024 KB"},
      {1048576, u"1 MB"},       {5242880, u"5 MB"},         {1073741823, u"1024 MB"},  {1073741824, u"1 GB"},
      {1288490189, u"1.2 GB"},  {int64_t{1} << 40, u"1024 GB"}, {1126, u"1.1 KB"},    {104857600, u"100 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.Count), c.Text) << c.Count;
  SetDecimalSeparator(u',');
  EXPECT_EQ(FormatByteSize(1536), u"1,5 KB");
  // 99.96 rounds to 100.0 at one decimal, and the zero decimal is dropped.
  EXPECT_EQ(FormatSizeValue(u"x", 99.96f), u"100 x");
}

// A converter that writes its style before the date, to show which one ran.
class TTaggedDateConverter : public TDateConverter {
public:
  using TDateConverter::TDateConverter;
  UString FormatDateStyle(const TDateTime& date, const UString& style) override {
    return style + u":" + FormatDate(date, u"YYYY-MM-DD");
  }
};

TEST_F(Localisation, DatesThroughTheConverters) {
  const TDateTime date{2024, 3, 0, 7, 0, 0, 0, 0};
  // A null converter gives the default day.month.year pattern with two-digit day and month.
  EXPECT_EQ(DateToText(nullptr, date), u"07.03.2024");
  // A plain TDateConverter uses its text as the format pattern.
  TRef<TDateConverter> pattern = MakeRef<TDateConverter>(u"D MMMM YYYY");
  EXPECT_EQ(DateToText(pattern.Get(), date), u"7 March 2024");
  // Without converters both styles use the default pattern.
  EXPECT_EQ(DateToTextStyle(date, true), u"07.03.2024");

  // The first converter serves the long style and the second the short one.
  SetDateConverters(MakeRef<TTaggedDateConverter>(u"Long"), MakeRef<TTaggedDateConverter>(u"Short"));
  EXPECT_EQ(DateToTextStyle(date, true), u"Long:2024-03-07");
  EXPECT_EQ(DateToTextStyle(date, false), u"Short:2024-03-07");
  // The fixture's TearDown does not reset the converters, so the test clears them itself.
  SetDateConverters(nullptr, nullptr);
}

TEST_F(Localisation, LocalNamesReplaceWholeTables) {
  const std::array<UString, 12> months = MonthLongNames;
  const std::array<UString, 7> days = DayShortNames;
  // Names come in as UTF-8, and only a full table of 12 is taken.
  SetLocalNames(lnk_MonthLong, {"Januar", "", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September",
                                "Oktober", "November", "Dezember"});
  EXPECT_EQ(MonthLongNames[0], u"Januar");
  EXPECT_EQ(MonthLongNames[1], months[1]);  // an empty entry keeps the old name
  EXPECT_EQ(MonthLongNames[2], u"M\u00E4rz");
  SetLocalNames(lnk_DayShort, {"So", "Mo"});  // wrong count: nothing changes
  EXPECT_EQ(DayShortNames, days);
  SetLocalNames(7, {"x"});
  // The fixture does not restore name tables, so the test puts the months back itself.
  MonthLongNames = months;
}

}  // namespace
}  // namespace tamrel
