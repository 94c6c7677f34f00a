/*
 * Checks the drag form, a popup that shows one picture centred on the last point the form was
 * moved to. Until the first Show with a non-empty picture, the object keeps only the position and
 * picture. That Show creates the window and adds one form service. Later moves and picture changes
 * place the same window around the current centre. The fixture's fake platform backs the window,
 * and TearDown drops the form before the default colour and pending handlers are cleared.
 */
#include "controls/drag/kxDragForm.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {
namespace {

// An opaque single-colour picture of the given size; a zero width or height leaves the bitmap
// unfilled, giving the empty picture the tests use.
TRef<TImage> Picture(int32_t width, int32_t height) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  if (width > 0 && height > 0) bitmap->FillRect(bitmap->Bounds(), 0xFF336699u);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

class DragFormTest : public ::testing::Test {
protected:
  // The form is dropped before pending handlers are released, the same order the closing test
  // needs to see its window go.
  void TearDown() override {
    drag.Reset();
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }
  TFakePlatform platform;
  TRef<TDragForm> drag;
};

TEST_F(DragFormTest, TheDefaultPictureIs32Pixels) {
  TRef<TImage> first = DefaultDragImage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Params().Size.X, 32);
  EXPECT_EQ(first->Params().Size.Y, 32);
  TRef<TImage> second = DefaultDragImage();
  // Each call builds a new image rather than handing back a shared one.
  EXPECT_NE(first.Get(), second.Get());
}

TEST_F(DragFormTest, TheWindowComesOnTheFirstShowAtTheLastPosition) {
  const int32_t before = FormServicesCount();
  drag = MakeRef<TDragForm>(Picture(32, 20));
  drag->MoveTo(100, 200);
  EXPECT_EQ(drag->Window(), nullptr);
  EXPECT_FALSE(drag->IsShown());
  drag->MoveTo(150, 250);
  EXPECT_EQ(FormServicesCount(), before);
  drag->Show();
  ASSERT_NE(drag->Window(), nullptr);
  EXPECT_EQ(FormServicesCount(), before + 1);
  EXPECT_EQ(drag->Window()->Kind(), kWindowKindPopupAlt);
  EXPECT_TRUE(drag->IsShown());
  // Centred on (150, 250): half of 32 x 20 gives 150 - 16 = 134 and 250 - 10 = 240.
  EXPECT_EQ(BoundsText(drag->Window()->GetBounds()), BoundsText(TRect{134, 240, 166, 260}));
  // The window follows, shown.
  drag->MoveTo(51, 61);
  EXPECT_EQ(BoundsText(drag->Window()->GetBounds()), BoundsText(TRect{35, 51, 67, 71}));
  EXPECT_TRUE(drag->IsShown());
  // The picture is the window's content.
  TFrameControl* root = drag->Window()->RootControl();
  ASSERT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(BoundsText(root->ChildAt(0)->GetBounds()), BoundsText(TRect{0, 0, 32, 20}));
}

TEST_F(DragFormTest, ANewPictureResizesAroundTheSameCentre) {
  drag = MakeRef<TDragForm>(Picture(10, 10));
  drag->MoveTo(100, 100);
  drag->Show();
  EXPECT_EQ(BoundsText(drag->Window()->GetBounds()), BoundsText(TRect{95, 95, 105, 105}));
  drag->SetImage(Picture(41, 21));
  EXPECT_EQ(drag->WindowSize().X, 41);
  // Halves are rounded down: 41 / 2 = 20 gives left 80 and right 80 + 41 = 121; 21 / 2 = 10 gives
  // top 90 and bottom 111.
  EXPECT_EQ(BoundsText(drag->Window()->GetBounds()), BoundsText(TRect{80, 90, 121, 111}));
  EXPECT_TRUE(drag->IsShown());
  // No picture hides the window; a picture again does not show it by itself.
  drag->SetImage(nullptr);
  EXPECT_FALSE(drag->IsShown());
  EXPECT_EQ(drag->WindowSize().X, 0);
  drag->SetImage(Picture(8, 8));
  EXPECT_FALSE(drag->IsShown());
  drag->Show();
  EXPECT_EQ(BoundsText(drag->Window()->GetBounds()), BoundsText(TRect{96, 96, 104, 104}));
}

TEST_F(DragFormTest, AnEmptyPictureNeverShowsTheWindow) {
  drag = MakeRef<TDragForm>(Picture(0, 0));
  drag->MoveTo(10, 10);
  drag->Show();
  EXPECT_FALSE(drag->IsShown());
  drag = MakeRef<TDragForm>(nullptr);
  drag->Show();
  EXPECT_FALSE(drag->IsShown());
  // Hiding and closing: the window goes with the object.
  drag = MakeRef<TDragForm>(Picture(4, 4));
  drag->Show();
  ASSERT_TRUE(drag->IsShown());
  const int32_t open = FormServicesCount();
  drag.Reset();
  // The window does not go at once: the count drops only after the message pump runs and pending
  // handlers are released.
  platform.App->Pump();
  ReleasePendingHandlers();
  EXPECT_EQ(FormServicesCount(), open - 1);
}

}  // namespace
}  // namespace tamrel
