/*
 * Checks the pipette, which samples the screen colour under the pointer while the left button is
 * held. TFakeScreen stands in for the capture hook: it counts calls, returns one colour left of x
 * 100 and another elsewhere, and returns nothing while Broken is set. The fixture installs the
 * hook, places the pipette, follows its change reports and puts the saved hook back on teardown.
 * The tests check that registered controls are disabled while sampling, that right presses and
 * plain moves capture nothing, and that a failed capture gives black.
 */
#include "controls/color/kxFramePipette.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// A screen whose left half is #3366CC and right half #FF8000; captures are
// counted. Fails (nil) while Broken is set.
struct TFakeScreen {
  static inline int32_t Captures = 0;
  static inline bool Broken = false;
  static TRef<TImageRoot> Capture(const TRect& rect) {
    ++Captures;
    if (Broken) return {};
    auto* bitmap = new TDirectBitmap(1, 1, FormatR8G8B8);
    // The bytes run in the reverse order of the hex colour: {0xCC, 0x66, 0x33} reads back as
    // 0x3366CC.
    bitmap->Row24(0)[0] = rect.Left < 100 ? TFColor{0xCC, 0x66, 0x33} : TFColor{0x00, 0x80, 0xFF};
    return ImageFromBitmap(bitmap, true, u"screen");
  }
};

class PipetteTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saves the global hook so TearDown can restore it.
    fSaved = PipetteCaptureHook;
    PipetteCaptureHook = &TFakeScreen::Capture;
    TFakeScreen::Captures = 0;
    TFakeScreen::Broken = false;
    Pipette = new TFramePipette(Window.Root->NewChildFrame());
    TRefObject::DropReference(Pipette);
    Pipette->SetBoundsRect(MakeRect(300, 10, 330, 40));
    Logger.Follow(Pipette, {kCtlChanged});
  }
  void TearDown() override { PipetteCaptureHook = fSaved; }

  void Send(uint8_t kind, int32_t button, uint8_t shift, TPoint at) {
    // Passes the same point for both positions, with the button and modifier state given.
    Window.Device->DispatchMouse(Window.Root->Frame(), at, at, shift, kind, button, true);
  }

  TControlWindow Window;
  TFramePipette* Pipette = nullptr;
  TLines Log;
  TEventLogger Logger{&Log};

private:
  TScreenCaptureFunc fSaved = nullptr;
};

TEST_F(PipetteTest, SamplesWhileTheLeftButtonIsHeld) {
  ASSERT_TRUE(Pipette->Picture());
  EXPECT_EQ(Pipette->Picture()->GetBitmap()->Width(), 20);
  TFrameControl* bar = Window.Add(Window.Root.Get(), "bar");
  TFrameControl* caret = Window.Add(Window.Root.Get(), "caret");
  Pipette->Register(bar);
  Pipette->Register(caret);
  // Registering the same control twice keeps one entry.
  Pipette->Register(bar);
  EXPECT_EQ(Pipette->RegisteredCount(), 2);

  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, kMouseLeftBit, {310, 20});
  // The press at x 310 is right of 100, so it samples the orange half.
  EXPECT_EQ(Pipette->GetColor(), 0xFF8000u);
  EXPECT_FALSE(bar->IsEnabled());
  EXPECT_FALSE(caret->IsEnabled());
  Send(kxDrawFrameUtils::kMouseMove, 0, kMouseLeftBit, {50, 200});
  EXPECT_EQ(Pipette->GetColor(), 0x3366CCu);
  EXPECT_FALSE(bar->IsEnabled());
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, {50, 200});
  // Release enables the registered controls again.
  EXPECT_TRUE(bar->IsEnabled());
  EXPECT_TRUE(caret->IsEnabled());
  // The press and the held move each report a change.
  EXPECT_EQ(Log.size(), 2u);
  // Moves without the button sample nothing.
  Send(kxDrawFrameUtils::kMouseMove, 0, 0, {310, 20});
  // Only the press and the held move captured.
  EXPECT_EQ(TFakeScreen::Captures, 2);
}

TEST_F(PipetteTest, RightPressSamplesNothing) {
  TFrameControl* bar = Window.Add(Window.Root.Get(), "bar");
  Pipette->Register(bar);
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonRight, kMouseRightBit, {310, 20});
  EXPECT_EQ(TFakeScreen::Captures, 0);
  EXPECT_TRUE(bar->IsEnabled());
  EXPECT_TRUE(Log.empty());
}

TEST_F(PipetteTest, FailedCaptureGivesBlackAndStillReports) {
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, kMouseLeftBit, {310, 20});
  EXPECT_EQ(Pipette->GetColor(), 0xFF8000u);
  TFakeScreen::Broken = true;
  Send(kxDrawFrameUtils::kMouseMove, 0, kMouseLeftBit, {311, 20});
  // A failed capture still counts as a sample: the colour becomes 0 and a change is reported.
  EXPECT_EQ(Pipette->GetColor(), 0u);
  EXPECT_EQ(Log.size(), 2u);
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, {311, 20});
}

TEST_F(PipetteTest, DestroyedRegisteredControlIsDropped) {
  TFrameControl* bar = Window.Add(Window.Root.Get(), "bar");
  TFrameControl* other = Window.Add(Window.Root.Get(), "other");
  Pipette->Register(bar);
  Pipette->Register(other);
  // Once removed from the window, the control also leaves the pipette's list.
  Window.Root->RemoveChildAt(bar->IndexInParent()).Reset();
  EXPECT_EQ(Pipette->RegisteredCount(), 1);
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, kMouseLeftBit, {310, 20});
  EXPECT_FALSE(other->IsEnabled());
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, {310, 20});
  Pipette->Unregister(other);
  EXPECT_EQ(Pipette->RegisteredCount(), 0);
}

TEST_F(PipetteTest, SRGBDisplayLeavesSamplesUnchanged) {
  // With colour management on, the fake screen's samples come back unchanged.
  Pipette->SetColorManaged(true);
  Send(kxDrawFrameUtils::kMouseDown, kMouseButtonLeft, kMouseLeftBit, {310, 20});
  EXPECT_EQ(Pipette->GetColor(), 0xFF8000u);
  Send(kxDrawFrameUtils::kMouseMove, 0, kMouseLeftBit, {50, 20});
  EXPECT_EQ(Pipette->GetColor(), 0x3366CCu);
  Send(kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, 0, {50, 20});
}

}  // namespace
}  // namespace tamrel
