// The slide drawer on the GL device (llvmpipe off screen, 64 x 64): frames,
// restored state, group composition and colour grading, object blur and
// sharpening, layers, motion-blur sums, read-back, the warm pools, and the
// draw proxy drawing through the drawer the engine's factory makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "engine/draw/kx3DDrawer.h"
#include "gpu/textures/Dev3DYUV.h"
#include "gpu/device/Device3D.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/images/kxImage.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

constexpr int32_t kDrawerSize = 64;

uint32_t Grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }


bool SameState(const TDrawState& a, const TDrawState& b) {
  return std::memcmp(&a.Viewport, &b.Viewport, sizeof a.Viewport) == 0 && a.ViewRect.Left == b.ViewRect.Left &&
         a.ViewRect.Right == b.ViewRect.Right && a.ViewSize.Width == b.ViewSize.Width &&
         a.PixelOrigin.X == b.PixelOrigin.X && a.PixelOrigin.Y == b.PixelOrigin.Y;
}

// A draw item that fills a rectangle with a colour (none when the colour is
// 0), draws its children through the drawer, and records what it saw.
class TQuadItem : public TDrawItem {
 public:
  explicit TQuadItem(uint32_t colour = 0, TRect rect = {0, 0, kDrawerSize, kDrawerSize}) : Colour(colour), Rect(rect) {}

  float GetBlurAmount() override { return Blur; }
  float GetOpacity() override { return Opacity; }
  bool UsesGroupOpacity() override { return GroupOpacity; }
  bool UsesGroupColorGrade() override { return Grade.Mode != 0; }
  int32_t GetBlurKind() override { return BlurKind; }
  void GetColorGrade(TColorGradeParams& grade, TCustom3DDrawer*) override { grade = Grade; }
  void FrameDone() override { ++FramesDone; }
  void Draw(TCustom3DDrawer* drawer) override {
    ++Draws;
    auto* d = static_cast<T3DDrawer*>(drawer);
    T3DScreen* screen = d->Screen();
    TargetDepths.push_back(screen->RenderTargetDepth());
    if (ClearFirst) d->ClearTarget(kBlack, false);
    if (Before) Before(d);
    if (Colour != 0) {
      const auto l = static_cast<float>(Rect.Left), t = static_cast<float>(Rect.Top);
      const auto r = static_cast<float>(Rect.Right), b = static_cast<float>(Rect.Bottom);
      screen->DrawFilledQuad({Colour, Colour, Colour, Colour}, {T3DPoint{l, t, 0}, {r, t, 0}, {l, b, 0}, {r, b, 0}});
      // The states here map 1:1, so the picture's pixels are the rectangle
      // moved by the pixel origin.
      const TFloatPoint o = screen->GetDrawState().PixelOrigin;
      const auto ox = static_cast<int32_t>(o.X), oy = static_cast<int32_t>(o.Y);
      d->IncludeBounds({Rect.Left + ox, Rect.Top + oy, Rect.Right + ox, Rect.Bottom + oy});
    }
    for (TQuadItem* child : Children) d->DrawObject(child);
    if (Throw) throw std::runtime_error("item failed");
  }

  uint32_t Colour;
  TRect Rect;
  float Blur = 0;
  float Opacity = 100;
  bool GroupOpacity = false;
  int32_t BlurKind = 1;
  TColorGradeParams Grade;
  bool ClearFirst = false;
  bool Throw = false;
  std::vector<TQuadItem*> Children;  // kept alive by the test
  std::function<void(T3DDrawer*)> Before;
  int Draws = 0;
  int FramesDone = 0;
  std::vector<int32_t> TargetDepths;
};

class DrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(kDrawerSize, kDrawerSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
    fDrawer = MakeRef<T3DDrawer>(fScreen.Get());
    fDrawer->SetCaptureMode(true);
    fDrawer->CreateDeviceObjects();
  }
  void TearDown() override {
    fDrawer.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }

  // A root that clears the frame to black and draws the children.
  TRef<TQuadItem> Root(std::vector<TQuadItem*> children) {
    auto root = MakeRef<TQuadItem>();
    root->ClearFirst = true;
    root->Children = std::move(children);
    return root;
  }
  // One frame of the item, read back.
  TRef<TSysBitmap> Frame(TDrawItem* item) {
    EXPECT_TRUE(fDrawer->DrawItem(item, PixelState(kDrawerSize, kDrawerSize)));
    TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kDrawerSize, kDrawerSize, FormatA8R8G8B8);
    EXPECT_TRUE(fDrawer->ReadPixels(bitmap.Get()));
    return bitmap;
  }
  int32_t PoolATargets() const { return fDrawer->PoolA()->FreeCount() + fDrawer->PoolA()->InUseCount(); }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<T3DDrawer> fDrawer;
};

// --- Frames and restored state ---

TEST_F(DrawerTest, AnOutsideCallMakesOneFrameAndANestedOneJoinsIt) {
  auto inner = MakeRef<TQuadItem>(kRed, TRect{0, 0, 32, 32});
  auto outer = MakeRef<TQuadItem>();
  outer->ClearFirst = true;
  // From inside a Draw, DrawItem draws into the frame in progress.
  outer->Before = [&](T3DDrawer* d) { EXPECT_TRUE(d->DrawItem(inner.Get(), PixelState(kDrawerSize, kDrawerSize))); };
  const int32_t frames = fScreen->FrameCounter();
  auto frame = Frame(outer.Get());
  EXPECT_EQ(fScreen->FrameCounter(), frames + 1);
  EXPECT_EQ(outer->FramesDone, 1);
  EXPECT_EQ(inner->FramesDone, 0);
  EXPECT_EQ(inner->Draws, 1);
  EXPECT_EQ(fDrawer->Nesting(), 0);
  EXPECT_EQ(fScreen->DrawDepth(), 0);
  EXPECT_TRUE(PixelNear(frame.Get(), 10, 10, kRed, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 40, 40, kBlack, 0));
  // The frame's eye looks at the centre from the height's distance.
  EXPECT_EQ(fDrawer->Eye().X, 32.0f);
  EXPECT_EQ(fDrawer->Eye().Z, -64.0f);
}

TEST_F(DrawerTest, AThrowingItemLeavesTheStateAsBefore) {
  struct Case {
    const char* name;
    float opacity;
    float blur;
  } cases[] = {{"direct", 100, 0}, {"composed", 50, 0}, {"sharpened", 100, -50}, {"blurred", 100, 5000}};
  for (const Case& c : cases) {
    auto item = MakeRef<TQuadItem>(kWhite);
    item->Throw = true;
    item->GroupOpacity = true;
    item->Opacity = c.opacity;
    item->Blur = c.blur;
    auto root = Root({item.Get()});
    TDrawState before = PixelState(kDrawerSize, kDrawerSize);
    before.PixelOrigin = {3, 4};
    fScreen->SetDrawState(before);
    EXPECT_THROW(fDrawer->DrawItem(root.Get(), PixelState(kDrawerSize, kDrawerSize)), std::runtime_error) << c.name;
    EXPECT_TRUE(SameState(fScreen->GetDrawState(), before)) << c.name;
    EXPECT_TRUE(SameState(fDrawer->State(), before)) << c.name;
    EXPECT_EQ(fDrawer->Nesting(), 0) << c.name;
    EXPECT_EQ(fScreen->DrawDepth(), 0) << c.name;
    EXPECT_EQ(fDrawer->ShaderDepth(), 0) << c.name;
    EXPECT_FALSE(fDrawer->BlurActive()) << c.name;
    EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0) << c.name;
    EXPECT_EQ(root->FramesDone, 1) << c.name;
    // The next frame draws normally.
    item->Throw = false;
    auto frame = Frame(root.Get());
    EXPECT_EQ(fScreen->RenderTargetDepth(), 1) << c.name;
  }
}

TEST_F(DrawerTest, AScreenThatIsNotReadyDrawsNothingButStillBracketsTheFrame) {
  auto screen = MakeRef<T3DScreen>();  // no device
  auto drawer = MakeRef<T3DDrawer>(screen.Get());
  drawer->CreateDeviceObjects();
  EXPECT_FALSE(drawer->IsReady());
  auto item = MakeRef<TQuadItem>(kWhite);
  EXPECT_FALSE(drawer->DrawItem(item.Get(), PixelState(kDrawerSize, kDrawerSize)));
  EXPECT_EQ(item->Draws, 0);
  EXPECT_EQ(item->FramesDone, 1);
  EXPECT_EQ(screen->DrawDepth(), 0);
  EXPECT_EQ(drawer->GrabFrame(), nullptr);
}

// --- Group opacity ---

TEST_F(DrawerTest, GroupOpacityComposesOffScreen) {
  struct Case {
    float opacity;
    uint32_t grey;      // over black
    int32_t targets;    // pooled targets taken
    int draws;
  } cases[] = {{50, 127, 1, 1}, {40, 102, 1, 1}, {100, 255, 0, 1}, {0, 255, 0, 1}};
  for (const Case& c : cases) {
    fDrawer->PoolA()->Clear();
    auto group = MakeRef<TQuadItem>(kWhite);
    group->GroupOpacity = true;
    group->Opacity = c.opacity;
    auto root = Root({group.Get()});
    auto frame = Frame(root.Get());
    // Opacity 0 goes to DrawDirect: this item draws regardless.
    EXPECT_TRUE(PixelNear(frame.Get(), 20, 20, Grey(c.grey), 0)) << c.opacity;
    EXPECT_EQ(PoolATargets(), c.targets) << c.opacity;
    EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0) << c.opacity;
    EXPECT_EQ(group->Draws, c.draws) << c.opacity;
  }
}

TEST_F(DrawerTest, AComposedGroupLandsWhereItWouldBeDrawnDirectlyInAnOffsetViewport) {
  // The show's viewport is the middle of the target; client (0, 0) is its
  // top-left pixel.
  TDrawState state = PixelState(32, 32);
  state.Viewport = {16, 8, 48, 40};
  state.PixelOrigin = {16, 8};
  for (float opacity : {100.0f, 50.0f}) {
    auto group = MakeRef<TQuadItem>(kWhite, TRect{4, 4, 12, 12});
    group->GroupOpacity = true;
    group->Opacity = opacity;
    auto root = MakeRef<TQuadItem>();
    root->Before = [](T3DDrawer* d) { d->ClearTarget(kBlack, false); };
    root->Children = {group.Get()};
    ASSERT_TRUE(fDrawer->DrawItem(root.Get(), state));
    TRef<TSysBitmap> frame = NewSysDirectWrapper(kDrawerSize, kDrawerSize, FormatA8R8G8B8);
    ASSERT_TRUE(fDrawer->ReadPixels(frame.Get()));
    const uint32_t inside = Grey(opacity < 100 ? 127 : 255);
    EXPECT_TRUE(PixelNear(frame.Get(), 20, 12, inside, 0)) << opacity;
    EXPECT_TRUE(PixelNear(frame.Get(), 27, 19, inside, 0)) << opacity;
    EXPECT_TRUE(PixelNear(frame.Get(), 19, 11, kBlack, 0)) << opacity;
    EXPECT_TRUE(PixelNear(frame.Get(), 28, 20, kBlack, 0)) << opacity;
    EXPECT_TRUE(SameState(fScreen->GetDrawState(), fDrawer->State()));
  }
}

TEST_F(DrawerTest, ALayerIsComposedWithItsAlphaAndGoesBack) {
  for (float alpha : {127.0f, 0.0f}) {
    auto root = Root({});
    root->Before = [&](T3DDrawer* d) {
      d->ClearTarget(kBlack, false);
      TRenderTargetTexture* layer = d->BeginLayer();
      ASSERT_NE(layer, nullptr);
      d->Screen()->DrawFilledQuad({kWhite, kWhite, kWhite, kWhite},
                                  {T3DPoint{0, 0, 0}, {32, 0, 0}, {0, 32, 0}, {32, 32, 0}});
      d->EndLayer();
      d->DrawLayer(layer, alpha, PixelState(kDrawerSize, kDrawerSize));
    };
    root->ClearFirst = false;
    auto frame = Frame(root.Get());
    EXPECT_TRUE(PixelNear(frame.Get(), 10, 10, Grey(alpha == 0 ? 0 : 127), 1)) << alpha;
    EXPECT_TRUE(PixelNear(frame.Get(), 40, 40, kBlack, 0)) << alpha;
    EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0);
    EXPECT_EQ(fDrawer->ShaderDepth(), 0);
  }
}

// --- Colour grade ---

// A 32^3 cube looked up at (r, 1 - g, 1 - b); invertRed gives 1 - r back.
TRef<T3DTexture> Cube(T3DRenderer* renderer, bool invertRed) {
  constexpr int32_t n = 32;
  TRef<T3DTexture> cube = renderer->CreateVolumeTexture(n, n, n);
  auto* surface = cube ? dynamic_cast<TVolumeSurface*>(cube->GetSurface(0)) : nullptr;
  if (!surface) return nullptr;
  TRef<TBitmap> box = surface->LockBox(0, 0, 0, n, n, n);
  auto* rows = static_cast<TDibBitmap*>(box.Get());
  auto byte = [](double v) { return static_cast<uint32_t>(std::nearbyint(v * 255)); };
  for (int32_t z = 0; z < n; ++z)
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const double r = x / 31.0, g = 1 - y / 31.0, b = 1 - z / 31.0;
        const uint32_t c = 0xFF000000u | byte(invertRed ? 1 - r : r) << 16 | byte(g) << 8 | byte(b);
        std::memcpy(rows->Row(z * n + y) + 4 * x, &c, 4);
      }
  cube->SetFilter(1);
  return surface->UnlockBox(std::move(box)) ? cube : nullptr;
}

TEST(VideoProgramForTest, OnlyAGradedFrameReadsACubeAndOnlyAMixedGradeTheSecond) {
  struct Case {
    bool ChromaKey, Deinterlace, Graded;
    float Mix;
    std::string_view Program;
    float Reduction = 1;
    TVideoFit Fit = {};
  } cases[] = {{false, false, false, 0.0f, "video"},
               {false, false, false, 0.0f, "video_texel", 1, {.TexelForTexel = true}},
               {false, false, false, 0.0f, "video_texel_opaque", 1, {.TexelForTexel = true, .Opaque = true}},
               {false, false, false, 0.0f, "video_opaque", 0.5f, {.Opaque = true}},
               {false, false, false, 0.0f, "video_reduced_narrow_opaque", 1.5f, {.Opaque = true}},
               {false, false, false, 0.0f, "video_reduced_opaque", 2.0f, {.Opaque = true}},
               {false, false, true, 0.0f, "color_grade_video_one_cube", 1, {.TexelForTexel = true, .Opaque = true}},
               {true, false, false, 0.0f, "video_chromakey", 1, {.TexelForTexel = true, .Opaque = true}},
               {true, false, true, 0.0f, "color_grade_chromakey", 1, {.TexelForTexel = true, .Opaque = true}},
               {false, false, false, 0.0f, "video", 1.005f},
               {false, false, false, 0.0f, "video_reduced_narrow", 1.2f},
               {false, false, false, 0.0f, "video_reduced_narrow", 1.5f},
               {false, false, false, 0.0f, "video_reduced", 1.6f},
               {false, false, false, 0.0f, "video_reduced", 3.0f},
               {false, false, true, 0.0f, "color_grade_video_one_cube", 2.0f},
               {false, true, false, 0.0f, "video_deinter", 2.0f},
               {false, true, true, 0.0f, "color_grade_deinter", 2.0f},
               {false, false, true, 0.0f, "color_grade_video_one_cube"},
               {false, false, true, 0.5f, "color_grade_video"},
               {false, false, true, -0.0f, "color_grade_video_one_cube"},
               {false, true, false, 0.0f, "video_deinter"},
               {true, false, false, 0.0f, "video_chromakey"},
               {true, true, false, 0.0f, "video_chroma_deinter"},
               {true, false, true, 0.5f, "color_grade_chromakey"},
               {true, true, true, 1.0f, "color_grade_chroma_deinter"}};
  for (const Case& c : cases)
    EXPECT_EQ(VideoProgramFor(c.ChromaKey, c.Deinterlace, c.Graded, c.Mix, c.Reduction, c.Fit), c.Program)
        << c.ChromaKey << c.Deinterlace << c.Graded << c.Mix << " " << c.Reduction << " " << c.Fit.TexelForTexel
        << c.Fit.Opaque;
}

TEST_F(DrawerTest, AColourGradedGroupGoesThroughTheCubes) {
  fScreen->BeginDraw();  // volume textures need the renderer's frame context
  TRef<T3DTexture> identity = Cube(fScreen->Renderer(), false);
  TRef<T3DTexture> inverting = Cube(fScreen->Renderer(), true);
  fScreen->EndDraw(false);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(inverting);
  const uint32_t colour = 0xFF4080C0u;
  struct Case {
    const char* name;
    T3DTexture* table;
    uint32_t expected;
  } cases[] = {{"identity", identity.Get(), colour}, {"inverted red", inverting.Get(), 0xFFBF80C0u}};
  for (const Case& c : cases) {
    auto group = MakeRef<TQuadItem>(colour);
    group->Grade = {1.0f, c.table, c.table, 1};
    auto root = Root({group.Get()});
    auto frame = Frame(root.Get());
    EXPECT_TRUE(PixelNear(frame.Get(), 30, 30, c.expected, 1)) << c.name;
    EXPECT_EQ(fDrawer->ShaderDepth(), 0);
  }
}

// --- Blur and sharpening ---

TEST_F(DrawerTest, BlurStartsAtOneHundredThousandth) {
  struct Case {
    float blur;
    bool blurred;
  } cases[] = {{0.000005f, false}, {0.00001f, true}, {0, false}};
  for (const Case& c : cases) {
    fDrawer->PoolA()->Clear();
    auto item = MakeRef<TQuadItem>(kWhite, TRect{16, 16, 48, 48});
    item->Blur = c.blur;
    auto root = Root({item.Get()});
    auto frame = Frame(root.Get());
    EXPECT_EQ(PoolATargets() > 0, c.blurred) << c.blur;
    EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, kWhite, 1)) << c.blur;
    EXPECT_FALSE(fDrawer->BlurActive());
  }
}

TEST_F(DrawerTest, ABlurredItemSpreadsOverItsEdgeAndKeepsItsBounds) {
  auto plain = MakeRef<TQuadItem>(kWhite, TRect{16, 16, 48, 48});
  auto blurred = MakeRef<TQuadItem>(kWhite, TRect{16, 16, 48, 48});
  blurred->Blur = 8000;  // 8 pixels
  auto sharp = Frame(Root({plain.Get()}).Get());
  auto soft = Frame(Root({blurred.Get()}).Get());
  EXPECT_TRUE(PixelNear(sharp.Get(), 14, 32, kBlack, 0));
  // Outside the edge grey appears; deep inside it stays white; far out black.
  const uint32_t outside = PixelAt(soft.Get(), 14, 32) & 0xFF;
  EXPECT_GT(outside, 20u);
  EXPECT_LT(outside, 200u);
  EXPECT_TRUE(PixelNear(soft.Get(), 32, 32, kWhite, 8));
  EXPECT_TRUE(PixelNear(soft.Get(), 2, 2, kBlack, 2));
  EXPECT_EQ(fDrawer->Bounds().Left, 16);
  EXPECT_EQ(fDrawer->Bounds().Bottom, 48);
}

TEST_F(DrawerTest, SharpeningIsNeverNestedAndLeavesFlatAreasAlone) {
  auto inner = MakeRef<TQuadItem>(kRed, TRect{8, 8, 24, 24});
  inner->Blur = -80;
  auto outer = MakeRef<TQuadItem>(Grey(100));
  outer->Blur = -50;
  outer->Children = {inner.Get()};
  auto frame = Frame(Root({outer.Get()}).Get());
  // The outer item draws into a capture; the inner one into the same target.
  ASSERT_EQ(outer->TargetDepths.size(), 1u);
  ASSERT_EQ(inner->TargetDepths.size(), 1u);
  EXPECT_EQ(outer->TargetDepths[0], 2);
  EXPECT_EQ(inner->TargetDepths[0], 2);
  // Flat areas come through the unsharp mask unchanged.
  EXPECT_TRUE(PixelNear(frame.Get(), 50, 50, Grey(100), 1));
  EXPECT_TRUE(PixelNear(frame.Get(), 16, 16, kRed, 1));
  EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0);
  EXPECT_EQ(fDrawer->ShaderDepth(), 0);
}

TEST_F(DrawerTest, ATextBlurBracketBlursWhatIsDrawnInside) {
  auto root = Root({});
  root->Before = [](T3DDrawer* d) {
    d->ClearTarget(kBlack, false);
    d->BeginBlur();
    EXPECT_TRUE(d->BlurActive());
    d->Screen()->DrawFilledQuad({kWhite, kWhite, kWhite, kWhite},
                                {T3DPoint{16, 16, 0}, {48, 16, 0}, {16, 48, 0}, {48, 48, 0}});
    d->IncludeBounds({16, 16, 48, 48});
    d->EndBlur(true, 8);
    EXPECT_FALSE(d->BlurActive());
  };
  root->ClearFirst = false;
  auto frame = Frame(root.Get());
  const uint32_t outside = PixelAt(frame.Get(), 14, 32) & 0xFF;
  EXPECT_GT(outside, 20u);
  EXPECT_LT(outside, 200u);
  EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0);
}

// --- Programs ---

TEST_F(DrawerTest, TheShaderStackPopsBackToNoProgram) {
  auto root = Root({});
  root->Before = [](T3DDrawer* d) {
    d->PopShader();  // empty: stays without a program
    EXPECT_EQ(d->ShaderDepth(), 0);
    d->PushShader(d->Shader("premul4"));
    d->PushShader(d->Shader("unsharp"));
    d->PopShader();
    EXPECT_EQ(d->ShaderDepth(), 1);
    d->PopShader();
    d->PopShader();
    EXPECT_EQ(d->ShaderDepth(), 0);
  };
  root->Colour = kRed;
  auto frame = Frame(root.Get());
  // The fill used the screen's own program again.
  EXPECT_TRUE(PixelNear(frame.Get(), 5, 5, kRed, 0));
  for (const char* name : {"unsharp", "color_grade_prem", "color_grade_linear_prem", "premul4", "motion_blur",
                           "color_grade_video", "colorgradevideo2", "color_grade_chroma_deinter"})
    EXPECT_NE(fDrawer->Shader(name), nullptr) << name;
  EXPECT_EQ(fDrawer->Shader("no such program"), nullptr);
}

// --- Motion blur ---

TEST_F(DrawerTest, SubFramesAreSummedWithTheirWeights) {
  auto root = Root({});
  root->ClearFirst = false;
  root->Before = [](T3DDrawer* d) {
    d->BeginAccumulation();
    const uint32_t greys[] = {60, 120, 180};
    for (int i = 0; i < 3; ++i) {
      const uint32_t c = Grey(greys[i]);
      d->Screen()->DrawFilledQuad({c, c, c, c}, {T3DPoint{0, 0, 0}, {kDrawerSize, 0, 0}, {0, kDrawerSize, 0}, {kDrawerSize, kDrawerSize, 0}});
      d->Accumulate(0.25, i == 2 ? 4.0 / 3.0 : 1.0);
    }
    d->FinishAccumulation();
  };
  auto frame = Frame(root.Get());
  EXPECT_TRUE(PixelNear(frame.Get(), 0, 0, Grey(120), 2));
  EXPECT_TRUE(PixelNear(frame.Get(), 63, 63, Grey(120), 2));
  EXPECT_EQ(fDrawer->PoolB()->InUseCount(), 0);
  EXPECT_EQ(fDrawer->ShaderDepth(), 0);
  EXPECT_EQ(fScreen->RenderTargetDepth(), 1);
}

// --- Read-back and warm pools ---

TEST_F(DrawerTest, ReadPixelsOutsideCaptureModeLeavesTheBitmap) {
  fDrawer->SetCaptureMode(false);
  EXPECT_FALSE(fDrawer->FrameExact());
  auto root = Root({});
  root->Colour = kRed;
  fDrawer->DrawItem(root.Get(), PixelState(kDrawerSize, kDrawerSize));
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kDrawerSize, kDrawerSize, FormatA8R8G8B8);
  const uint32_t marker = 0xFF123456u;
  std::memcpy(bitmap->Row(3) + 4 * 3, &marker, 4);
  EXPECT_TRUE(fDrawer->ReadPixels(bitmap.Get()));
  EXPECT_EQ(PixelAt(bitmap.Get(), 3, 3), marker);

  fDrawer->SetCaptureMode(true);
  EXPECT_TRUE(fDrawer->FrameExact());
  EXPECT_TRUE(fDrawer->DrawItem(root.Get(), PixelState(kDrawerSize, kDrawerSize)));
  TRef<TImage> grabbed = fDrawer->GrabFrame();
  ASSERT_NE(grabbed, nullptr);
  TBitmap* bitmap2 = grabbed->GetBitmap();
  ASSERT_NE(bitmap2, nullptr);
  EXPECT_EQ(bitmap2->Width(), kDrawerSize);
  EXPECT_TRUE(PixelNear(bitmap2, 5, 5, kRed, 0));
}

TEST_F(DrawerTest, AfterAWarmUpFrameTheSameTreeTakesNoNewTarget) {
  auto group = MakeRef<TQuadItem>(kWhite, TRect{0, 0, 32, 32});
  group->GroupOpacity = true;
  group->Opacity = 50;
  auto blurred = MakeRef<TQuadItem>(kRed, TRect{32, 32, 56, 56});
  blurred->Blur = 3000;
  auto root = Root({group.Get(), blurred.Get()});
  Frame(root.Get());
  const int32_t objects = fScreen->ObjectCount();
  const int32_t pooled = PoolATargets();
  for (int i = 0; i < 3; ++i) {
    auto frame = Frame(root.Get());
    EXPECT_TRUE(PixelNear(frame.Get(), 10, 10, Grey(127), 0));
  }
  EXPECT_EQ(fScreen->ObjectCount(), objects);
  EXPECT_EQ(PoolATargets(), pooled);
}

TEST_F(DrawerTest, YuvImagesAreTrackedUntilTheyGoAndReleasedWithTheDrawer) {
  TRef<T3DYUV> first = fDrawer->CreateYuvImage(32, 32, false, false);
  TRef<T3DYUV> second = fDrawer->CreateYuvImage(16, 16, true, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(fDrawer->YuvImageCount(), 2);
  EXPECT_NE(second->PlaneTexture(fc_alpha), nullptr);  // the RGBA plane
  first.Reset();
  EXPECT_EQ(fDrawer->YuvImageCount(), 1);
  // The drawer goes first: the image survives without its device textures
  // and without a link back to the drawer.
  fDrawer.Reset();
  EXPECT_EQ(second->PlaneTexture(fc_alpha), nullptr);
  EXPECT_FALSE(second->OnRelease);
  second.Reset();
}

// --- The proxy through the engine's factory ---

class TProxyRoot : public TCustomRootItem {
 public:
  bool SelectSlides(std::span<TRefObject* const> containers, TRefObject*) override { return !containers.empty(); }
  void Draw(TCustom3DDrawer* drawer) override {
    auto* d = static_cast<T3DDrawer*>(drawer);
    SawFrameExact = d->FrameExact();
    d->ClearTarget(kBlack, false);
    d->DrawObject(&Group);
  }
  TQuadItem Group{kWhite, {0, 0, 8, 16}};
  bool SawFrameExact = false;
};

TRef<TCustomRootItem> MakeProxyRoot(uint8_t) { return MakeRef<TProxyRoot>(); }

TEST(DrawerProxyTest, TheOffscreenProxyDrawsThroughTheFactoryMadeDrawer) {
  ASSERT_TRUE(DrawerFactoryHook);
  const TRootItemFactory previous = RootItemFactoryHook;
  RootItemFactoryHook = TRootItemFactory::Of<&MakeProxyRoot>();
  {
    TRef<TDrawProxy> proxy = MakeOffscreenDrawProxy();
    auto* root = static_cast<TProxyRoot*>(proxy->Root());
    ASSERT_NE(root, nullptr);
    root->Group.GroupOpacity = true;
    root->Group.Opacity = 50;
    ASSERT_NE(dynamic_cast<T3DDrawer*>(proxy->Wrapper()->Drawer()), nullptr);
    ASSERT_TRUE(proxy->Resize({0, 0}, {16, 16}, PixelState(16, 16)));
    // RGB output: the frame comes back as drawn.
    ASSERT_TRUE(proxy->Wrapper()->Setup({16, 16}, false, false, false, false, false));
    proxy->Wrapper()->SetReadBack(TCustom3DDrawer::kReadBackFrame);
    TRef<TSysBitmap> frame = NewSysDirectWrapper(16, 16, FormatA8R8G8B8);
    proxy->Wrapper()->SetTargetBitmap(frame.Get());
    proxy->Wrapper()->SetPass(TDeviceWrapper::kPassFrame);
    TRefObject* container = root;
    ASSERT_TRUE(proxy->Render(std::span(&container, 1), nullptr));
    EXPECT_TRUE(root->SawFrameExact);
    EXPECT_TRUE(PixelNear(frame.Get(), 4, 8, Grey(127), 1));
    EXPECT_TRUE(PixelNear(frame.Get(), 12, 8, kBlack, 1));
  }
  RootItemFactoryHook = previous;
}

}  // namespace
}  // namespace tamrel
