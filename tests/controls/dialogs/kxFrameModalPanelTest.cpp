// The modal form helper on a host panel of a test window: its buttons,
// their placement at two scales, and what clicks and Escape report.
#include "controls/dialogs/kxFrameModalPanel.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/local/kxLocal.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

// Collects each result the helper passes to its OnResult callback, in arrival order, so a test can
// compare the whole sequence at once.
struct TResults {
  std::vector<int32_t> Seen;
  void Record(TModalFormHelper*, int32_t result) { Seen.push_back(result); }
};

struct THostWindow {
  TControlWindow Window;
  TFramePanel* Host;
  // The host spans (0, 20) to (400, 80), a panel 400 wide and 60 high; the layout checks below
  // derive their expected edges and centring from those two numbers.
  explicit THostWindow(float dpi = 96) : Window(dpi) {
    Host = Window.Add<TFramePanel>(Window.Root.Get(), "host", false, {0, 20, 400, 80});
  }
  // Delivered from the root, as a window delivers a key nobody focused.
  bool Key(uint16_t key) {
    // Returns whether any control marked the key record handled, which tells the tests whether the
    // helper or the window consumed the key.
    auto record = KeyRecord(kKeyboardDown, key);
    DeliverKey(Window.Root.Get(), record.Get());
    return record->Handled != 0;
  }
};

int32_t RightEdge(TFrameControl* control) { return control->GetBounds().Right; }

TEST(ModalFormHelper, BothButtonsStandRightAlignedWithTheSharedCaptions) {
  THostWindow w;
  auto helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
  TFrameButton* ok = helper->OkButton();
  TFrameButton* cancel = helper->CancelButton();
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(Utf8Of(ok->GetCaption()->Text()), "Ok");
  EXPECT_EQ(Utf8Of(cancel->GetCaption()->Text()), "Cancel");
  EXPECT_TRUE(ok->IsDefault());
  EXPECT_TRUE(cancel->IsCancel());
  EXPECT_EQ(ok->WidthMode(), kButtonSizeAtLeastDefault | kButtonSizeFollowCaption);

  // At 96 dpi the margin is 10: Cancel ends 10 short of the host's right edge (390), and Ok ends
  // 10 left of Cancel.
  EXPECT_EQ(RightEdge(cancel), 400 - 10);
  EXPECT_EQ(RightEdge(ok), cancel->GetPosition().X - 10);
  // Buttons are centred in the 60-high host with integer division; a button 24 high, say, would
  // sit at (60 - 24) / 2 = 18.
  EXPECT_EQ(cancel->GetPosition().Y, (60 - cancel->Height()) / 2);
  EXPECT_EQ(ok->GetPosition().Y, cancel->GetPosition().Y);
  // The preferred height is the taller button plus a 10 margin above and below.
  EXPECT_EQ(helper->GetPreferredHeight(), std::max(ok->Height(), cancel->Height()) + 20);

  // Too low a host puts the buttons at its top, never above it.
  w.Host->SetSize(400, 4);
  // In a 4-high host the centring formula would give a negative Y, which is clamped to 0.
  EXPECT_EQ(cancel->GetPosition().Y, 0);
}

TEST(ModalFormHelper, AtScaleOneAndAHalfTheTruncatedMarginHoldsAfterAResize) {
  THostWindow w(144);
  auto helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
  TFrameButton* ok = helper->OkButton();
  TFrameButton* cancel = helper->CancelButton();
  ASSERT_TRUE(ok && cancel);
  // Resizing after construction checks that the layout is recomputed: Cancel's right edge becomes
  // 611 - 15 = 596, and (90 - height) / 2 rounds down for an odd difference.
  w.Host->SetSize(611, 90);
  // At 144 dpi the scale is 1.5, so every margin of 10 becomes 15, including the 30 added to the
  // preferred height.
  EXPECT_EQ(RightEdge(cancel), 611 - 15);
  EXPECT_EQ(RightEdge(ok), cancel->GetPosition().X - 15);
  EXPECT_EQ(cancel->GetPosition().Y, (90 - cancel->Height()) / 2);
  EXPECT_EQ(helper->GetPreferredHeight(), std::max(ok->Height(), cancel->Height()) + 30);
}

TEST(ModalFormHelper, ClicksAndEscapeReportOkAndCancelOnce) {
  THostWindow w;
  TResults results;
  auto helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
  helper->OnResult = TModalResultProc::Bind<&TResults::Record>(&results);
  helper->OkButton()->Click();
  helper->CancelButton()->Click();
  // The window's button helper would click Cancel on Escape as well: the
  // dialog still hears of it once.
  EXPECT_TRUE(w.Key(kKeyEscape));
  // Enter presses the default button.
  EXPECT_TRUE(w.Key(kKeyEnter));
  // The expected sequence is Ok click 1, Cancel click 2, Escape 2 (reported once, even if the
  // window also clicks Cancel), then Enter 1 through the default Ok button.
  EXPECT_EQ(results.Seen, (std::vector<int32_t>{1, 2, 2, 1}));
}

TEST(ModalFormHelper, WithoutCancelButtonEscapeStillReportsCancel) {
  THostWindow w;
  TResults results;
  auto helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonOk);
  helper->OnResult = TModalResultProc::Bind<&TResults::Record>(&results);
  ASSERT_NE(helper->OkButton(), nullptr);
  EXPECT_EQ(helper->CancelButton(), nullptr);
  // With only kModalButtonOk, the host gets a single child, and Ok takes the rightmost slot that
  // Cancel would otherwise hold.
  EXPECT_EQ(w.Host->ChildCount(), 1);
  EXPECT_EQ(RightEdge(helper->OkButton()), 400 - 10);
  EXPECT_TRUE(w.Key(kKeyEscape));
  // Escape reports 2 even though there is no Cancel button to click.
  EXPECT_EQ(results.Seen, (std::vector<int32_t>{2}));
}

TEST(ModalFormHelper, WithoutCallbackClicksAndEscapeChangeNothing) {
  THostWindow w;
  auto helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
  TClickCounter clicks;
  clicks.Follow(helper->CancelButton());
  helper->OkButton()->Click();
  // The buttons' own behaviour stays: the window's helper clicks Cancel,
  // and the key travels on unhandled.
  EXPECT_FALSE(w.Key(kKeyEscape));
  // Only Cancel is followed, so the earlier Ok click is not counted; the single click is the
  // window helper's reaction to Escape.
  EXPECT_EQ(clicks.Clicks, 1);
}

class TCaptionSource {
public:
  // Returns "Apply" for the Ok key and "Back" for any other key, ignoring the default text passed
  // as the third argument.
  void Text(UString& text, const UString& key, const UString&) { text = key == u"BtnOK_nohotkey" ? u"Apply" : u"Back"; }
};

class TGermanCancelTranslator {
public:
  void Translate(UString& result, const UString& section, const UString& key, const UString& defaultText) {
    // Only Cancel in the "Common" section is translated; every other request gets its default text
    // back, which is why Ok still reads "Ok".
    result = section == u"Common" && key == u"BtnCancel_nohotkey" ? UString(u"Abbrechen") : defaultText;
  }
};

TEST(ModalFormHelper, CaptionsComeFromTheTextCallbackOrTheTranslation) {
  THostWindow w;
  TCaptionSource source;
  auto own = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth,
                                       TModalTextProc::Bind<&TCaptionSource::Text>(&source));
  EXPECT_EQ(Utf8Of(own->OkButton()->GetCaption()->Text()), "Apply");
  EXPECT_EQ(Utf8Of(own->CancelButton()->GetCaption()->Text()), "Back");

  TGermanCancelTranslator translator;
  TTranslateProc previous = InstallTranslator(TTranslateProc::Bind<&TGermanCancelTranslator::Translate>(&translator));
  auto translated = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
  // The previous translator is restored right after construction, so the captions checked below
  // must have been fixed when the helper was built.
  InstallTranslator(previous);
  EXPECT_EQ(Utf8Of(translated->OkButton()->GetCaption()->Text()), "Ok");
  EXPECT_EQ(Utf8Of(translated->CancelButton()->GetCaption()->Text()), "Abbrechen");
}

TEST(ModalFormHelper, AHostReleasedFirstLeavesTheHelperWithoutButtons) {
  TResults results;
  TRef<TModalFormHelper> helper;
  {
    THostWindow w;
    helper = MakeRef<TModalFormHelper>(w.Host, kModalButtonsBoth);
    helper->OnResult = TModalResultProc::Bind<&TResults::Record>(&results);
    // Removing the host from the root and dropping the returned reference releases the panel while
    // the test still holds the helper.
    w.Window.Root->RemoveChildAt(w.Host->IndexInParent()).Reset();
    EXPECT_EQ(helper->Host(), nullptr);
    EXPECT_EQ(helper->OkButton(), nullptr);
    // The root no longer reaches the helper.
    EXPECT_FALSE(w.Key(kKeyEscape));
  }
  // Realign on a helper whose host is gone must do nothing, and no result may ever reach the
  // callback.
  helper->Realign();
  EXPECT_TRUE(results.Seen.empty());
}

}  // namespace
}  // namespace tamrel
