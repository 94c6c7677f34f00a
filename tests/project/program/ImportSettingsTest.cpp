// The settings importer over user folders under a temporary root: which
// version folders are offered and in what order, what the filtered copy
// brings along, and that the settings load exactly once whichever way the
// import ends. The dialog is stood in for by a recording hook.
#include "project/program/ImportSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "project/dialogs/UnitImportSettings.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Counts `OnDone` calls. The tests expect exactly one per finished import, however it ends.
struct TDoneCounter {
  int Count = 0;
  void Done() { ++Count; }
};

// Stands in for the dialog: records what it was shown and keeps the
// completion; with Answer set it completes at once with that folder index.
struct TDialogRecorder {
  int Shown = 0;
  std::vector<std::string> Names;
  TImportSettingsClosed OnClose;
  int Answer = -2;  // -2: stay open, -1: Cancel

  // Returning true reports the dialog as shown. The callback is kept so a test can close the
  // dialog later.
  bool Show(TStringList* folders, TImportSettingsClosed onClose) {
    ++Shown;
    Names.clear();
    for (int32_t i = 0; i < folders->ItemCount(); ++i)
      Names.push_back(Utf16ToUtf8(ExtractNamePart(folders->TextAt(i))));
    OnClose = onClose;
    // -1 closes with an empty string, which the importer treats as Cancel; an index closes with
    // that candidate's full path.
    if (Answer >= -1) onClose(Answer >= 0 ? folders->TextAt(Answer) : UString());
    return true;
  }
};

class ImportSettingsTest : public TestFolder {
protected:
  // `HOME` points at the temporary root, and `user-dirs.dirs` places Documents under it, so style
  // migration writes inside the root. `Versions/12.0` is the target folder of every `Import`. The
  // previous dialog hook is saved so TearDown can restore it.
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(Native("config"));
    MakeFile("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    fHome.emplace("HOME", fRoot.string());
    fConfig.emplace("XDG_CONFIG_HOME", Native("config").string());
    fs::create_directories(Native("Versions/12.0"));
    fPreviousHook =
        InstallHook(ImportSettingsDialogHook, TImportSettingsDialogProc::Bind<&TDialogRecorder::Show>(&fDialog));
    fImporter->OnDone = TImportDoneProc::Bind<&TDoneCounter::Done>(&fDone);
  }
  void TearDown() override {
    // The saved hook is restored first, then the importer is released, then both environment
    // variables, in the reverse order of SetUp.
    ImportSettingsDialogHook = fPreviousHook;
    fImporter.Reset();
    fConfig.reset();
    fHome.reset();
    TestFolder::TearDown();
  }

  // A version folder with settings and, when given, its "Version" file.
  void MakeVersion(const std::string& name, const std::string& versionLine = std::string()) {
    fs::create_directories(Native("Versions/" + name));
    MakeFile("Versions/" + name + "/ovr.ini", "[Main]\n");
    if (!versionLine.empty()) MakeFile("Versions/" + name + "/Version", versionLine);
  }
  // The target is always `Versions/12.0`. Only the current version name and the beta tag vary.
  void Import(const std::string& current, const std::string& betaTag = std::string()) {
    fImporter->ImportFromEarlierVersion(Path("Versions/12.0"), Utf8ToUtf16(current), Utf8ToUtf16(betaTag));
  }
  bool Exists(const std::string& relative) const { return fs::exists(Native(relative)); }

  std::optional<TScopedEnv> fHome;
  std::optional<TScopedEnv> fConfig;
  TDialogRecorder fDialog;
  TDoneCounter fDone;
  TImportSettingsDialogProc fPreviousHook;
  // Reference counted, so a test can drop this reference while a dialog still holds the import.
  TRef<TZylImportSettings> fImporter = MakeRef<TZylImportSettings>();
};

// The target already has `ovr.ini`, so no dialog is shown and the settings load at once.
TEST_F(ImportSettingsTest, AVersionWithSettingsImportsNothingAndLoadsAtOnce) {
  MakeVersion("11.0");
  MakeFile("Versions/12.0/ovr.ini", "[Main]\n");
  Import("12.0");
  EXPECT_EQ(fDialog.Shown, 0);
  EXPECT_EQ(fDone.Count, 1);
  EXPECT_FALSE(fImporter->Pending());
}

TEST_F(ImportSettingsTest, CandidatesAreSortedReleaseAfterItsBetas) {
  MakeVersion("11.0");
  MakeVersion("10.0");
  MakeVersion("11.0 Beta 1");
  // `9.0` lacks `ovr.ini` and `notes.txt` is a file, so neither appears in the dialog.
  fs::create_directories(Native("Versions/9.0"));  // no settings: not offered
  MakeFile("Versions/notes.txt");
  Import("12.0 Beta 1", "12.0 Beta");

  ASSERT_EQ(fDialog.Shown, 1);
  // The release 11.0 sorts after its beta, because its sort key is "11.0 Beta 1000000".
  EXPECT_EQ(fDialog.Names, (std::vector<std::string>{"10.0", "11.0 Beta 1", "11.0"}));
  // The import waits for the dialog.
  EXPECT_TRUE(fImporter->Pending());
  EXPECT_EQ(fImporter->TargetFolder(), Path("Versions/12.0"));
  EXPECT_EQ(fDone.Count, 0);
  // A second start while the dialog is open changes nothing.
  Import("12.0");
  EXPECT_EQ(fDialog.Shown, 1);
  EXPECT_TRUE(fImporter->Pending());

  // An empty string is a Cancel: `OnDone` runs once and nothing is copied.
  fDialog.OnClose(UString());
  EXPECT_EQ(fDone.Count, 1);
  EXPECT_FALSE(fImporter->Pending());
  EXPECT_FALSE(Exists("Versions/12.0/ovr.ini"));
}

TEST_F(ImportSettingsTest, FoldersOfNewerVersionsAreDroppedOthersStay) {
  // Only the first line counts. "13.0" is newer than the current "12.0", so that folder is
  // dropped, while the 11.0 beta line is older and kept.
  MakeVersion("13.0", "13.0\r12.0\n");
  MakeVersion("11.0", "11.0 Beta 2\nrest");
  MakeVersion("Unknown");                 // no "Version": counts as older
  MakeVersion("Folder version");
  fs::create_directories(Native("Versions/Folder version/Version"));  // unreadable as a file
  MakeVersion("Garbage", "beta");         // no number: kept

  TRef<TStringList> candidates = MakeRef<TStringList>();
  FindVersionCandidates(Path("Versions/12.0"), u"12.0", candidates.Get());
  std::vector<std::string> names;
  for (int32_t i = 0; i < candidates->ItemCount(); ++i)
    names.push_back(Utf16ToUtf8(ExtractNamePart(candidates->TextAt(i))));
  EXPECT_EQ(names, (std::vector<std::string>{"11.0", "Folder version", "Garbage", "Unknown"}));

  // The first line only, up to CR or LF.
  UString line;
  // Reading stops at the first CR or LF. A missing `Version` file makes the read fail.
  ASSERT_TRUE(ReadVersionLine(Path("Versions/11.0"), line));
  EXPECT_EQ(line, u"11.0 Beta 2");
  EXPECT_FALSE(ReadVersionLine(Path("Versions/Unknown"), line));
}

// Only the target folder exists, so there is no candidate and no dialog.
TEST_F(ImportSettingsTest, WithoutCandidatesOrWithoutADialogTheSettingsStillLoad) {
  Import("12.0");
  EXPECT_EQ(fDialog.Shown, 0);
  EXPECT_EQ(fDone.Count, 1);

  // No dialog available: the import ends as a Cancel.
  MakeVersion("11.0");
  // An empty hook means no dialog can be shown. The count reaches 2 because it includes the first
  // import.
  ImportSettingsDialogHook = {};
  Import("12.0");
  EXPECT_EQ(fDone.Count, 2);
  EXPECT_FALSE(fImporter->Pending());
  EXPECT_FALSE(Exists("Versions/12.0/ovr.ini"));
}

TEST_F(ImportSettingsTest, TheImporterOutlivesItsOwnerWhileTheDialogIsOpen) {
  MakeVersion("11.0");
  Import("12.0");
  ASSERT_TRUE(fImporter->Pending());
  // The copy and `OnDone` still happen after this reference is dropped, so the pending import
  // keeps the importer alive.
  fImporter.Reset();  // the program settings let go
  fDialog.OnClose(Path("Versions/11.0"));
  EXPECT_EQ(fDone.Count, 1);
  EXPECT_TRUE(Exists("Versions/12.0/ovr.ini"));
}

TEST(VersionSortKey, OrdersDeveloperBetasAndReleases) {
  // A name containing "Developer" gets an empty key and sorts first. A release gets " Beta
  // 1000000" added so it follows its betas, and a beta keeps its name.
  EXPECT_EQ(VersionSortKey(u"/v/Developer"), u"");
  EXPECT_EQ(VersionSortKey(u"/v/12.0 Developer Build"), u"");
  EXPECT_EQ(VersionSortKey(u"/v/11.0"), u"11.0 Beta 1000000");
  EXPECT_EQ(VersionSortKey(u"/v/11.0 Beta 3"), u"11.0 Beta 3");
  // Case matters for the markers.
  EXPECT_EQ(VersionSortKey(u"/v/developer"), u"developer Beta 1000000");

  TRef<TStringList> list = MakeRef<TStringList>();
  // Addresses attached to each entry show that the sort moves each object along with its text.
  int objects[5] = {};
  const char16_t* names[] = {u"/v/11.0", u"/v/9.5", u"/v/11.0 Beta 10", u"/v/Developer", u"/v/11.0 Beta 2"};
  for (int i = 0; i < 5; ++i) list->AppendWithObject(names[i], &objects[i]);
  SortVersionFolders(list.Get());
  // Beta 2 comes before Beta 10, so beta numbers compare by value, not as text.
  const char16_t* sorted[] = {u"/v/Developer", u"/v/9.5", u"/v/11.0 Beta 2", u"/v/11.0 Beta 10", u"/v/11.0"};
  // The original index of each sorted entry; for example Developer was entry 3.
  const int order[] = {3, 1, 4, 2, 0};
  ASSERT_EQ(list->ItemCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list->TextAt(i), sorted[i]) << i;
    EXPECT_EQ(list->ObjectAt(i), &objects[order[i]]) << i;
  }
}

TEST_F(ImportSettingsTest, TheCopySkipsTopLevelCachesAndTheVersionFile) {
  MakeVersion("11.0", "11.0\r");
  // Only folders at the top level are skipped, so `sub/ConvertedImages` is copied. The same holds
  // for `sub/Version`.
  for (const char* folder : {"convertedImages", "VIDEOTESTCACHE", "Sample Project", "Brovend", "sub/ConvertedImages"})
    fs::create_directories(Native(std::string("Versions/11.0/") + folder));
  MakeFile("Versions/11.0/convertedImages/a.jpg");
  MakeFile("Versions/11.0/VIDEOTESTCACHE/b");
  MakeFile("Versions/11.0/Sample Project/c.zyl");
  MakeFile("Versions/11.0/Brovend/d");
  MakeFile("Versions/11.0/sub/ConvertedImages/deep.jpg");
  MakeFile("Versions/11.0/sub/Version", "kept");
  MakeFile("Versions/11.0/toolbar.ini", "bar");
  MakeFile("Versions/11.0/keys.ini", "keys");
  // An existing file in the target is replaced by the source's copy.
  MakeFile("Versions/12.0/keys.ini", "old");  // overwritten

  // Index 0 picks `11.0`, the only candidate.
  fDialog.Answer = 0;
  Import("12.0 Beta 1", "12.0 Beta");
  EXPECT_EQ(fDone.Count, 1);
  EXPECT_EQ(ReadFile("Versions/12.0/ovr.ini"), "[Main]\n");
  EXPECT_EQ(ReadFile("Versions/12.0/keys.ini"), "keys");
  EXPECT_TRUE(Exists("Versions/12.0/sub/ConvertedImages/deep.jpg"));
  EXPECT_TRUE(Exists("Versions/12.0/sub/Version"));
  for (const char* skipped :
       {"Version", "convertedImages", "VIDEOTESTCACHE", "Sample Project", "Brovend", "toolbar.ini"})
    EXPECT_FALSE(Exists(std::string("Versions/12.0/") + skipped)) << skipped;
}

TEST_F(ImportSettingsTest, ToolBarsComeOnlyFromABetaOfTheSameVersion) {
  struct TCase {
    const char* Source;
    const char* BetaTag;
    bool Copied;
  };
  // The source name must start with the beta tag, in any case ("BETA" matches "Beta"). An empty
  // tag never copies toolbars.
  const TCase cases[] = {
      {"12.0 Beta 1", "12.0 Beta", true},
      {"11.0", "12.0 Beta", false},
      {"12.0 Beta 1", "", false},
      {"12.0 BETA 2", "12.0 Beta", true},
  };
  int index = 0;
  for (const TCase& c : cases) {
    MakeVersion(c.Source);
    MakeFile(std::string("Versions/") + c.Source + "/toolbar.ini", "bar");
    // A version folder of its own with no siblings: the import only takes
    // the beta tag and ends.
    const std::string target = "targets/" + std::to_string(index++) + "/12.0";
    TRef<TZylImportSettings> importer = MakeRef<TZylImportSettings>();
    // This call only records the beta tag. `CopyVersionSettings` is then called directly with the
    // row's source.
    importer->ImportFromEarlierVersion(Path(target), u"", Utf8ToUtf16(c.BetaTag));
    importer->CopyVersionSettings(Path(std::string("Versions/") + c.Source), Path(target));
    EXPECT_EQ(importer->SourceFolder(), Path(std::string("Versions/") + c.Source));
    EXPECT_TRUE(Exists(target + "/ovr.ini")) << c.Source;
    EXPECT_EQ(Exists(target + "/toolbar.ini"), c.Copied) << c.Source << " / " << c.BetaTag;
  }
}

TEST_F(ImportSettingsTest, OldStyleFoldersMoveIntoTheDocumentsLayout) {
  // The old settings name separate styles and effects folders. After the import they sit under
  // `Documents/Mirovane/Styles and Transitions`, and `userstyles_v9.ini` is renamed to
  // `styles.ini`.
  fs::create_directories(Native("old/styles"));
  fs::create_directories(Native("old/effects"));
  MakeFile("old/styles/userstyles_v9.ini", "styles");
  MakeFile("old/effects/effectuser.ini", "effects");
  MakeVersion("11.0");
  MakeFile("Versions/11.0/ovr.ini", "[Main]\nSlideStylesFolder=" + Native("old/styles").string() +
                                        "\nEffectsFolder=" + Native("old/effects").string() + "\n");
  fDialog.Answer = 0;
  Import("12.0");
  EXPECT_EQ(fDone.Count, 1);
  const std::string target = "Documents/Mirovane/Styles and Transitions/";
  EXPECT_EQ(ReadFile(target + "Slide Styles/styles.ini"), "styles");
  EXPECT_EQ(ReadFile(target + "Transitions/effectuser.ini"), "effects");

  // Once the folder exists nothing is moved again.
  fs::remove(Native(target + "Slide Styles/styles.ini"));
  // The target folder already exists, so the call returns false and nothing is copied again.
  EXPECT_FALSE(MigrateStyleFolders(Path("Versions/11.0"), Path("Versions/12.0")));
  EXPECT_FALSE(Exists(target + "Slide Styles/styles.ini"));
}

TEST_F(ImportSettingsTest, StyleFoldersStayWhenTheOldSettingsSaySoOrCannotTell) {
  fs::create_directories(Native("old/styles"));
  fs::create_directories(Native("old/effects"));
  MakeFile("old/styles/userstyles_v9.ini", "styles");
  const std::string folders =
      "SlideStylesFolder=" + Native("old/styles").string() + "\nEffectsFolder=" + Native("old/effects").string() + "\n";
  struct TCase {
    std::string Settings;
    bool Checked;
  };
  // Each row is expected to return true yet create nothing: the new-layout key is already set,
  // only one folder is named, both folders are missing, or the file cannot be read.
  const TCase cases[] = {
      {"[Main]\n" + folders + "StylesAndEffectsFolder=/x\n", true},   // already the new layout
      {"[Main]\nSlideStylesFolder=" + Native("old/styles").string() + "\n", true},  // one folder only
      {"[Main]\nSlideStylesFolder=/missing\nEffectsFolder=/missing2\n", true},
      {std::string("\xFF\xFE\x00", 3), true},                         // a damaged file
  };
  for (const TCase& c : cases) {
    MakeVersion("11.0");
    MakeFile("Versions/11.0/ovr.ini", c.Settings);
    EXPECT_EQ(MigrateStyleFolders(Path("Versions/11.0"), Path("Versions/12.0")), c.Checked);
    EXPECT_FALSE(Exists("Documents/Mirovane/Styles and Transitions"));
  }
  // A source version folder that does not exist gives false.
  EXPECT_FALSE(MigrateStyleFolders(Path("Versions/none"), Path("Versions/12.0")));
}

}  // namespace
}  // namespace tamrel
