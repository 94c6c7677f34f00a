// What the project model asks of the program: the program-information
// provider behind its factory hook, the language texts with their English
// fallback, and the conversion monitor's query.
#include <gtest/gtest.h>

#include "core/files/linuxFolders.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "project/program/kxConvertMonitor.h"
#include "tests/formats/IniTestText.h"

namespace tamrel {
namespace {

class TFirstProvider : public TProgDummy {
public:
  UString GetDataFolder() override { return u"/first"; }
};
class TSecondProvider : public TProgDummy {
public:
  UString GetDataFolder() override { return u"/second"; }
};
TRef<TProgDummy> MakeFirst() { return MakeRef<TFirstProvider>(); }
TRef<TProgDummy> MakeSecond() { return MakeRef<TSecondProvider>(); }

// Each test starts and ends without a provider and with the suite's hook.
class ProgramInformation : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = ProgInfoFactory;
    ProgInfoFactory = {};
    FinalizeProgData();
  }
  void TearDown() override {
    FinalizeProgData();
    ProgInfoFactory = fPrevious;
  }
  TProgInfoFactory fPrevious;
};

TEST_F(ProgramInformation, WithoutAFactoryTheDummyAnswers) {
  TProgDummy* provider = ProgInfo();
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider, ProgInfo());  // made once
  EXPECT_EQ(provider->GetVersion() + provider->GetSubVersion(), u"12.00");
  EXPECT_EQ(provider->GetDataFolder(), u"");
  EXPECT_EQ(provider->GetVersionFolder(), u"");
  EXPECT_EQ(provider->GetResourcesFolder(), AppResourcesFolder());
  EXPECT_EQ(provider->GetButtonsFolder(), AppResourcesFolder() + u"/All/Buttons");
}

TEST_F(ProgramInformation, TheLastInstalledFactoryWins) {
  ProgInfoFactory = TProgInfoFactory::Of<&MakeFirst>();
  ProgInfoFactory = TProgInfoFactory::Of<&MakeSecond>();
  EXPECT_EQ(ProgInfo()->GetDataFolder(), u"/second");
  // A factory installed after the first use changes nothing until the
  // provider is made again.
  ProgInfoFactory = TProgInfoFactory::Of<&MakeFirst>();
  EXPECT_EQ(ProgInfo()->GetDataFolder(), u"/second");
  FinalizeProgData();
  EXPECT_EQ(ProgInfo()->GetDataFolder(), u"/first");
}

TEST(LanguageTexts, CurrentThenEnglishThenTheDefault) {
  SetFallbackLanguageDocument(testing::ParseDocument("[Objects]\r\nM_Obj_TextName=Text\r\nM_Obj_BoxName=Box\r\n"));
  SetCurrentLanguageDocument(testing::ParseDocument("[Objects]\r\nM_Obj_TextName=Texte\r\n"));
  SetCurrentLanguage(u"Deutsch");
  EXPECT_EQ(GetLanguageText(u"Objects", u"M_Obj_TextName", u"?"), u"Texte");
  EXPECT_EQ(GetLanguageText(u"Objects", u"M_Obj_BoxName", u"?"), u"Box");
  EXPECT_EQ(GetLanguageText(u"Objects", u"M_Obj_None", u"default"), u"default");
  EXPECT_EQ(GetLanguageText(u"", u"", u"default"), u"Deutsch");
  // Without documents every text is the default.
  SetCurrentLanguageDocument(nullptr);
  SetFallbackLanguageDocument(nullptr);
  SetCurrentLanguage(UString());
  EXPECT_EQ(GetLanguageText(u"Objects", u"M_Obj_TextName", u"default"), u"default");
  EXPECT_EQ(LanguageNameOrEnglish(UString()), u"English");
}

TEST(ConvertMonitor, MadeOnceAndAnswersNoFile) {
  TConvertMonitor* monitor = ConvertMonitor();
  ASSERT_TRUE(monitor);
  EXPECT_FALSE(monitor->IsConverted(u"/v/clip.mov"));
  EXPECT_EQ(ConvertMonitor(), monitor);
  EXPECT_FALSE(ConvertMonitor()->IsConverted(u"/v/clip.mov"));
}

}  // namespace
}  // namespace tamrel
