// The import settings dialog in a real draw-form window on the fake
// platform: what it shows, what OK, Cancel and closing the window hand to
// the completion, and that the completion runs once, when the window is
// freed.
#include "controls/dialogs/UnitImportSettingsFrame.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxStrings.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/forms/kxForms.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

// Completion target bound by Open; Chosen starts as "unset", so a completion with an empty folder
// can be told apart from no completion at all.
struct TClosedRecorder {
  int Count = 0;
  UString Chosen = u"unset";
  void Closed(const UString& chosen) {
    ++Count;
    Chosen = chosen;
  }
};

class ImportSettingsFrameTest : public ::testing::Test {
protected:
  // A window still open is freed first, so its completion runs while the recorder still exists.
  // The pump then drains messages left by that or earlier windows before the default colour and
  // pending handlers are cleared.
  void TearDown() override {
    if (fServices) FreeWindow();
    platform.App->Pump();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }

  // Builds the folder list in the order given and opens the frame with the completion bound to
  // closed. fServices is set only when a frame came back, so FreeWindow and TearDown touch no
  // window after a failed open.
  TZylImportSettingsFrame* Open(std::initializer_list<const char16_t*> folders) {
    TRef<TStringList> list = MakeRef<TStringList>();
    for (const char16_t* folder : folders) list->AppendString(folder);
    TZylImportSettingsFrame* frame =
        OpenImportSettingsFrame(list.Get(), TImportSettingsClosed::Bind<&TClosedRecorder::Closed>(&closed));
    if (frame) fServices = FormServicesOfControl(frame);
    return frame;
  }
  // Valid only while fServices names an open window.
  TFakeFormController* Controller() const { return TFakeFormController::Of(ServicesForm(fServices)); }
  // What the platform does for a window closed with kCloseFree.
  void FreeWindow() {
    // std::exchange clears fServices before the free, so TearDown does not free the same window a
    // second time.
    TRefObject::Free(ServicesForm(std::exchange(fServices, nullptr)));
  }
  // The drop-down's control is a button whose caption shows the chosen item; any other control
  // yields "?", which fails every comparison.
  static UString ComboText(TZylImportSettingsFrame* frame) {
    auto* button = dynamic_cast<TFrameButton*>(frame->VersionCombo()->Control());
    return button ? button->GetCaption()->Text() : u"?";
  }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TClosedRecorder closed;
  TFormServices* fServices = nullptr;  // the window holds them
};

TEST_F(ImportSettingsFrameTest, OneFolderIsPreselectedAndOkReturnsIt) {
  TZylImportSettingsFrame* frame = Open({u"/data/Versions/11.0"});
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(fServices, nullptr);
  EXPECT_EQ(fServices->GetCaption(), u"Import settings");
  EXPECT_TRUE(fServices->IsVisible());
  EXPECT_EQ(frame->VersionCombo()->GetIntValue(), 0);
  EXPECT_EQ(ComboText(frame), u"11.0");
  EXPECT_EQ(frame->OptionsList()->LineCount(), 3);
  // 350 wide at 96 dpi; the client panel holds the whole list.
  EXPECT_EQ(frame->Width(), 350);
  EXPECT_EQ(frame->ClientPanel()->Height(), frame->ContentHeight());
  EXPECT_EQ(frame->OptionsList()->MarginLeft, 15);
  EXPECT_TRUE(frame->OkButton()->IsDefault());
  EXPECT_TRUE(frame->CancelButton()->IsCancel());

  // OK hides the window and asks its controller once to release it; ChosenFolder is already set
  // while the completion is still pending.
  frame->OkButton()->Click();
  EXPECT_EQ(frame->ChosenFolder(), u"/data/Versions/11.0");
  EXPECT_FALSE(fServices->IsVisible());
  EXPECT_EQ(Controller()->ReleaseRequests, 1);
  // The completion waits for the window to go.
  EXPECT_EQ(closed.Count, 0);
  // Freeing the window is what runs the completion, with the folder OK chose.
  FreeWindow();
  EXPECT_EQ(closed.Count, 1);
  EXPECT_EQ(closed.Chosen, u"/data/Versions/11.0");
}

TEST_F(ImportSettingsFrameTest, TheNewestIsPreselectedAndAnotherCanBeChosen) {
  // Index 2, the plain 11.0, is preselected rather than the beta at index 1; the combo shows only
  // the folder's last path part.
  TZylImportSettingsFrame* frame = Open({u"/v/10.0", u"/v/11.0 Beta 1", u"/v/11.0"});
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->VersionCombo()->GetIntValue(), 2);
  EXPECT_EQ(ComboText(frame), u"11.0");
  // Selecting by index changes the caption, and OK then reports the full path of folder 1.
  frame->VersionCombo()->SetIntValue(1);
  EXPECT_EQ(ComboText(frame), u"11.0 Beta 1");
  frame->OkButton()->Click();
  FreeWindow();
  EXPECT_EQ(closed.Count, 1);
  EXPECT_EQ(closed.Chosen, u"/v/11.0 Beta 1");
}

// Each way ends with one release request, no completion until the window is freed, then exactly
// one completion with an empty folder.
TEST_F(ImportSettingsFrameTest, CancelClosingAndABadIndexAllCompleteOnceWithNothing) {
  enum TWay { kCancel, kCloseWindow, kBadIndex };
  for (TWay way : {kCancel, kCloseWindow, kBadIndex}) {
    // Resetting the recorder keeps the counts of one round apart from the next.
    closed = {};
    TZylImportSettingsFrame* frame = Open({u"/v/10.0", u"/v/11.0"});
    ASSERT_NE(frame, nullptr);
    switch (way) {
      case kCancel:
        frame->CancelButton()->Click();
        break;
      case kCloseWindow:
        Controller()->UserClose();
        break;
      case kBadIndex:
        // The drop-down's index (the newest, 1) no longer names a folder.
        frame->Folders()->DeleteAt(1);
        // With one folder left, index 1 is out of range, and OK still completes with an empty
        // string.
        frame->OkButton()->Click();
        break;
    }
    EXPECT_EQ(Controller()->ReleaseRequests, 1) << way;
    EXPECT_EQ(closed.Count, 0) << way;
    FreeWindow();
    EXPECT_EQ(closed.Count, 1) << way;
    EXPECT_EQ(closed.Chosen, u"") << way;
    // Drains the freed window's messages so they do not reach the next round's window.
    platform.App->Pump();
  }
}

TEST_F(ImportSettingsFrameTest, TheControlsStartUpServesTheProjectLibrarysRequest) {
  // ShowImportSettingsDialog only works through this hook, so a missing hook stops the test here.
  ASSERT_TRUE(static_cast<bool>(ImportSettingsDialogHook));
  // Counting windows first shows that exactly one new window is opened.
  const int32_t windows = FormServicesCount();
  TRef<TStringList> list = MakeRef<TStringList>();
  list->AppendString(u"/v/11.0");
  ShowImportSettingsDialog(list.Get(), TImportSettingsClosed::Bind<&TClosedRecorder::Closed>(&closed));
  EXPECT_EQ(FormServicesCount(), windows + 1);
  EXPECT_EQ(closed.Count, 0);
  // The newest form is the dialog's window; closing it completes.
  auto* window = dynamic_cast<TServiceForm*>(FirstForm());
  ASSERT_NE(window, nullptr);
  // Adopting the window's services lets Controller and FreeWindow act on it, and leaves TearDown
  // nothing to free.
  fServices = window->Services();
  EXPECT_EQ(fServices->GetCaption(), u"Import settings");
  Controller()->UserClose();
  FreeWindow();
  EXPECT_EQ(closed.Count, 1);
  EXPECT_EQ(closed.Chosen, u"");
}

}  // namespace
}  // namespace tamrel
