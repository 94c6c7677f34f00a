// The audio export options dialog runs modally over a shown window of the
// fake platform; each run is driven by the fake application's modal-loop
// script, which finds the dialog in the window running over the owner.
#include "app/dialogs/ZylAudioExportOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/app/LayoutCases.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "ui/controls/kxFrameCaption.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

constexpr const char16_t* kBitRates = u"64|96|128|160|192|256|320";

class AudioExportOptionsTest : public PopupWindowTest {
protected:
  void TearDown() override {
    platform.App->OnProcessMessages = nullptr;
    PopupWindowTest::TearDown();
  }
  TFrameAudioExport* RunningDialog() {
    TFormController* child = OwnerController()->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* dialog = dynamic_cast<TFrameAudioExport*>(root->ChildAt(i))) return dialog;
    return nullptr;
  }
  // Runs the step once, in the first pass of the modal loop that shows the
  // dialog.
  void Script(std::function<void(TFrameAudioExport* dialog)> step) {
    fStep = std::move(step);
    platform.App->OnProcessMessages = [this] {
      TFrameAudioExport* dialog = fStep ? RunningDialog() : nullptr;
      if (!dialog) return;
      const auto run = std::exchange(fStep, nullptr);
      run(dialog);
    };
  }
  bool Execute() {
    return ExecuteAudioExportOptions(owner.Get(), Code, BitRate, kBitRates, BitRateLabel, u"Extract audio", u"Save",
                                     u"Close");
  }

  UString BitRateLabel = u"Bitrate:";

  uint8_t Code = kAudioExportEntryMp3;
  UString BitRate = u"256";

private:
  std::function<void(TFrameAudioExport* dialog)> fStep;
};

TEST_F(AudioExportOptionsTest, OpensOnMp3AndChoosingWavHidesTheBitRateAndAnswersWav) {
  bool bitRateShownAtStart = false;
  std::string shownRate;
  std::string okCaption;
  bool okIsDefault = false;
  bool cancelIsCancel = false;
  std::string title;
  Script([&](TFrameAudioExport* dialog) {
    bitRateShownAtStart = dialog->BitRateLine()->IsVisible();
    shownRate = Narrow(dialog->BitRateText());
    okCaption = Narrow(dialog->OkButton()->GetCaption()->Text());
    okIsDefault = dialog->OkButton()->IsDefault();
    cancelIsCancel = dialog->CancelButton()->IsCancel();
    title = Narrow(FormServicesOfControl(dialog)->GetCaption());
    EXPECT_EQ(dialog->FormatIndex(), 0);
    EXPECT_EQ(Narrow(dialog->FormatCell()->Button()->GetCaption()->Text()), "MP3");
    dialog->FormatCell()->SetValue(u"1");
    EXPECT_FALSE(dialog->BitRateLine()->IsVisible()) << "WAV has no bit rate";
    dialog->OkButton()->Click();
  });
  EXPECT_TRUE(Execute());
  EXPECT_TRUE(bitRateShownAtStart);
  EXPECT_EQ(shownRate, "256");
  EXPECT_EQ(okCaption, "Save");
  EXPECT_TRUE(okIsDefault);
  EXPECT_TRUE(cancelIsCancel);
  EXPECT_EQ(title, "Extract audio");
  EXPECT_EQ(Code, kAudioExportResultWav);
  EXPECT_EQ(owner->ModalCount(), 0);
}

TEST_F(AudioExportOptionsTest, ChosenBitRateAndMp3ComeBackOnOk) {
  Script([&](TFrameAudioExport* dialog) {
    dialog->BitRateCell()->SetValue(u"6");
    dialog->OkButton()->Click();
  });
  EXPECT_TRUE(Execute());
  EXPECT_EQ(Narrow(BitRate), "320");
  EXPECT_EQ(Code, kAudioExportResultMp3);
}

TEST_F(AudioExportOptionsTest, CancelLeavesCodeAndBitRateAlone) {
  Script([&](TFrameAudioExport* dialog) {
    dialog->FormatCell()->SetValue(u"1");
    dialog->BitRateCell()->SetValue(u"0");
    dialog->CancelButton()->Click();
  });
  EXPECT_FALSE(Execute());
  EXPECT_EQ(Code, kAudioExportEntryMp3);
  EXPECT_EQ(Narrow(BitRate), "256");
}

TEST_F(AudioExportOptionsTest, EntryCodeZeroPreselectsWavWithoutBitRate) {
  Code = 0;
  int32_t formatIndex = -1;
  bool bitRateShown = true;
  Script([&](TFrameAudioExport* dialog) {
    formatIndex = dialog->FormatIndex();
    bitRateShown = dialog->BitRateLine()->IsVisible();
    // Back to MP3 shows the line again.
    dialog->FormatCell()->SetValue(u"0");
    EXPECT_TRUE(dialog->BitRateLine()->IsVisible());
    dialog->FormatCell()->SetValue(u"1");
    dialog->OkButton()->Click();
  });
  EXPECT_TRUE(Execute());
  EXPECT_EQ(formatIndex, 1);
  EXPECT_FALSE(bitRateShown);
  EXPECT_EQ(Code, kAudioExportResultWav);
  EXPECT_EQ(Narrow(BitRate), "256");
}

TEST_F(AudioExportOptionsTest, DialogIsCentredOverTheOwnerAndSizedToItsLines) {
  TRect bounds{};
  int32_t clientWidth = 0;
  Script([&](TFrameAudioExport* dialog) {
    TFormServices* window = FormServicesOfControl(dialog);
    bounds = window->GetBounds();
    clientWidth = dialog->Width();
    dialog->CancelButton()->Click();
  });
  EXPECT_FALSE(Execute());
  const TRect ownerBounds = owner->GetBounds();
  EXPECT_EQ(clientWidth, 300);
  EXPECT_NEAR((bounds.Left + bounds.Right) / 2, (ownerBounds.Left + ownerBounds.Right) / 2, 1);
  EXPECT_NEAR((bounds.Top + bounds.Bottom) / 2, (ownerBounds.Top + ownerBounds.Bottom) / 2, 1);
}

// The dialog, of fixed size, shows every control whole with the bit rate
// (MP3) and without it (WAV), in each language and at each scale, with the
// bit-rate label the program gives it.
using AudioExportOptionsLayoutTest = LayoutCaseTest<AudioExportOptionsTest>;

TEST_P(AudioExportOptionsLayoutTest, EveryControlShowsWholeWithAndWithoutTheBitRate) {
  BitRateLabel = Translate(u"Common", u"Bitrate", UString());
  ASSERT_FALSE(BitRateLabel.empty());
  for (const uint8_t code : {kAudioExportEntryMp3, uint8_t{0}}) {  // 0 enters on WAV
    const char* format = code == kAudioExportEntryMp3 ? "MP3" : "WAV";
    SCOPED_TRACE(format);
    Code = code;
    TDialogLayout layout;
    layout.Faults = {"the dialog did not run"};
    Script([&](TFrameAudioExport* dialog) {
      ExpectCaseScale(dialog);
      layout.Measure(dialog, {dialog->OkButton(), dialog->CancelButton()});
      dialog->CancelButton()->Click();
    });
    EXPECT_FALSE(Execute());
    layout.ExpectWhole(format);
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, AudioExportOptionsLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

// The bit rate's caption as the program gives it shows whole in each
// shipped language: the Russian one, longer than the caption column, moves
// the values right and widens the window, while English keeps the values
// at 100 in a window 300 wide. After a window manager took its frame's
// edges (2 across, 21 down) from the client area, the dialog has its
// laid-out client size again and its list needs no scroll bar.
TEST_F(AudioExportOptionsTest, TheProgramsBitRateCaptionShowsWholeAndTheClientAreaKeepsItsSize) {
  struct TCase {
    const char16_t* Language;
    bool Widened;
  };
  for (const TCase& c : {TCase{u"English", false}, TCase{u"Russian", true}}) {
    SCOPED_TRACE(Narrow(c.Language));
    TScopedLanguage language(c.Language);
    TPoint laidOut{}, afterEdges{};
    int32_t valueColumn = 0;
    bool captionWhole = false;
    bool scrollBar = true;
    Script([&](TFrameAudioExport* dialog) {
      TFrameCaption* caption = dialog->BitRateLine()->Prop(0)->Caption();
      captionWhole = caption->GetWidth() <= caption->Width() && caption->LayoutMode() == kCaptionWholeText;
      valueColumn = dialog->BitRateLine()->GetColumnX(1);
      TFormServices* window = FormServicesOfControl(dialog);
      TFrameControl* root = window->RootControl();
      laidOut = {root->Width(), root->Height()};
      const TRect frame = window->GetBounds();
      ControllerOf(window)->UserResize(RectWidth(frame) - 2, RectHeight(frame) - 21);
      afterEdges = {root->Width(), root->Height()};
      scrollBar = dialog->OptionsList()->ScrollBarVisible();
      dialog->CancelButton()->Click();
    });
    EXPECT_FALSE(ExecuteAudioExportOptions(owner.Get(), Code, BitRate, kBitRates,
                                           Translate(u"Common", u"Bitrate", UString()), u"Extract audio", u"Save",
                                           u"Close"));
    EXPECT_TRUE(captionWhole);
    if (c.Widened) {
      EXPECT_GT(laidOut.X, 300);
      EXPECT_GT(valueColumn, 100);
    } else {
      EXPECT_EQ(laidOut.X, 300);
      EXPECT_EQ(valueColumn, 100);
    }
    EXPECT_EQ(afterEdges.X, laidOut.X);
    EXPECT_EQ(afterEdges.Y, laidOut.Y);
    EXPECT_FALSE(scrollBar);
  }
}

}  // namespace
}  // namespace tamrel
