// Button presets: theme files written and read in a temporary folder, the
// wizard's preset lists, the popup under the preset button (manual clock,
// frame ticks called by hand) and the commands, whose input and message
// boxes the fake application's modal-loop script answers.
#include "controls/options/kxBtnWizzard.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/popup/kxPopupForm.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/json/kxJSON.h"
#include "formats/objtext/kxIni.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/dialogs/ModalBoxAnswers.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/core/ManualClock.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Tests the button preset lists and the wizard's preset manager. The first tests use
// TButtonPresetList and the thumbnail and cross-picture helpers without a window. The fixture then
// points the built-in and user theme folder globals at a fresh temporary folder, writes theme
// files there and opens a wizard dialog that reads them when it is built. Popup timing runs on a
// manual clock with FrameTick called by hand, and the name and question boxes that saving and
// deleting open are answered through TModalBoxAnswers over the wizard's window. Results are
// checked both in the lists and in the bytes of the written files.
TBtnWizardPanel* Editor(const TRef<TButtonGenerationDialog>& dialog) { return dialog->Editor(); }

// A one-colour style with a name, as a theme file holds it.
std::string StyleText(const std::string& name, const std::string& color) {
  // Keys are unquoted, and the border is fixed at radius 0.2 and width 0, so styles differ only in
  // name and top colour.
  return "{Name:\"" + name + "\",None:{FillColor:{FillType:0,Color1:\"" + color +
         "\"},Border:{Radius:0.2,Width:0,Color:\"FF000000\"}}}";
}
std::string Block(const std::string& name, const std::string& value) {
  // One ini object block; its name selects the list it belongs to, and the value sits on an
  // indented Value line.
  return "object " + name + ":description\n  Value=" + value + "\nend\n";
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as written, so a byte-order mark and line ends compare exactly.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ButtonPresetList, ReadsButtonBlocksOnlyAndWritesCompactStylesBack) {
  auto document = MakeRef<TIniFile>();
  // Seven blocks: three valid button blocks in different letter case, one block of another name,
  // and three button blocks whose value is empty, not JSON or a JSON array.
  const std::string text = Block("button", StyleText("Red", "FF0000FF")) + Block("other", StyleText("Odd", "FF00FF00")) +
                           Block("Button", StyleText("Green", "FF00FF00")) + Block("button", "") +
                           Block("button", "{not json") + Block("button", "[1,2]") +
                           Block("BUTTON", StyleText("Blue", "FFFF0000"));
  ASSERT_TRUE(IniLoadFromBytes(document.Get(), TByteString::FromText(UString(text.begin(), text.end()))));
  auto list = MakeRef<TButtonPresetList>(false, u"/nowhere/ButtonTheme.ini");
  list->LoadFromIni(document.Get());
  // Only the three valid button blocks load, in file order; the block name is matched without
  // regard to case, and the other blocks are skipped without failing the load.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(Utf8Of(ButtonStyleName(list->Items(0))), "Red");
  EXPECT_EQ(Utf8Of(ButtonStyleName(list->Items(2))), "Blue");
  // Indices out of range, high or negative, give null.
  EXPECT_EQ(list->Items(3), nullptr);
  EXPECT_EQ(list->Items(-1), nullptr);
  // IndexOfName ignores case and returns -1 when no style has the name.
  EXPECT_EQ(list->IndexOfName(u"green"), 1);
  EXPECT_EQ(list->IndexOfName(u"Purple"), -1);

  auto saved = MakeRef<TIniFile>();
  list->SaveToIni(saved.Get());
  TByteString bytes;
  ASSERT_TRUE(IniDocumentToValue(saved.Get(), bytes));
  // Saved blocks are named in lower case and hold each style in its compact text form.
  const std::string written = bytes.ToAnsi();
  EXPECT_NE(written.find("object button:description"), std::string::npos) << written;
  EXPECT_NE(written.find("Value={Name:\"Red\""), std::string::npos) << written;
  auto reread = MakeRef<TButtonPresetList>(false, UString());
  reread->LoadFromIni(saved.Get());
  // Reading the saved document back gives the same three texts in the same order.
  ASSERT_EQ(reread->Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(Utf8Of(ButtonStyleText(reread->Items(i))), Utf8Of(ButtonStyleText(list->Items(i))));

  // Editing: by index, by name, by object; out of range changes nothing.
  TRef<TJSONObject> green = TRef<TJSONObject>::Share(list->Items(1));
  // Index 7, index -1 and an unknown name are all ignored, leaving three entries.
  list->Replace(7, green.Get());
  list->Delete(-1);
  list->DeleteByName(u"Purple");
  EXPECT_EQ(list->Count(), 3);
  // After Replace(0) the same object stands at indices 0 and 1; Remove then takes out one entry,
  // not both, so two remain.
  list->Replace(0, green.Get());
  EXPECT_EQ(list->Items(0), green.Get());
  EXPECT_TRUE(list->Remove(green.Get()));
  EXPECT_EQ(list->Count(), 2);
  // Text that does not parse is refused; a style with only a name is accepted and appended, and
  // once Blue is deleted by a case-blind name the list is green then Late.
  EXPECT_FALSE(list->AddFromText(u"nothing"));
  EXPECT_TRUE(list->AddFromText(u"{Name:\"Late\"}"));
  list->DeleteByName(u"BLUE");
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->IndexOfName(u"Late"), 1);
}

TEST(ButtonPresetList, ThumbnailLevelsHalveTheHeightDownToTheLimit) {
  struct TCase {
    int32_t Height, Limit, Level;
  };
  // Levels halve the height with the remainder dropped until it is within the limit: 402, 201,
  // 100, 50, 25 gives 4 for limits 25 and 31 and 3 for 50, and a zero limit stops at level 8,
  // where the height is 1.
  for (const TCase& c : {TCase{402, 25, 4}, TCase{402, 31, 4}, TCase{402, 50, 3}, TCase{402, 402, 0},
                         TCase{25, 25, 0}, TCase{402, 0, 8}})
    EXPECT_EQ(ButtonThumbnailLevel(c.Height, c.Limit), c.Level) << c.Height << " to " << c.Limit;
}

TEST(ButtonPresetList, TheDeleteCrossesAreDarkRedOnANearlyClearGround) {
  struct TCase {
    int32_t Side;
    int32_t CentreX, CentreY;
  };
  // Expected side and centre pixel of the set's three pictures, in the order the set holds them.
  const TCase cases[] = {{11, 5, 5}, {11, 5, 5}, {13, 7, 7}};
  for (int32_t i = 0; i < 3; ++i) {
    // Each picture is embedded as BMP data and decoded from memory.
    const auto data = EmbeddedPictureSetData(TEmbeddedPictureSet::ButtonDeleteCrosses, i);
    const TRef<TImage> cross =
        LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u".bmp");
    ASSERT_NE(cross, nullptr) << i;
    TDirectBitmap* pixels = cross->DirectBitmap();
    ASSERT_EQ(pixels->Width(), cases[i].Side) << i;
    ASSERT_EQ(pixels->Height(), cases[i].Side) << i;
    const TFColorA centre = pixels->Row32(cases[i].CentreY)[cases[i].CentreX];
    EXPECT_EQ(MakeColor(centre.R, centre.G, centre.B, centre.A), 0xFFC00000u) << i;
    // The ground is nearly transparent; the strokes' edges are half so.
    EXPECT_LT(pixels->Row32(0)[cases[i].Side / 2].A, 16) << i;
    // The third stands in the lower right: its top-left corner stays clear.
    if (cases[i].Side == 13) { EXPECT_LT(pixels->Row32(1)[1].A, 16); }
  }
}

// Fixture for the wizard with theme files: each test gets its own folder, with both folder globals
// pointing into it.
class ButtonPresetsTest : public PopupWindowTest, protected TModalBoxAnswers {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    // The folder name joins gtest's random seed and the test's name so tests and runs do not share
    // files; leftovers from an earlier run are removed first.
    folder = std::filesystem::temp_directory_path() /
             ("button_presets_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // std::exchange keeps the old global values so TearDown can put them back for later tests.
    previousBuiltIn = std::exchange(BuiltInButtonThemeFolder, (folder / "builtin").u16string());
    previousUser = std::exchange(UserButtonThemeFolder, (folder / "user").u16string());
  }
  void TearDown() override {
    // TearDown undoes SetUp in reverse order: the hook and the dialog first, then the globals,
    // then the folder.
    platform.App->OnProcessMessages = nullptr;
    dialog.Reset();
    BuiltInButtonThemeFolder = previousBuiltIn;
    UserButtonThemeFolder = previousUser;
    std::filesystem::remove_all(folder);
    PopupWindowTest::TearDown();
  }

  // Each theme folder holds its file at ButtonThemes/ButtonTheme.ini.
  std::filesystem::path ThemeFile(const char* which) { return folder / which / "ButtonThemes" / "ButtonTheme.ini"; }
  void WriteTheme(const char* which, const std::string& text) {
    std::filesystem::create_directories(ThemeFile(which).parent_path());
    // Written as raw bytes, with no byte-order mark.
    std::ofstream(ThemeFile(which), std::ios::binary) << text;
  }
  void OpenDialog() {
    dialog = MakeRef<TButtonGenerationDialog>(owner.Get());
    // The dialog reads the theme files when it is built, so every theme has to be written before
    // this call.
    ASSERT_NE(dialog->ModalHelper()->PresetManager(), nullptr);
  }
  TButtonPresetManager* Manager() { return dialog->ModalHelper()->PresetManager(); }
  // The popup window's width is compared with the preset button's: one list column is as wide as
  // the button.
  int32_t PopupClientWidth() { return RectWidth(Manager()->Popup()->Window()->GetBounds()); }
  int32_t AnchorWidth() { return dialog->ModalHelper()->PresetButton()->Width(); }

  // Modal boxes run over the wizard's window.
  TFakeApplication* AnswersApplication() override { return platform.App.Get(); }
  TFormController* AnswersOwner() override { return ControllerOf(dialog->Window()); }

  std::filesystem::path folder;
  UString previousBuiltIn, previousUser;
  TRef<TButtonGenerationDialog> dialog;
};

TEST_F(ButtonPresetsTest, ThemeFilesLoadAtCreationAndTheFirstBuiltInStyleIsShown) {
  // Three button blocks and one of another name in the built-in file; no user file exists.
  WriteTheme("builtin", Block("button", StyleText("Blue", "FFFF0000")) + Block("other", StyleText("Odd", "FF00FF00")) +
                            Block("button", StyleText("Red", "FF0000FF")) + Block("button", StyleText("Green", "FF00FF00")));
  OpenDialog();
  // Two lists: the built-in one first, then the user one.
  ASSERT_EQ(dialog->PresetListCount(), 2);
  EXPECT_TRUE(dialog->PresetList(0)->BuiltIn());
  EXPECT_EQ(dialog->PresetList(0)->Count(), 3);
  // The user's file is missing: an empty list that keeps its path.
  TButtonPresetList* user = dialog->FirstUserList();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->Count(), 0);
  EXPECT_EQ(user->Path(), ThemeFile("user").u16string());
  // The first built-in style, Blue, is loaded into the editor at creation; FFFF0000 in its text
  // reads as 0xFF0000FF.
  EXPECT_EQ(Editor(dialog)->Generator()->StoredState(0).Color1, 0xFF0000FFu);
  EXPECT_EQ(Utf8Of(Editor(dialog)->Generator()->Name()), "Blue");
  int32_t list = -1, style = -1;
  // FindPreset searches the lists with a case-blind name and reports the list index and the style
  // index.
  ASSERT_TRUE(dialog->FindPreset(u"green", list, style));
  EXPECT_EQ(list, 0);
  EXPECT_EQ(style, 2);
  EXPECT_FALSE(dialog->FindPreset(u"Purple", list, style));

  // Saving writes the user list only: its folders are made, the text starts
  // with a byte-order mark; the built-in file stays as it was.
  const std::string builtInBefore = ReadFile(ThemeFile("builtin"));
  user->AddFromText(u"{Name:\"Mine\",None:{FillColor:{FillType:0,Color1:\"FF00FF00\"}}}");
  // nullptr saves the first user list; asking to save a built-in list returns false and leaves its
  // file alone.
  EXPECT_TRUE(dialog->SavePresetList(nullptr));
  EXPECT_FALSE(dialog->SavePresetList(dialog->PresetList(0)));
  EXPECT_EQ(ReadFile(ThemeFile("builtin")), builtInBefore);
  const std::string saved = ReadFile(ThemeFile("user"));
  // The user file starts with the UTF-8 byte-order mark.
  EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(saved.find("object button:description"), std::string::npos);
  // A second dialog reads the newly written file.
  auto reloaded = MakeRef<TButtonGenerationDialog>(owner.Get());
  ASSERT_NE(reloaded->FirstUserList(), nullptr);
  EXPECT_EQ(reloaded->FirstUserList()->IndexOfName(u"Mine"), 0);
}

TEST_F(ButtonPresetsTest, WithoutThemeFoldersNothingLoadsThePopupIsEmptyAndTheLinkDoesNothing) {
  // Empty folder strings turn off both theme files.
  BuiltInButtonThemeFolder.clear();
  UserButtonThemeFolder.clear();
  OpenDialog();
  EXPECT_EQ(dialog->PresetListCount(), 0);
  EXPECT_EQ(dialog->FirstUserList(), nullptr);
  Manager()->ShowPopup();
  ASSERT_NE(Manager()->Popup(), nullptr);
  EXPECT_TRUE(Manager()->Popup()->IsShown());
  EXPECT_EQ(Manager()->MainList()->List()->Count(), 0);
  EXPECT_FALSE(Manager()->SubList()->IsVisible());
  // With no sub list shown, the popup is as wide as the preset button.
  EXPECT_EQ(PopupClientWidth(), AnchorWidth());
  Manager()->Popup()->Close();
  // No user list: the link asks nothing.
  dialog->ModalHelper()->AddPresetLink()->Click();
  EXPECT_FALSE(std::filesystem::exists(folder / "user"));
}

TEST_F(ButtonPresetsTest, SavingProposesAFreeNameAndCreatesTheUserFile) {
  OpenDialog();
  // The queued answer is typed into the name box the link opens; proposed holds the name the box
  // offered, here the default name, which the answer repeats.
  AnswerName(u"My button?");
  dialog->ModalHelper()->AddPresetLink()->Click();
  EXPECT_EQ(proposed, "My button?");
  TButtonPresetList* user = dialog->FirstUserList();
  ASSERT_EQ(user->Count(), 1);
  EXPECT_TRUE(std::filesystem::exists(ThemeFile("user")));
  // The saved style is the wizard's, under the new name.
  EXPECT_EQ(Utf8Of(ButtonStyleName(user->Items(0))), "My button?");
  EXPECT_EQ(Utf8Of(ButtonStyleText(user->Items(0))), Utf8Of(dialog->GetStyleText()));

  // With My button? and My button?1 taken, the proposal is the base plus the first free number, My
  // button?2; the new style is appended at index 2.
  user->AddFromText(u"{Name:\"My button?1\"}");
  AnswerName(u"Second");
  Manager()->SavePreset();
  EXPECT_EQ(proposed, "My button?2");
  EXPECT_EQ(user->IndexOfName(u"Second"), 2);
  EXPECT_NE(ReadFile(ThemeFile("user")).find("Second"), std::string::npos);
}

TEST_F(ButtonPresetsTest, AnExistingNameAsksBeforeReplacing) {
  WriteTheme("user", Block("button", StyleText("Mine", "FF00FF00")));
  OpenDialog();
  TButtonPresetList* user = dialog->FirstUserList();
  ASSERT_EQ(user->Count(), 1);
  // A style with another colour is loaded so that a replacement shows in the file.
  dialog->SetStyleText(u"{None:{FillColor:{FillType:0,Color1:\"FFFF0000\"}}}");
  const std::string fileBefore = ReadFile(ThemeFile("user"));
  const std::string styleBefore = Utf8Of(ButtonStyleText(user->Items(0)));

  // Cancelled: neither list nor file change.
  AnswerName(u"mine");
  AnswerQuestion(1);
  Manager()->SavePreset();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(user->Count(), 1);
  EXPECT_EQ(Utf8Of(ButtonStyleText(user->Items(0))), styleBefore);
  EXPECT_EQ(ReadFile(ThemeFile("user")), fileBefore);

  // Replaced: the same place holds the wizard's style under that name.
  AnswerName(u"Mine");
  // Answer 0 confirms; the entry stays at index 0 and the file is rewritten with the new colour.
  AnswerQuestion(0);
  Manager()->SavePreset();
  ASSERT_EQ(user->Count(), 1);
  EXPECT_EQ(Utf8Of(ButtonStyleName(user->Items(0))), "Mine");
  EXPECT_NE(ReadFile(ThemeFile("user")).find("FFFF0000"), std::string::npos);

  // A cancelled name box changes nothing.
  Answer([](TFrameControl* root) {
    auto* box = Box<TInputBoxFrame>(root);
    if (!box) return false;
    box->CancelButton()->Click();
    return true;
  });
  Manager()->SavePreset();
  EXPECT_EQ(user->Count(), 1);
}

TEST_F(ButtonPresetsTest, TheSubListOpensAfterAHoverAndClosesAfterTheMouseLeft) {
  WriteTheme("builtin", Block("button", StyleText("Blue", "FFFF0000")) + Block("button", StyleText("Red", "FF0000FF")));
  WriteTheme("user", Block("button", StyleText("Mine", "FF00FF00")) + Block("button", StyleText("Yours", "FF00FFFF")));
  // The clock is set up before the dialog so that the hover and leave delays are measured on its
  // time.
  TManualClock clock;
  OpenDialog();
  Manager()->ShowPopup();
  TFrameList* main = Manager()->MainList()->List();
  // The main list holds the entry for the user presets first, then the two built-in styles.
  ASSERT_EQ(main->Count(), 3);
  auto* entry = dynamic_cast<TButtonSubListItem*>(main->ItemAt(0));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Utf8Of(entry->Caption()->Text()), "Saved presets?");
  ASSERT_NE(entry->ArrowImage(), nullptr);
  EXPECT_EQ(PopupClientWidth(), AnchorWidth());

  // A move over the entry starts the hover delay; FrameTick, called by hand, is where the entry
  // checks it.
  kxDrawFrameUtils::TMouseData move;
  move.Kind = kxDrawFrameUtils::kMouseMove;
  entry->MouseEvent(&move);
  // At 499 ms the sub list is still closed; 2 ms later, past 500, it opens.
  clock.Advance(499);
  entry->FrameTick();
  EXPECT_FALSE(Manager()->SubList()->IsVisible());
  clock.Advance(2);
  entry->FrameTick();
  ASSERT_TRUE(Manager()->SubList()->IsVisible());
  EXPECT_EQ(Manager()->SubList()->List()->Count(), 2);
  EXPECT_EQ(Manager()->SubListPresets(), dialog->FirstUserList());
  // With the sub list open, the popup is two button widths wide.
  EXPECT_EQ(PopupClientWidth(), 2 * AnchorWidth());
  auto* mine = dynamic_cast<TButtonListItem*>(Manager()->SubList()->List()->ItemAt(0));
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine->DeleteButton(), nullptr);
  // Only user presets carry a delete button; built-in entries in the main list have none.
  EXPECT_EQ(dynamic_cast<TButtonListItem*>(main->ItemAt(1))->DeleteButton(), nullptr);

  // Leaving the popup: the sub list stays for 500 ms, then goes.
  Manager()->Popup()->MouseLeave();
  EXPECT_TRUE(Manager()->LeavePending());
  // Exactly 500 ms after leaving, the sub list is still shown; it closes at 501.
  clock.Advance(500);
  Manager()->SubList()->FrameTick();
  EXPECT_TRUE(Manager()->SubList()->IsVisible());
  clock.Advance(1);
  Manager()->SubList()->FrameTick();
  EXPECT_FALSE(Manager()->SubList()->IsVisible());
  EXPECT_EQ(PopupClientWidth(), AnchorWidth());

  // A move back onto the entry before the delay keeps the list open.
  entry->Click();
  ASSERT_TRUE(Manager()->SubList()->IsVisible());
  Manager()->Popup()->MouseLeave();
  // Moving onto the entry again clears the pending leave.
  entry->MouseEvent(&move);
  EXPECT_FALSE(Manager()->LeavePending());
}

TEST_F(ButtonPresetsTest, ApplyingDeletingAndReopeningThePopup) {
  WriteTheme("builtin", Block("button", StyleText("Blue", "FFFF0000")) + Block("button", StyleText("Red", "FF0000FF")));
  WriteTheme("user", Block("button", StyleText("Mine", "FF00FF00")) + Block("button", StyleText("Yours", "FF00FFFF")));
  TManualClock clock;
  OpenDialog();
  Manager()->ShowPopup();
  // Index 2 is Red: index 0 is the sub-list entry and Blue is at 1.
  auto* red = dynamic_cast<TButtonListItem*>(Manager()->MainList()->List()->ItemAt(2));
  ASSERT_NE(red, nullptr);
  // The thumbnail at scale 1: mip level 4, 25 pixels high.
  EXPECT_EQ(red->ThumbnailLevel(), 4);
  ASSERT_NE(red->Thumbnail()->Image(), nullptr);
  // The picture store rounds its levels up: level 4 of 402 rows has 26.
  const TRef<TImage> full = MakeButtonThumbnail(red->Style(), 0);
  TBitmap* level = full->Store()->GetBitmap(4, nullptr, nullptr);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(red->Thumbnail()->Height(), level->Height());
  EXPECT_LE(red->Thumbnail()->Height(), 26);
  EXPECT_FALSE(red->SampleCaption()->IsVisible());
  EXPECT_EQ(Utf8Of(red->SampleCaption()->Text()), "Sample?");
  EXPECT_EQ(Utf8Of(red->FindCaption()->Text()), "Red");

  // A click loads the style into the editor and closes the popup; Red's FF0000FF reads as
  // 0xFFFF0000.
  red->Click();
  EXPECT_EQ(Utf8Of(Editor(dialog)->Generator()->Name()), "Red");
  EXPECT_EQ(Editor(dialog)->Generator()->StoredState(0).Color1, 0xFFFF0000u);
  EXPECT_FALSE(Manager()->Popup()->IsShown());
  // The click that closed it does not open it again at once.
  Manager()->ShowPopup();
  EXPECT_FALSE(Manager()->Popup()->IsShown());
  clock.Advance(kButtonPresetDelayMs);
  Manager()->ShowPopup();
  ASSERT_TRUE(Manager()->Popup()->IsShown());

  // Opens the user presets' sub list directly, without hover or clock.
  Manager()->OpenSubList(0);
  auto* mine = dynamic_cast<TButtonListItem*>(Manager()->SubList()->List()->ItemAt(0));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(mine->DeleteButton(), nullptr);
  const std::string fileBefore = ReadFile(ThemeFile("user"));
  // Answer 1 declines the delete question, so list and file stay; answer 0 removes Mine and
  // rewrites the file with only Yours.
  AnswerQuestion(1);
  mine->DeleteButton()->Click();
  EXPECT_EQ(dialog->FirstUserList()->Count(), 2);
  EXPECT_EQ(ReadFile(ThemeFile("user")), fileBefore);
  AnswerQuestion(0);
  mine->DeleteButton()->Click();
  EXPECT_EQ(questions, 2);
  ASSERT_EQ(dialog->FirstUserList()->Count(), 1);
  EXPECT_EQ(dialog->FirstUserList()->IndexOfName(u"Mine"), -1);
  const std::string saved = ReadFile(ThemeFile("user"));
  EXPECT_EQ(saved.find("Mine"), std::string::npos);
  EXPECT_NE(saved.find("Yours"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
