// The About dialog, run modally over a shown window of the fake platform:
// its layout numbers, the title and version line with and without the
// language's "About" section, the credits button and the closing keys.
#include "app/dialogs/UnitAbout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/data/vcProgramData.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "tests/app/ScopedTranslations.h"
#include "tests/app/dialogs/ModalDialogScript.h"
#include "tests/app/LayoutCases.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "tests/core/TextHelpers.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameScrollBox.h"

namespace tamrel {
namespace {

// Runs the About dialog with the program name "Converter". It saves the program data's version
// fields and puts them back, because some tests change them.
class AboutDialogTest : public ModalDialogTest<TZylAboutFrame> {
protected:
  // The fields are saved after the base setup and restored before the base teardown, so a changed
  // version never reaches the next test.
  void SetUp() override {
    ModalDialogTest::SetUp();
    TProgramData* data = ProgramData();
    fVersion = data->Version;
    fVersionText = data->VersionText;
  }
  void TearDown() override {
    TProgramData* data = ProgramData();
    data->Version = fVersion;
    data->VersionText = fVersionText;
    ModalDialogTest::TearDown();
  }
  // Collects the credits memo's paragraphs, in order, as UTF-8.
  static std::vector<std::string> Paragraphs(TFrameMemo* memo) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < memo->GetParagraphCount(); ++i) lines.push_back(Utf8(memo->GetParagraphText(i)));
    return lines;
  }

  ScopedTranslations translations{{{u"Common/ProgName", u"Converter"}}};

private:
  UString fVersion;
  UString fVersionText;
};

TEST_F(AboutDialogTest, LayoutFollowsTheLogoAndIsNeverNarrowerThan720) {
  TRect logo{};
  TRect title{};
  TRect version{};
  TRect link{};
  TRect button{};
  TRect credits{};
  TPoint client{};
  std::string windowTitle;
  std::string titleText;
  bool creditsShown = true;
  bool okFocused = false;
  Script([&](TZylAboutFrame* dialog) {
    logo = dialog->Logo()->GetBounds();
    title = dialog->Title()->GetBounds();
    version = dialog->VersionLine()->GetBounds();
    link = dialog->Link()->GetBounds();
    button = dialog->CreditsButton()->GetBounds();
    credits = dialog->Credits()->GetBounds();
    client = {dialog->Width(), dialog->Height()};
    windowTitle = Utf8(FormServicesOfControl(dialog)->GetCaption());
    titleText = Utf8(dialog->Title()->Text());
    // The credits count as shown if they are enabled or visible; before the button is clicked they
    // must be neither.
    creditsShown = dialog->Credits()->IsEnabled() || dialog->Credits()->IsVisible();
    okFocused = dialog->OkButton()->Focused();
    dialog->OkButton()->Click();
  });
  ShowAboutDialog(owner.Get());
  ASSERT_TRUE(Shown);
  EXPECT_FALSE(LeftOpen);

  // The fake display is at 96 DPI: every scaled unit is one pixel.
  EXPECT_EQ(logo.Left, 30);
  EXPECT_EQ(logo.Top, 40);
  EXPECT_EQ(RectWidth(logo), 183) << "256 x 0.71453, rounded";
  EXPECT_EQ(RectHeight(logo), 183);
  // The title starts 35 right of the logo's right edge and 10 above its top. With the logo from 30
  // to 213, that puts title.Left at 248.
  EXPECT_EQ(title.Left, logo.Right + 35);
  EXPECT_EQ(title.Top, logo.Top - 10);
  EXPECT_EQ(version.Left, title.Left);
  EXPECT_EQ(version.Top, title.Bottom + 10);
  EXPECT_GT(RectHeight(version), RectHeight(title)) << "1.2 times the title's font";
  EXPECT_EQ(link.Top, version.Bottom + 20);
  EXPECT_EQ(button.Left, title.Left);
  EXPECT_EQ(button.Top, link.Bottom + 30);
  EXPECT_EQ(credits.Top, link.Bottom + 20);
  EXPECT_EQ(RectWidth(credits), 350);
  EXPECT_EQ(RectHeight(credits), 92);
  EXPECT_EQ(client.X, 720) << "a short title keeps the minimum width";
  // The client height must leave more than 20 below the credits box.
  EXPECT_GT(client.Y, credits.Bottom + 20);
  EXPECT_EQ(windowTitle, "Converter");
  EXPECT_EQ(titleText, "Converter ") << "version 1.0 shows no number";
  EXPECT_FALSE(creditsShown);
  EXPECT_TRUE(okFocused);
}

TEST_F(AboutDialogTest, ALongTitleWidensTheDialogAndOtherVersionsShowTheirNumber) {
  // Sixty W's make the title too wide for 720. The dialog then grows to the title's right edge
  // plus 40.
  translations.Texts[u"Common/ProgName"] = UString(60, u'W');
  ProgramData()->VersionText = u"2.0";
  // The title ends with Version ("2"), not VersionText.
  ProgramData()->Version = u"2";
  int32_t width = 0;
  int32_t titleRight = 0;
  std::string titleText;
  Script([&](TZylAboutFrame* dialog) {
    width = dialog->Width();
    titleRight = dialog->Title()->GetBounds().Right;
    titleText = Utf8(dialog->Title()->Text());
    dialog->OkButton()->Click();
  });
  ShowAboutDialog(owner.Get());
  EXPECT_EQ(titleText, std::string(60, 'W') + " 2");
  EXPECT_GT(titleRight + 40, 720);
  EXPECT_EQ(width, titleRight + 40);
}

TEST_F(AboutDialogTest, CreditsHeadingsAndVersionLineFollowTheAboutSection) {
  struct TCase {
    std::map<std::u16string, UString> About;
    std::string VersionStart;
    std::vector<std::string> Headings;
  };
  // Without an About section, the version line starts with a space before "1.0" and the headings
  // are empty. With one, its texts fill the version word and the headings.
  const TCase cases[] = {
      {{}, " 1.0", {"", "", ""}},
      {{{u"About/Version", u"Version"}, {u"About/5", u"Made by:"}, {u"About/6", u"Thanks:"}, {u"About/7", u"Words:"}},
       "Version 1.0",
       {"Made by:", "Thanks:", "Words:"}},
  };
  for (const TCase& c : cases) {
    // Texts is replaced whole for each case, so the program name has to be put back every time.
    std::map<std::u16string, UString> texts{{u"Common/ProgName", u"Converter"}};
    texts.insert(c.About.begin(), c.About.end());
    translations.Texts = texts;
    std::string version;
    std::vector<std::string> paragraphs;
    Script([&](TZylAboutFrame* dialog) {
      version = Utf8(dialog->VersionLine()->Text());
      paragraphs = Paragraphs(dialog->Credits());
      dialog->OkButton()->Click();
    });
    ShowAboutDialog(owner.Get());
    EXPECT_EQ(version.substr(0, c.VersionStart.size()), c.VersionStart);
    // The program's credits: name, heading, one line, heading, four lines,
    // heading, one line.
    ASSERT_EQ(paragraphs.size(), 10u);
    // Counting from zero, the headings are paragraphs 1, 3 and 8, and paragraph 2 is the single
    // line under the first heading.
    EXPECT_EQ(paragraphs[1], c.Headings[0]);
    EXPECT_EQ(paragraphs[3], c.Headings[1]);
    EXPECT_EQ(paragraphs[8], c.Headings[2]);
    EXPECT_EQ(paragraphs[2], "The Tamrel developers");
  }
}

TEST_F(AboutDialogTest, TheCreditsButtonRevealsTheCreditsOnceAndEscapeCloses) {
  std::vector<bool> states;
  Script([&](TZylAboutFrame* dialog) {
    TFrameButton* button = dialog->CreditsButton();
    button->Click();
    // After one click, the credits are enabled and visible while the button is disabled and
    // hidden.
    states = {dialog->Credits()->IsEnabled(), dialog->Credits()->IsVisible(), button->IsEnabled(),
              button->IsVisible()};
    // The button is gone: a second click changes nothing.
    dialog->Credits()->SetEnabled(false);
    // The click event goes straight to the hidden button. The credits staying disabled shows the
    // button no longer reveals them.
    button->NotifyEvent(kCtlClick, nullptr);
    states.push_back(dialog->Credits()->IsEnabled());
    PressKey(kKeyEscape);
  });
  ShowAboutDialog(owner.Get());
  ASSERT_TRUE(Shown);
  EXPECT_EQ(states, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_FALSE(LeftOpen) << "Escape presses OK";
  // No modal window may be left running over the owner.
  EXPECT_EQ(owner->ModalCount(), 0);
}

// The credits button, clicked, goes away while it holds the focus: the
// focus moves on to OK, so Return and Space still close the dialog.
TEST_F(AboutDialogTest, AfterTheCreditsReturnAndSpacePressOk) {
  for (uint16_t key : {kKeyEnter, kKeySpace}) {
    SCOPED_TRACE(key);
    bool okFocused = false;
    Script([&](TZylAboutFrame* dialog) {
      TFrameButton* button = dialog->CreditsButton();
      // A click: the focus, then the click.
      button->TakeFocus();
      button->Click();
      okFocused = dialog->OkButton() && dialog->OkButton()->Focused();
      // The key goes down and then up. LeftOpen staying false shows that OK took the key and
      // closed the dialog.
      PressKey(key);
      if (TFormController* child = DialogController())
        if (auto* fake = dynamic_cast<TFakeFormController*>(child)) fake->Key(0, key, kKeyboardUp);
    });
    ShowAboutDialog(owner.Get());
    ASSERT_TRUE(Shown);
    EXPECT_TRUE(okFocused);
    EXPECT_FALSE(LeftOpen) << "the key pressed nothing";
    EXPECT_EQ(owner->ModalCount(), 0);
  }
}

// The dialog, of fixed size, shows every control whole before the credits
// and with them, in each language and at each scale.
using AboutDialogLayoutTest = LayoutCaseTest<AboutDialogTest>;

TEST_P(AboutDialogLayoutTest, EveryControlShowsWholeWithAndWithoutTheCredits) {
  for (const bool credits : {false, true}) {
    SCOPED_TRACE(credits ? "with the credits" : "without the credits");
    TDialogLayout layout;
    layout.Faults = {"the dialog did not run"};
    Script([&](TZylAboutFrame* dialog) {
      // In the second pass the credits are revealed before anything is measured.
      if (credits) dialog->CreditsButton()->Click();
      ExpectCaseScale(dialog);
      // The credits run longer than their fixed place and scroll down.
      layout.Measure(dialog, {dialog->CreditsButton(), dialog->OkButton()},
                     ScrollBarsOf(dialog->Credits()->ScrollBox(), TScrollAxis::Vertical));
      dialog->OkButton()->Click();
    });
    ShowAboutDialog(owner.Get());
    layout.ExpectWhole(credits ? "with the credits" : "without the credits");
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, AboutDialogLayoutTest, ::testing::ValuesIn(kLayoutCases), LayoutCaseName);

}  // namespace
}  // namespace tamrel
