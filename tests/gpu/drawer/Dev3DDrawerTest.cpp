// The GPU drawer on the recording renderer: the dirty rectangle, the clip,
// what fills hand to the screen, the textures of window pictures, and the
// surface factory chain.
#include "gpu/drawer/Dev3DDrawer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DExt2.h"
#include "gpu/textures/Dev3DTexStore.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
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

// The encoder window's preview: 480 x 270 fits one 512 x 512 tile.
TRef<TImage> PreviewPicture() {
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(480, 270, FormatR8G8B8);
  bitmap->FillRect(TRect{0, 0, 480, 270}, 0xFF336699u);
  return ImageFromBitmap(bitmap.Detach(), true, u"EncoderPreview");
}

TDrawerImageParams Placed(TDrawMatrix matrix) {
  TDrawerImageParams params;
  params.Matrix = matrix;
  return params;
}

// The one tile of the picture's texture in the drawer's window.
TTextureTile* OnlyTile(TDev3DDrawer* drawer, TImage* image) {
  TImageTex* texture = GetImageTexStore(image)->Find(drawer->GetTextureManager());
  if (!texture || texture->TileCount() != 1) return nullptr;
  return texture->TileAt(0);
}

int32_t LevelsOf(TTextureTile* tile) {
  return tile && tile->DeviceTexture() ? tile->DeviceTexture()->GetLevelCount() : 0;
}

// Level 1 of the tile's device texture was written: a mip chain was built.
bool ChainBuilt(TTextureTile* tile) {
  auto* texture = static_cast<TTestTexture*>(tile->DeviceTexture());
  return texture->GetLevelCount() > 1 && texture->Level(1)->Locks > 0;
}

class Dev3DDrawerMipsTest : public Dev3DDrawerTest {
 protected:
  void SetUp() override {
    Dev3DDrawerTest::SetUp();
    fSavedAgeLimit = TileAgeLimit.exchange(0);
  }
  void TearDown() override {
    TileAgeLimit = fSavedAgeLimit;
    Dev3DDrawerTest::TearDown();
  }
  void Draw(TImage* image, TDrawMatrix matrix) {
    fDrawer->BeginPaint();
    fDrawer->DrawImage(image, {0, 0}, {64, 48}, Placed(matrix));
    fDrawer->EndPaint();
  }

 private:
  uint32_t fSavedAgeLimit = 0;
};

// Only a picture drawn reduced samples the levels below its own size, so
// only its texture carries a mip chain.
TEST_F(Dev3DDrawerMipsTest, OnlyAReducedPictureGetsAMipChain) {
  const struct {
    const char* name;
    TDrawMatrix matrix;
    bool mips;
  } cases[] = {
      {"its own size", {1, 0, 0, 1}, false},
      {"enlarged", {2.5f, 0, 0, 1.25f}, false},
      {"mirrored", {-1, 0, 0, -1}, false},
      {"a quarter turn", {0, 1, -1, 0}, false},
      {"halved", {0.5f, 0, 0, 0.5f}, true},
      {"reduced one way", {1, 0, 0, 0.75f}, true},
      {"a quarter turn reduced", {0, 0.5f, -1, 0}, true},
      {"an eighth turn", {0.7071f, 0.7071f, -0.7071f, 0.7071f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRef<TImage> image = PreviewPicture();
    Draw(image.Get(), c.matrix);
    ASSERT_EQ(GetImageTexStore(image.Get())->Count(), 1);
    TTextureTile* tile = OnlyTile(fDrawer.Get(), image.Get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(LevelsOf(tile) > 1, c.mips);
    EXPECT_EQ(ChainBuilt(tile), c.mips);
    // Sampled as before either way: the driver's filtering stays the look.
    EXPECT_TRUE(static_cast<TTestTexture*>(tile->DeviceTexture())->MipFilter);
  }
}

// Tiles go back to a pool and serve the next picture: one reused from a
// reduced picture builds no chain for a full-size one, and a picture drawn
// reduced after full size gets its levels.
TEST_F(Dev3DDrawerMipsTest, AReusedTileFollowsHowItsNewPictureIsDrawn) {
  TRef<TImage> reduced = PreviewPicture();
  Draw(reduced.Get(), {0.5f, 0, 0, 0.5f});
  TTextureTile* tile = OnlyTile(fDrawer.Get(), reduced.Get());
  ASSERT_NE(tile, nullptr);
  ASSERT_GT(LevelsOf(tile), 1);
  reduced.Reset();

  TRef<TImage> preview = PreviewPicture();
  Draw(preview.Get(), {1, 0, 0, 1});
  ASSERT_EQ(OnlyTile(fDrawer.Get(), preview.Get()), tile) << "the pool's tile serves the next picture";
  EXPECT_EQ(LevelsOf(tile), 1);
  EXPECT_FALSE(tile->Dirty());

  // Drawn full size again: no texture made anew, no fill.
  const int asked = Renderer()->TexturesAsked;
  const int fills = static_cast<TTestTexture*>(tile->DeviceTexture())->Level(0)->Locks;
  Draw(preview.Get(), {1, 0, 0, 1});
  EXPECT_EQ(Renderer()->TexturesAsked, asked);
  EXPECT_EQ(static_cast<TTestTexture*>(tile->DeviceTexture())->Level(0)->Locks, fills);

  Draw(preview.Get(), {0.25f, 0, 0, 0.25f});
  EXPECT_GT(LevelsOf(tile), 1);
  EXPECT_TRUE(ChainBuilt(tile));
  // Back at full size the levels stay: the picture is not filled again.
  const int asked2 = Renderer()->TexturesAsked;
  Draw(preview.Get(), {1, 0, 0, 1});
  EXPECT_EQ(Renderer()->TexturesAsked, asked2);
  EXPECT_GT(LevelsOf(tile), 1);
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
