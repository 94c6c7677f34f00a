// The converter window on the fake platform: a shown window whose root holds
// the window, the manual clock for its delays, the scripted open dialog,
// the shipped "Main" preset and language documents, real clips made with
// the ffmpeg tool and the real preview and media-information workers.
#include "app/converter/ZYLVideoConverterFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "app/actions/kxActions.h"
#include "app/converter/kxVCListView.h"
#include "app/converter/kxVCThreadFileData.h"
#include "app/converter/vcTaskCreation.h"
#include "app/converter/vcToolPanels.h"
#include "app/data/vcProgramData.h"
#include "app/encoder/ZylAudioExport.h"
#include "app/panels/kxVCViewerPanel.h"
#include "app/presets/kxVCPropHelper.h"
#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "app/tasks/vcTaskData.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxZylTimeEdit.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "platform/launch/ProcessSpawner.h"
#include "project/source/kxZylSource.h"
#include "tests/app/LayoutCases.h"
#include "tests/app/LayoutFaults.h"
#include "tests/fakeplatform/FakeDialogs.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/kits/media/MediaFixtures.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/forms/kxForms.h"
#include "ui/input/kxInputTypes.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/themes/kxZYLDialogTheme.h"

namespace tamrel {
namespace {

using converter::TMainFrame;

// Converts the window's UTF-16 text to UTF-8, so expectations compare against plain string
// literals and failures print readably.
std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

// Builds a clip of the given size and length from the arguments TestPattern gives, encoded as
// H.264 with the ultrafast preset and yuv420p pixels, and returns its path as UTF-16; the default
// makes Clip("cw-a.mp4", 64, 48) a one-second 64x48 clip.
UString Clip(const std::string& name, int width, int height, double seconds = 1) {
  std::vector<std::string> args = TestPattern(width, height, seconds);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  return Utf8ToUtf16(MediaFixture(name, args));
}

// Records what the export would ask; the save dialog is cancelled.
class TRecordingAudioExport : public TZylAudioExport {
public:
  // Every file name the export offered to its save dialog, in order; the audio test reads
  // Proposed[0] to check the proposed .mp3 path.
  std::vector<UString> Proposed;
  // Counts the Inform calls, so messages the export would show are counted instead of shown.
  int32_t Informed = 0;

protected:
  // Records the proposed name and returns false, as a cancelled save dialog would, so no audio
  // file is chosen.
  bool ChooseFile(const UString&, const UString&, UString& fileName) override {
    Proposed.push_back(fileName);
    return false;
  }
  void Inform(const UString&, const UString&) override { ++Informed; }
};

// Replaces the window's visible side effects (message boxes, the audio export, closing and the
// file menu popup) with recorders, so tests can count them and the window stays usable afterwards.
class TTestMainFrame : public TMainFrame {
public:
  using TMainFrame::TMainFrame;

  // In the dark-mode case, 1 leaves everything as it was and 0 leads to the restart that writes
  // the settings and closes.
  int32_t Answer = 1;  // the pressed button of every box
  // The text of each box the window asked, in order; tests check the count and look for a preset
  // name in it.
  std::vector<UString> Asked;
  // Counts CloseWindow calls instead of closing, so the window can still be inspected after a
  // restart or a convert.
  int32_t Closes = 0;
  // Counts file-menu popups; the context-menu case uses it to see whether a request was ignored.
  int32_t Popups = 0;
  // The last export made by NewAudioExport; it stays null when a command never got as far as
  // creating one.
  TRef<TRecordingAudioExport> Export;

protected:
  // Records the text and returns the scripted Answer without showing anything.
  int32_t Ask(const UString& text, const UString&, const std::vector<UString>&, int32_t, int32_t, int32_t) override {
    Asked.push_back(text);
    return Answer;
  }
  // Makes a recording export, starts it as a TAppPostMonitor before handing it out, and keeps it
  // in Export for the test to inspect.
  TRef<TZylAudioExport> NewAudioExport() override {
    Export = MakeRef<TRecordingAudioExport>();
    Export->TAppPostMonitor::Start();
    return Export;
  }
  void CloseWindow() override { ++Closes; }
  void PopupFileMenu(TRef<TMenuDesc>, TPoint) override { ++Popups; }
};

// Gives every case an English program with no stored settings and no stored tasks, a fake platform
// with a manual clock, scripted open dialogs and a window that is opened on demand.
class ConverterWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    TProgramData* program = ProgramData();
    program->SetLanguage(u"English");
    program->LoadLanguage(u"English");
    // Keeps the translator that was installed before, so TearDown can put it back.
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
    program->RestartOnExit = false;
    // With the document gone, Open reads only what a case wrote first with WriteSettings.
    std::filesystem::remove(SettingsPath());
    // Task documents left by earlier cases would otherwise be found again when a window opens with
    // a task id.
    std::filesystem::remove_all(Utf8(program->GetTaskListFolder()));
  }
  // Closes the window first, while the case's translator and language are still in place, then
  // restores the previous translator and English and clears RestartOnExit, which the dark-mode
  // case sets.
  void TearDown() override {
    CloseMainFrame();
    InstallTranslator(fPreviousTranslator);
    ProgramData()->SetLanguage(u"English");
    ProgramData()->LoadLanguage(u"English");
    ProgramData()->RestartOnExit = false;
  }

  // The settings document sits in the program's version folder; WithTrailingSlash keeps the join
  // right whether or not the folder ends in a slash.
  static std::string SettingsPath() {
    return Utf8(WithTrailingSlash(ProgramData()->VersionFolder)) + "MainSettings.ini";
  }
  // Creates the folder first, because an ofstream does not create directories; binary mode writes
  // the "\r\n" line ends exactly as given.
  static void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Utf8(ProgramData()->VersionFolder));
    std::ofstream(SettingsPath(), std::ios::binary) << text;
  }

  // Creates the themed owner form and shows it, then builds the window on its root control; taskId
  // is handed to the window, and cases pass a task guid to reopen a stored task.
  void Open(const UString& taskId = UString()) {
    owner = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(owner);
    // Keeps the form from freeing itself on close; the fixture's reference releases it in
    // CloseMainFrame.
    owner->SetFreeOnClose(false);
    // The second point is the bottom-right corner, not a size: this gives a 1200x800 form, as the
    // layout case confirms when the root width equals MinSize().X.
    owner->SetBounds({100, 100}, {1300, 900});
    owner->Show();
    window = TFormComponent::Create<TTestMainFrame>(owner->RootControl(), true, true, false, taskId);
  }
  // Releases the window before its owner form, then pumps the application so that work they posted
  // runs before the next step; the null check lets TearDown call it again after a case already
  // closed.
  void CloseMainFrame() {
    if (window) {
      // The window's clean-up ends the application; a test's platform ends with the test.
      window.Reset();
      owner.Reset();
      platform.App->Pump();
    }
  }

  TFrameListView* View() { return window->ListViewHelper()->ListView(); }
  // Scripts the open dialog to confirm these paths, then runs AddFiles as the Add file command
  // would; the same path may appear more than once.
  void List(std::initializer_list<UString> paths) {
    dialogs.Confirm(std::vector<UString>(paths));
    window->AddFiles();
  }
  // Clears the selection, selects the given indexes and sets the focus; the focus need not be
  // among the selected items, and -1 leaves no item focused.
  void Select(std::initializer_list<int32_t> indexes, int32_t focused) {
    View()->DeselectAll();
    for (int32_t i : indexes) View()->SelectItem(i, true);
    View()->SetFocusedIndex(focused);
  }
  // Reads the text of one bottom-bar status caption, indexed by the TVCBottomToolPanel constants.
  std::string Status(int32_t index) {
    return Utf8(window->BottomToolPanel()->StatusCaption(index)->Text());
  }
  // The resolution combo's entries in order; with no stored list they are the nine built-in ones,
  // Auto first and Custom last.
  std::vector<std::string> ResolutionEntries() {
    std::vector<std::string> entries;
    TComboHelper* combo = window->TopToolPanel()->ResolutionCombo();
    for (int32_t i = 0; i < combo->Items.ItemCount(); ++i) entries.push_back(Utf8(combo->Items.TextAt(i)));
    return entries;
  }
  // Advances the fake clock and then runs one FrameTick, so delays are only checked at ticks;
  // Tick(501) carries a change past its 500 ms preview delay.
  void Tick(int64_t ms) {
    platform.Clock.Advance(ms);
    window->FrameTick();
  }
  UString Value(int32_t file, const UString& path) {
    // The list stores plain objects, so the entry is widened to TRefObject before the checked cast
    // to the preset type.
    auto* preset = dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(window->Files()->ObjectAt(file)));
    TVCPropItem* prop = preset ? preset->FindProp(path) : nullptr;
    return prop ? prop->StoredValue() : UString(u"<none>");
  }

  // Declared first, so it is built before and destroyed after the dialogs, the owner form and the
  // window that use it.
  TFakePlatform platform;
  TScriptedDialogs dialogs;
  TRef<TFormServices> owner;
  TRef<TTestMainFrame> window;

private:
  // The translator found at SetUp, restored at TearDown.
  TTranslateProc fPreviousTranslator;
};

// --- Settings, layout and the resolution list ---

TEST_F(ConverterWindowTest, AnEmptySettingsDocumentOpensMaximizedWithTheDefaultSplittersAndSizes) {
  // A settings document with no keys at all gives the defaults: a maximized form, a 240-pixel
  // preview height and the vertical splitter at half the width.
  WriteSettings("");
  Open();
  EXPECT_TRUE(owner->IsMaximized());
  EXPECT_EQ(window->HorizontalSplitter()->GetPosition().Y, window->Height() - 240);
  EXPECT_EQ(window->VerticalSplitter()->GetPosition().X, window->Width() / 2);
  EXPECT_EQ(ResolutionEntries(), (std::vector<std::string>{"Auto", "800x600", "1024x768", "1280x720", "1280x960",
                                                           "1440x1080", "1920x1080", "3840x2160", "Custom"}));
  EXPECT_EQ(Utf8(owner->GetCaption()), "ZYL Video Converter");
  // The layout hangs together: top area down to the splitter, list below it.
  EXPECT_EQ(window->TopArea()->GetBounds().Bottom, window->HorizontalSplitter()->GetBounds().Top);
  // The list starts one pixel below the splitter's bottom, while the top area ends exactly at the
  // splitter's top.
  EXPECT_EQ(window->ListArea()->GetBounds().Top, window->HorizontalSplitter()->GetBounds().Bottom + 1);
  EXPECT_EQ(window->ListArea()->GetBounds().Bottom, window->BottomToolPanel()->GetBounds().Top);
  EXPECT_EQ(window->OptionsList()->GetBounds().Right, window->VerticalSplitter()->GetBounds().Left);
  EXPECT_EQ(window->PreviewPanel()->GetBounds().Left, window->VerticalSplitter()->GetBounds().Right);
  // The preset chooser shows the shipped package.
  ASSERT_TRUE(window->CurrentPreset());
  EXPECT_EQ(Utf8(window->CurrentPreset()->GetName()), "Main");
}

// At its least size, in each language and at each scale, the window shows
// every control whole.
using ConverterWindowLayoutTest = LayoutCaseTest<ConverterWindowTest>;

// Opens at the default size, then shrinks the form to MinSize and checks the layout in the case's
// language and scale.
TEST_P(ConverterWindowLayoutTest, EveryControlShowsWholeAtTheLeastSize) {
  Open();
  ASSERT_TRUE(window);
  const TPoint least = owner->MinSize();
  ASSERT_GT(least.X, 0);
  // With the top-left at 100,100 the corner 100 + least gives a root exactly least wide, which the
  // next line confirms.
  owner->SetBounds({100, 100}, {100 + least.X, 100 + least.Y});
  ASSERT_EQ(owner->RootControl()->Width(), least.X);
  ExpectCaseScale(window.Get());
  // The file strip is one row of thumbnails that scrolls sideways.
  const std::vector<std::string> faults =
      LayoutFaults(owner->RootControl(), ScrollBarsOf(window->ListViewHelper()->ListView()));
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Runs the layout case once for each entry of kLayoutCases, named by LayoutCaseName.
INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, ConverterWindowLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

// The preset chooser reads the package folder's entries and keeps none.
TEST_F(ConverterWindowTest, ListingThePresetPackagesKeepsNoFolderEntry) {
  Open();
  ASSERT_TRUE(window->CurrentPreset());
  // After the preset chooser is built, no TFileInfo from the package-folder listing is still alive
  // among the live objects.
  for (const TRefObject* object : LiveObjects()) EXPECT_EQ(dynamic_cast<const TFileInfo*>(object), nullptr);
}

TEST_F(ConverterWindowTest, AnAspectListOfOneLineIsReplacedAndOneOfTwoIsKept) {
  const std::vector<std::string> builtIn = {"Auto",      "800x600",   "1024x768",  "1280x720", "1280x960",
                                            "1440x1080", "1920x1080", "3840x2160", "Custom"};
  struct TCase {
    std::string Settings;
    std::vector<std::string> Entries;
  };
  // Only the two-item list is used as given; one item, a comment line only, a blank line and no
  // AspectList section each give the nine built-in entries.
  const std::vector<TCase> cases = {
      {"[AspectList]\r\nitem1=720x480\r\n", builtIn},
      {"[AspectList]\r\n; sizes\r\n", builtIn},
      {"[AspectList]\r\n\r\n", builtIn},
      {"[Main]\r\nPreviewHeight=300\r\n", builtIn},
      {"[AspectList]\r\nitem1=720x480\r\nitem2=Custom\r\n", {"720x480", "Custom"}},
  };
  // Each case writes its document and opens a fresh window, then closes it before the next case
  // writes.
  for (const TCase& c : cases) {
    WriteSettings(c.Settings);
    Open();
    EXPECT_EQ(ResolutionEntries(), c.Entries) << c.Settings;
    CloseMainFrame();
  }
}

TEST_F(ConverterWindowTest, StoredSplitterPlacesSurviveTheBuildAndAreSavedAgain) {
  // Splitter moves while the window is built come before the settings: had
  // they been written, these values would be lost.
  WriteSettings("[Main]\r\nPreviewHeight=300\r\nPreviewWidth=700\r\nMainFormSizePos=0,0,1200,800\r\n");
  // The stored MainFormSizePos makes the form open at that place instead of maximized.
  Open();
  EXPECT_FALSE(owner->IsMaximized());
  // PreviewHeight=300 puts the horizontal splitter 300 pixels above the window's bottom.
  EXPECT_EQ(window->HorizontalSplitter()->GetPosition().Y, window->Height() - 300);
  EXPECT_EQ(window->VerticalSplitter()->GetPosition().X, 700);
  window->VerticalSplitter()->SetPosition(650, window->VerticalSplitter()->GetPosition().Y);
  // Moving the splitter writes PreviewWidth into the window's settings at once, not only at close.
  EXPECT_EQ(IniReadSectionInteger(window->Settings(), u"Main", u"PreviewWidth", 0), 650);
  // The chooser's line and the two-column format end 20 short of the list's
  // right edge, wherever the splitter puts it.
  EXPECT_EQ(window->OptionsList()->Width(), 650);
  // For the 650-wide list both line formats end at 650 - 20 = 630.
  EXPECT_EQ(window->OptionsList()->GetLineFormat(1)->Column(2), 630);
  EXPECT_EQ(window->OptionsList()->GetLineFormat(2)->Column(6), 630);
  // Closing saves the document; reading it back shows the stored height, the new width and the
  // shown preset's name.
  CloseMainFrame();
  TRef<TIniFile> saved = IniLoadFileObject(Utf8ToUtf16(SettingsPath()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"Main", u"PreviewHeight", 0), 300);
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"Main", u"PreviewWidth", 0), 650);
  EXPECT_EQ(Utf8(IniReadSectionString(saved.Get(), u"Main", u"PresetName", UString())), "Main");
}

TEST_F(ConverterWindowTest, AnUnreadableSettingsDocumentGivesTheDefaults) {
  // A folder at the document's path makes it unreadable as a file.
  std::filesystem::create_directories(SettingsPath());  // a folder where the document should be
  Open();
  EXPECT_TRUE(owner->IsMaximized());
  EXPECT_EQ(ResolutionEntries().size(), 9u);
  CloseMainFrame();
  // Removes the folder so later cases can write a settings document there.
  std::filesystem::remove_all(SettingsPath());
}

TEST_F(ConverterWindowTest, ADamagedPresetPackageIsReportedAndFilesStayListedWithoutPreview) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  const UString saved = ProgramData()->ResourcesFolder;
  // A resources folder of its own whose package list names Main while Main.zylvc holds text that
  // is not a zip archive.
  const std::filesystem::path resources = std::filesystem::temp_directory_path() / "tamrel-cw-damaged";
  std::filesystem::create_directories(resources / "PresetList");
  std::ofstream(resources / "PresetList" / "presetlist.data", std::ios::binary) << "[Main]\r\nPresetName=PresetMain\r\n";
  std::ofstream(resources / "PresetList" / "Main.zylvc", std::ios::binary) << "not a zip archive";
  // The damaged folder is in place only while the window is built; it is restored right after Open
  // so later lookups use the shipped resources.
  ProgramData()->ResourcesFolder = Utf8ToUtf16(resources.string());
  Open();
  ProgramData()->ResourcesFolder = saved;
  // No preset could be loaded, and the first box the window asked names the package Main.
  EXPECT_EQ(window->CurrentPreset(), nullptr);
  ASSERT_FALSE(window->Asked.empty());
  EXPECT_NE(Utf8(window->Asked[0]).find("Main"), std::string::npos);
  // Files still list without a preset, but after the preview delay no request was made and no
  // delay is left running, and extracting audio makes no export.
  List({a});
  EXPECT_EQ(window->Files()->ItemCount(), 1);
  Tick(501);
  EXPECT_TRUE(window->PreviewRequestId().empty());
  EXPECT_EQ(window->PreviewDelay(), 0u);
  window->ExecuteCommand(kActionFileExtractAudio, 0);
  EXPECT_FALSE(window->Export);
  CloseMainFrame();
  std::filesystem::remove_all(resources);
}

// --- Commands ---

TEST_F(ConverterWindowTest, InfoAndExtractAudioNeedExactlyOneSelectedFileThatIsFocused) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48), c = Clip("cw-c.mp4", 64, 48);
  Open();
  List({a, b, c});
  struct TCase {
    std::vector<int32_t> Selected;
    int32_t Focused;
    bool Enabled;
  };
  // Enabled only when exactly one file is selected and that file is focused: two selected, focus
  // on an unselected file or no selection all disable.
  const std::vector<TCase> cases = {{{1}, 1, true}, {{0, 1}, 1, false}, {{0}, 2, false}, {{}, 1, false}};
  for (const TCase& c : cases) {
    View()->DeselectAll();
    for (int32_t i : c.Selected) View()->SelectItem(i, true);
    View()->SetFocusedIndex(c.Focused);
    // The file-menu and item-menu forms of Info and Extract audio follow the same rule.
    for (int32_t id : {kActionFileInfo, kActionFileExtractAudio, kActionItemInfo, kActionItemExtractAudio}) {
      TAction* action = window->Actions()->FindById(id);
      ASSERT_TRUE(action);
      EXPECT_EQ(action->Update(), c.Enabled) << id << " focused " << c.Focused;
    }
  }
}

TEST_F(ConverterWindowTest, DeleteRemovesTheSelectedFilesAndNothingWithoutASelection) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48);
  Open();
  List({a, b, a});
  // Sends a key-down of Delete through the window's KeyBubble and reports whether something marked
  // it handled.
  auto press = [&] {
    TRef<TKeyboardData> key = MakeRef<TKeyboardData>();
    key->Kind = kKeyboardDown;
    key->Key = kKeyDelete;
    window->KeyBubble(key.Get());
    return key->Handled != 0;
  };
  // With nothing selected the key is still taken, but no entry is removed.
  View()->DeselectAll();
  EXPECT_TRUE(press());
  EXPECT_EQ(window->Files()->ItemCount(), 3);

  // Of the entries a, b, a, removing the first two leaves the second a.
  Select({0, 1}, 1);
  EXPECT_TRUE(press());
  ASSERT_EQ(window->Files()->ItemCount(), 1);
  EXPECT_EQ(window->Files()->TextAt(0), a);
}

TEST_F(ConverterWindowTest, DarkModeAlwaysAsksAndOnlyRestartWritesAndCloses) {
  Open();
  TAction* on = window->Actions()->FindById(kActionDarkModeTrue);
  on->Update();
  // Update sets Checked, which tells whether dark mode is on now.
  const bool dark = on->Checked;
  // The entry that is checked already asks too; Continue changes nothing.
  window->Answer = 1;
  // With Answer 1 the box is shown but nothing changes: no close, and no restart is requested.
  window->ExecuteCommand(dark ? kActionDarkModeTrue : kActionDarkModeFalse, 0);
  EXPECT_EQ(window->Asked.size(), 1u);
  EXPECT_EQ(window->Closes, 0);
  EXPECT_FALSE(ProgramData()->RestartOnExit);

  // Moves the splitter so the saved document can show that the restart path writes the settings.
  window->VerticalSplitter()->SetPosition(610, window->VerticalSplitter()->GetPosition().Y);
  // With Answer 0 the choice is applied: the window closes, RestartOnExit is set, DarkMode becomes
  // "0" in the program settings and the document on disk carries the new PreviewWidth of 610.
  window->Answer = 0;
  window->ExecuteCommand(kActionDarkModeFalse, 0);
  EXPECT_EQ(window->Asked.size(), 2u);
  EXPECT_EQ(window->Closes, 1);
  EXPECT_TRUE(ProgramData()->RestartOnExit);
  EXPECT_EQ(Utf8(IniReadSectionString(ProgramData()->Settings.Get(), u"Main", u"DarkMode", UString())), "0");
  TRef<TIniFile> saved = IniLoadFileObject(Utf8ToUtf16(SettingsPath()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(IniReadSectionInteger(saved.Get(), u"Main", u"PreviewWidth", 0), 610);
  // Writes the DarkMode value found at the start back into the program's settings, so later cases
  // see the mode as it was.
  IniWriteSectionString(ProgramData()->Settings.Get(), u"Main", u"DarkMode", dark ? u"1" : u"0");
}

// The languages of Settings > Language whose entries are checked, in the
// menu bar as it is built now; the language menu is handed out.
std::vector<std::string> CheckedLanguages(TMainFrame* window, TRef<TMenuDesc>* languagesMenu = nullptr) {
  // Builds the menu bar from the window's menu list now, so the checks reflect the current
  // language and not a menu built at open.
  TRef<TMenuDesc> bar = BuildMenu(window->MenuHelper()->List());
  TMenuDesc* settings = bar ? bar->Item(bar->IndexOfName(u"Menu_Settings")).SubMenu.Get() : nullptr;
  TMenuDesc* languages = settings ? settings->Item(settings->IndexOfName(u"Menu_Language")).SubMenu.Get() : nullptr;
  // A missing Settings or Language menu returns one marker entry, so the caller's comparison fails
  // and prints why.
  if (!languages) return {"<no language menu>"};
  std::vector<std::string> checked;
  for (int32_t i = 0; i < languages->Count(); ++i) {
    if (languages->IsChecked(i)) {
      checked.push_back(Utf8(languages->Item(i).Caption));
      EXPECT_EQ(languages->DefaultIndex(), i) << "the language in use is the default item too";
    }
  }
  // Shares the sub-menu with the caller, which uses it to choose an entry.
  if (languagesMenu) *languagesMenu = TRef<TMenuDesc>::Share(languages);
  return checked;
}

TEST_F(ConverterWindowTest, TheLanguageMenuChecksTheCurrentLanguageAndNoOther) {
  Open();
  // At open only English is checked.
  EXPECT_EQ(CheckedLanguages(window.Get()), std::vector<std::string>{"English"});
  // Chosen from the menu, a language is the current one and the menu says
  // so; English last leaves the settings as they were.
  for (const std::string language : {"Russian", "English"}) {
    TRef<TMenuDesc> languages;
    CheckedLanguages(window.Get(), &languages);
    ASSERT_TRUE(languages);
    int32_t entry = 0;
    while (entry < languages->Count() && Utf8(languages->Item(entry).Caption) != language) ++entry;
    ASSERT_LT(entry, languages->Count()) << language;
    // Choosing the entry makes it the program's language, and the rebuilt menu checks it alone.
    TMenuDesc::Choose(languages.Get(), entry);
    ASSERT_EQ(Utf8(ProgramData()->GetLanguage()), language);
    EXPECT_EQ(CheckedLanguages(window.Get()), std::vector<std::string>{language});
  }
  // The names compare without regard to case.
  ProgramData()->SetLanguage(u"RUSSIAN");
  EXPECT_EQ(CheckedLanguages(window.Get()), std::vector<std::string>{"Russian"});
}

// --- Files ---

TEST_F(ConverterWindowTest, TheSameFileListsTwiceAndRemovalTakesTheSelectedEntry) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48);
  Open();
  List({a, b});
  // Listing a again adds a third entry instead of being refused.
  List({a});
  ASSERT_EQ(window->Files()->ItemCount(), 3);
  // The added file is the selection and the focus.
  EXPECT_EQ(View()->GetFocusedIndex(), 2);
  EXPECT_EQ(window->SelectedCount(), 1);
  // Each entry has an instance of its own.
  EXPECT_NE(window->Files()->ObjectAt(0), window->Files()->ObjectAt(2));
  const auto* first = window->Files()->ObjectAt(0);
  // Removal acts on the selection, the second a at index 2, leaving a and b; the first entry keeps
  // the object it had.
  window->ExecuteCommand(kActionFileRemove, 0);
  ASSERT_EQ(window->Files()->ItemCount(), 2);
  EXPECT_EQ(window->Files()->TextAt(0), a);
  EXPECT_EQ(window->Files()->TextAt(1), b);
  EXPECT_EQ(window->Files()->ObjectAt(0), first) << "the first entry keeps its values";
  // The list view drops its item along with the file list.
  EXPECT_EQ(window->ListViewHelper()->ListView()->GetCount(), 2);
}

TEST_F(ConverterWindowTest, ACancelledOrEmptyChoiceAddsNothing) {
  Open();
  dialogs.Cancel();
  window->AddFiles();
  // A confirmed choice whose only path is empty adds no file.
  dialogs.Confirm({UString()});
  window->AddFiles();
  EXPECT_EQ(window->Files()->ItemCount(), 0);
  // Both choices ran the dialog, yet the option list stays hidden with no files.
  EXPECT_EQ(dialogs.Runs, 2);
  EXPECT_FALSE(window->OptionsList()->IsVisible());
}

TEST_F(ConverterWindowTest, DroppingMovesTheSelectedEntriesWithTheirValues) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48), c = Clip("cw-c.mp4", 64, 48);
  Open();
  List({a, b, c});
  Select({0}, 0);
  // Sets Volume on the shown preset; after FilesChanged with true, the selected first file holds
  // 42.
  window->CurrentPreset()->FindProp(u"Volume")->SetValue(u"42");
  window->FilesChanged(window.Get(), true);
  EXPECT_EQ(Utf8(Value(0, u"Volume")), "42");
  // A drop without dragged entries moves nothing.
  EXPECT_TRUE(window->MoveDroppedFiles(3));
  EXPECT_EQ(window->Files()->TextAt(0), a);
  // The drag takes the selected entries from the window.
  TRef<TVCMouseData> mouse = MakeRef<TVCMouseData>();
  // Starting a drag with the first entry selected puts its one name into DraggedNames.
  ASSERT_TRUE(window->ListViewHelper()->ListView()->OnStartDrag(mouse.Get()));
  ASSERT_EQ(window->ListViewHelper()->DraggedNames()->ItemCount(), 1);
  // Dropping at 3, past the last index, moves a to the end: b, c, a, and a keeps its Volume of 42.
  EXPECT_TRUE(window->MoveDroppedFiles(3));
  ASSERT_EQ(window->Files()->ItemCount(), 3);
  EXPECT_EQ(window->Files()->TextAt(0), b);
  EXPECT_EQ(window->Files()->TextAt(2), a);
  EXPECT_EQ(Utf8(Value(2, u"Volume")), "42");
  // The drop empties the dragged names, so a later drop moves nothing.
  EXPECT_EQ(window->ListViewHelper()->DraggedNames()->ItemCount(), 0);
}

TEST_F(ConverterWindowTest, SelectedFilesShowTheirCommonValuesAndDefaultsWhereTheyDiffer) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48), c = Clip("cw-c.mp4", 64, 48);
  Open();
  List({a, b, c});
  const char16_t* starts[] = {u"100", u"200", u"300"};
  // All three share a resolution but each has its own start time: 100, 200 and 300.
  for (int32_t i = 0; i < 3; ++i) {
    auto* preset = dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(window->Files()->ObjectAt(i)));
    preset->FindProp(u"Resolution")->SetValue(u"1280x720");
    preset->FindProp(u"Trimming:StartTime")->SetValue(starts[i]);
  }
  Select({0, 1, 2}, 1);
  // With all three selected, the shown preset keeps the shared resolution and an empty stored
  // start, which reads as the default "0".
  window->RefreshPresetProperties();
  TZYLVideoPreset* shown = window->CurrentPreset();
  EXPECT_EQ(Utf8(shown->FindProp(u"Resolution")->StoredValue()), "1280x720");
  EXPECT_EQ(Utf8(shown->FindProp(u"Trimming:StartTime")->StoredValue()), "");
  EXPECT_EQ(Utf8(shown->FindProp(u"Trimming:StartTime")->GetValue()), "0");
  // The option list is shown with more than its first two lines.
  EXPECT_TRUE(window->OptionsList()->IsVisible());
  EXPECT_GT(window->OptionsList()->LineCount(), 2);

  // Two of them agree on the start: those two show it.
  Select({1, 2}, 1);
  // The third file's start is changed to 200, so the two selected files now agree.
  auto* third = dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(window->Files()->ObjectAt(2)));
  third->FindProp(u"Trimming:StartTime")->SetValue(u"200");
  window->RefreshPresetProperties();
  // The same preset object is still the shown one, now with the common start of 200.
  EXPECT_EQ(Utf8(shown->FindProp(u"Trimming:StartTime")->StoredValue()), "200");
}

TEST(NarrowCommonValuesTest, KeepsOnlyEqualValuesAtEveryLevel) {
  // Parses object-text lines into a section tree of propitem objects with Value keys.
  auto parse = [](const char* text) {
    TRef<TIniSection> list = MakeRef<TIniSection>();
    IniLoadFromBytes(list.Get(), TByteString::FromText(Utf8ToUtf16(text)));
    return list;
  };
  TRef<TIniSection> merged = parse(
      "object Resolution: propitem\r\n  Value=1280x720\r\nend\r\n"
      "object Trimming: propitem\r\n  object StartTime: propitem\r\n    Value=100\r\n  end\r\n"
      "  object EndTime: propitem\r\n    Value=900\r\n  end\r\nend\r\n"
      "object Volume: propitem\r\n  Value=50\r\nend\r\n");
  // Differs from merged only in StartTime (200 against 100) and Volume ("50X" against "50").
  TRef<TIniSection> other = parse(
      "object Resolution: propitem\r\n  Value=1280x720\r\nend\r\n"
      "object Trimming: propitem\r\n  object StartTime: propitem\r\n    Value=200\r\n  end\r\n"
      "  object EndTime: propitem\r\n    Value=900\r\n  end\r\nend\r\n"
      "object Volume: propitem\r\n  Value=50X\r\nend\r\n");
  // Narrows merged to the values both trees hold: equal values stay, differing ones become empty,
  // also in nested objects such as Trimming's children.
  converter::NarrowCommonValues(merged.Get(), other.Get());
  // Paths go through the object tree with ':' between levels, down to the Value key.
  auto value = [&](const UString& path) { return Utf8(IniGetString(IniFindPath(merged.Get(), path, u':', false))); };
  EXPECT_EQ(value(u"Resolution:Value"), "1280x720");
  EXPECT_EQ(value(u"Trimming:StartTime:Value"), "");
  EXPECT_EQ(value(u"Trimming:EndTime:Value"), "900");
  // "50" and "50X" count as different, so the comparison is on the whole text.
  EXPECT_EQ(value(u"Volume:Value"), "");
}

// --- Status bar ---

TEST_F(ConverterWindowTest, TheStatusBarCountsTheSelectionOrNamesTheFocusedPlace) {
  std::vector<UString> clips;
  for (int i = 0; i < 5; ++i) clips.push_back(Clip("cw-" + std::to_string(i) + ".mp4", 64, 48));
  Open();
  dialogs.Confirm(clips);
  window->AddFiles();
  // Two selected of five show as "Selected 2 from 5".
  Select({0, 3}, 3);
  window->UpdateStatusBar();
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusSelectCount), "Selected 2 from 5");
  // One selected and focused file shows its one-based place and its name: index 2 reads "File 3
  // from 5".
  Select({2}, 2);
  window->UpdateStatusBar();
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusSelectCount), "File 3 from 5");
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusFileName), "cw-2.mp4");
}

TEST_F(ConverterWindowTest, MediaInformationShowsOnlyForTheFocusedFile) {
  const UString a = Clip("cw-a.mp4", 64, 48, 2), b = Clip("cw-b.mp4", 96, 64);
  Open();
  List({a, b});
  Select({0}, 0);
  // Builds the kind of file data the media-information worker answers with and hands it to
  // FileInfoReady under the worker's message code.
  auto info = [&](const UString& path, int w, int h) {
    TRef<TVCFileData> data = MakeRef<TVCFileData>(path);
    data->Params.Size = {w, h};
    data->Params.FrameRate = 25;
    data->Params.FrameCount = 50;
    window->FileInfoReady(converter::kFileInfoMessageCode, data.Get());
  };
  // Information for b arrives while a is focused, so it is not shown.
  info(b, 96, 64);
  EXPECT_NE(Status(TVCBottomToolPanel::kStatusResolution), "96x64");
  // Information for the focused a shows its 64x48 size and a duration.
  info(a, 64, 48);
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusResolution), "64x48");
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusDuration).empty(), false);

  // The next file cannot be read: the first one's figures do not stay.
  Select({1}, 1);
  window->UpdateStatusBar();
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusResolution), "") << "before its information comes";
  TRef<TVCFileData> unreadable = MakeRef<TVCFileData>(b);
  // An answer with Valid at 0 leaves the resolution and duration empty.
  unreadable->Valid = 0;
  window->FileInfoReady(converter::kFileInfoMessageCode, unreadable.Get());
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusResolution), "");
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusDuration), "");
  // The same file's figures stay while the list is only refreshed.
  Select({0}, 0);
  window->UpdateStatusBar();
  // Once a's figures are shown, another UpdateStatusBar with the same focus keeps them.
  info(a, 64, 48);
  window->UpdateStatusBar();
  EXPECT_EQ(Status(TVCBottomToolPanel::kStatusResolution), "64x48");
}

// --- The property list under the mouse ---

// After a click in the trim's Duration field, the wheel over another place
// of the property list scrolls the list and trims nothing; over the field
// itself it still steps the duration.
TEST_F(ConverterWindowTest, TheWheelScrollsThePropertyListPastAFocusedDurationAndStepsItOnlyOverIt) {
  const UString clip = Clip("cw-trim.mp4", 64, 48, 4);
  Open();
  // A window low enough for the property list to scroll.
  owner->SetBounds({0, 0}, {1000, 420});
  List({clip});
  Select({0}, 0);
  window->RefreshPresetProperties();
  TFrameOptionsList* list = window->OptionsList();
  ASSERT_TRUE(list->ScrollBarVisible());
  TFrameTimeEdit* duration = window->PropHelper()->FindTimeEdit(u"Trimming:Duration");
  TFrameTimeEdit* end = window->PropHelper()->FindTimeEdit(u"Trimming:EndTime");
  ASSERT_NE(duration, nullptr);
  ASSERT_NE(end, nullptr);
  TFakeFormController* controller = TFakeFormController::Of(ServicesForm(owner.Get()));
  ASSERT_NE(controller, nullptr);
  // Moves the mouse without buttons, so the form knows which control is under it.
  auto moveTo = [&](TPoint at) { controller->Mouse(0, at.X, at.Y, 0, kMouseEventMove); };
  // Moves to the point first, since the wheel goes to the control under the mouse.
  auto wheel = [&](TPoint at, int32_t steps) {
    moveTo(at);
    controller->Wheel(0, at.X, at.Y, steps, 0);
  };
  // Points in the window's client coordinates, as the controller takes them.
  auto clientPoint = [&](TFrameControl* control, int32_t x, int32_t y) {
    return owner->RootControl()->FormToLocalPoint(TFrameControl::LocalToForm(control, x, y));
  };
  auto overDuration = [&] {
    TFrameEditText* text = duration->Text();
    return clientPoint(text, text->Width() / 2, text->Height() / 2);
  };
  // The Y position of the list's content; it gets smaller as the list scrolls down.
  auto contentY = [&] { return list->Content()->GetPosition().Y; };

  list->ScrollControlIntoView(duration);
  const TPoint at = overDuration();
  // Clicks the Duration field so its text takes the keyboard focus.
  moveTo(at);
  controller->Mouse(kMouseLeftBit, at.X, at.Y, kMouseButtonLeft, kMouseEventDown);
  controller->Mouse(0, at.X, at.Y, kMouseButtonLeft, kMouseEventUp);
  ASSERT_TRUE(duration->Text()->Focused());
  const int64_t durationMs = duration->GetTime();
  const int64_t endMs = end->GetTime();
  // The 4-second clip gives a duration of 4000 ms.
  ASSERT_EQ(durationMs, 4000);

  // Near the list's bottom left, in the captions' column, far from the field.
  const int32_t top = contentY();
  // Three steps down near the list's bottom left scroll the list, while the duration, the end and
  // the focus stay as they were.
  wheel(clientPoint(list, 20, list->Height() - 10), -3);
  EXPECT_LT(contentY(), top) << "the list scrolls";
  EXPECT_EQ(duration->GetTime(), durationMs);
  EXPECT_EQ(end->GetTime(), endMs);
  EXPECT_TRUE(duration->Text()->Focused());

  list->ScrollControlIntoView(duration);
  const int32_t shown = contentY();
  // One step down over the field itself takes 100 ms off the duration and moves the end back with
  // it, and the list does not scroll.
  wheel(overDuration(), -1);
  EXPECT_EQ(duration->GetTime(), durationMs - 100);
  EXPECT_EQ(end->GetTime(), endMs - 100);
  EXPECT_EQ(contentY(), shown);
}

// --- Delays and the preview ---

TEST_F(ConverterWindowTest, ABurstOfChangesGivesOnePreviewRequest500MsAfterTheLast) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  Open();
  List({a});
  // Lets the request for the newly listed file go first, so the burst starts from a settled id.
  Tick(600);
  std::set<std::string> requests;
  const std::string before = Utf8(window->PreviewRequestId());
  // Ten changes 40 ms apart keep restarting the delay: the only id ever seen is the one from
  // before.
  for (int i = 0; i < 10; ++i) {
    window->FilesChanged(window.Get(), false);
    Tick(40);
    if (!window->PreviewRequestId().empty()) requests.insert(Utf8(window->PreviewRequestId()));
  }
  EXPECT_EQ(requests, (std::set<std::string>{before}));
  Tick(460);  // 500 after the last change: not yet
  EXPECT_EQ(Utf8(window->PreviewRequestId()), before);
  EXPECT_NE(window->PreviewDelay(), 0u);
  // The last change was 40 + 460 = 500 ms ago and nothing was sent; one more millisecond sends the
  // new request and clears the delay.
  Tick(1);
  EXPECT_NE(Utf8(window->PreviewRequestId()), before);
  EXPECT_EQ(window->PreviewDelay(), 0u);
  const std::string after = Utf8(window->PreviewRequestId());
  // With no further change, no further request is made.
  Tick(1000);
  EXPECT_EQ(Utf8(window->PreviewRequestId()), after);
}

TEST_F(ConverterWindowTest, DelaysCountAcrossTheWrapOfTheTickCounter) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  // Starts the clock 256 ms below 2^32, so a delay begun now must be counted across the wrap of a
  // 32-bit tick counter.
  platform.Clock.Set(0xFFFFFF00LL);
  Open();
  List({a});
  window->FilesChanged(window.Get(), false);
  const std::string before = Utf8(window->PreviewRequestId());
  Tick(0x100 + 100);  // past the wrap, 356 ms on
  EXPECT_EQ(Utf8(window->PreviewRequestId()), before);
  // 556 ms after the change, past the 500 ms delay, the request is sent.
  Tick(200);
  EXPECT_NE(Utf8(window->PreviewRequestId()), before);
}

TEST_F(ConverterWindowTest, OneFileModePreviewsTheFocusedElseTheFirstSelectedFile) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48), c = Clip("cw-c.mp4", 64, 48);
  Open();
  List({a, b, c});
  auto preview = [&] {
    TRef<TStringList> files = MakeRef<TStringList>();
    window->CollectPreviewFiles(files.Get());
    std::vector<UString> paths;
    for (int32_t i = 0; i < files->ItemCount(); ++i) paths.push_back(files->TextAt(i));
    return paths;
  };
  // With a focused file, only that file is previewed: c.
  Select({0, 2}, 2);
  EXPECT_EQ(preview(), std::vector<UString>{c});
  // With no focus, the first selected file is previewed: b.
  Select({1, 2}, -1);
  ASSERT_EQ(window->FocusedIndex(), -1);
  EXPECT_EQ(preview(), std::vector<UString>{b});
  // No selection gives no files to preview.
  Select({}, -1);
  EXPECT_TRUE(preview().empty());
  // Nothing to build: the delay ends without a request.
  const UString before = window->PreviewRequestId();
  window->FilesChanged(window.Get(), false);
  Tick(501);
  EXPECT_EQ(window->PreviewRequestId(), before);
  EXPECT_EQ(window->PreviewDelay(), 0u);
}

TEST_F(ConverterWindowTest, JoinedModePreviewsEveryListedFileThatExists) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48);
  // A path in the version folder that was never created.
  const UString gone = WithTrailingSlash(ProgramData()->VersionFolder) + u"gone.mp4";
  Open();
  List({a, gone, b});
  // Checking the join box sets the preset mode to 0.
  window->TopToolPanel()->JoinCheckBox()->SetChecked(true);
  EXPECT_EQ(window->PresetMode(), 0);
  TRef<TStringList> files = MakeRef<TStringList>();
  window->CollectPreviewFiles(files.Get());
  // The joined preview takes the listed files that exist, in list order, while all three entries
  // stay listed.
  ASSERT_EQ(files->ItemCount(), 2);
  EXPECT_EQ(files->TextAt(0), a);
  EXPECT_EQ(files->TextAt(1), b);
  EXPECT_EQ(window->Files()->ItemCount(), 3);
}

// Builds the project the preview builder would answer with, named as a request.
TRef<TIniFile> PreviewProject(TMainFrame* window, const UString& id) {
  TRef<TStringList> files = MakeRef<TStringList>();
  window->CollectPreviewFiles(files.Get());
  TRef<TVideoConvertBuilder> builder = MakeRef<TVideoConvertBuilder>(files.Get());
  // Builds from the current preset and the files the window would preview, with the range 0 to
  // 2147483647.
  TRef<TIniFile> project = builder->Build(window->CurrentPreset(), 0, 2147483647);
  // The project's key is the id that PreviewReady compares with the pending request.
  if (project) IniSetKey(project.Get(), id);
  return project;
}

TEST_F(ConverterWindowTest, TheJoinBoxReloadsThePreviewStoppedAtTheFocusedStartAndStaleResultsAreIgnored) {
  const UString a = Clip("cw-a.mp4", 64, 48, 1), b = Clip("cw-b.mp4", 64, 48, 2);
  Open();
  List({a, b});
  Select({1}, 1);
  // Lets the first request for the focused b go before the cases start.
  Tick(501);
  struct TCase {
    bool Joined;
    int32_t Start;
  };
  // The joined preview starts just past the first file's slide (the second
  // is focused); one file's preview at 0.
  for (const TCase& c : {TCase{true, -1}, TCase{false, 0}}) {
    window->TopToolPanel()->JoinCheckBox()->SetChecked(c.Joined);
    // ResetPreview returns true while no answer to the current request has been taken.
    EXPECT_TRUE(window->ResetPreview());
    Tick(501);
    ASSERT_FALSE(window->PreviewRequestId().empty());
    // A result for an older request is released unseen.
    TRef<TIniFile> stale = PreviewProject(window.Get(), u"stale");
    ASSERT_TRUE(stale);
    // A result carrying an old id leaves the preview still waiting.
    window->PreviewReady(converter::kPreviewMessageCode, stale.Get());
    EXPECT_TRUE(window->ResetPreview());
    TRef<TIniFile> latest = PreviewProject(window.Get(), window->PreviewRequestId());
    const int32_t expected =
        c.Start >= 0 ? c.Start : IniReadSectionInteger(latest.Get(), u"Times", u"opt_synchpos1", -10) + 1;
    EXPECT_EQ(window->PreviewStartTime(latest.Get()), expected) << c.Joined;
    // The answer to the current request is taken: the preview panel is loaded and stopped, and
    // nothing is waited for any more.
    window->PreviewReady(converter::kPreviewMessageCode, latest.Get());
    EXPECT_FALSE(window->ResetPreview());
    EXPECT_TRUE(window->PreviewPanel()->Loaded());
    EXPECT_TRUE(window->PreviewPanel()->IsStopped());
  }
}

TEST_F(ConverterWindowTest, ThePreviewWorkerAnswersTheLatestRequest) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  Open();
  List({a});
  Tick(501);
  const UString id = window->PreviewRequestId();
  ASSERT_FALSE(id.empty());
  // The worker's answer arrives as a posted message.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumps the application so the worker's posted answer is delivered, checking again every 10 ms.
  while (window->ResetPreview() && std::chrono::steady_clock::now() < deadline) {
    platform.App->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(window->ResetPreview());
  // The id is unchanged, so the answer taken was the one to the latest request.
  EXPECT_EQ(window->PreviewRequestId(), id);
}

// The frame size chosen applies to every file, also to one listed after
// the choice, and each choice is previewed: the project the preview plays
// is the one converted, at the output's size.
TEST_F(ConverterWindowTest, ThePreviewPlaysEachFileAtTheChosenSizeAlsoAFileListedAfterTheChoice) {
  const UString a = Clip("cw-43-a.mp4", 160, 120), b = Clip("cw-43-b.mp4", 160, 120);
  Open();
  // The file and the frame size of the project the preview plays.
  const auto shown = [&]() -> std::string {
    TZylEngine* engine = window->PreviewPanel()->Viewer()->Engine();
    TZylSource* source = engine ? engine->Source() : nullptr;
    if (!source) return {};
    TIniObject* clip = FindVideoObject(IniFindSection(source->Document, u"Slide1"));
    return Utf8(ExtractNamePart(IniReadString(clip, u"FileName", UString()))) + " " +
           Utf8(IniReadString(source->MainSection, u"opt_scr_width", UString())) + "x" +
           Utf8(IniReadString(source->MainSection, u"opt_scr_height", UString()));
  };
  // Ticks past the preview delay, then pumps for up to 2000 rounds of 10 ms until the expected
  // file and size are shown.
  const auto previewShows = [&](const std::string& expected) {
    Tick(501);
    for (int i = 0; i < 2000 && shown() != expected; ++i) {
      platform.App->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return shown() == expected;
  };
  TComboHelper* combo = window->TopToolPanel()->ResolutionCombo();
  // Puts the matching entry's text into the chooser's caption, then sends the change event a
  // user's choice would send.
  const auto choose = [&](const char* size) {
    for (int32_t i = 0; i < combo->Items.ItemCount(); ++i)
      if (Utf8(combo->Items.TextAt(i)) == size)
        window->TopToolPanel()->ResolutionChooser()->GetCaption()->SetText(combo->Items.TextAt(i));
    window->HandleEvent(window->TopToolPanel()->ResolutionChooser(), kCtlChanged, nullptr);
  };
  List({a});
  // With Auto the preview plays the clip at its own 160x120.
  ASSERT_TRUE(previewShows("cw-43-a.mp4 160x120")) << shown();
  choose("1280x720");
  EXPECT_NE(window->PreviewDelay(), 0u) << "a new size asks for a new preview";
  ASSERT_TRUE(previewShows("cw-43-a.mp4 1280x720")) << shown();
  List({b});
  // A file listed after the choice gets the chosen 1280x720 as its stored Resolution.
  EXPECT_EQ(Utf8(Value(1, u"Resolution")), "1280x720");
  ASSERT_TRUE(previewShows("cw-43-b.mp4 1280x720")) << shown();
  choose("Auto");
  // Choosing Auto again brings the preview back to the clip's own size.
  ASSERT_TRUE(previewShows("cw-43-b.mp4 160x120")) << shown();
}

// --- Context menu and audio ---

bool ChooseMp3(TFormServices* /*owner*/, TAudioExportOptions& options) {
  options.Format = kAudioExportMp3;
  return true;
}

TEST_F(ConverterWindowTest, AContextMenuWithin200MsOfTheLastIsIgnored) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48);
  Open();
  List({a, b});
  TFrameControl* second = View()->GetItem(1);
  // The first menu shows for the second item, so the menu's path is b.
  window->ShowFileMenu(second, nullptr);
  EXPECT_EQ(window->Popups, 1);
  EXPECT_EQ(window->FileMenuPath(), b);
  // 150 ms later the request is ignored: no popup, and the path is still b.
  platform.Clock.Advance(150);
  window->ShowFileMenu(View()->GetItem(0), nullptr);
  EXPECT_EQ(window->Popups, 1);
  EXPECT_EQ(window->FileMenuPath(), b);
  // At 210 ms after the shown menu a new one shows for a; the ignored request at 150 ms did not
  // start a new 200 ms wait.
  platform.Clock.Advance(60);
  window->ShowFileMenu(View()->GetItem(0), nullptr);
  EXPECT_EQ(window->Popups, 2);
  EXPECT_EQ(window->FileMenuPath(), a);
}

TEST_F(ConverterWindowTest, ExtractAudioProposesTheClipsNameWithMp3InItsFolder) {
  const UString clip = Clip("clip.mov", 64, 48);
  Open();
  List({clip});
  // The hook is swapped only around the command and restored right after it, so later cases get
  // the usual one.
  TAudioExportOptionsHook previous = AudioExportOptionsHook;
  AudioExportOptionsHook = TAudioExportOptionsHook::Of<&ChooseMp3>();
  window->ExecuteCommand(kActionFileExtractAudio, 0);
  AudioExportOptionsHook = previous;
  ASSERT_TRUE(window->Export);
  ASSERT_EQ(window->Export->Proposed.size(), 1u);
  // The export proposes the clip's own path with .mp3 in place of .mov: clip.mp3 in the clip's
  // folder.
  EXPECT_EQ(window->Export->Proposed[0], ReplaceExtension(clip, u".mp3"));
  EXPECT_EQ(Utf8(ExtractNamePart(window->Export->Proposed[0])), "clip.mp3");
}

// --- Tasks ---

class ConverterTaskTest : public ConverterWindowTest {
protected:
  // Writes a task document with the given guid, preset and mode and an Auto aspect; each file gets
  // its own Volume value, 10 for the first, 20 for the second and so on.
  void WriteTask(const UString& guid, uint8_t mode, const std::vector<UString>& files,
                 const UString& preset = u"Main") {
    tasklist::TTaskDocument task;
    task.Guid = guid;
    task.PresetName = preset;
    task.PresetMode = mode;
    task.GlobalAspect = u"Auto";
    int32_t volume = 10;
    for (const UString& path : files) {
      TRef<TIniSection> values = MakeRef<TIniSection>();
      IniLoadFromBytes(values.Get(), TByteString::FromText(u"object Volume: propitem\r\n  Value=" +
                                                          IntegerToText(volume) + u"\r\nend\r\n"));
      volume += 10;
      task.Items.push_back({path, values});
    }
    // The document goes to the program's task list folder, which SetUp cleared.
    ASSERT_TRUE(tasklist::WriteTaskDocument(ProgramData()->GetTaskListFolder(), task));
  }
};

TEST_F(ConverterTaskTest, ATaskReopensWithItsFilesValuesAndMode) {
  const UString a = Clip("cw-a.mp4", 64, 48), b = Clip("cw-b.mp4", 64, 48);
  WriteTask(u"{TASK-1}", 0, {a, b});
  // Opening with the guid reads the task back.
  Open(u"{TASK-1}");
  EXPECT_TRUE(window->TaskLoaded());
  EXPECT_EQ(Utf8(window->TaskGuid()), "{TASK-1}");
  ASSERT_EQ(window->Files()->ItemCount(), 2);
  EXPECT_EQ(window->Files()->TextAt(1), b);
  // The per-file volumes 10 and 20 come back with their files.
  EXPECT_EQ(Utf8(Value(0, u"Volume")), "10");
  EXPECT_EQ(Utf8(Value(1, u"Volume")), "20");
  EXPECT_EQ(window->PresetMode(), 0);
  // Mode 0 shows as a checked join box.
  EXPECT_TRUE(window->TopToolPanel()->JoinCheckBox()->IsChecked());
}

TEST_F(ConverterTaskTest, ATaskWhosePresetIsGoneSaysSo) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  WriteTask(u"{TASK-GONE}", 1, {a}, u"RemovedPreset");
  Open(u"{TASK-GONE}");
  // One box is asked, and it names the preset that is gone.
  ASSERT_EQ(window->Asked.size(), 1u);
  EXPECT_NE(window->Asked[0].find(u"RemovedPreset"), UString::npos) << Utf8(window->Asked[0]);
  // The files still come back, under the preset the window shows.
  EXPECT_EQ(window->Files()->ItemCount(), 1);
}

TEST_F(ConverterTaskTest, AMissingTaskDocumentStartsEmptyWithoutAGuid) {
  // Opening with a guid that has no document gives an empty window without a task guid.
  Open(u"{NO-SUCH-TASK}");
  EXPECT_FALSE(window->TaskLoaded());
  EXPECT_TRUE(window->TaskGuid().empty());
  EXPECT_EQ(window->Files()->ItemCount(), 0);
}

TEST_F(ConverterTaskTest, WithRussianTextsTheTasksPresetIsFoundByItsPackageName) {
  const UString a = Clip("cw-a.mp4", 64, 48);
  WriteTask(u"{TASK-RU}", 1, {a});
  // Stores Russian as the language and the package name Main as the preset.
  WriteSettings("[Main]\r\nLocalization=Russian\r\nPresetName=Main\r\n");
  ProgramData()->SetLanguage(u"Russian");
  ProgramData()->LoadLanguage(u"Russian");
  Open(u"{TASK-RU}");
  EXPECT_EQ(Utf8(ProgramData()->GetLanguage()), "Russian");
  // The chooser shows the translated name; the lookup went by the package.
  const std::string shown = Utf8(window->PresetChooser()->GetCaption()->Text());
  EXPECT_NE(shown, "Main");
  // ShowPresetName takes the package name, not the translated caption the chooser shows.
  EXPECT_TRUE(window->ShowPresetName(u"Main"));
  EXPECT_FALSE(window->ShowPresetName(Utf8ToUtf16(shown)));
  ASSERT_EQ(window->Files()->ItemCount(), 1);
  // The task's file and its Volume of 10 came back under Russian texts.
  EXPECT_EQ(Utf8(Value(0, u"Volume")), "10");
  EXPECT_TRUE(window->TaskLoaded());
}

// --- Convert ---

namespace convert {

// Convert with the encoder options dialog answered by the test and the
// task-list launch recorded instead of started.
class ConvertTest : public ConverterTaskTest {
protected:
  // Binds the encoder options dialog and the process spawner to this fixture, keeping the previous
  // spawner, and makes a fresh temporary folder for the outputs.
  void SetUp() override {
    ConverterTaskTest::SetUp();
    converter::EncoderOptionsRunner = converter::TEncoderOptionsRunner::Bind<&ConvertTest::Dialog>(this);
    fPreviousSpawner = ProcessSpawner;
    ProcessSpawner = TSpawnProc::Bind<&ConvertTest::Spawn>(this);
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-convert-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and returns null on failure, so the created folder's
    // name is read back from pattern.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fRoot = pattern;
  }
  // Clears the runner and restores the spawner before the base TearDown closes the window, and
  // removes the output folder last.
  void TearDown() override {
    converter::EncoderOptionsRunner = {};
    ProcessSpawner = fPreviousSpawner;
    ConverterTaskTest::TearDown();
    std::filesystem::remove_all(fRoot);
  }
  // Copies a clip into the output folder under a name of its own, so a case can delete the copy
  // and leave the shared clip in place.
  UString Copy(const UString& clip, const std::string& name) {
    std::filesystem::copy_file(Utf8(clip), fRoot / name);
    return Utf8ToUtf16((fRoot / name).string());
  }
  // Loads a task's document by its guid from the task list folder.
  TRef<TIniFile> Document(const UString& guid) {
    return IniLoadFileObject(tasklist::TaskDocumentPath(ProgramData()->GetTaskListFolder(), guid));
  }
  // Counts each run; with Confirm off it answers as a cancelled dialog, otherwise it fills params
  // with a '|'-separated answer that starts with the request's project path and names fRoot as a
  // folder.
  bool Dialog(const TEncoderOptionsRequest& request, UString& params) {
    ++DialogRuns;
    if (!Confirm) return false;
    params = request.ProjectPath + u"|0|" + Utf8ToUtf16(fRoot.string()) + u"/|||||||64|48|aac|libx264|200|auto|auto";
    return true;
  }
  // Records the process instead of starting it and reports success.
  bool Spawn(const TChildProcess& process, int32_t&) {
    Launched.push_back(process);
    return true;
  }

  bool Confirm = true;
  int32_t DialogRuns = 0;
  std::vector<TChildProcess> Launched;
  std::filesystem::path fRoot;

private:
  TSpawnProc fPreviousSpawner;
};

TEST_F(ConvertTest, VanishedFilesAreLeftOutAndTheTaskListStartsBeforeTheWindowCloses) {
  const UString clip = Clip("cw-a.mp4", 64, 48);
  const UString a = Copy(clip, "a.mp4"), b = Copy(clip, "b.mp4"), c = Copy(clip, "c.mp4");
  Open();
  List({a, b, c});
  // b is deleted after it was listed.
  std::filesystem::remove(Utf8(b));
  window->ExecuteCommand(4099, 0);
  // The encoder options dialog ran once, and its answer produced the task document under the
  // window's new guid.
  EXPECT_EQ(DialogRuns, 1);
  TRef<TIniFile> task = Document(window->TaskGuid());
  ASSERT_TRUE(task);
  // A braced GUID is 38 characters long.
  EXPECT_EQ(Utf8(window->TaskGuid()).size(), 38u);
  const auto key = [&](const char16_t* name) { return Utf8(IniReadString(task.Get(), name, u"<none>")); };
  // Only a and c are written, renumbered: c becomes item2 with output2 as c.converted.mp4 in fRoot
  // and time2 as 1000 for its one second, and there are file sections only up to 2.
  EXPECT_EQ(key(u"item1"), Utf8(a));
  EXPECT_EQ(key(u"item2"), Utf8(c));
  EXPECT_EQ(key(u"item3"), "<none>");
  EXPECT_EQ(key(u"output2"), (fRoot / "c.converted.mp4").string());
  EXPECT_EQ(key(u"time2"), "1000");
  EXPECT_NE(IniFindSectionNumbered(task.Get(), u"file", 2), nullptr);
  EXPECT_EQ(IniFindSectionNumbered(task.Get(), u"file", 3), nullptr);
  // The task list starts in a session of its own; the window closes 500 ms later.
  ASSERT_EQ(Launched.size(), 1u);
  // One detached launch with -TaskListMode, and the close delay is running.
  EXPECT_EQ(Launched[0].Arguments, std::vector<std::string>{"-TaskListMode"});
  EXPECT_TRUE(Launched[0].Detached);
  EXPECT_NE(window->CloseDelay(), 0u);
  // Nothing has closed after 400 ms; by 600 ms, past the 500 ms delay, the window has closed once.
  Tick(400);
  EXPECT_EQ(window->Closes, 0);
  Tick(200);
  EXPECT_EQ(window->Closes, 1);
}

TEST_F(ConvertTest, NothingHappensWithoutAnExistingFileAndCancelKeepsAnEditedTask) {
  const UString gone = Copy(Clip("cw-a.mp4", 64, 48), "gone.mp4");
  Open();
  List({gone});
  std::filesystem::remove(Utf8(gone));
  // The only listed file is gone, so no dialog runs, no task folder is made and nothing is
  // launched.
  window->CreateTask();
  EXPECT_EQ(DialogRuns, 0);
  EXPECT_FALSE(std::filesystem::exists(Utf8(ProgramData()->GetTaskListFolder() + window->TaskGuid())));
  EXPECT_TRUE(Launched.empty());
  CloseMainFrame();

  const UString a = Copy(Clip("cw-a.mp4", 64, 48), "a.mp4");
  // Reopens a stored task and cancels the dialog.
  WriteTask(u"{TASK-EDIT}", 1, {a});
  const std::string before = Utf8(IniReadString(Document(u"{TASK-EDIT}").Get(), u"item1", UString()));
  Open(u"{TASK-EDIT}");
  Confirm = false;
  window->CreateTask();
  EXPECT_EQ(DialogRuns, 1);
  TRef<TIniFile> task = Document(u"{TASK-EDIT}");
  ASSERT_TRUE(task) << "the edited task keeps its folder and document";
  // The cancelled convert leaves the task's document as it was: same item1, no output1, no launch
  // and no close delay.
  EXPECT_EQ(Utf8(IniReadString(task.Get(), u"item1", UString())), before);
  EXPECT_EQ(IniReadString(task.Get(), u"output1", u"<none>"), u"<none>");
  EXPECT_TRUE(Launched.empty());
  EXPECT_EQ(window->CloseDelay(), 0u);
}

// The tool bar's buttons are no tab stops: a mouse click on Add file or
// Convert runs its command and leaves the keyboard focus on the file list.
TEST_F(ConvertTest, ClickingTheToolBarButtonsKeepsTheFocusOnTheFileList) {
  const UString clip = Clip("cw-a.mp4", 64, 48);
  Open();
  List({Copy(clip, "a.mp4")});
  // The dialog answers as cancelled, so the Convert click writes and launches nothing.
  Confirm = false;
  // The whole window on the screen, so that a click can reach its bottom bar.
  owner->SetBounds({0, 0}, {1600, 1200});
  View()->TakeFocus();
  ASSERT_TRUE(View()->Focused());
  TFakeFormController* controller = TFakeFormController::Of(ServicesForm(owner.Get()));
  ASSERT_NE(controller, nullptr);
  // Clicks buttons 1 and then 0 in their middles; after each, the keyboard focus is still on the
  // file list and not on the button.
  for (int32_t index : {1, 0}) {
    TFrameButton* button = window->BottomToolPanel()->Button(index);
    ASSERT_NE(button, nullptr);
    const TPoint at = TFrameControl::LocalToForm(button, button->Width() / 2, button->Height() / 2);
    controller->Mouse(kMouseLeftBit, at.X, at.Y, kMouseButtonLeft, kMouseEventDown);
    controller->Mouse(0, at.X, at.Y, kMouseButtonLeft, kMouseEventUp);
    EXPECT_TRUE(View()->Focused()) << "after a click on button " << index;
    EXPECT_FALSE(button->Focused());
  }
  EXPECT_EQ(DialogRuns, 1) << "the click on Convert ran the command";
}

TEST_F(ConvertTest, ShowTasksStartsTheTaskListAndTheAspectFollowsTheChooser) {
  Open();
  // The button launches the task list with -TaskListMode, through the recording spawner.
  window->TopToolPanel()->ShowTasksButton()->Click();
  ASSERT_EQ(Launched.size(), 1u);
  EXPECT_EQ(Launched[0].Arguments, std::vector<std::string>{"-TaskListMode"});
  EXPECT_EQ(Utf8(window->GetGlobalAspect()), "Auto");
  TComboHelper* combo = window->TopToolPanel()->ResolutionCombo();
  // Custom is the last built-in entry; with it the aspect is taken from the width and height
  // edits, giving "640x360".
  const int32_t custom = combo->Items.ItemCount() - 1;
  window->TopToolPanel()->ResolutionChooser()->GetCaption()->SetText(combo->Items.TextAt(custom));
  window->TopToolPanel()->WidthEdit()->SetText(u"640");
  window->TopToolPanel()->HeightEdit()->SetText(u"360");
  EXPECT_EQ(Utf8(window->GetGlobalAspect()), "640x360");
  // Entry 3 of the built-in list is "1280x720", and the aspect follows it.
  window->TopToolPanel()->ResolutionChooser()->GetCaption()->SetText(combo->Items.TextAt(3));
  EXPECT_EQ(Utf8(window->GetGlobalAspect()), "1280x720");
}

}  // namespace convert

}  // namespace
}  // namespace tamrel
