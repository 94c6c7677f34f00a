// The draw form and its device draw surface, on the fake platform with the
// software drawer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "ui/drawform/kxDrawForm.h"

namespace tamrel {
namespace {

// A form that counts paints and moves instead of drawing a tree. Fails makes the paint throw, and
// OnPaintTree runs drawing code inside the frame.
class TTestDrawForm : public TDrawForm {
public:
  using TDrawForm::TDrawForm;
  void PaintTree(TDevDrawSurface* surface) override {
    // Counted before the throw, so a failing paint still counts.
    ++Paints;
    if (Fails) throw std::runtime_error("paint");
    if (OnPaintTree) OnPaintTree(surface);
  }
  void FormMoved() override { ++Moves; }
  int32_t Paints = 0;
  int32_t Moves = 0;
  bool Fails = false;
  std::function<void(TDevDrawSurface*)> OnPaintTree;
};

class DrawFormTest : public ::testing::Test {
protected:
  // The fake platform and software surfaces are made before any form, which takes its drawer from
  // them.
  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
};

TEST_F(DrawFormTest, TheFormGetsItsSurfaceSizedToTheClientAreaWhenShown) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  ASSERT_NE(drawer, nullptr);
  form->Show();
  // 400 by 300 is the client size the form has when shown.
  EXPECT_EQ(DrawerRectText(drawer->Viewport()), "0,0,400,300");
  EXPECT_EQ(drawer->WindowHandle(), form->Controller()->Handle());
  // Shown means redrawn: one frame, presenting the whole window.
  EXPECT_EQ(drawer->Frames, 1);
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,0,400,300");
  form->SetBoundsXYWH(100, 100, 200, 100);
  // A resize sets the drawer's viewport to the new client size.
  EXPECT_EQ(DrawerRectText(drawer->Viewport()), "0,0,200,100");
  form->SetBoundsXYWH(150, 100, 200, 100);
  // Across both bound changes FormMoved ran once.
  EXPECT_EQ(form->Moves, 1);
}

// An uncovered window: the last frame is presented again without painting
// the tree (which would wipe what was drawn over it); a drawer that kept
// no picture has the window painted whole.
TEST_F(DrawFormTest, AnExposedFormPresentsItsLastFrameOrPaintsWhenNoneWasKept) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  ASSERT_NE(drawer, nullptr);
  form->Show();
  ASSERT_EQ(form->Paints, 1);
  // Taken after Show, so only the exposure's present is compared.
  const int32_t presents = drawer->Presents;
  form->ShowExposed();
  EXPECT_EQ(form->Paints, 1);
  EXPECT_EQ(drawer->Frames, 1);
  EXPECT_EQ(drawer->Presents, presents + 1);
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,0,400,300");

  // Without a kept picture the exposure has to paint and make a new frame.
  drawer->KeepsNoPicture = true;
  form->ShowExposed();
  EXPECT_EQ(form->Paints, 2);
  EXPECT_EQ(drawer->Frames, 2);
}

TEST_F(DrawFormTest, AFailedRequestForAnyKindIsAskedAgainForTheGpuKind) {
  surfaces.Enabled = false;
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  // Kind 0 is asked first and, when it fails, kind 1.
  EXPECT_EQ(surfaces.KindsAsked, (std::vector<int32_t>{0, 1}));
  // Without a surface painting and resizing do nothing.
  EXPECT_EQ(form->Surface(), nullptr);
  form->Show();
  form->Paint();
  form->SetBoundsXYWH(0, 0, 50, 50);
  EXPECT_EQ(form->Paints, 0);
  // With no surface the query answers false.
  EXPECT_FALSE(form->SurfaceQuery(1, nullptr));
}

TEST_F(DrawFormTest, RecreateSurfaceKeepsASurfaceOfTheKindAskedAndReplacesAnother) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  TDevDrawSurface* first = form->Surface();
  form->RecreateSurface(kDrawerAny);
  EXPECT_EQ(form->Surface(), first);
  form->RecreateSurface(kDrawerGpu);  // software only: kind 1 fails
  EXPECT_EQ(form->Surface(), nullptr);
  form->RecreateSurface(kDrawerAny);
  EXPECT_NE(form->Surface(), nullptr);
  // Made counts the first surface and the one made after the failed kind 1 request; the kept
  // surface added none.
  EXPECT_EQ(surfaces.Made, 2);
}

TEST_F(DrawFormTest, InvalidatingClampsToTheViewportAndIgnoresWhatLiesOutside) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  form->Show();
  TDevDrawSurface* surface = form->Surface();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  // The left edge -10 is clamped to 0.
  surface->Invalidate({-10, 5}, {20, 30});
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "0,5,20,30");
  drawer->EndPaint();
  // Both rectangles lie wholly outside the 400 by 300 viewport, so after EndPaint's reset the
  // dirty rectangle stays zero.
  surface->Invalidate({500, 10}, {600, 20});
  surface->Invalidate({-50, -50}, {-1, 10});
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "0,0,0,0");
}

TEST_F(DrawFormTest, AFailingPaintEndsTheFrameBeforeTheExceptionPassesOn) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  form->Show();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  drawer->Calls.clear();
  form->Fails = true;
  // Render brackets the paint with BeginPaint and EndPaint even when the tree throws, and EndPaint
  // gets the rectangle that was rendered.
  EXPECT_THROW(form->Surface()->Render({0, 0}, {10, 10}), std::runtime_error);
  EXPECT_EQ(drawer->Calls, (std::vector<std::string>{"BeginPaint", "EndPaint 0,0,10,10"}));
  // The clip is emptied once the frame ends.
  EXPECT_TRUE(IsRectEmpty(form->Surface()->ClipRect));
}

TEST_F(DrawFormTest, FillsAreMovedByTheOriginAndCutToTheClip) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  form->Show();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  drawer->Calls.clear();
  form->OnPaintTree = [](TDevDrawSurface* surface) {
    // The origin moves each fill by 10,20, while the clip is in window coordinates and does not
    // move.
    surface->Origin = {10, 20};
    surface->ClipRect = {0, 0, 50, 50};
    EXPECT_TRUE(surface->IsRectVisible({0, 0}, {5, 5}));
    EXPECT_FALSE(surface->IsRectVisible({40, 0}, {60, 10}));
    // 0..100 by 0..10 becomes 10..110 by 20..30 and is cut at x 50, giving 10,20,50,30.
    surface->FillRect({0, 0}, {100, 10}, 0xFF112233u);
    // Moved to 55..70, which lies entirely beyond the clip's edge at 50.
    surface->FillRect({45, 0}, {60, 10}, 0xFF112233u);  // left of the clip after moving: nothing
  };
  form->Surface()->Render({0, 0}, {0, 0});
  EXPECT_EQ(drawer->Calls, (std::vector<std::string>{"BeginPaint", "FillRect 10,20,50,30 #FF112233", "EndPaint 0,0,0,0"}));
  EXPECT_EQ(drawer->Pixel(10, 20), 0xFF112233u);
  // The clip's right edge is exclusive, so x 50 stays unpainted.
  EXPECT_EQ(drawer->Pixel(50, 20), 0u);
}

TEST_F(DrawFormTest, ImagesAreDrawnTranslatedByTheOriginAndTheRecordIsPutBack) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  form->Show();
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form.Get());
  auto* bitmap = new TDirectBitmap(4, 4, FormatA8R8G8B8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bitmap->Row32(y)[x] = {0x30, 0x20, 0x10, 0xFF};
  TRef<TImage> image = ImageFromBitmap(bitmap, true, u"square");
  drawer->Calls.clear();
  TDrawTransform params;
  InitDrawTransform(params);
  // An offset of 2,3 with a scale of 2 maps the 4 by 4 image to 8 by 8.
  TranslateDrawTransform(params, 2, 3);
  SetDrawTransformMatrix(params, {2, 0}, {0, 2});  // 8 x 8
  form->OnPaintTree = [&](TDevDrawSurface* surface) {
    surface->Origin = {100, 50};
    // The origin is added to the transform offset for the draw, putting the image at 102..110 by
    // 53..61, while the logged rectangle is the destination as given.
    surface->DrawImageEx(image.Get(), {0, 0}, {400, 300}, params);
    // Moved by the origin to 100,50, it is logged as 100,50,102,52.
    surface->DrawImage(image.Get(), {0, 0}, {2, 2}, 0, 0);  // cut to 2 x 2
    // A null image and an image placed 500 to the right produce no call.
    surface->DrawImageEx(nullptr, {0, 0}, {10, 10}, params);
    surface->DrawImage(image.Get(), {0, 0}, {400, 300}, 500, 0);  // off the window
  };
  form->Surface()->Render({0, 0}, {0, 0});
  EXPECT_EQ(drawer->Calls,
            (std::vector<std::string>{"BeginPaint", "DrawImage 0,0,400,300", "DrawImage 100,50,102,52", "EndPaint 0,0,0,0"}));
  // The offset is back to 2,3 after the draw.
  EXPECT_FLOAT_EQ(params.Offset.X, 2);
  EXPECT_FLOAT_EQ(params.Offset.Y, 3);
  EXPECT_EQ(drawer->Pixel(102, 53), 0xFF102030u);
  EXPECT_EQ(drawer->Pixel(109, 60), 0xFF102030u);
  // x 110 is just past the 8 pixels that start at 102.
  EXPECT_EQ(drawer->Pixel(110, 60), 0u);
  ReleaseDrawTransform(params);
}

TEST_F(DrawFormTest, OnlyImageTextElementsAreDrawn) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  TFontParams font;
  font.Size = 9;
  auto element = MakeRef<TFixedWidthTextElement>(u"abc", font);
  // A fixed-width text element has no image, so the checked draw answers false.
  EXPECT_FALSE(form->Surface()->DrawTextElementChecked(element.Get(), {0, 0}, {0, 0}, {30, 10}));
}

TEST(DarkColorTest, TheIntegerAverageBelow128IsDark) {
  // (127 + 128 + 128) / 3 = 127 is dark; 384 / 3 = 128 is not.
  EXPECT_TRUE(IsDarkColor(127, 128, 128));
  EXPECT_FALSE(IsDarkColor(128, 128, 128));
  EXPECT_TRUE(IsDarkColor(0xFF000000u));
  // White in the colour bytes is not dark, even with zero alpha.
  EXPECT_FALSE(IsDarkColor(0x00FFFFFFu));
}

TEST_F(DrawFormTest, CloseQueryHidesAndAsksToBeFreed) {
  auto form = MakeRef<TTestDrawForm>(kDrawerAny);
  form->Show();
  uint8_t action = kCloseIgnore;
  // Closing answers kCloseFree in place of kCloseIgnore and hides the form.
  form->CloseQuery(action);
  EXPECT_EQ(action, kCloseFree);
  EXPECT_FALSE(form->Visible());
}

TEST_F(DrawFormTest, CleaningUpTheLastFormEndsTheApplication) {
  auto first = MakeRef<TTestDrawForm>(kDrawerAny);
  auto second = MakeRef<TTestDrawForm>(kDrawerAny);
  // Releasing one of two forms keeps the application running; releasing the last one terminates
  // it.
  first = nullptr;
  EXPECT_FALSE(platform.App->TerminateCalled());
  second = nullptr;
  EXPECT_TRUE(platform.App->TerminateCalled());
}

}  // namespace
}  // namespace tamrel
