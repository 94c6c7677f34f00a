// The choice of the interface language from the system's, the converter's
// translator and the lookup with English fallback.
#include <gtest/gtest.h>

#include <string>

#include "app/data/vcProgramData.h"
#include "core/files/kpFileUtils.h"
#include "core/text/IcuLocale.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

// Parses INI text from memory. If the parse fails, the test fails, but the document is still
// returned.
TRef<TIniFile> Document(const std::string& text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  EXPECT_TRUE(IniLoadFromStream(document.Get(), StreamOf(TBytes(text.begin(), text.end())).Get()));
  return document;
}

class LanguageTextsTest : public ::testing::Test {
protected:
  // Tests change the system language name, so it is saved here and restored in TearDown. TearDown
  // also releases the program data and the language texts, so the next test starts without
  // documents.
  void SetUp() override { fSavedLanguageName = LanguageName(); }
  void TearDown() override {
    ReleaseProgramData();
    FinalizeLanguageTexts();
    SetLanguageName(fSavedLanguageName);
  }

  UString fSavedLanguageName;
};

TEST_F(LanguageTextsTest, SystemLanguageFromThePreferredLanguage) {
  struct TCase {
    const char* language;
    const char16_t* expected;
  };
  // Only zh_TW gives Traditional Chinese; zh_CN, zh_HK and plain zh give Simplified. ja_JP and
  // nl_NL fall back to English.
  const TCase cases[] = {
      {"zh_TW", u"Chinese Traditional"}, {"zh_CN", u"Chinese Simplified"}, {"zh_HK", u"Chinese Simplified"},
      {"zh", u"Chinese Simplified"},     {"ja_JP", u"English"},            {"nl_NL", u"English"},
      {"ru_RU", u"Russian"},             {"de_DE", u"German"},             {"ko_KR", u"Korean"},
      {"en_GB", u"English"},
  };
  TScopedEnvironment environment;
  // The locale is cleared once. Each case then sets LANGUAGE and passes GetUserLanguage to
  // SetLanguageName before asking for the interface language.
  environment.ClearLocale();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.language);
    environment.Set("LANGUAGE", c.language);
    SetLanguageName(GetUserLanguage());
    EXPECT_EQ(SystemInterfaceLanguage(), c.expected);
  }
}

TEST_F(LanguageTextsTest, SystemLanguageMatchesOnlyExactBaseNames) {
  struct TCase {
    const char16_t* platformName;
    const char16_t* expected;
  };
  // Only the name before " (" is matched, and the match is exact. "german" in lower case gives
  // English, the double space still gives Italian, "Chinese (Taiwan)" gives Simplified,
  // "Nederlands" is returned as it is, and an empty name gives English.
  const TCase cases[] = {
      {u"Chinese (Traditional)", u"Chinese Traditional"}, {u"Chinese (Simplified)", u"Chinese Simplified"},
      {u"Chinese (Taiwan)", u"Chinese Simplified"},       {u"Chinese", u"Chinese Simplified"},
      {u"Dutch (Netherlands)", u"English"},                {u"Nederlands", u"Nederlands"},
      {u"german (Germany)", u"English"},                   {u"Italian  (Italy)", u"Italian"},
      {u"", u"English"},
  };
  for (const TCase& c : cases) {
    SetLanguageName(c.platformName);
    EXPECT_EQ(SystemInterfaceLanguage(), c.expected) << ToFileSystemName(c.platformName);
  }
  // An empty name becomes English; any other name is returned unchanged.
  EXPECT_EQ(LanguageNameOrEnglish(u""), u"English");
  EXPECT_EQ(LanguageNameOrEnglish(u"Russian"), u"Russian");
}

TEST_F(LanguageTextsTest, TranslatorStepsThroughSectionCommonAndDefault) {
  ProgramData();  // the translator's documents are the program data's
  SetCurrentLanguageDocument(Document(
      "[Main]\nTitle=Main title\nMarked=_Error_\n[Common]\nShared=Common text\nTitle=Common title\n"
      "Marked=Common for marked\n"));
  struct TCase {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;
  };
  // Lookup order: the section, then "Common", then the caller's default. A stored "_Error_" counts
  // as missing, so the lookup moves on to "Common".
  const TCase cases[] = {
      {u"Main", u"Title", u"Main title"},
      {u"Main", u"Shared", u"Common text"},       // missing in the section
      {u"", u"Title", u"Common title"},           // no section: "Common" only
      {u"Main", u"Marked", u"Common for marked"}, // a stored marker counts as missing
      {u"Main", u"Missing", u"?Missing?"},        // the caller's default
      {u"Other", u"Title", u"Common title"},
  };
  for (const TCase& c : cases) {
    UString result;
    LanguageTranslator(result, c.section, c.key, u"?Missing?");
    EXPECT_EQ(result, c.expected) << ToFileSystemName(c.key);
  }
  // The English document is never consulted.
  SetFallbackLanguageDocument(Document("[Main]\nOnlyEnglish=English text\n"));
  UString result;
  LanguageTranslator(result, u"Main", u"OnlyEnglish", u"?OnlyEnglish?");
  EXPECT_EQ(result, u"?OnlyEnglish?");
}

TEST_F(LanguageTextsTest, GetLanguageTextFallsBackToEnglishThenToTheDefault) {
  // Before the documents are loaded: the default.
  EXPECT_EQ(GetLanguageText(u"Main", u"Title", u"Default"), u"Default");
  SetCurrentLanguage(u"Russian");
  // The value "-errornostring-" counts as missing, so Marker falls through to the English
  // document.
  SetCurrentLanguageDocument(Document("[Main]\nTitle=Zagolovok\nMarker=-errornostring-\nKeys=Ctrl+A, Ctrl+B\n"));
  SetFallbackLanguageDocument(Document("[Main]\nTitle=Title\nOnlyEnglish=English\nMarker=English marker\n"));
  struct TCase {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;
  };
  const TCase cases[] = {
      {u"Main", u"Title", u"Zagolovok"},
      {u"Main", u"OnlyEnglish", u"English"},
      {u"Main", u"Nowhere", u"Default"},
      {u"Main", u"Marker", u"English marker"},
      // Linux shortcut texts keep "Ctrl+".
      {u"Main", u"Keys", u"Ctrl+A, Ctrl+B"},
      {u"", u"", u"Russian"},  // the language name
  };
  for (const TCase& c : cases) EXPECT_EQ(GetLanguageText(c.section, c.key, u"Default"), c.expected);
  SetCurrentLanguage(u"");
  EXPECT_EQ(GetLanguageText(u"", u"", u"Default"), u"Default");
}

}  // namespace
}  // namespace tamrel
