// The encoder options dialog runs modally over a shown window of the fake
// platform with the bundle's preset documents. Each run is driven by the
// fake application's modal-loop script: steps run on the dialog, and every
// message box on top is answered from a queue and its text recorded.
#include "app/dialogs/ZylEncoderOptionsFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/encoder/EncoderPresetRules.h"
#include "controls/dialogs/kxFrameGroupPanel.h"
#include "controls/dialogs/kxFrameIconHint.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "tests/app/ScopedTranslations.h"
#include "tests/app/LayoutCases.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/core/TestFolder.h"
#include "tests/fakeplatform/FakeDialogs.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel::encoder_options_test {
namespace {

// Converts to UTF-8 so that gtest compares and prints plain std::string values, which keeps
// failure messages readable.
std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

// Each test fills Steps (and Answers where boxes are expected), then calls Run; the modal loop
// calls Drive, which plays the queued steps on the dialog one at a time. Settings and Project last
// for the whole test, so a second Run in the same test starts from whatever the first one wrote.
class EncoderOptionsTest : public PopupWindowTest {
protected:
  // Builds a private folder with task/ and videos/ and a project document. It also fills a request
  // that defaults to converter mode with a single output. The modal-loop hook is installed last,
  // once everything it touches exists.
  void SetUp() override {
    PopupWindowTest::SetUp();
    // mkdtemp rewrites the XXXXXX in place through pattern.data(); on failure it returns null and
    // the ASSERT ends SetUp before any path is used.
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-encopt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fRoot = pattern;
    std::filesystem::create_directories(fRoot / "task");
    std::filesystem::create_directories(fRoot / "videos");
    // The project name is what the default output file is named after ("Holiday.mp4" in the first
    // test).
    std::ofstream(fRoot / "task" / "src.zyl") << "[Main]\r\nprojectname=Holiday\r\n";
    Project = MakeRef<TIniFile>();
    Project->LoadFromFile(Path("task/src.zyl"));
    Settings = MakeRef<TIniFile>();
    Request.Owner = owner.Get();
    Request.Kind = 0;
    Request.ProjectPath = Path("task/src.zyl");
    Request.OutputHint = Path("videos/");
    // The trailing slash makes this a folder prefix, like the output hint above.
    Request.ResourcesFolder = PlatformProgramFolders().Resources + u"/";
    Request.Project = Project.Get();
    Request.Settings = Settings.Get();
    Request.ConverterMode = true;
    Request.SingleOutput = true;
    // Every pass of any modal loop, including nested message-box loops, ends up in Drive.
    platform.App->OnProcessMessages = [this] { Drive(); };
  }
  void TearDown() override {
    // The hook captures this, so it is cleared before the fixture's documents and folder go away.
    platform.App->OnProcessMessages = nullptr;
    Project.Reset();
    Settings.Reset();
    // Removes everything the tests wrote, including existing outputs they created on purpose.
    std::filesystem::remove_all(fRoot);
    PopupWindowTest::TearDown();
  }

  // Joins a path relative to the private root and converts it to the dialog's string type; for
  // example "videos/" keeps its trailing slash.
  UString Path(const std::string& relative) const { return FromFileSystemName((fRoot / relative).string()); }

  // The window on top of the owner's modal chain.
  TFrameControl* TopModalRoot() {
    TFormController* top = nullptr;
    // Follows ModalChild links to the last one, so a message box opened over the dialog wins over
    // the dialog itself; with no modal child, top stays null.
    for (TFormController* c = OwnerController()->ModalChild(); c; c = c->ModalChild()) top = c;
    // Windows that are not service forms give null, and Drive then does nothing in that pass.
    auto* form = top ? dynamic_cast<TServiceForm*>(top->Form()) : nullptr;
    return form ? form->RootControl() : nullptr;
  }
  template <class T>
  static T* ChildOfClass(TFrameControl* root) {
    // Searches direct children only and returns the first match; a null root gives null.
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* found = dynamic_cast<T*>(root->ChildAt(i))) return found;
    return nullptr;
  }
  // Does at most one thing per call: it answers a message box, or else runs one step. A box always
  // takes priority, so a step never runs while a box is open over the dialog.
  void Drive() {
    TFrameControl* root = TopModalRoot();
    if (auto* box = ChildOfClass<TFrameMessageBox>(root)) {
      UString text;
      // Each line of the box is followed by "\n", so a one-line box records as "text\n".
      for (int32_t i = 0; i < box->LineCount(); ++i) text += box->Line(i)->Text() + u"\n";
      BoxTexts.push_back(Utf8(text));
      // With Answers {1, 0}, the first box gets button 1 and the second button 0. Once the queue
      // is empty, every box gets its last button.
      const int32_t answer = Answers.empty() ? box->ButtonCount() - 1 : Answers.front();
      if (!Answers.empty()) Answers.pop_front();
      box->GetButton(answer)->Click();
      return;
    }
    auto* dialog = ChildOfClass<TZylEncoderOptionsFrame>(root);
    // With no steps left the dialog just waits. Each test's last step therefore has to close it
    // with Cancel or Ok, or Run never returns.
    if (!dialog || Steps.empty()) return;
    // The step leaves the queue before it runs. A click inside it that opens a box starts a nested
    // loop that calls Drive again, and that call must not find the same step still at the front.
    auto step = std::move(Steps.front());
    Steps.pop_front();
    step(dialog);
  }
  // Shows the dialog modally with the fixture's request; params receives the dialog's answer
  // string.
  bool Run(UString& params) { return ShowEncoderOptions(Request, params); }
  bool Run() {
    UString params;
    return Run(params);
  }
  UString Setting(const char16_t* key) {
    // The "<missing>" default makes an unwritten key fail the comparisons visibly instead of
    // matching an empty or zero value.
    return IniReadSectionString(Settings.Get(), u"EncoderOptions_HD", key, u"<missing>");
  }

  TEncoderOptionsRequest Request;
  TRef<TIniFile> Project;
  TRef<TIniFile> Settings;
  // Run on the dialog in queue order, one per Drive call that finds the dialog on top.
  std::deque<std::function<void(TZylEncoderOptionsFrame*)>> Steps;
  // Button indices for the coming message boxes, used in order.
  std::deque<int32_t> Answers;
  // Text of every message box answered, in the order shown.
  std::vector<std::string> BoxTexts;
  std::filesystem::path fRoot;
};

std::string ListText(TOptionsDropList& list) { return Utf8(list.Text()); }
// Reads entry 0 of the list's combo items, whatever entry is currently shown.
std::string FirstEntry(TOptionsDropList& list) { return Utf8(list.Combo->Items.TextAt(0)); }

TEST_F(EncoderOptionsTest, ConverterModeOffersAutoAndPutsTheFormatListInTheSizeListsPlace) {
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    EXPECT_EQ(ListText(d->SizePresetList()), "Auto");
    EXPECT_FALSE(d->SizePresetList().Button->IsEnabled());
    EXPECT_FALSE(d->PanScanList().Button->IsEnabled());
    EXPECT_EQ(FirstEntry(d->FrameRateList()), "Auto");
    EXPECT_EQ(FirstEntry(d->CustomFrameRateList()), "Auto");
    // In converter mode the format list takes the size list's place, so their left, top and right
    // edges match exactly.
    const TRect format = d->FormatList().Button->GetBounds(), size = d->SizePresetList().Button->GetBounds();
    EXPECT_EQ(format.Left, size.Left);
    EXPECT_EQ(format.Top, size.Top);
    EXPECT_EQ(format.Right, size.Right);
    EXPECT_TRUE(d->FormatList().Button->IsEnabled());
    EXPECT_FALSE(d->PreviewButton()->IsEnabled());
    EXPECT_FALSE(d->HardwareCheck()->IsEnabled()) << "no hardware encoders here";
    // Custom settings start hidden: the presets' lists are active.
    EXPECT_TRUE(d->QualityList().Button->IsEnabled());
    EXPECT_FALSE(d->QualityEdit()->IsEnabled());
    // A single output: the edit holds a file beside the hint, named after the project.
    EXPECT_EQ(Utf8(ExtractNamePart(d->OutputEdit()->GetText())), "Holiday.mp4");
    d->CancelButton()->Click();
  });
  // Starts non-empty so the check below proves that Cancel clears the answer string.
  UString params = u"old";
  EXPECT_FALSE(Run(params));
  EXPECT_TRUE(params.empty());
  // Cancel still remembers the choices.
  EXPECT_EQ(Utf8(Setting(u"ShowCustom")), "0");
  // These keys are read back after Run returns, so they were written while the dialog closed by
  // Cancel.
  EXPECT_EQ(Utf8(Setting(u"FormatIdx")), "0");
  EXPECT_EQ(Utf8(Setting(u"PresetIdx")), "0");
  // The preset document's rate (30) behind "Auto".
  EXPECT_EQ(Utf8(Setting(u"FPSIdx")), "3");
}

// The shown controls between a group's header and the next one.
std::vector<TFrameControl*> ShownGroupControls(TFrameControl* header, TFrameControl* nextHeader) {
  const int32_t top = header->GetBounds().Bottom, bottom = nextHeader->GetBounds().Top;
  TFrameControl* panel = header->Parent();
  std::vector<TFrameControl*> shown;
  for (int32_t i = 0; i < panel->ChildCount(); ++i) {
    TFrameControl* c = panel->ChildAt(i);
    const TRect r = c->GetBounds();
    if (c->IsVisible() && r.Top >= top && r.Bottom <= bottom && !IsRectEmpty(r)) shown.push_back(c);
  }
  return shown;
}

std::string Describe(TFrameControl* c) {
  // Captions are named by their text; other controls by their name text, or "a control" when it is
  // empty.
  if (auto* caption = dynamic_cast<TFrameCaption*>(c)) return "label \"" + Utf8(caption->Text()) + "\"";
  const TByteString name = TFrameControl::GetNameText(c);
  return name.IsEmpty() ? "a control" : name.ToAnsi();
}

// Runs the dialog four times, in and outside converter mode and in both rate modes. Every run has
// the custom settings shown, so the video group's rows are all laid out.
TEST_F(EncoderOptionsTest, ShownControlsOfTheGroupsDoNotOverlap) {
  IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", true);
  for (const bool converterMode : {true, false})
    for (const bool bitRateMode : {false, true}) {
      SCOPED_TRACE(std::string(converterMode ? "converter mode" : "outside converter mode") +
                   (bitRateMode ? ", bit rate" : ", quality"));
      Request.ConverterMode = converterMode;
      // ModeIdx 1 selects bit-rate mode and 0 quality mode; the dialog reads it from Settings when
      // it opens.
      IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"ModeIdx", bitRateMode ? 1 : 0);
      size_t checked = 0;
      // checked is captured by reference; this is fine because the step runs inside Run, before
      // the loop iteration ends.
      Steps.push_back([&checked, bitRateMode](TZylEncoderOptionsFrame* d) {
        // Of the two pairs sharing a place only the mode's pair shows.
        EXPECT_EQ(d->VideoRateEdit()->IsVisible(), bitRateMode);
        EXPECT_EQ(d->QualityEdit()->IsVisible(), !bitRateMode);
        const auto video = ShownGroupControls(d->VideoGroup(), d->AudioGroup());
        checked = video.size();
        // Controls are compared pairwise within the video group and within the preset group, never
        // across the two groups.
        for (const auto& shown : {video, ShownGroupControls(d->PresetGroup(), d->VideoGroup())})
          for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
              EXPECT_FALSE(RectsIntersect(shown[i]->GetBounds(), shown[j]->GetBounds()))
                  << Describe(shown[i]) << " overlaps " << Describe(shown[j]);
        d->CancelButton()->Click();
      });
      EXPECT_FALSE(Run());
      // The lower bound guards against a band that found no rows: an empty band would pass the
      // overlap loop trivially.
      EXPECT_GE(checked, 6u) << "the group's rows were not found";
    }
}

// Every shown control of the dialog stays inside its right margin (the
// group lines' and the Cancel button's 12 points): the widest row of the
// preset group, a 170-point list at x 400 and the hardware check box with
// its hint beside it, reaches past the usual 527 points, and a long caption
// reaches further still. The dialog widens instead of cutting them off.
TEST_F(EncoderOptionsTest, TheWidestRowWidensTheDialogInsteadOfBeingCutOff) {
  const UString longCaption = u"Hardware encoding on the graphics card where the system offers it";
  for (const bool converterMode : {true, false})
    for (const bool longText : {false, true}) {
      SCOPED_TRACE(std::string(converterMode ? "converter mode" : "outside converter mode") +
                   (longText ? ", long caption" : ""));
      // Declared inside the loop, so the long translation applies only to that iteration's run.
      ScopedTranslations translations;
      if (longText) translations.Texts[u"VideoOutput/CheckBoxHWEnc"] = longCaption;
      Request.ConverterMode = converterMode;
      bool checked = false;
      Steps.push_back([&](TZylEncoderOptionsFrame* d) {
        checked = true;
        const int32_t width = d->Width();
        // The dialog never gets narrower than 527 points at the current scale.
        EXPECT_GE(width, d->ScaleX(527));
        // The right limit for every control: at scale 1 with a width of 527, inside is 515.
        const int32_t inside = width - d->ScaleX(12);
        TFrameControl* panel = d->PresetGroup()->Parent();
        for (int32_t i = 0; i < panel->ChildCount(); ++i) {
          TFrameControl* c = panel->ChildAt(i);
          // Only visible children of the preset group's parent panel are held to the margin.
          if (c->IsVisible()) { EXPECT_LE(c->GetBounds().Right, inside) << Describe(c); }
        }
        // The check box holds its whole caption, its hint beside it.
        TFrameCheckBox* hardware = d->HardwareCheck();
        TFrameCaption* caption = hardware->GetCaption();
        // Proves that the scoped translation reached the check box's caption.
        if (longText) { EXPECT_EQ(caption->Text(), longCaption); }
        EXPECT_GE(caption->Width(), caption->GetWidth());
        EXPECT_LE(caption->GetBounds().Right, hardware->Width());
        // The hint starts at or right of the check box's right edge, so the two never overlap.
        EXPECT_GE(d->HardwareHint()->GetBounds().Left, hardware->GetBounds().Right);
        EXPECT_LE(d->HardwareHint()->GetBounds().Right, inside);
        d->CancelButton()->Click();
      });
      EXPECT_FALSE(Run());
      EXPECT_TRUE(checked) << "the dialog did not run";
    }
}

// The dialog, of fixed size, shows every control whole in and outside the
// converter, with the custom settings shown and hidden, in either rate mode,
// in each language and at each scale.
using EncoderOptionsLayoutTest = LayoutCaseTest<EncoderOptionsTest>;

// Eight runs per language and scale: converter mode, custom settings and rate mode, each both
// ways.
TEST_P(EncoderOptionsLayoutTest, EveryControlShowsWhole) {
  for (const bool converterMode : {true, false})
    for (const bool custom : {false, true})
      for (const bool bitRateMode : {false, true}) {
        SCOPED_TRACE(std::string(converterMode ? "converter mode" : "outside converter mode") +
                     (custom ? ", custom settings" : "") + (bitRateMode ? ", bit rate" : ", quality"));
        Request.ConverterMode = converterMode;
        IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", custom);
        IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"ModeIdx", bitRateMode ? 1 : 0);
        TDialogLayout layout;
        // Starts with a fault, so a case whose step never ran cannot pass as whole.
        layout.Faults = {"the dialog did not run"};
        Steps.push_back([&](TZylEncoderOptionsFrame* d) {
          ExpectCaseScale(d);
          // The Ok and Cancel buttons are passed to Measure separately from the rest of the
          // dialog.
          layout.Measure(d, {d->OkButton(), d->CancelButton()});
          d->CancelButton()->Click();
        });
        EXPECT_FALSE(Run());
        layout.ExpectWhole(Utf16ToUtf8(GetParam().Language));
      }
}

// One instance per entry of kLayoutCases, each named by LayoutCaseName.
INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, EncoderOptionsLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

TEST_F(EncoderOptionsTest, RememberedChoicesComeBackAndBadPositionsFallBack) {
  IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", true);
  // Index 7 lies past the end of the quality list, so it exercises the fallback to no selection.
  IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"QualityIdx", 7);
  IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"ModeIdx", 1);
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    EXPECT_TRUE(d->LinkShowsCustom());
    EXPECT_TRUE(d->IsCustom());
    EXPECT_FALSE(d->QualityList().Button->IsEnabled());
    EXPECT_TRUE(d->AudioRateEdit()->IsEnabled());
    EXPECT_TRUE(d->RateModeList().Button->IsEnabled());
    EXPECT_TRUE(d->VideoRateEdit()->IsEnabled()) << "bit-rate mode remembered";
    EXPECT_FALSE(d->QualityEdit()->IsEnabled());
    EXPECT_FALSE(d->WidthEdit()->IsEnabled()) << "the converter takes the source's size";
    // With index -1 the list shows empty text rather than clamping to an entry.
    EXPECT_EQ(ListText(d->QualityList()), "") << "a position beyond the list shows nothing";
    EXPECT_EQ(d->QualityList().Index(), -1);
    // The link hides the section again.
    d->CustomLink()->Click();
    EXPECT_FALSE(d->IsCustom());
    EXPECT_TRUE(d->QualityList().Button->IsEnabled());
    // The second click shows the section again, so Cancel saves ShowCustom as 1 below.
    d->CustomLink()->Click();
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  EXPECT_EQ(Utf8(Setting(u"ShowCustom")), "1");
  // The out-of-range position is saved as -1, not as 7.
  EXPECT_EQ(Utf8(Setting(u"QualityIdx")), "-1");

  // Outside converter mode a "PresetIdx" beyond the list falls back to "SzPres".
  Request.ConverterMode = false;
  // Settings still hold the first run's values (custom shown, bit-rate mode); only the mode and
  // PresetIdx change here.
  IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"PresetIdx", 40);
  int32_t shown = -2;
  Steps.push_back([&shown](TZylEncoderOptionsFrame* d) {
    shown = d->SizePresetList().Index();
    // The fallback lands on index 1, the Full HD entry; it is checked both by text here and by
    // index after Run.
    EXPECT_EQ(ListText(d->SizePresetList()), "1920x1080");
    // Preview is available outside converter mode and disabled inside it (see the first test).
    EXPECT_TRUE(d->PreviewButton()->IsEnabled());
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  EXPECT_EQ(shown, 1);
}

// The icons of the browse and size-lock buttons stay alive as long as the
// buttons show them (the dialog once showed loaded icons it let go of).
TEST_F(EncoderOptionsTest, TheBrowseAndSizeLockButtonsKeepTheirIcons) {
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    // Both buttons go through the same checks, so each is cast to the common base.
    for (TFrameControl* button : {static_cast<TFrameControl*>(d->BrowseButton()),
                                  static_cast<TFrameControl*>(d->SizeLockButton())}) {
      TFrameImage* icon = nullptr;
      // Takes the first image child; the loop stops as soon as one is found.
      for (int32_t i = 0; i < button->ChildCount() && !icon; ++i) icon = dynamic_cast<TFrameImage*>(button->ChildAt(i));
      ASSERT_NE(icon, nullptr);
      ASSERT_NE(icon->Image(), nullptr);
      // The image is still referenced while the dialog is open, and its rectangle has positive
      // width.
      EXPECT_GE(icon->Image()->RefCount(), 1);
      EXPECT_GT(icon->ImageRect().Right - icon->ImageRect().Left, 0);
    }
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
}

TEST_F(EncoderOptionsTest, SizeLockKeepsTheAspectWhileTyping) {
  Request.ConverterMode = false;
  // Index 1 is the 1920x1080 preset, as the previous test shows.
  IniWriteSectionInteger(Settings.Get(), u"EncoderOptions_HD", u"PresetIdx", 1);
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    // Choosing "Custom" keeps the 16:9 of the Full HD preset.
    d->SizePresetList().Show(d->SizePresetList().Count() - 1);
    EXPECT_TRUE(d->IsCustom());
    EXPECT_TRUE(d->WidthEdit()->IsEnabled());
    ASSERT_TRUE(d->SizeLockButton()->Down());
    EXPECT_FLOAT_EQ(d->Aspect(), 1920.0f / 1080.0f);
    // With the lock down, the height follows the width: 1280 / (1920 / 1080) = 720.
    d->WidthEdit()->SetText(u"1280");
    EXPECT_EQ(Utf8(d->HeightEdit()->GetText()), "720");
    // And the width follows the height: 1080 × 1920 / 1080 = 1920.
    d->HeightEdit()->SetText(u"1080");
    EXPECT_EQ(Utf8(d->WidthEdit()->GetText()), "1920");
    // Unlocked, the other edit stays.
    d->SizeLockButton()->Click();
    EXPECT_FALSE(d->SizeLockButton()->Down());
    d->WidthEdit()->SetText(u"1000");
    EXPECT_EQ(Utf8(d->HeightEdit()->GetText()), "1080");
    // Locked again: the aspect of the edits from now on.
    d->SizeLockButton()->Click();
    // Relocking takes the aspect from the edits as they are, 1000 × 1080 ≈ 0.926, not the old
    // 16:9.
    EXPECT_FLOAT_EQ(d->Aspect(), 1000.0f / 1080.0f);
    // A preset writes its size into the edits.
    d->SizePresetList().Show(0);
    EXPECT_EQ(Utf8(d->WidthEdit()->GetText()), "1280");
    EXPECT_EQ(Utf8(d->HeightEdit()->GetText()), "720");
    EXPECT_FALSE(d->WidthEdit()->IsEnabled());
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  // Cancel saved the last preset's width and the lock, which was left down.
  EXPECT_EQ(Utf8(Setting(u"Width")), "1280");
  EXPECT_EQ(Utf8(Setting(u"SizeLock")), "1");
}

TEST_F(EncoderOptionsTest, AV1SwitchesRatesExtensionAndCheckBoxes) {
  TRef<TIniFile> av1 = MakeRef<TIniFile>();
  // The AV1 preset document is read directly so the expected sample rate and extension come from
  // the same file the dialog uses.
  ASSERT_TRUE(av1->LoadFromFile(PlatformProgramFolders().Resources + u"/encoder-av1.ini"));
  const UString av1Rate = IniReadSectionString(av1.Get(), u"Defaults", u"SampleRate", UString());
  // An empty Ext key counts as "mp4", the same default the format list falls back to.
  const UString av1Ext = IniReadSectionString(av1.Get(), u"main", u"Ext", u"mp4");
  IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", true);
  // A remembered rate that differs from the AV1 default, so the switch can be seen in the edit.
  IniWriteSectionString(Settings.Get(), u"EncoderOptions_HD", u"SampleRate", u"44100");
  Steps.push_back([&](TZylEncoderOptionsFrame* d) {
    EXPECT_TRUE(d->LosslessCheck()->IsEnabled());
    EXPECT_EQ(Utf8(d->SampleRateEdit()->GetText()), "44100");
    // Format 1 is AV1: the lossless and hardware boxes go inactive, and the sample rate and
    // extension come from the AV1 document.
    d->FormatList().Show(1);
    EXPECT_TRUE(d->IsAV1());
    EXPECT_FALSE(d->LosslessCheck()->IsEnabled());
    EXPECT_FALSE(d->LosslessHint()->IsEnabled());
    EXPECT_FALSE(d->HardwareCheck()->IsEnabled());
    EXPECT_EQ(d->SampleRateEdit()->GetText(), av1Rate);
    EXPECT_EQ(Utf8(ExtractExtension(d->OutputEdit()->GetText())), "." + Utf8(av1Ext));
    // Switching back to format 0 restores lossless and the .mp4 extension.
    d->FormatList().Show(0);
    EXPECT_FALSE(d->IsAV1());
    EXPECT_TRUE(d->LosslessCheck()->IsEnabled());
    EXPECT_EQ(Utf8(ExtractExtension(d->OutputEdit()->GetText())), ".mp4");
    // The dialog is left on AV1 so Cancel saves FormatIdx 1, while SampleRate keeps the remembered
    // 44100.
    d->FormatList().Show(1);
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  EXPECT_EQ(Utf8(Setting(u"FormatIdx")), "1");
  EXPECT_EQ(Utf8(Setting(u"SampleRate")), "44100") << "not written while AV1 is active";
}

// The custom-settings link is clicked while the pointer makes it hot (its
// underline-only font), then the pointer leaves (its plain font): the
// caption shows its whole new text in both looks, from either state, and
// after the custom controls were switched off (the link's disabled look).
TEST_F(EncoderOptionsTest, TheCustomLinkShowsItsWholeTextHotAndOnceLeft) {
  // Runs once from each starting state; the link's text after the click is the opposite of what it
  // was before.
  for (const bool customBefore : {false, true}) {
    SCOPED_TRACE(customBefore ? "custom settings shown before" : "custom settings hidden before");
    IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", customBefore);
    bool checked = false;
    Steps.push_back([&](TZylEncoderOptionsFrame* d) {
      checked = true;
      TFrameCaption* link = d->CustomLink();
      // The fake window takes mouse coordinates relative to the root control's form origin, hence
      // the origin subtraction in mouse.
      TFrameControl* root = FormServicesOfControl(d)->RootControl();
      TFakeFormController* window = ControllerOf(FormServicesOfControl(d));
      const TPoint origin = TFrameControl::LocalToForm(root, 0, 0);
      const auto mouse = [&](TPoint at, uint8_t state, int32_t button, uint8_t kind) {
        window->Mouse(state, at.X - origin.X, at.Y - origin.Y, button, kind);
      };
      const auto shownWhole = [&](const char* look) {
        // Each look must use the whole-text layout mode and be at least as wide as both the
        // caption's width and its text element's width.
        EXPECT_EQ(link->LayoutMode(), kCaptionWholeText) << look;
        EXPECT_GE(link->Width(), link->GetWidth()) << look;
        EXPECT_GE(link->Width(), link->TextElement()->GetTextWidth()) << look;
      };
      // A point four units inside the text's top-left corner, so it is surely on the text.
      const TPoint onText = TFrameControl::LocalToForm(link, link->TextPos().X + 4, link->TextPos().Y + 4);
      mouse(onText, 0, 0, kMouseEventMove);
      ASSERT_EQ(link->Font().Style, FontStyleBit(fs_Underline)) << "the link is hot";
      // A full press and release, which is what a user's click sends, rather than calling Click
      // directly.
      mouse(onText, kMouseLeftBit, kMouseButtonLeft, kMouseEventDown);
      mouse(onText, 0, kMouseButtonLeft, kMouseEventUp);
      EXPECT_EQ(Utf8(link->Text()), customBefore ? "?Show custom settings?" : "?Hide custom settings?");
      shownWhole("hot");
      // Moving to the root's (2, 2), off the link, clears its hot font.
      mouse(TFrameControl::LocalToForm(root, 2, 2), 0, 0, kMouseEventMove);
      ASSERT_EQ(link->Font().Style, TFontStyleSet{0}) << "the link is plain again";
      shownWhole("plain");
      // Disabling changes the look a third time, and the text must still fit.
      link->SetEnabled(false);
      shownWhole("disabled");
      link->SetEnabled(true);
      d->CancelButton()->Click();
    });
    EXPECT_FALSE(Run());
    EXPECT_TRUE(checked) << "the dialog did not run";
  }
}

// The "?" beside a check box, pressed as a user does: while its check box
// is active it turns hot under the pointer and a press shows its hint in an
// information box with one Close button; while its check box is inactive
// (the hardware box without hardware encoders) it shows nothing.
TEST_F(EncoderOptionsTest, AnActiveHintIconShowsItsTextWhenPressed) {
  IniWriteSectionBool(Settings.Get(), u"EncoderOptions_HD", u"ShowCustom", true);
  // Each case names its hint accessor by member-function pointer, whether its check box is active,
  // and the box text expected.
  struct TCase {
    const char* Name;
    TFramePanel* (TZylEncoderOptionsFrame::*Hint)() const;
    bool Active;
    std::string Text;
  };
  // Lossless is active in the default format; hardware has no encoders in the fake platform and so
  // stays inactive.
  for (const TCase& c : {TCase{"lossless", &TZylEncoderOptionsFrame::LosslessHint, true,
                               "?Lossless encoding makes very large files.?\n"},
                         TCase{"hardware", &TZylEncoderOptionsFrame::HardwareHint, false, ""}}) {
    SCOPED_TRACE(c.Name);
    // Cleared per case, so the inactive case proves no box at all was shown during its own run.
    BoxTexts.clear();
    // -1 marks a state never read, so a step that failed its ASSERT shows up in the checks below.
    int32_t hotState = -1;
    int32_t stateAfter = -1;
    Steps.push_back([&](TZylEncoderOptionsFrame* d) {
      TFramePanel* hint = (d->*c.Hint)();
      ASSERT_EQ(hint->IsEnabled(), c.Active);
      TPopupHintHelper* helper = GetPopupHint(hint);
      TFrameControl* root = FormServicesOfControl(d)->RootControl();
      TFakeFormController* window = ControllerOf(FormServicesOfControl(d));
      const TPoint origin = TFrameControl::LocalToForm(root, 0, 0);
      // The hint's centre, in form coordinates.
      const TPoint at = TFrameControl::LocalToForm(hint, hint->Width() / 2, hint->Height() / 2);
      window->Mouse(0, at.X - origin.X, at.Y - origin.Y, 0, kMouseEventMove);
      hotState = helper->ShownState();
      window->Mouse(kMouseLeftBit, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventDown);
      // The box, if any, opens and is answered inside the release (through a nested loop), so
      // stateAfter is read after it has closed.
      window->Mouse(0, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventUp);
      stateAfter = helper->ShownState();
      d->CancelButton()->Click();
    });
    EXPECT_FALSE(Run());
    if (c.Active) {
      EXPECT_EQ(hotState, kHintIconHot);
      // Answers is empty, so Drive clicks the box's last button, its one Close. The recorded text
      // ends in the "\n" that Drive adds per line.
      EXPECT_EQ(BoxTexts, std::vector<std::string>{c.Text});
      EXPECT_EQ(stateAfter, kHintIconHot) << "hot again once the box closed";
    } else {
      EXPECT_EQ(hotState, kHintIconNormal);
      EXPECT_TRUE(BoxTexts.empty());
    }
  }
}

TEST_F(EncoderOptionsTest, ExistingOutputNeedsConsent) {
  const std::string existing = (fRoot / "videos" / "movie.mp4").string();
  std::ofstream(existing) << "precious";
  const UString output = Path("videos/movie.mp4");
  // Cancel keeps the dialog open and the file as it was; then Yes replaces.
  Answers = {1, 0};
  bool stayedOpen = false;
  Steps.push_back([&](TZylEncoderOptionsFrame* d) {
    d->OutputEdit()->SetText(output);
    d->OkButton()->Click();
    // The first Ok's box has already been answered with Cancel here, so the dialog must still be
    // showing and must not have launched.
    stayedOpen = d->OkButton()->IsVisible() && !d->Launched();
    EXPECT_TRUE(std::filesystem::exists(existing));
    // The second Ok gets Yes, closes the dialog and makes Run return true.
    d->OkButton()->Click();
  });
  UString params;
  EXPECT_TRUE(Run(params));
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(BoxTexts.size(), 2u);
  // The box names the existing file in quotes.
  EXPECT_NE(BoxTexts[0].find("\"movie.mp4\""), std::string::npos) << BoxTexts[0];
  // Yes deletes nothing: the finished encode replaces the file, a failed
  // one leaves it as it was.
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  // The output path appears in params as a whole field, with a pipe on each side.
  EXPECT_NE(params.find(u"|" + output + u"|"), UString::npos) << Utf8(params);
  // The caller's project document remembers the output.
  EXPECT_EQ(IniReadSectionString(Project.Get(), u"Main", u"opt_vidmp4fn", UString()), output);
}

TEST_F(EncoderOptionsTest, ATypedNameThePresetRenamesAsksOnlyAboutTheWrittenFile) {
  // The name typed ends in .mov, but the preset's extension makes the file written movie.mp4.
  const std::filesystem::path typed = fRoot / "videos" / "movie.mov", written = fRoot / "videos" / "movie.mp4";
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(typed) << "mine";
  for (const bool writtenExists : {false, true}) {
    SCOPED_TRACE(writtenExists ? "movie.mp4 exists" : "no movie.mp4");
    // The second iteration creates movie.mp4, the only case where a box is expected.
    if (writtenExists) std::ofstream(written) << "old";
    BoxTexts.clear();
    // Reset each iteration; in the first one no box is shown and the answer goes unused.
    Answers = {0};
    Steps.push_back([&](TZylEncoderOptionsFrame* d) {
      d->OutputEdit()->SetText(Path("videos/movie.mov"));
      d->OkButton()->Click();
    });
    UString params;
    EXPECT_TRUE(Run(params));
    ASSERT_EQ(BoxTexts.size(), writtenExists ? 1u : 0u);
    if (writtenExists) {
      EXPECT_NE(BoxTexts[0].find("\"movie.mp4\""), std::string::npos) << BoxTexts[0];
    }
    EXPECT_EQ(read(typed), "mine") << "the typed name is not the file written";
    // Run itself never creates the output file; it exists only when the test made it.
    EXPECT_EQ(std::filesystem::exists(written), writtenExists);
    if (writtenExists) {
      EXPECT_EQ(read(written), "old") << "consent deletes nothing";
    }
    // params carries the renamed .mp4 path, not the typed .mov.
    EXPECT_NE(params.find(u"|" + Path("videos/movie.mp4") + u"|"), UString::npos) << Utf8(params);
  }
}

TEST_F(EncoderOptionsTest, OutputThatIsASourceOrInAMissingFolderIsRefused) {
  const std::string source = (fRoot / "videos" / "clip.mp4").string();
  std::ofstream(source) << "the video";
  // Registers clip.mp4 as a source, which the output must not overwrite.
  Request.Sources = {Path("videos/clip.mp4")};
  struct TCase {
    UString Output;
    const char* Expect;
  } cases[] = {
      {Path("videos/clip.mp4"), "replace"},
      // The preset's extension makes clip.mov the source's clip.mp4.
      {Path("videos/clip.mov"), "replace"},
      {Path("videos/../videos/clip.mp4"), "replace"},
      // Written nowhere else: the dialog stays open and says why.
      {Path("videos/missing/x.mp4"), "does not exist"},
  };
  for (const TCase& c : cases) {
    BoxTexts.clear();
    // Clears steps so a step left over from a failed earlier case cannot run on this dialog.
    Steps.clear();
    Steps.push_back([&](TZylEncoderOptionsFrame* d) {
      d->OutputEdit()->SetText(c.Output);
      // The refusal shows exactly one box, answered with its last button, and the dialog stays
      // open for the Cancel below.
      d->OkButton()->Click();
      EXPECT_FALSE(d->Launched()) << Utf8(c.Output);
      d->CancelButton()->Click();
    });
    EXPECT_FALSE(Run()) << Utf8(c.Output);
    ASSERT_EQ(BoxTexts.size(), 1u) << Utf8(c.Output);
    // The box text holds the expected phrase: "replace" for a source, "does not exist" for a
    // missing folder.
    EXPECT_NE(BoxTexts[0].find(c.Expect), std::string::npos) << BoxTexts[0];
    std::ifstream in(source);
    // The source keeps its content in every case.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the video") << Utf8(c.Output);
  }
}

TEST_F(EncoderOptionsTest, AnOutputInsideTheApplicationFolderGetsADefaultName) {
  std::filesystem::create_directories(fRoot / "app");
  // The application folder is a real, existing folder, so only its being the application folder
  // can explain the rejection.
  Request.ApplicationFolder = Path("app");
  // The remembered output lies inside the application folder.
  IniWriteSectionString(Project.Get(), u"Main", u"opt_vidmp4fn", Path("app/inside.mp4"));
  UString shown;
  Steps.push_back([&shown](TZylEncoderOptionsFrame* d) {
    shown = d->OutputEdit()->GetText();
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  // The shown output moves to the output hint's folder; the name part is not checked.
  EXPECT_EQ(Utf8(ExtractFolderPart(shown, true)), Utf8(Path("videos/")));
  // Without an application folder every existing folder is accepted.
  Request.ApplicationFolder.clear();
  // Written again, so the second run starts from the same remembered path whatever the first run's
  // Cancel saved.
  IniWriteSectionString(Project.Get(), u"Main", u"opt_vidmp4fn", Path("app/inside.mp4"));
  Steps.push_back([&shown](TZylEncoderOptionsFrame* d) {
    shown = d->OutputEdit()->GetText();
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  EXPECT_EQ(Utf8(shown), Utf8(Path("app/inside.mp4")));
}

TEST_F(EncoderOptionsTest, OkAnswersTheStringOfTheSameChoices) {
  Request.ConverterMode = true;
  UString output;
  Steps.push_back([&output](TZylEncoderOptionsFrame* d) {
    // Index 1 of the quality list, the medium entry named in choices below.
    d->QualityList().Show(1);
    d->FrameRateList().Show(0);
    // Choosing the frame rate also moves the custom frame-rate list to the same index.
    EXPECT_EQ(d->CustomFrameRateList().Index(), 0) << "the custom list follows";
    output = d->OutputEdit()->GetText();
    d->OkButton()->Click();
  });
  UString params;
  ASSERT_TRUE(Run(params));

  // The same choices written by hand: converter mode, medium quality, Auto,
  // pan and scan, no custom settings.
  TRef<TIniFile> preset = MakeRef<TIniFile>();
  ASSERT_TRUE(preset->LoadFromFile(PlatformProgramFolders().Resources + u"/encoder-hd.ini"));
  const std::vector<UString> rates = PresetListItems(preset.Get(), u"FPS");
  // One more than the preset's rates, for the "Auto" entry the converter puts first.
  const int32_t rateCount = static_cast<int32_t>(rates.size()) + 1;
  TEncoderDialogChoices choices;
  choices.Kind = 0;
  choices.ConverterMode = true;
  choices.ProjectPath = Path("task/src.zyl");
  choices.OutputText = output;
  choices.OutputFolderHint = Path("videos/");
  // Each list is passed as its shown text and index, then a last number. Here that number is the
  // size presets' count plus two, just as rateCount is the rates' count plus one.
  choices.SizePreset = {u"Auto", 0, static_cast<int32_t>(SizePresets(preset.Get()).size()) + 2};
  choices.Quality = {u"?Medium quality?", 1, 3};
  choices.FrameRate = {u"Auto", 0, rateCount};
  choices.CustomFrameRate = {u"Auto", 0, rateCount};
  choices.Compression = {u"?Normal codec?", 0, 2};
  choices.RateMode = {u"?Quality?", 0, 2};
  choices.MotionBlur = {u"?No motion blur?", 0, 3};
  // error receives the reason when building fails, and the ASSERT prints it.
  UString expected, error;
  ASSERT_TRUE(BuildEncoderParams(choices, preset.Get(), false, expected, error)) << Utf8(error);
  // Field 22 carries the translated quality text; compare up to it.
  const auto upToDescription = [](const UString& s) { return s.substr(0, s.rfind(u'|')); };
  EXPECT_EQ(Utf8(upToDescription(params)), Utf8(upToDescription(expected)));
}

TEST_F(EncoderOptionsTest, BrowseTakesTheSavedFileOrTheChosenFolder) {
  TScriptedDialogs dialogs;
  // The scripted save dialog answers the browse with this file.
  dialogs.Confirm({Path("videos/chosen.mp4")});
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    d->BrowseButton()->Click();
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  // The chosen file reaches the project document even though the dialog was cancelled.
  EXPECT_EQ(Utf8(IniReadSectionString(Project.Get(), u"Main", u"opt_vidmp4fn", UString())),
            Utf8(Path("videos/chosen.mp4")));

  // With several outputs, browsing picks a folder instead of a file.
  Request.SingleOutput = false;
  dialogs.Confirm({Path("task")});
  Steps.push_back([](TZylEncoderOptionsFrame* d) {
    d->BrowseButton()->Click();
    // The output path the dialog reports matches the edit's text exactly.
    EXPECT_EQ(Utf8(d->GetOutputPath()), Utf8(d->OutputEdit()->GetText()));
    d->CancelButton()->Click();
  });
  EXPECT_FALSE(Run());
  // The folder is remembered with a trailing slash: "task" becomes "task/".
  EXPECT_EQ(Utf8(IniReadSectionString(Project.Get(), u"Main", u"opt_vidmp4fn", UString())), Utf8(Path("task/")));
}

}  // namespace
}  // namespace tamrel::encoder_options_test
