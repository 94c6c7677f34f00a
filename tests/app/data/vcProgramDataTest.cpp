/*
 * Builds program data over a test resources folder and data folder. It checks that the data
 * creates the versioned settings folder, chooses the interface language from the settings or the
 * system language name, and loads that language's document with English behind it. It also checks
 * that settings reach disk only through SaveSettings. Each test makes its own TProgramData from
 * Folders(), and the fixture releases the program data after each test and between loop cases. The
 * system language name is saved and restored around every test.
 */
#include "app/data/vcProgramData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text/kxStrings.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// Program data over a data folder and a resources folder of the test's own,
// with an English and a Russian document; the system language is English.
class ProgramDataTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fSavedLanguageName = LanguageName();
    // The system language is English unless a test sets another. The resources folder holds only
    // English.ini and Russian.ini.
    SetLanguageName(u"English (United States)");
    std::filesystem::create_directories(Native("res"));
    MakeFile("res/English.ini", "[Common]\r\nProgName=Converter\r\n[Messages]\r\nCaption_Error=Error\r\n");
    MakeFile("res/Russian.ini", "[Common]\r\nProgName=Konverter\r\n");
  }
  void TearDown() override {
    ReleaseProgramData();
    SetLanguageName(fSavedLanguageName);
    TestFolder::TearDown();
  }

  // The resources folder comes first, then the data folder. The settings live in
  // data/com.tamrel.videoconverter/Versions/1.0/ovr.ini.
  TProgramFolders Folders() const { return TProgramFolders{Path("res"), Path("data/com.tamrel.videoconverter")}; }
  std::string VersionFolder() const { return "data/com.tamrel.videoconverter/Versions/1.0"; }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Native(VersionFolder()));
    MakeFile(VersionFolder() + "/ovr.ini", text);
  }

  UString fSavedLanguageName;
};

TEST_F(ProgramDataTest, FirstStartMakesTheFoldersAndTakesTheSystemLanguage) {
  // With no settings file, "Russian (Russia)" makes Russian the language on first start.
  SetLanguageName(u"Russian (Russia)");
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  EXPECT_TRUE(std::filesystem::is_directory(Native(VersionFolder())));
  EXPECT_TRUE(std::filesystem::is_empty(Native(VersionFolder())));
  EXPECT_EQ(IniSectionListCount(data->Settings->Sections()), 0);
  EXPECT_EQ(data->GetLanguage(), u"Russian");
  EXPECT_EQ(IniReadSectionString(data->GetLanguageDocument(), u"Common", u"ProgName", u""), u"Konverter");
  // Nothing is written back.
  EXPECT_FALSE(std::filesystem::exists(Native(VersionFolder() + "/ovr.ini")));
}

TEST_F(ProgramDataTest, IdentityTextsAndFolders) {
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  EXPECT_EQ(data->ProductName, u"ZYL Vantril");
  EXPECT_EQ(data->VersionText, u"1.0");
  EXPECT_EQ(data->GetVersionText(), u"1.0 Beta 1");
  // The platform text begins with a space.
  EXPECT_EQ(data->PlatformText, u" (Intel)");
  EXPECT_TRUE(data->BuildNumber.empty() && data->VersionSuffix.empty());
  EXPECT_EQ(data->DataFolder, Path("data/com.tamrel.videoconverter"));
  EXPECT_EQ(data->VersionFolder, Path(VersionFolder()));
  // The task list folder is spelled "TaksList", as the test expects.
  EXPECT_EQ(data->GetTaskListFolder(), Path(VersionFolder()) + u"/TaksList/");
  EXPECT_EQ(data->ResourcesFolder, Path("res"));
  ASSERT_EQ(data->Languages->ItemCount(), 2);
  EXPECT_EQ(data->Languages->TextAt(0), u"English");
  EXPECT_EQ(data->Languages->TextAt(1), u"Russian");
  EXPECT_FALSE(data->RestartOnExit);
  EXPECT_NE(data->GetCredits().find(u"ZYL Vantril"), UString::npos);
  // The credits text does not start with a byte order mark.
  EXPECT_NE(data->GetCredits()[0], u'\xFEFF');
}

TEST_F(ProgramDataTest, PlatformFoldersFollowTheDataHome) {
  const TProgramFolders folders = PlatformProgramFolders();
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // The test needs XDG_DATA_HOME set in its environment.
  ASSERT_NE(dataHome, nullptr);
  EXPECT_EQ(folders.Data, FromFileSystemName(dataHome) + u"/com.tamrel.videoconverter");
  EXPECT_EQ(folders.Resources, BundlePath + u"/Contents/Resources");
}

TEST_F(ProgramDataTest, SettingsChooseTheLanguage) {
  struct TCase {
    const char* settings;
    const char16_t* language;   // the current language afterwards
    const char16_t* progName;   // from the loaded document
  };
  // A name without a document, or one containing a path, leaves the language at English.
  const TCase cases[] = {
      {"[Options]\r\nCurrentLanguage=Russian\r\n", u"Russian", u"Konverter"},
      {"[Options]\r\nCurrentLanguage=\r\n", u"English", u"Converter"},
      // No document: English, although the key stays as it is.
      {"[Options]\r\nCurrentLanguage=Klingon\r\n", u"English", u"Converter"},
      // Only plain file names name a document.
      {"[Options]\r\nCurrentLanguage=../res/Russian\r\n", u"English", u"Converter"},
      {"[Options]\r\nCurrentLanguage=..\r\n", u"English", u"Converter"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteSettings(c.settings);
    const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
    EXPECT_EQ(data->GetLanguage(), c.language);
    EXPECT_EQ(IniReadSectionString(data->GetLanguageDocument(), u"Common", u"ProgName", u""), c.progName);
    ReleaseProgramData();
  }
  // The unknown name stays in the settings in memory and on disk, unchanged.
  WriteSettings("[Options]\r\nCurrentLanguage=Klingon\r\n");
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  EXPECT_EQ(IniReadSectionString(data->Settings.Get(), u"Options", u"CurrentLanguage", u""), u"Klingon");
  EXPECT_EQ(ReadFile(VersionFolder() + "/ovr.ini"), "[Options]\r\nCurrentLanguage=Klingon\r\n");
}

TEST_F(ProgramDataTest, MissingEnglishDocumentLeavesBuiltInDefaults) {
  std::filesystem::remove(Native("res/English.ini"));
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  EXPECT_EQ(data->GetLanguage(), u"English");
  EXPECT_EQ(GetLanguageText(u"Common", u"ProgName", u"?ZYL Video Converter?"), u"?ZYL Video Converter?");
}

TEST_F(ProgramDataTest, SaveSettingsWritesTheWholeDocument) {
  WriteSettings("[Options]\r\nCurrentLanguage=Russian\r\nOld=1\r\n");
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  // The folder is removed after loading, so SaveSettings must create it again. The file is written
  // with a BOM and CRLF line ends, keeps Old=1, adds [Main] and ends with a blank line.
  std::filesystem::remove_all(Native(VersionFolder()));
  IniWriteSectionString(data->Settings.Get(), u"Options", u"CurrentLanguage", u"English");
  IniWriteSectionBool(data->Settings.Get(), u"Main", u"DarkMode", false);
  ASSERT_TRUE(data->SaveSettings());
  EXPECT_EQ(ReadFile(VersionFolder() + "/ovr.ini"),
            "\xEF\xBB\xBF[Options]\r\nCurrentLanguage=English\r\nOld=1\r\n[Main]\r\nDarkMode=0\r\n\r\n");
}

TEST_F(ProgramDataTest, UnwritableDataHomeStartsAndSavesReportIt) {
  // A plain file stands where a folder would be needed, so the data folder cannot be created.
  // Startup still picks English, and SaveSettings returns false.
  MakeFile("blocked");  // a file where the data folder's parent should be
  const TRef<TProgramData> data =
      MakeRef<TProgramData>(TProgramFolders{Path("res"), Path("blocked/com.tamrel.videoconverter")});
  EXPECT_EQ(data->GetLanguage(), u"English");
  EXPECT_FALSE(data->SaveSettings());
}

TEST_F(ProgramDataTest, ProgramNameIsTranslated) {
  const TRef<TProgramData> data = MakeRef<TProgramData>(Folders());
  // With no translator installed, the product name comes back untranslated.
  EXPECT_EQ(data->GetProgramName(), u"ZYL Vantril");  // no translator
  // The translator reads the current document through the singleton: made
  // first, then the test's data loads its documents.
  ProgramData();
  WriteSettings("[Options]\r\nCurrentLanguage=Russian\r\n");
  const TRef<TProgramData> russian = MakeRef<TProgramData>(Folders());
  // Installs the language translator and restores the previous one after the check.
  const TTranslateProc previous = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  EXPECT_EQ(russian->GetProgramName(), u"Konverter");
  InstallTranslator(previous);
}

}  // namespace
}  // namespace tamrel
