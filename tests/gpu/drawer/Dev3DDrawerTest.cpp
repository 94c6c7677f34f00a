// The GPU drawer on the recording renderer: the dirty rectangle, the clip,
// what fills hand to the screen, and the surface factory chain.
#include "gpu/drawer/Dev3DDrawer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gpu/screen/Screen3D.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/gpu/screen/ScreenDoubles.h"
#include "ui/drawform/kxDrawForm.h"

namespace tamrel::screen_test {
namespace {

class TPlainDrawForm : public TDrawForm {
 public:
  using TDrawForm::TDrawForm;
  void PaintTree(TDevDrawSurface*) override {}
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

class Dev3DDrawerTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fPlatform.emplace();
    fDrawer = MakeRef<TDev3DDrawer>(MakeRef<TDrawDevice2>(nullptr));
    fDrawer->SetBounds(nullptr, {0, 0}, {64, 48});
  }
  void TearDown() override {
    fDrawer.Reset();
    fPlatform.reset();
    ScreenTest::TearDown();
  }
  TRecordingRenderer* Renderer() { return RendererOf(fDrawer->Screen()); }

  std::optional<TFakePlatform> fPlatform;
  TRef<TDev3DDrawer> fDrawer;
};

TEST_F(Dev3DDrawerTest, InvalidateJoinsRectanglesAndEndPaintAnswersAndResets) {
  fDrawer->Invalidate({10, 10}, {20, 20});
  fDrawer->Invalidate({30, 5}, {40, 15});
  EXPECT_TRUE(SameRect(fDrawer->DirtyRect(), {10, 5, 40, 20}));
  fDrawer->BeginPaint();
  EXPECT_TRUE(SameRect(fDrawer->EndPaint(), {10, 5, 40, 20}));
  EXPECT_TRUE(SameRect(fDrawer->DirtyRect(), {0, 0, 0, 0}));

  fDrawer->Invalidate({5, 5}, {5, 9});
  EXPECT_TRUE(SameRect(fDrawer->DirtyRect(), kInvertedEmptyRect));
}

TEST_F(Dev3DDrawerTest, BoundsRetargetTheDeviceAndClipStaysInsideTheArea) {
  EXPECT_EQ(fDrawer->Kind(), kDrawerGpu);
  EXPECT_TRUE(SameRect(fDrawer->Device()->Target(), {0, 0, 64, 48}));
  EXPECT_TRUE(SameRect(fDrawer->GetBounds(), {0, 0, 64, 48}));
  fDrawer->BeginPaint();
  ASSERT_NE(Renderer(), nullptr);
  EXPECT_TRUE(SameRect(fDrawer->ClipRect(), {0, 0, 64, 48}));
  EXPECT_TRUE(fDrawer->SetClip({-5, 10}, {100, 20}));
  EXPECT_TRUE(SameRect(fDrawer->ClipRect(), {0, 10, 64, 20}));
  EXPECT_TRUE(SameRect(fDrawer->Screen()->GetDrawState().Viewport, {0, 10, 64, 20}));
  EXPECT_FALSE(fDrawer->SetClip({70, 0}, {80, 10}));
  EXPECT_TRUE(SameRect(fDrawer->ClipRect(), kInvertedEmptyRect));
  EXPECT_TRUE(fDrawer->ResetClip());
  fDrawer->EndPaint();
}

TEST_F(Dev3DDrawerTest, FillsClearDrawOrSkipByAlphaAndCover) {
  fDrawer->BeginPaint();
  ASSERT_NE(Renderer(), nullptr);
  const size_t clears = Renderer()->Clears.size(), draws = Renderer()->Draws.size();

  // Alpha 0: nothing drawn, the clip kept.
  fDrawer->SetClip({10, 10}, {20, 20});
  fDrawer->FillRect({0, 0}, {64, 48}, 0x00FF0000u);
  EXPECT_EQ(Renderer()->Clears.size(), clears);
  EXPECT_EQ(Renderer()->Draws.size(), draws);
  EXPECT_TRUE(SameRect(fDrawer->ClipRect(), {10, 10, 20, 20}));

  // Outside the clip: the clip goes back to the whole area; opaque and
  // covering, so it clears.
  fDrawer->FillRect({0, 0}, {64, 48}, 0xFF00FF00u);
  EXPECT_TRUE(SameRect(fDrawer->ClipRect(), {0, 0, 64, 48}));
  ASSERT_EQ(Renderer()->Clears.size(), clears + 1);
  EXPECT_EQ(Renderer()->Clears.back().Color, 0xFF00FF00u);
  EXPECT_EQ(Renderer()->Draws.size(), draws);

  // Translucent or partial: a quad.
  fDrawer->FillRect({0, 0}, {64, 48}, 0x80000000u);
  fDrawer->FillRect({1, 1}, {10, 10}, 0xFF0000FFu);
  EXPECT_EQ(Renderer()->Clears.size(), clears + 1);
  EXPECT_EQ(Renderer()->Draws.size(), draws + 2);
  fDrawer->EndPaint();
}

TEST(Dev3DDrawerRects, ShortOfSize) {
  EXPECT_FALSE(RectShortOfSize({0, 0, 64, 48}, 64, 48));
  EXPECT_FALSE(RectShortOfSize({-1, -1, 70, 50}, 64, 48));
  EXPECT_TRUE(RectShortOfSize({1, 0, 64, 48}, 64, 48));
  EXPECT_TRUE(RectShortOfSize({0, 0, 63, 48}, 64, 48));
  EXPECT_TRUE(RectShortOfSize({0, 0, 64, 47}, 64, 48));
}

bool gAvailable = true;
bool Available() { return gAvailable; }

std::vector<uint8_t> gEarlierKinds;
bool EarlierFactory(TDrawForm*, uint8_t kind) {
  gEarlierKinds.push_back(kind);
  return false;
}

TEST_F(Dev3DDrawerTest, TheFactoryGivesAnyFormTheGpuDrawerWhenAvailable) {
  TAvailable3D saved = InstallHook(Available3DHook, TAvailable3D::Of<&Available>());
  // The library's start-up installed the factory; this test wants it alone.
  FinalizeDev3DDrawer();
  TDrawSurfaceFactoryProc savedFactory = InstallHook(DrawSurfaceFactory, TDrawSurfaceFactoryProc{});
  InitializeDev3DDrawer();

  gAvailable = true;
  gEarlierKinds.clear();
  auto form = MakeRef<TPlainDrawForm>(kDrawerAny);
  ASSERT_NE(form->Surface(), nullptr);
  EXPECT_EQ(form->Surface()->Drawer()->Kind(), kDrawerGpu);
  auto* device = static_cast<TDev3DDrawer*>(form->Surface()->Drawer())->Device();
  EXPECT_EQ(device->Form(), form.Get());
  EXPECT_EQ(device->WindowHandle(), form->Controller()->WindowHandle());

  gAvailable = false;
  form->AttachSurface(nullptr);
  EXPECT_FALSE(Dev3DDrawerFactory(form.Get(), kDrawerAny));
  EXPECT_EQ(form->Surface(), nullptr);

  // An earlier factory is asked whenever the GPU surface is not made: for
  // kind 0, then again for kind 1; never after a GPU surface was made.
  FinalizeDev3DDrawer();
  DrawSurfaceFactory = TDrawSurfaceFactoryProc::Of<&EarlierFactory>();
  InitializeDev3DDrawer();
  EXPECT_FALSE(Dev3DDrawerFactory(form.Get(), kDrawerAny));
  EXPECT_EQ(gEarlierKinds, (std::vector<uint8_t>{kDrawerAny, kDrawerGpu}));
  gAvailable = true;
  gEarlierKinds.clear();
  EXPECT_TRUE(Dev3DDrawerFactory(form.Get(), kDrawerAny));
  EXPECT_EQ(gEarlierKinds, (std::vector<uint8_t>{kDrawerAny}));
  EXPECT_EQ(form->Surface()->Drawer()->Kind(), kDrawerGpu);
  gEarlierKinds.clear();
  EXPECT_TRUE(Dev3DDrawerFactory(form.Get(), kDrawerGpu));
  EXPECT_TRUE(gEarlierKinds.empty());
  form.Reset();

  FinalizeDev3DDrawer();
  DrawSurfaceFactory = savedFactory;
  InitializeDev3DDrawer();
  Available3DHook = saved;
}

}  // namespace
}  // namespace tamrel::screen_test
