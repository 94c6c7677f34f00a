// The colour dialog as the converter opens it: the main package's
// background colour shows as a colour button among the preset's property
// lines, and a click on it runs the dialog modally over the converter's
// window. In each shipped language and at each scale the dialog shows every
// control whole, with and without the colour-management box, and its
// captions are the language document's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVCPropHelper.h"
#include "app/presets/kxVideoPreset.h"
#include "controls/color/kxFrameColorHelper.h"
#include "controls/color/kxFrameColorSamplePanel.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/standard/kxStdFrameControls.h"
#include "controls/tabs/kxThemedTabControl.h"
#include "core/text/kxUTF8.h"
#include "imaging/color/kxColorProfile.h"
#include "tests/app/LayoutCases.h"
#include "tests/app/dialogs/ModalDialogScript.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/themes/kxStdTabControl.h"

namespace tamrel {
namespace {

class BackColorDialogTest : public ModalDialogTest<TFrameColorDlgPanel> {
protected:
  void SetUp() override {
    ModalDialogTest::SetUp();
    fList = NewFrameOptionsList(owner->RootControl());
    fList->SetBoundsRect(MakeRect(0, 0, owner->RootControl()->Width(), owner->RootControl()->Height()));
    fHelper = MakeRef<TVCPropHelper>(fList.Get());
    fPreset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList/");
    ASSERT_TRUE(fPreset);
    fHelper->ShowPreset(fPreset.Get(), 1);
  }
  void TearDown() override {
    SetOutputColorProfile(nullptr, false);
    fHelper.Reset();
    fList.Reset();
    ModalDialogTest::TearDown();
  }
  // The background colour's button, as the property lines show it.
  TFrameButton* BackColorButton() const {
    TOptionsLine* line = fHelper->FindLine(u"BackColor");
    return line ? dynamic_cast<TFrameButton*>(line->GetPropControl(2)) : nullptr;
  }
  // Clicks the button, with the output profile that shows the colour-
  // management box or not; the script runs in the dialog.
  void OpenFromTheButton(bool colorManaged, std::function<void(TFrameColorDlgPanel*)> step) {
    SetOutputColorProfile(colorManaged ? ProfileAdobeRGB : nullptr, false);
    TFrameButton* button = BackColorButton();
    ASSERT_NE(button, nullptr);
    Script(std::move(step));
    button->Click();
    EXPECT_TRUE(Shown) << "the button opened no colour dialog";
    EXPECT_FALSE(LeftOpen);
  }

private:
  TRef<TFrameOptionsList> fList;
  TRef<TVCPropHelper> fHelper;
  TRef<TZYLVideoPreset> fPreset;
};

using BackColorDialogLayoutTest = LayoutCaseTest<BackColorDialogTest>;

// The page tabs clip what they hold, which the window's check leaves to
// them: every tab lies whole in the strip, no arrows scroll it, and each
// shows its caption whole.
std::vector<std::string> TabFaults(TFrameTabControl* tabs) {
  std::vector<std::string> faults;
  if (auto* themed = dynamic_cast<TThemedTabControl*>(tabs); themed && themed->ArrowsShown())
    faults.push_back("the tabs need scroll arrows");
  for (int32_t i = 0; i < tabs->GetPageCount(); ++i) {
    TFrameCaption* caption = tabs->GetPage(i)->GetCaption();
    TFrameControl* tab = caption->Parent();
    const std::string name = "tab \"" + Utf16ToUtf8(caption->Text()) + "\"";
    const TRect bounds = tab->GetBounds();
    if (bounds.Left < 0 || bounds.Right > tabs->Width()) faults.push_back(name + " lies outside the strip");
    for (const std::string& fault : LayoutFaults(tab)) faults.push_back(name + ": " + fault);
  }
  return faults;
}

// As it opens and after the window manager took its frame's edges: no
// control outside the client area, no caption cut or covered, OK and Cancel
// whole, every page's tab whole.
TEST_P(BackColorDialogLayoutTest, EveryControlShowsWholeWithAndWithoutTheColourManagementBox) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "with the colour-management box" : "without the colour-management box");
    TDialogLayout layout;
    std::vector<std::string> tabFaults{"the dialog did not run"};
    bool hadBox = !managed;
    OpenFromTheButton(managed, [&](TFrameColorDlgPanel* panel) {
      ExpectCaseScale(panel);
      TColorModalHelper* buttons = panel->ModalHelper();
      layout.Measure(panel, {buttons->OkButton(), buttons->CancelButton()});
      tabFaults = TabFaults(panel->TabControl());
      hadBox = panel->ColorManagedBox() != nullptr;
      buttons->CancelButton()->Click();
    });
    EXPECT_EQ(hadBox, managed);
    layout.ExpectWhole(Utf16ToUtf8(GetParam().Language));
    EXPECT_TRUE(tabFaults.empty()) << ::testing::PrintToString(tabFaults);
  }
}

// The window's caption, the pages', the sample's, OK and Cancel and the
// box's, in that order.
std::vector<std::string> ShownCaptions(TFrameColorDlgPanel* panel) {
  std::vector<std::string> texts{Utf16ToUtf8(FormServicesOfControl(panel)->GetCaption())};
  for (int32_t i = 0; i < 3; ++i) texts.push_back(Utf16ToUtf8(panel->TabControl()->GetPage(i)->GetCaption()->Text()));
  for (TFrameCaption* caption : {panel->Sample()->NewCaption(), panel->Sample()->OldCaption(),
                                 panel->ModalHelper()->OkButton()->GetCaption(),
                                 panel->ModalHelper()->CancelButton()->GetCaption(),
                                 panel->ColorManagedBox()->GetCaption()})
    texts.push_back(Utf16ToUtf8(caption->Text()));
  return texts;
}

// The Russian document's rows are read; the English ones are the texts the
// dialog shows without a document.
TEST_P(BackColorDialogLayoutTest, CaptionsAreTheLanguageDocumentsOwn) {
  const bool russian = UString(GetParam().Language) == u"Russian";
  const std::vector<std::string> expected =
      russian ? std::vector<std::string>{"Выбор цвета", "RGB", "HSL", "Наборы", "Новый цвет:", "Прежний цвет:", "OK",
                                         "Отмена", "Управление цветом"}
              : std::vector<std::string>{"Color Dialog", "RGB", "HSL", "Presets", "New color:", "Old color:", "Ok",
                                         "Cancel", "Enable Color Management"};
  std::vector<std::string> shown;
  OpenFromTheButton(true, [&](TFrameColorDlgPanel* panel) {
    ASSERT_NE(panel->ColorManagedBox(), nullptr);
    shown = ShownCaptions(panel);
    panel->ModalHelper()->CancelButton()->Click();
  });
  EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, BackColorDialogLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

}  // namespace
}  // namespace tamrel
