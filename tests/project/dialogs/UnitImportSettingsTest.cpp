// Moving the user's own slide styles and transitions of the old layout, and
// the dialog request without a dialog installed.
#include "project/dialogs/UnitImportSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "core/text/kxStrings.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Every test starts with a styles folder holding a user styles file and a picture in a subfolder,
// next to an empty effects folder.
class ImportUserStylesTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(Native("styles/sub"));
    fs::create_directories(Native("effects"));
    MakeFile("styles/userstyles_v9.ini", "[Style1]\n");
    MakeFile("styles/sub/pic.png", "png");
  }
  // Imports from the styles and effects folders into "target". The result tells whether anything
  // was imported.
  bool Import() { return ImportUserStylesAndEffects(Path("styles"), Path("effects"), Path("target")); }
  bool Exists(const std::string& relative) const { return fs::exists(Native(relative)); }
};

// The user styles file arrives renamed to styles.ini under "Slide Styles", and the subfolder comes
// along. other.ini is not taken as the transitions' user file, so no Transitions folder is made.
TEST_F(ImportUserStylesTest, OnlyTheStylesComeWhenTheTransitionsHoldNoUserFile) {
  MakeFile("effects/other.ini", "x");
  EXPECT_TRUE(Import());
  EXPECT_EQ(ReadFile("target/Slide Styles/styles.ini"), "[Style1]\n");
  EXPECT_FALSE(Exists("target/Slide Styles/userstyles_v9.ini"));
  EXPECT_EQ(ReadFile("target/Slide Styles/sub/pic.png"), "png");
  EXPECT_FALSE(Exists("target/Transitions"));
}

// With the styles file removed, only the transitions come, and no "Slide Styles" folder is made.
TEST_F(ImportUserStylesTest, TransitionsComeWithTheirUserFile) {
  fs::remove(Native("styles/userstyles_v9.ini"));
  MakeFile("effects/effectuser.ini", "fx");
  EXPECT_TRUE(Import());
  EXPECT_EQ(ReadFile("target/Transitions/effectuser.ini"), "fx");
  EXPECT_FALSE(Exists("target/Slide Styles"));
}

// With neither user file present, the import reports false and creates no target folder.
TEST_F(ImportUserStylesTest, NothingToImportLeavesTheTargetAlone) {
  fs::remove(Native("styles/userstyles_v9.ini"));
  EXPECT_FALSE(Import());
  EXPECT_FALSE(Exists("target"));
  // Missing source folders are no error either.
  EXPECT_FALSE(ImportUserStylesAndEffects(Path("none"), Path("none2"), Path("target")));
}

// The folder standing where styles.ini should go keeps the rename from happening, so the import
// reports false.
TEST_F(ImportUserStylesTest, AFailedRenameDoesNotCountTheStylesAsImported) {
  // A folder in the way of "styles.ini" makes the rename fail.
  fs::create_directories(Native("target/Slide Styles/styles.ini/x"));
  EXPECT_FALSE(Import());
}

// Records how often the completion ran and with what. Chosen starts as "unset", so an empty string
// afterwards proves the completion set it.
struct TClosedRecorder {
  int Count = 0;
  UString Chosen = u"unset";
  void Closed(const UString& chosen) {
    ++Count;
    Chosen = chosen;
  }
};

TEST(ShowImportSettingsDialog, WithoutADialogTheCompletionRunsAtOnceAsCancel) {
  // Emptying the hook leaves no dialog installed. The previous hook is kept and restored at the
  // end, which still runs after a failed EXPECT.
  TImportSettingsDialogProc saved = std::exchange(ImportSettingsDialogHook, {});
  TRef<TStringList> folders = MakeRef<TStringList>();
  folders->AppendString(u"/v/11.0");
  TClosedRecorder recorder;
  // Binds the recorder's member function as the completion.
  ShowImportSettingsDialog(folders.Get(), TImportSettingsClosed::Bind<&TClosedRecorder::Closed>(&recorder));
  EXPECT_EQ(recorder.Count, 1);
  // An empty choice is how cancel is reported.
  EXPECT_EQ(recorder.Chosen, u"");
  ImportSettingsDialogHook = saved;
}

}  // namespace
}  // namespace tamrel
