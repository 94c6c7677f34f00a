// The program settings over folders under a temporary root: first and later
// starts, old folder values, the language choice with its documents, the
// appearance switches, the singleton's callback, and the path macros and
// resource roots it installs.
#include "project/program/ProgramTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "formats/commandline/kpCommandLine.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/dialogs/UnitImportSettings.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/core/TestFolder.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

struct TCallCounter {
  int Count = 0;
  void Call() { ++Count; }
};

class ProgramTypesTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // The program's folders must exist before Start, so all five are made up front under the
    // temporary root.
    for (const char* folder : {"res", "data", "cache", "docs", "app"}) fs::create_directories(Native(folder));
    // Only the English document holds OnlyEnglish, so a test can tell when the fallback document,
    // rather than the current language's, answered a lookup.
    MakeFile("res/English.ini", "[Main]\nTitle=Title\nOnlyEnglish=Fallback\n");
    MakeFile("res/German.ini", "[Main]\nTitle=Titel\n");
    MakeFile("res/French.ini", "[Main]\nTitle=Titre\n");
    // The aggregate's member order decides which temporary folder takes which role in the
    // program's folder set.
    fFolders = {Path("res"), Path("app"), Path("data"), Path("cache"), Path("docs")};
    // The theme and the macro table are global, so they are saved before any program changes them
    // and restored in TearDown.
    fPreviousTheme = ThemeKind;
    GetMacroTable(fPreviousMacros);
    // Set as the system language so that the tests can tell "no stored choice" (French) apart from
    // a stored German and the English fallback.
    SetLanguageName(u"French");  // the system's language
    InitializeKpCommandLine({"/app/x"});
  }
  void TearDown() override {
    // Undoes the global state in turn: the program, the resource stores, both language documents
    // and the choice, the system language, the command line, the theme and the macro table.
    FinalizeProgramTypes();
    FreeResourceStores();
    SetCurrentLanguageDocument(nullptr);
    SetFallbackLanguageDocument(nullptr);
    SetCurrentLanguage(UString());
    SetLanguageName(kEnglishLanguage);
    InitializeKpCommandLine({"/app/x"});
    ThemeKind = fPreviousTheme;
    SetMacroTable(fPreviousMacros);  // the suites after this one expect the start-up's
    TestFolder::TearDown();
  }

  // Settings of an earlier start of this version.
  void WriteSettings(const std::string& text) {
    // The folder name 12.0 matches the version the program reports, so Start reads these settings
    // as an earlier start of this version.
    fs::create_directories(Native("data/Versions/12.0"));
    MakeFile("data/Versions/12.0/ovr.ini", text);
  }
  // Builds a program on the fixture's folders with the given callback and starts it; the tests
  // check the callback's counter after Start returns.
  TRef<TZylProgram> Start(TZylProgramCallback callback = {}) {
    TRef<TZylProgram> program = MakeRef<TZylProgram>(fFolders, callback);
    program->Start();
    return program;
  }

  TZylProgramFolders fFolders;
  uint8_t fPreviousTheme = 0;
  TPathModifiersList fPreviousMacros;
};

// A first start writes the version text, makes the cache folders and runs the callback once; a
// second start finds the folder, leaves its Version file alone and removes data/UpdatedVersion
// with its contents.
TEST_F(ProgramTypesTest, FirstStartMakesTheVersionFolderAndALaterStartIsNotFirst) {
  TCallCounter loaded;
  TRef<TZylProgram> program = Start(TZylProgramCallback::Bind<&TCallCounter::Call>(&loaded));
  EXPECT_TRUE(program->FirstStart);
  EXPECT_EQ(program->VersionFolder, Path("data/Versions/12.0"));
  // The stored text ends in a bare carriage return, with no line feed.
  EXPECT_EQ(ReadFile("data/Versions/12.0/Version"), "12.0 Beta 1\r");
  // Nothing to import: the settings load at once and the callback runs.
  EXPECT_EQ(loaded.Count, 1);
  EXPECT_EQ(program->GetVersionText(false), u"12.0 Beta 1");
  // The long form pads the minor number to two digits, so "12.0 Beta 1" becomes "12.00 Beta 1".
  EXPECT_EQ(program->GetVersionText(true), u"12.00 Beta 1");
  EXPECT_EQ(program->LongTitle, u"ZYL Orbis Pro 12.00 Beta 1");
  EXPECT_EQ(program->SettingsFile, Path("data/Versions/12.0/ovr.ini"));
  EXPECT_TRUE(fs::is_directory(Native("cache/ConvertedImages")));
  EXPECT_TRUE(fs::is_directory(Native("cache/MusicTimes")));
  EXPECT_EQ(WaveCacheFolder(), Path("cache") + u"/Tamrel-WaveCache/");
  // The test expects 13 languages, which does not follow from the three .ini files that SetUp
  // writes.
  EXPECT_EQ(program->Languages->ItemCount(), 13);
  program.Reset();

  // A Version file holding "kept" must survive the second start, which shows that only a first
  // start writes it.
  MakeFile("data/Versions/12.0/Version", "kept");
  fs::create_directories(Native("data/UpdatedVersion/inner"));
  program = Start();
  EXPECT_FALSE(program->FirstStart);
  EXPECT_EQ(ReadFile("data/Versions/12.0/Version"), "kept");
  EXPECT_FALSE(fs::exists(Native("data/UpdatedVersion")));
}

struct TOpenDialog {
  int Shown = 0;
  TImportSettingsClosed OnClose;
  bool Show(TStringList*, TImportSettingsClosed onClose) {
    ++Shown;
    OnClose = onClose;
    return true;
  }
};

// Settings in an older 11.0 folder make the first start show the import dialog. Loading, and with
// it the callback and the stored language, waits until the dialog's close callback runs.
TEST_F(ProgramTypesTest, AFirstStartLoadsTheSettingsWhenTheImportEnds) {
  fs::create_directories(Native("data/Versions/11.0"));
  MakeFile("data/Versions/11.0/ovr.ini", "[Options]\nCurrentLanguage=German\nLanguage_Detected=1\n");
  TOpenDialog dialog;
  const TImportSettingsDialogProc previous =
      InstallHook(ImportSettingsDialogHook, TImportSettingsDialogProc::Bind<&TOpenDialog::Show>(&dialog));
  TCallCounter loaded;
  TRef<TZylProgram> program = Start(TZylProgramCallback::Bind<&TCallCounter::Call>(&loaded));
  // The hook is needed only during Start, so the previous dialog procedure is put back at once.
  ImportSettingsDialogHook = previous;
  ASSERT_EQ(dialog.Shown, 1);
  EXPECT_EQ(loaded.Count, 0);
  // Until then the system language and the default folders answer.
  EXPECT_EQ(CurrentLanguage(), u"French");
  EXPECT_EQ(program->GetStylesFolder(), Path("data") + u"/Styles and Transitions/");

  // Closing the dialog with the old folder loads the settings: the callback runs once and the
  // German choice from the 11.0 settings takes effect.
  dialog.OnClose(Path("data/Versions/11.0"));
  EXPECT_EQ(loaded.Count, 1);
  EXPECT_EQ(CurrentLanguage(), u"German");
}

// Stored folders that equal the old docs/Mirovane defaults are moved to the data defaults; a
// subfolder of one, or any other path, is kept as written.
TEST_F(ProgramTypesTest, MirovaneFoldersMoveToTheDefaultsOtherValuesStay) {
  const std::string docs = Utf16ToUtf8(Path("docs"));
  WriteSettings("[Main]\nTemplatesFolder=" + docs + "/Mirovane/Templates\nStylesAndEffectsFolder=" + docs +
                "/Mirovane/Styles and Transitions\n");
  TRef<TZylProgram> program = Start();
  EXPECT_EQ(program->TemplatesFolder, Path("data") + u"/Templates");
  EXPECT_EQ(program->StylesFolder, Path("data") + u"/Styles and Transitions");
  program.Reset();

  WriteSettings("[Main]\nTemplatesFolder=" + docs + "/Mirovane/Templates/Other\nStylesAndEffectsFolder=/somewhere\n");
  program = Start();
  EXPECT_EQ(program->TemplatesFolder, Path("docs") + u"/Mirovane/Templates/Other");
  EXPECT_EQ(program->StylesFolder, u"/somewhere");
  // Derived folders append to the stored styles folder and end in a slash, so "/somewhere" gives
  // "/somewhere/Transitions/".
  EXPECT_EQ(program->GetUserTransitionsFolder(), u"/somewhere/Transitions/");
  // Built-in styles always come from the resource folder, whatever the settings name.
  EXPECT_EQ(program->GetBuiltInSlideStylesFolder(), Path("res") + u"/All/StylesAndTransitions/Slide Styles/");
}

TEST_F(ProgramTypesTest, LanguageDetectionAndFallbacks) {
  struct TCase {
    const char* Settings;
    const char16_t* Language;
    const char16_t* Title;
  };
  // With Language_Detected=0 the stored German is ignored and the system's French applies. With 1
  // the stored name is used when its document exists. An unknown name, or one that is a relative
  // path, falls back to English.
  const TCase cases[] = {
      {"[Options]\nCurrentLanguage=German\nLanguage_Detected=0\n", u"French", u"Titre"},
      {"[Options]\nCurrentLanguage=German\nLanguage_Detected=1\n", u"German", u"Titel"},
      {"[Options]\nCurrentLanguage=Klingon\nLanguage_Detected=1\n", u"English", u"Title"},
      {"[Options]\nCurrentLanguage=../res/German\nLanguage_Detected=1\n", u"English", u"Title"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Settings);
    WriteSettings(c.Settings);
    TRef<TZylProgram> program = Start();
    EXPECT_EQ(CurrentLanguage(), c.Language);
    // After any start the flag is set, including the case whose settings held 0.
    EXPECT_TRUE(program->LanguageDetected);
    // The installed translator answers from the language documents.
    EXPECT_EQ(Translate(u"Main", u"Title", u"default"), c.Title);
    // Only English.ini has this key, so in every case the fallback document answers it.
    EXPECT_EQ(Translate(u"Main", u"OnlyEnglish", u"default"), u"Fallback");
    EXPECT_EQ(Translate(u"Main", u"Missing", u"default"), u"default");
    program.Reset();
    // The fallback document is cleared between cases, as TearDown would do, so that none carries
    // over into the next start.
    SetFallbackLanguageDocument(nullptr);
  }
  // The choice is recorded on save.
  WriteSettings("[Options]\nCurrentLanguage=German\n");
  // These settings lack Language_Detected; saving must write the key.
  TRef<TZylProgram> program = Start();
  ASSERT_TRUE(program->SaveSettings());
  EXPECT_NE(ReadFile("data/Versions/12.0/ovr.ini").find("Language_Detected"), std::string::npos);
}

// With English.ini removed, an unknown language still resolves to English, but no document
// answers, so Translate returns the caller's default.
TEST_F(ProgramTypesTest, WithoutAnEnglishFileTheDefaultsAnswer) {
  fs::remove(Native("res/English.ini"));
  WriteSettings("[Options]\nCurrentLanguage=Klingon\nLanguage_Detected=1\n");
  TRef<TZylProgram> program = Start();
  EXPECT_EQ(CurrentLanguage(), u"English");
  EXPECT_EQ(Translate(u"Main", u"Title", u"default"), u"default");
}

TEST_F(ProgramTypesTest, AppearanceFromSwitchesAndSettings) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Settings;
    uint8_t Theme;
  };
  // The switches decide over the setting: Appearance=1 alone gives 0, but with -dark and -light
  // given the theme is 1. With no switch and no setting the theme is 1.
  const TCase cases[] = {
      {{"/app/x", "-dark", "-light"}, "[Options]\nAppearance=1\n", 1},
      {{"/app/x", "-light"}, "[Options]\nAppearance=0\n", 0},
      {{"/app/x"}, "[Options]\nAppearance=1\n", 0},
      {{"/app/x"}, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Settings);
    InitializeKpCommandLine(c.Arguments);
    WriteSettings(c.Settings);
    // Seven is a value that no case expects, so each case proves that Start assigned ThemeKind.
    ThemeKind = 7;
    TRef<TZylProgram> program = Start();
    EXPECT_EQ(ThemeKind, c.Theme);
  }
}

// Records each section the colour cache is bound to, by the section's Count value.
struct TSectionRecorder {
  std::vector<UString> Counts;  // the "Count" of each bound section; "-" for an unbind
  void Bind(TIniList* section) { Counts.push_back(section ? IniReadString(section, u"Count", u"") : UString(u"-")); }
};

// Three binds are expected: at construction to an empty section, after loading to the section with
// Count=2, and on destruction to null.
TEST_F(ProgramTypesTest, ColourCacheIsBoundToItsSettingsSection) {
  TSectionRecorder recorder;
  const TBindColorCacheProc previous =
      InstallHook(BindColorCacheHook, TBindColorCacheProc::Bind<&TSectionRecorder::Bind>(&recorder));
  WriteSettings("[ColorCache]\nCount=2\n");
  TRef<TZylProgram> program = Start();
  program.Reset();
  BindColorCacheHook = previous;
  // At construction (empty settings), again once loaded, then unbound.
  EXPECT_EQ(recorder.Counts, (std::vector<UString>{u"", u"2", u"-"}));
}

// The FR suffix is chosen from the exact language name: set to lower-case "french", the plain
// sample file answers instead.
TEST_F(ProgramTypesTest, SampleProjectAndEnumerations) {
  WriteSettings("[Options]\nCurrentLanguage=French\nLanguage_Detected=1\n");
  TRef<TZylProgram> program = Start();
  const UString folder = Path("res") + u"/All/Examples/Sample Project/";
  EXPECT_EQ(program->GetSampleProjectFile(), folder + u"Sample Project FR.zyl");
  SetCurrentLanguage(u"french");
  EXPECT_EQ(program->GetSampleProjectFile(), folder + u"Sample Project.zyl");

  // View-mode names are matched without regard to case ("slides"), and unknown text gives Slides.
  EXPECT_EQ(TextToProjectViewMode(u"TimeLine"), TProjectViewMode::Timeline);
  EXPECT_EQ(TextToProjectViewMode(u"slides"), TProjectViewMode::Slides);
  EXPECT_EQ(TextToProjectViewMode(u"other"), TProjectViewMode::Slides);
  EXPECT_EQ(TextToFileSortKey(u"ExifDate"), TFileSortKey::ExifDate);
  // Sort-key names are case-sensitive: "exifdate" does not match ExifDate and falls to Name.
  EXPECT_EQ(TextToFileSortKey(u"exifdate"), TFileSortKey::Name);
  EXPECT_EQ(FileSortKeyToText(TFileSortKey::ModifiedDate), u"ModifiedDate");

  // The temp folder name stays the same across calls, and a later call makes the folder again
  // after it was removed.
  const UString temp = program->GetTempFolder();
  EXPECT_EQ(program->GetTempFolder(), temp);
  std::filesystem::remove_all(Utf16ToUtf8(temp));
  EXPECT_EQ(program->GetTempFolder(), temp);
  EXPECT_TRUE(fs::is_directory(Utf16ToUtf8(temp)));
  std::filesystem::remove_all(Utf16ToUtf8(temp));
}

// The first ZylProgram call creates the instance and runs its callback once. A later call returns
// the same instance and runs only its own callback, at once.
TEST_F(ProgramTypesTest, SingletonRunsACallbackOnAnExistingInstanceAtOnce) {
  SetZylProgramFolders(fFolders);
  TCallCounter first;
  TCallCounter second;
  TZylProgram* program = ZylProgram(TZylProgramCallback::Bind<&TCallCounter::Call>(&first));
  EXPECT_EQ(first.Count, 1);
  EXPECT_EQ(ZylProgram(TZylProgramCallback::Bind<&TCallCounter::Call>(&second)), program);
  EXPECT_EQ(second.Count, 1);
  EXPECT_EQ(first.Count, 1);
  // ExistingZylProgram returns the instance without creating one; here it must be the one made
  // above.
  EXPECT_EQ(ExistingZylProgram(), program);
  // Program options by path with their defaults.
  EXPECT_EQ(program->ReadString(u":Main:sav_slide_scalekeyframes:1"), u"1");
}

using TEntries = std::vector<std::pair<UString, UString>>;

// Flattens the installed macro table into name and folder pairs in table order, and optionally
// collects each item's IsDefault flag in the same order.
TEntries MacroEntries(std::vector<bool>* defaults = nullptr) {
  TPathModifiersList table;
  GetMacroTable(table);
  TEntries entries;
  for (const TPathModifierItem& item : table.Items) {
    entries.emplace_back(item.Name, item.Folder);
    if (defaults) defaults->push_back(item.IsDefault);
  }
  return entries;
}

// Document macros list, for each name, the built-in folder, then the data folder, then each
// existing style pack. The missing pack folder yields no entry.
TEST_F(ProgramTypesTest, DocumentMacrosWithAndWithoutOverlap) {
  SetZylProgramFolders(fFolders);
  TZylProgram* program = ZylProgram();
  fs::create_directories(Native("pack"));
  program->StylePackFolders->AppendString(Path("pack"));
  program->StylePackFolders->AppendString(Path("missing-pack"));
  const UString builtIn = Path("res") + u"/All/StylesAndTransitions";
  const UString data = Path("data");

  // With no document and no file name, no overlap folder is added.
  RegisterDocumentPathMacros(nullptr, UString());
  std::vector<bool> defaults;
  const TEntries plain = MacroEntries(&defaults);
  EXPECT_EQ(plain, (TEntries{{u"%styles%", builtIn + u"/Slide Styles"},
                             {u"%styles%", data + u"/Slide Styles"},
                             {u"%styles%", Path("pack")},
                             {u"%effects%", builtIn + u"/Transitions"},
                             {u"%effects%", data + u"/Transitions"},
                             {u"%store%", data + u"/Styles and Transitions"}}));
  // Only the data-folder entries are marked as defaults.
  EXPECT_EQ(defaults, (std::vector<bool>{false, true, false, false, true, true}));
  // Two resource stores are built, the first writable and the second read-only, with none at index
  // 2.
  ASSERT_NE(StoreAt(1), nullptr);
  EXPECT_EQ(StoreAt(2), nullptr);
  EXPECT_FALSE(StoreAt(0)->ReadOnly);
  EXPECT_TRUE(StoreAt(1)->ReadOnly);

  // The overlap folder comes from the file name when the document names none.
  RegisterDocumentPathMacros(nullptr, Path("show.zyl"));
  const TEntries overlap = MacroEntries();
  // Naming show.zyl adds a show.resources folder beside it, which puts three entries after the six
  // plain ones (indices 6 to 8) and a third store.
  ASSERT_EQ(overlap.size(), 9u);
  EXPECT_EQ(overlap[6], std::make_pair(UString(u"%styles%"), Path("show.resources/Slide Styles")));
  EXPECT_EQ(overlap[7], std::make_pair(UString(u"%effects%"), Path("show.resources/Transitions")));
  EXPECT_EQ(overlap[8], std::make_pair(UString(u"%store%"), Path("show.resources")));
  ASSERT_NE(StoreAt(2), nullptr);
  EXPECT_FALSE(StoreAt(0)->ReadOnly);
  EXPECT_TRUE(StoreAt(1)->ReadOnly);
  EXPECT_TRUE(StoreAt(2)->ReadOnly);
  // Store 0, still writable, now answers for a path under the overlap folder.
  EXPECT_TRUE(StoreAt(0)->Contains(Path("show.resources/a.png")));

  // The program data answers from the settings and registers a document's macros.
  EXPECT_EQ(ProgInfo()->GetVersionFolder(), program->VersionFolder);
}

// Project macros add a Mirror subfolder of the user slide styles and the project's resources
// folder. Registering them also creates the user Transitions folder.
TEST_F(ProgramTypesTest, ProjectMacrosMakeTheEffectsFolderAndWriteTheUserStore) {
  SetZylProgramFolders(fFolders);
  ZylProgram();
  const UString builtIn = Path("res") + u"/All/StylesAndTransitions";
  const UString styles = Path("data") + u"/Styles and Transitions";
  RegisterProjectPathMacros(Path("project.resources"));
  std::vector<bool> defaults;
  EXPECT_EQ(MacroEntries(&defaults), (TEntries{{u"%styles%", builtIn + u"/Slide Styles"},
                                                {u"%styles%", styles + u"/Slide Styles"},
                                                {u"%styles%", styles + u"/Slide Styles/Mirror"},
                                                {u"%styles%", Path("project.resources/Slide Styles")},
                                                {u"%effects%", builtIn + u"/Transitions"},
                                                {u"%effects%", styles + u"/Transitions"},
                                                {u"%effects%", Path("project.resources/Transitions")},
                                                {u"%store%", styles},
                                                {u"%store%", Path("project.resources")}}));
  // The user styles, user transitions and user store entries are the defaults.
  EXPECT_EQ(defaults, (std::vector<bool>{false, true, false, false, false, true, false, true, false}));
  EXPECT_TRUE(fs::is_directory(Native("data/Styles and Transitions/Transitions")));
  ASSERT_NE(StoreAt(2), nullptr);
  // Here store 1, the user store, is the writable one, while the built-in store and the project
  // store are read-only.
  EXPECT_TRUE(StoreAt(0)->ReadOnly);
  EXPECT_FALSE(StoreAt(1)->ReadOnly);
  EXPECT_TRUE(StoreAt(2)->ReadOnly);
}

}  // namespace
}  // namespace tamrel
