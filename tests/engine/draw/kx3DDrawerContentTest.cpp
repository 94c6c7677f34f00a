// The slide drawer's content services on the GL device (llvmpipe off screen,
// 64 x 64): pictures directly and through the texture store, video frames
// from their planes, boxes and borders, the blur bounds and masked content.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/draw/kx3DDrawer.h"
#include "gpu/device/Device3D.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/gpu/effects/EffectTestKit.h"

namespace tamrel {
namespace {

// Side of the off-screen device and of every frame read back.
constexpr int32_t kSize = 64;

// The channel helpers read words in the 0xAARRGGBB order that kRed and the other constants use.
int32_t Red(uint32_t c) { return static_cast<int32_t>((c >> 16) & 0xFF); }
int32_t Green(uint32_t c) { return static_cast<int32_t>((c >> 8) & 0xFF); }
int32_t Blue(uint32_t c) { return static_cast<int32_t>(c & 0xFF); }

// Turns a rectangle into an array, so EXPECT_EQ compares all four sides at once and prints them.
std::array<int32_t, 4> Sides(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }


// A draw item that runs a function with the drawer.
class TFnItem : public TDrawItem {
 public:
  explicit TFnItem(std::function<void(T3DDrawer*)> draw) : fDraw(std::move(draw)) {}
  // The cast assumes the item is drawn by a T3DDrawer, as every Frame call here does through
  // fDrawer.
  void Draw(TCustom3DDrawer* drawer) override { fDraw(static_cast<T3DDrawer*>(drawer)); }
  // Tests that need an item under a blur set BlurSwitch before drawing.
  bool GetBlurSwitch() override { return BlurSwitch; }
  bool BlurSwitch = false;

 private:
  std::function<void(T3DDrawer*)> fDraw;
};

// A device texture of one colour, as a bitmap store may carry.
class TSolidTexture : public TCustomTexture {
 public:
  TSolidTexture(T3DScreen* screen, uint32_t colour) : TCustomTexture(screen), fColour(colour) {}
  // Fills every pixel of level 0 with the four bytes of fColour. The texture's size comes from
  // SetSize, which the tests call before tagging a picture with it.
  void LoadContent(TBitmap* level0) override {
    auto* rows = static_cast<TSysBitmap*>(level0);
    for (int32_t y = 0; y < rows->Height(); ++y)
      for (int32_t x = 0; x < rows->Width(); ++x) std::memcpy(rows->Row(y) + 4 * x, &fColour, 4);
  }

 private:
  uint32_t fColour;
};

// The bitmap's reference is handed over to the picture through Detach.
TRef<TImage> SolidImage(int32_t width, int32_t height, uint32_t colour) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) std::memcpy(bitmap->Row(y) + 4 * x, &colour, 4);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// Locks, writes, unlocks and commits the three planes (chroma samples at
// chroma coordinates).
using TSample = std::function<int32_t(int32_t x, int32_t y)>;
// Each plane is locked, filled sample by sample and unlocked in Y, U, V order. A lock that does
// not give a TSysBitmap returns false at once, without committing. A failed unlock only makes the
// result false: the other planes are still written, and Commit runs after the loop.
bool WritePlanes(T3DYUV* frame, const TSample& y, const TSample& u, const TSample& v) {
  const TSample* samples[3] = {&y, &u, &v};
  const TFrameComponent planes[3] = {fc_y, fc_u, fc_v};
  bool written = true;
  for (int32_t i = 0; i < 3; ++i) {
    auto* rows = dynamic_cast<TSysBitmap*>(frame->LockPlane(planes[i]));
    if (!rows) return false;
    // Chroma planes take the frame's chroma sizes, so a sampler for U or V is called with chroma
    // coordinates: for a 64-wide frame, x below 16 covers the left 32 pixels.
    const int32_t w = i == 0 ? frame->Width : frame->ChromaWidth(), h = i == 0 ? frame->Height : frame->ChromaHeight();
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) rows->Row(r)[c] = static_cast<uint8_t>((*samples[i])(c, r));
    written = frame->UnlockPlane(planes[i], rows) && written;
  }
  frame->Commit();
  return written;
}

// A sampler giving the same value everywhere.
TSample Flat(int32_t value) {
  return [value](int32_t, int32_t) { return value; };
}

// The studio-range conversion of 8-bit samples with a coefficient vector.
std::array<double, 3> StudioRgb(int32_t Y, int32_t U, int32_t V, const float* k) {
  // With these scales, Y 16 gives about 0 and Y 235 about 1.0. For example, Y 120 gives (0.4706 -
  // 0.0625) x 1.16438 = 0.475. The coefficients are applied as V to red, V and U to green, and U
  // to blue. The result is not clamped: callers clamp each channel to 0..1.
  const double y = (Y / 255.0 - 0.0625) * 1.16438, u = U / 255.0 - 0.50196, v = V / 255.0 - 0.50196;
  return {y + v * k[0], y - v * k[1] - u * k[2], y + u * k[3]};
}

class DrawerContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    // The device, screen and drawer are all kSize square, so PixelState maps one unit to one pixel
    // of the read-back frame.
    fDevice = engine->CreateOffscreenDevice(kSize, kSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
    fDrawer = MakeRef<T3DDrawer>(fScreen.Get());
    // Capture mode is on for every drawer in this suite, including the ones some tests remake.
    fDrawer->SetCaptureMode(true);
    fDrawer->CreateDeviceObjects();
  }
  void TearDown() override {
    // The cubes go first, then the drawer, screen and device, in the reverse order of their
    // creation.
    fCubes.clear();
    fDrawer.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }

  // One frame cleared to a colour, then the function, read back.
  TRef<TSysBitmap> Frame(std::function<void(T3DDrawer*)> draw, uint32_t clear = kBlack) {
    // The item clears the target before running the test's drawing, so pixels the drawing leaves
    // alone read back as the clear colour.
    TFnItem item([&](T3DDrawer* d) {
      d->ClearTarget(clear, false);
      draw(d);
    });
    // EXPECT rather than ASSERT, so a failed draw still returns a bitmap for the checks that
    // follow.
    EXPECT_TRUE(fDrawer->DrawItem(&item, PixelState(kSize, kSize)));
    TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kSize, kSize, FormatA8R8G8B8);
    EXPECT_TRUE(fDrawer->ReadPixels(bitmap.Get()));
    return bitmap;
  }
  static uint32_t Pixel(TSysBitmap* bitmap, int32_t x, int32_t y) {
    uint32_t c;
    // memcpy reads the 4-byte pixel without depending on the row's alignment.
    std::memcpy(&c, bitmap->Row(y) + 4 * x, 4);
    return c;
  }
  // An identity grade with both tables set, as the video object gives.
  TColorGradeParams IdentityGrade() {
    // The cube is created inside a BeginDraw / EndDraw pair on the screen.
    fScreen->BeginDraw();
    fCubes.push_back(screen_test::IdentityCube(fScreen->Renderer()));
    fScreen->EndDraw(false);
    EXPECT_TRUE(fCubes.back());
    // Both tables point at the same cube, which stays alive in fCubes until TearDown so the
    // grade's pointers remain valid.
    return {0, fCubes.back().Get(), fCubes.back().Get(), 0};
  }
  TRef<T3DYUV> PlanarFrame(int32_t w, int32_t h) {
    fScreen->BeginDraw();
    // The third argument false asks for a planar frame; the RGB frame test passes true and gets no
    // Y plane.
    TRef<T3DYUV> frame = fDrawer->CreateYuvImage(w, h, false, false);
    fScreen->EndDraw(false);
    EXPECT_TRUE(frame->PlaneTexture(fc_y));
    return frame;
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<T3DDrawer> fDrawer;
  std::vector<TRef<T3DTexture>> fCubes;
};

// Axes of one unit per pixel, so a picture or frame is drawn at its own pixel size from its
// origin.
constexpr T3DVector kUnitX{1, 0, 0}, kUnitY{0, 1, 0};

// --- Pictures ---

TEST_F(DrawerContentTest, OpacityTruncatesForADirectTextureAndRoundsForTheTextureItem) {
  TRef<TImage> stored = SolidImage(16, 16, kWhite);
  TRef<TImage> direct = SolidImage(16, 16, kRed);
  TRef<TSolidTexture> texture = MakeRef<TSolidTexture>(fScreen.Get(), kWhite);
  texture->SetSize(16, 16);
  // Tagging the red picture with a white texture makes the drawer use that texture: white rather
  // than red is expected where it is drawn.
  direct->Store()->AddTag(texture.Detach());
  // The direct texture wins over the picture's own pixels (red).
  for (auto [opacity, directGrey, itemGrey] : {std::tuple{50.0f, 127, 128}, {100.0f, 255, 255}}) {
    SCOPED_TRACE(opacity);
    TImageDrawParams params;
    params.Opacity = opacity;
    TRef<TSysBitmap> frame = Frame([&](T3DDrawer* d) {
      d->DrawImage(direct.Get(), params, {0, 0, 0}, {0, 0}, kUnitX, kUnitY);
      d->DrawImage(stored.Get(), params, {32, 0, 0}, {0, 0}, kUnitX, kUnitY);
    });
    // At 50 the direct texture gives 127 (255 x 0.5 = 127.5 truncated) and the texture item gives
    // 128 (rounded). At 100 both give 255.
    EXPECT_EQ(Pixel(frame.Get(), 8, 8), 0xFF000000u | directGrey * 0x010101u);
    EXPECT_EQ(Pixel(frame.Get(), 40, 8), 0xFF000000u | itemGrey * 0x010101u);
    // The gap between the picture at 0..16 and the one at 32..48 stays as cleared.
    EXPECT_EQ(Pixel(frame.Get(), 20, 8), kBlack);
  }
}

TEST_F(DrawerContentTest, LevelTwoCoversTheSameAreaAsLevelZero) {
  TRef<TImage> image = SolidImage(32, 32, kRed);
  for (int32_t level : {0, 2}) {
    SCOPED_TRACE(level);
    TImageDrawParams params;
    params.Level = level;
    // A 16 x 16 crop. With the pivot at its top-left corner (8, 8) and the origin at (16, 16), it
    // covers pixels 16..32 at both levels.
    params.Crop = {8, 8, 24, 24};
    TRef<TSysBitmap> frame =
        Frame([&](T3DDrawer* d) { d->DrawImage(image.Get(), params, {16, 16, 0}, {8, 8}, kUnitX, kUnitY); });
    // The crop's 16 x 16 pixels with its top-left corner on the origin.
    EXPECT_EQ(Pixel(frame.Get(), 17, 17), kRed);
    EXPECT_EQ(Pixel(frame.Get(), 30, 30), kRed);
    EXPECT_EQ(Pixel(frame.Get(), 14, 20), kBlack);
    EXPECT_EQ(Pixel(frame.Get(), 33, 20), kBlack);
    EXPECT_EQ(Pixel(frame.Get(), 20, 33), kBlack);
  }
}

TEST_F(DrawerContentTest, AnEmptyCropDrawsTheWholePicture) {
  TRef<TImage> image = SolidImage(16, 16, kRed);
  // A zero rectangle and one of zero width both count as empty: the whole 16 x 16 picture is drawn
  // from (20, 20) to (36, 36).
  for (TFloatRect crop : {TFloatRect{0, 0, 0, 0}, TFloatRect{10, 10, 10, 50}}) {
    TImageDrawParams params;
    params.Crop = crop;
    TRef<TSysBitmap> frame =
        Frame([&](T3DDrawer* d) { d->DrawImage(image.Get(), params, {20, 20, 0}, {0, 0}, kUnitX, kUnitY); });
    EXPECT_EQ(Pixel(frame.Get(), 21, 21), kRed);
    EXPECT_EQ(Pixel(frame.Get(), 34, 34), kRed);
    EXPECT_EQ(Pixel(frame.Get(), 37, 20), kBlack);
  }
}

TEST_F(DrawerContentTest, PremultipliedPictureThroughPremul4WithARedTint) {
  // White at half alpha; the texture store premultiplies it.
  TRef<TImage> image = SolidImage(16, 16, 0x80FFFFFFu);
  TImageDrawParams params;
  params.Premultiplied = 1;
  params.UseTint = 1;
  params.Tint = {0, 0, 255};
  TRef<TSysBitmap> frame = Frame(
      [&](T3DDrawer* d) { d->DrawImage(image.Get(), params, {0, 0, 0}, {0, 0}, kUnitX, kUnitY); }, kWhite);
  // Red tint: (128, 0, 0) over white with half its light let through.
  const uint32_t c = Pixel(frame.Get(), 8, 8);
  // Tolerances of 2 allow for rounding in the premultiplication and the tint.
  EXPECT_NEAR(Red(c), 255, 2);
  EXPECT_NEAR(Green(c), 127, 2);
  EXPECT_NEAR(Blue(c), 127, 2);
}

TEST_F(DrawerContentTest, HeightMapDrawsTheFlatNormal) {
  TRef<TImage> image = SolidImage(16, 16, 0xFF404040u);
  TImageDrawParams params;
  params.MapKind = 2;
  TRef<TSysBitmap> frame =
      Frame([&](T3DDrawer* d) { d->DrawImage(image.Get(), params, {0, 0, 0}, {0, 0}, kUnitX, kUnitY); });
  const uint32_t c = Pixel(frame.Get(), 8, 8);
  // A flat grey height map has no slope, so it gives the flat normal (128, 128, 255) whatever its
  // grey.
  EXPECT_NEAR(Red(c), 128, 1);
  EXPECT_NEAR(Green(c), 128, 1);
  EXPECT_EQ(Blue(c), 255);
}

TEST_F(DrawerContentTest, PerspectivePictureGoesThroughTheMesh) {
  TRef<TImage> image = SolidImage(32, 32, kRed);
  TRef<TSolidTexture> texture = MakeRef<TSolidTexture>(fScreen.Get(), kWhite);
  texture->SetSize(32, 32);
  TRef<TImage> direct = SolidImage(32, 32, kRed);
  direct->Store()->AddTag(texture.Detach());
  TImageDrawParams params;
  params.Perspective = 1;
  // The plain picture and the texture-tagged one both go through the perspective mesh; the tagged
  // one must come out white.
  for (TImage* picture : {image.Get(), direct.Get()}) {
    const uint32_t colour = picture == image.Get() ? kRed : kWhite;
    TRef<TSysBitmap> frame =
        Frame([&](T3DDrawer* d) { d->DrawImage(picture, params, {16, 16, 0}, {0, 0}, kUnitX, kUnitY); });
    EXPECT_EQ(Pixel(frame.Get(), 32, 32), colour);
    EXPECT_EQ(Pixel(frame.Get(), 18, 45), colour);
    // The picture spans 16..48 from its origin, so columns 8 and 56 lie outside it.
    EXPECT_EQ(Pixel(frame.Get(), 8, 32), kBlack);
    EXPECT_EQ(Pixel(frame.Get(), 56, 32), kBlack);
  }
}

TEST_F(DrawerContentTest, RectPixelStateClipsToItsRectangle) {
  TRef<TSysBitmap> frame = Frame([&](T3DDrawer* d) {
    d->RectPixelState({8, 4}, {24, 20}, {10, 10});
    // A quad far larger than the target shows only where the rectangle's state clips it.
    d->Screen()->DrawFilledQuad({kRed, kRed, kRed, kRed},
                                {T3DPoint{-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}, {100, 100, 0}});
  });
  // The viewport: (8, 4) + (10, 10) to 16 x 16 further.
  EXPECT_EQ(Pixel(frame.Get(), 18, 14), kRed);
  EXPECT_EQ(Pixel(frame.Get(), 33, 29), kRed);
  EXPECT_EQ(Pixel(frame.Get(), 17, 20), kBlack);
  EXPECT_EQ(Pixel(frame.Get(), 34, 20), kBlack);
  EXPECT_EQ(Pixel(frame.Get(), 20, 13), kBlack);
  EXPECT_EQ(Pixel(frame.Get(), 20, 30), kBlack);
}

TEST_F(DrawerContentTest, APictureWithoutAProgramPopsTheCallersProgram) {
  TRef<TImage> image = SolidImage(8, 8, kRed);
  int32_t depthAfter = -1;
  Frame([&](T3DDrawer* d) {
    // A program pushed by the caller before the picture is drawn.
    d->PushShader(d->Shader("premul4"));
    d->DrawImage(image.Get(), {}, {0, 0, 0}, {0, 0}, kUnitX, kUnitY);
    depthAfter = d->ShaderDepth();
  });
  // Depth 0 after DrawImage means the picture's own draw popped the caller's program.
  EXPECT_EQ(depthAfter, 0);
}

// --- Video frames ---

TEST_F(DrawerContentTest, PlanarFrameConvertsWithEachMatrix) {
  TRef<T3DYUV> frame = PlanarFrame(64, 64);
  // Flat samples convert to one colour over the whole frame, so a single pixel stands for the
  // frame.
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(120), Flat(90), Flat(170)));
  const struct {
    uint8_t Matrix;
    const float* Coefficients;
  } cases[] = {{kColorMatrixBT709, kYuvBT709}, {kColorMatrixBT2020, kYuvBT2020}, {kColorMatrixBT601, kYuvBT601}};
  for (const auto& matrix : cases) {
    SCOPED_TRACE(static_cast<int>(matrix.Matrix));
    TVideoDrawParams params;
    params.Grade = IdentityGrade();
    params.ColorMatrix = matrix.Matrix;
    TRef<TSysBitmap> out = Frame(
        [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); });
    const auto rgb = StudioRgb(120, 90, 170, matrix.Coefficients);
    const uint32_t c = Pixel(out.Get(), 30, 30);
    EXPECT_NEAR(Red(c), std::clamp(rgb[0], 0.0, 1.0) * 255, 2);
    EXPECT_NEAR(Green(c), std::clamp(rgb[1], 0.0, 1.0) * 255, 2);
    EXPECT_NEAR(Blue(c), std::clamp(rgb[2], 0.0, 1.0) * 255, 2);
  }
}

// The YUV programs always look colours up: without grade tables (a video
// object without key frames, or graded by its group) the frame keeps its
// colours instead of reading unbound cubes as black.
TEST_F(DrawerContentTest, AFrameWithoutGradeTablesKeepsItsColours) {
  TRef<T3DYUV> first = PlanarFrame(64, 64), second = PlanarFrame(64, 64);
  ASSERT_TRUE(WritePlanes(first.Get(), Flat(120), Flat(90), Flat(170)));
  ASSERT_TRUE(WritePlanes(second.Get(), Flat(120), Flat(90), Flat(170)));
  const auto rgb = StudioRgb(120, 90, 170, kYuvBT709);
  const TVideoDrawParams neutral;
  // Default draw parameters carry no grade table.
  ASSERT_EQ(neutral.Grade.TableA, nullptr);
  for (const bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "two frames blended" : "one frame");
    TRef<TSysBitmap> out = Frame([&](T3DDrawer* d) {
      // The single and blended draws must both give the colour of the BT709 conversion without any
      // cube.
      if (blend)
        d->DrawVideoFrameBlend(first.Get(), second.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, neutral);
      else
        d->DrawVideoFrame(first.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, neutral);
    });
    const uint32_t c = Pixel(out.Get(), 30, 30);
    EXPECT_NEAR(Red(c), std::clamp(rgb[0], 0.0, 1.0) * 255, 2);
    EXPECT_NEAR(Green(c), std::clamp(rgb[1], 0.0, 1.0) * 255, 2);
    EXPECT_NEAR(Blue(c), std::clamp(rgb[2], 0.0, 1.0) * 255, 2);
  }
}

// A frame without grade tables goes through the plain conversion: no cube
// is made or read, no other program compiled, and every pixel of a sweep over Y, U and V (colours
// beyond the range included) is the identity-graded pixel within the
// cube's rounding.
TEST_F(DrawerContentTest, AnUngradedFrameSkipsTheCubeAndKeepsTheGradedPixels) {
  TRef<T3DYUV> frame = PlanarFrame(64, 64);
  // The three sweeps run each plane through 0..255 modulo 256, so samples outside the studio range
  // are included.
  ASSERT_TRUE(WritePlanes(
      frame.Get(), [](int32_t x, int32_t y) { return (x * 4 + y * 3) % 256; },
      [](int32_t x, int32_t y) { return (y * 8 + x * 5) % 256; }, [](int32_t x, int32_t y) { return (x * y + 7 * x) % 256; }));
  const auto draw = [&](const TVideoDrawParams& params) {
    return Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); });
  };
  // A fresh drawer from SetUp has compiled no program yet.
  EXPECT_EQ(fDrawer->CompiledProgramCount(), 0);
  // Deinterlaced and keyed frames without a grade read no cube either.
  struct Variant {
    const char* Name;
    uint8_t Deinterlace, ChromaKey;
  } const variants[] = {{"plain", 0, 0}, {"deinterlaced", 1, 0}, {"keyed", 0, 1}, {"keyed, deinterlaced", 2, 1}};
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.Name);
    TVideoDrawParams params;
    params.Deinterlace = variant.Deinterlace;
    params.ChromaKey = variant.ChromaKey;
    params.KeyU = params.KeyV = 0.4f;
    params.KeyThreshold = 0.2f;
    // Read again for each variant, because the graded draw of the previous variant compiles
    // programs of its own.
    const int32_t compiled = fDrawer->CompiledProgramCount();
    const TRef<TSysBitmap> plain = draw(params);
    // The ungraded draw never makes the drawer's own identity cube; the graded draw uses a cube
    // made by IdentityGrade instead.
    EXPECT_FALSE(fDrawer->HasIdentityCube());
    // The frame compiled its one program, nothing more.
    EXPECT_EQ(fDrawer->CompiledProgramCount(), compiled + 1);
    TVideoDrawParams graded = params;
    graded.Grade = IdentityGrade();
    const TRef<TSysBitmap> looked = draw(graded);
    int32_t largest = 0;
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x) {
        const uint32_t a = Pixel(plain.Get(), x, y), b = Pixel(looked.Get(), x, y);
        // The four shifts cover every channel of the word, alpha included.
        for (int32_t shift : {0, 8, 16, 24})
          largest = std::max(largest, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) -
                                               static_cast<int32_t>((b >> shift) & 0xFF)));
      }
    EXPECT_LE(largest, 1);
    // Two distant pixels must differ, so the sweep did not reach the comparison as a flat picture.
    EXPECT_NE(Pixel(plain.Get(), 3, 5), Pixel(plain.Get(), 40, 20));
  }
}

TEST_F(DrawerContentTest, DeinterlaceReadsOneField) {
  TRef<T3DYUV> frame = PlanarFrame(64, 64);
  // Even lines bright, odd lines dark; neutral chroma.
  ASSERT_TRUE(WritePlanes(frame.Get(), [](int32_t, int32_t y) { return y % 2 == 0 ? 200 : 40; }, Flat(128),
                          Flat(128)));
  auto grey = [](int32_t Y) { return std::clamp((Y / 255.0 - 0.0625) * 1.16438, 0.0, 1.0) * 255; };
  // Mode 1 must show the even rows' 200 and mode 2 the odd rows' 40 on every row checked, even and
  // odd alike. For example, grey(200) = (0.784 - 0.0625) x 1.16438 x 255, about 214.
  for (auto [mode, luma] : {std::pair{1, 200}, {2, 40}}) {
    SCOPED_TRACE(mode);
    TVideoDrawParams params;
    params.Grade = IdentityGrade();
    params.Deinterlace = static_cast<uint8_t>(mode);
    TRef<TSysBitmap> out = Frame(
        [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); });
    for (int32_t y : {20, 21, 30, 31}) EXPECT_NEAR(Green(Pixel(out.Get(), 10, y)), grey(luma), 3) << y;
  }
}

TEST_F(DrawerContentTest, ChromaKeyClearsTheKeyColourAndThresholdZeroKeepsEveryPixel) {
  TRef<T3DYUV> frame = PlanarFrame(64, 64);
  // Left half on the key colour, right half far from it.
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(150), [](int32_t x, int32_t) { return x < 16 ? 64 : 200; },
                          [](int32_t x, int32_t) { return x < 16 ? 64 : 200; }));
  for (float threshold : {0.1f, 0.0f}) {
    SCOPED_TRACE(threshold);
    TVideoDrawParams params;
    params.Grade = IdentityGrade();
    params.ChromaKey = 1;
    params.KeyU = params.KeyV = 64 / 255.0f;
    params.KeyThreshold = threshold;
    TRef<TSysBitmap> out = Frame(
        [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); }, kRed);
    const uint32_t keyed = Pixel(out.Get(), 8, 8), kept = Pixel(out.Get(), 56, 8);
    if (threshold > 0) {
      EXPECT_EQ(keyed, kRed);  // transparent: the clear colour shows
    } else {
      EXPECT_NE(keyed, kRed);
    }
    EXPECT_NE(kept, kRed);
  }
}

TEST_F(DrawerContentTest, VideoOpacityRoundsHalfToEven) {
  TRef<T3DYUV> frame = PlanarFrame(64, 64);
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(235), Flat(128), Flat(128)));
  TVideoDrawParams params;
  params.Grade = IdentityGrade();
  params.Opacity = 50;
  TRef<TSysBitmap> out = Frame(
      [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); });
  // White at opacity 50 gives 127.5, which becomes 0x80: an even result, unlike the box's
  // truncated 0x7F.
  EXPECT_EQ(Pixel(out.Get(), 30, 30), 0xFF808080u);
}

// Stripes one texel wide drawn reduced: bilinear sampling reads them at
// alternating phases (at two thirds, greys a quarter and three quarters of
// the way between the stripes, over 120 apart); the filter of a reduced
// frame leaves what the tool's bicubic scaling leaves (at two thirds Y 119
// and 132, so greys 15 apart). Two thirds takes the narrow filter, two
// fifths the wide one.
TEST_F(DrawerContentTest, AReducedFrameIsFilteredNotAliased) {
  TRef<T3DYUV> frame = PlanarFrame(96, 64);
  // One-texel stripes alternating between 16 and 235, with neutral chroma.
  ASSERT_TRUE(WritePlanes(frame.Get(), [](int32_t x, int32_t) { return x % 2 ? 235 : 16; }, Flat(128), Flat(128)));
  for (const float scale : {2.0f / 3.0f, 0.4f}) {
    SCOPED_TRACE(scale);
    const T3DVector reduced{scale, 0, 0};
    TRef<TSysBitmap> out =
        Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, reduced, kUnitY, {}); });
    int32_t least = 255, most = 0;
    // For example, 96 x 2/3 = 64 and 96 x 0.4 = 38.4, which becomes 38 drawn pixels.
    const auto drawnWidth = static_cast<int32_t>(96 * scale);
    // Four pixels are skipped at each end, so the drawn part's edges do not enter the spread.
    for (int32_t x = 4; x < std::min(kSize, drawnWidth) - 4; ++x) {
      const int32_t grey = Green(Pixel(out.Get(), x, 30));
      least = std::min(least, grey);
      most = std::max(most, grey);
    }
    EXPECT_LE(most - least, 18) << "greys from " << least << " to " << most;
    // The mean of the extremes must sit near mid grey, so the filter keeps the stripes' average.
    EXPECT_NEAR((least + most) / 2, 128, 8);
  }
}

// A frame decoded resampled to half its size is still placed in frame
// pixels: drawn at half size, each texel lands on one pixel, one-texel
// stripes intact, wherever the source rectangle and pivot put it.
TEST_F(DrawerContentTest, AResampledFrameIsPlacedInFramePixelsAndDrawnTexelForTexel) {
  TRef<T3DYUV> frame = PlanarFrame(32, 32);
  // The 32 x 32 texture stands for a 64 x 64 frame, so origins, pivots and source rectangles below
  // are in frame pixels.
  frame->FrameSize = {64, 64};
  ASSERT_TRUE(WritePlanes(frame.Get(), [](int32_t x, int32_t) { return x % 2 ? 235 : 16; }, Flat(128), Flat(128)));
  const T3DVector half{0.5f, 0, 0}, halfY{0, 0.5f, 0};
  const struct {
    const char* Name;
    TFloatRect Source;
    TFloatPoint Pivot;
    T3DPoint Origin;
    int32_t FirstPixel;  // where the drawn part starts on the target
  } cases[] = {{"the whole frame by default", {0, 0, 0, 0}, {0, 0}, {8, 8, 0}, 8},
               {"the whole frame named, pivot at its centre", {0, 0, 64, 64}, {32, 32}, {24, 24, 0}, 8},
               {"its right half", {32, 0, 64, 64}, {32, 0}, {24, 8, 0}, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVideoDrawParams params;
    params.SourceRect = c.Source;
    TRef<TSysBitmap> out =
        Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), c.Origin, c.Pivot, half, halfY, params); });
    const int32_t first = c.FirstPixel;
    for (int32_t x = first; x < 40; ++x) {
      const int32_t grey = Green(Pixel(out.Get(), x, 20));
      // Every case starts on an even pixel, so odd x is the bright stripe in all of them.
      if (x % 2) EXPECT_GT(grey, 200) << x;
      else EXPECT_LT(grey, 40) << x;
    }
    // The first-2 column and column 42 lie outside the drawn part and must stay black.
    EXPECT_EQ(Pixel(out.Get(), first - 2, 20), kBlack);
    EXPECT_EQ(Pixel(out.Get(), 42, 20), kBlack);
  }
}

// A frame whose texels land on pixels reads luma by the nearest texel; one
// opaque everywhere it draws is copied with blending off: over a covered
// viewport without the soft edge's fringe, which would fade its edge
// pixels. Either way one-texel stripes come out whole over a red clear,
// the edge columns included.
TEST_F(DrawerContentTest, AFrameDrawnTexelForTexelAndOpaqueIsCopiedWithoutFilteringLuma) {
  const struct {
    const char* Name;
    int32_t Side;
    T3DPoint Origin;
    float Opacity;
    uint8_t Perspective;
    std::string_view Program;
    bool Blending;
  } cases[] = {
      {"covering, soft edges outside", 64, {0, 0, 0}, 100, 1, "video_texel_opaque", false},
      {"inside, no soft edge", 48, {8, 8, 0}, 100, 0, "video_texel_opaque", false},
      {"inside, soft edges fade on the target", 48, {8, 8, 0}, 100, 1, "video_texel", true},
      {"half transparent", 64, {0, 0, 0}, 50, 0, "video_texel", true},
      {"off the pixel grid", 48, {8.25f, 8, 0}, 100, 0, "video_opaque", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new drawer for each case, so the program count covers only this case's frame. Reassigning
    // fDrawer releases the previous drawer.
    fDrawer = MakeRef<T3DDrawer>(fScreen.Get());
    fDrawer->SetCaptureMode(true);
    fDrawer->CreateDeviceObjects();
    TRef<T3DYUV> frame = PlanarFrame(c.Side, c.Side);
    ASSERT_TRUE(WritePlanes(frame.Get(), [](int32_t x, int32_t) { return x % 2 ? 235 : 16; }, Flat(128),
                            Flat(128)));
    TVideoDrawParams params;
    params.Opacity = c.Opacity;
    params.Perspective = c.Perspective;
    bool blending = true;
    TRef<TSysBitmap> out = Frame(
        [&](T3DDrawer* d) {
          d->DrawVideoFrame(frame.Get(), c.Origin, {0, 0}, kUnitX, kUnitY, params);
          // The blend state is read inside the item, right after the frame is drawn.
          blending = glIsEnabledi(GL_BLEND, 0) == GL_TRUE;
        },
        kRed);
    EXPECT_TRUE(fDrawer->Shader(c.Program)->Compiled());
    EXPECT_EQ(fDrawer->CompiledProgramCount(), 1);
    EXPECT_EQ(blending, c.Blending);
    // Translucent frames and frames off the pixel grid only check their program and blending:
    // their pixels are not exact stripes.
    if (c.Opacity < 100 || c.Origin.X != std::floor(c.Origin.X)) continue;
    const auto first = static_cast<int32_t>(c.Origin.X);
    for (int32_t x = first; x < first + c.Side; ++x) {
      // The fringe fades what lies beside a frame that does not cover.
      if (c.Perspective && c.Side < kSize && (x == first || x == first + c.Side - 1)) continue;
      const uint32_t pixel = Pixel(out.Get(), x, 20);
      // Every checked pixel must be opaque grey. Even offsets from the origin are 0 and odd ones
      // 255, so no column was filtered or blended with the red clear.
      EXPECT_EQ(pixel >> 24, 0xFFu) << x;
      EXPECT_EQ(Red(pixel), Green(pixel)) << x;
      if ((x - first) % 2)
        EXPECT_EQ(Green(pixel), 255) << x;
      else
        EXPECT_EQ(Green(pixel), 0) << x;
    }
  }
}

// The frame record names a frame that is only black and one opaque video
// frame laid texel for texel on whole pixels; anything else drawn or
// cleared in the frame, but black beside the video, drops it.
TEST_F(DrawerContentTest, AFrameOfOnlyBlackAndOneCopiedVideoIsRecorded) {
  const TRect inside{8, 8, 56, 56}, whole{0, 0, kSize, kSize};
  const struct {
    const char* Name;
    uint32_t Clear;
    int32_t Side;
    T3DPoint Origin;
    uint8_t Perspective;
    std::function<void(T3DDrawer*)> After;
    bool Recorded;
    TRect Target;
  } cases[] = {
      {"inside, over black", kBlack, 48, {8, 8, 0}, 0, nullptr, true, inside},
      {"covering, soft edges outside", kBlack, 64, {0, 0, 0}, 1, nullptr, true, whole},
      {"inside, over red", kRed, 48, {8, 8, 0}, 0, nullptr, false, {}},
      {"inside with soft edges", kBlack, 48, {8, 8, 0}, 1, nullptr, false, {}},
      {"off the pixel grid", kBlack, 48, {8.5f, 8, 0}, 0, nullptr, false, {}},
      {"black cleared beside it", kBlack, 48, {8, 8, 0}, 0,
       [](T3DDrawer* d) { d->ClearRect(kBlack, {0, 0}, {kSize, 8}); }, true, inside},
      {"black cleared over it", kBlack, 48, {8, 8, 0}, 0,
       [](T3DDrawer* d) { d->ClearRect(kBlack, {0, 0}, {kSize, 9}); }, false, {}},
      {"a box after it", kBlack, 48, {8, 8, 0}, 0,
       [](T3DDrawer* d) { d->DrawBox({}, {0, 0, 0}, {0, 0}, kUnitX, kUnitY); }, false, {}},
  };
  // One frame of each size, shared by all cases. Their planes are never written, since only the
  // record is checked.
  TRef<T3DYUV> frames[2] = {PlanarFrame(48, 48), PlanarFrame(64, 64)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    T3DYUV* frame = frames[c.Side == 64 ? 1 : 0].Get();
    TVideoDrawParams params;
    params.Perspective = c.Perspective;
    Frame(
        [&](T3DDrawer* d) {
          d->DrawVideoFrame(frame, c.Origin, {0, 0}, kUnitX, kUnitY, params);
          if (c.After) c.After(d);
        },
        c.Clear);
    const TDirectVideoFrame* video = fDrawer->DirectVideo();
    ASSERT_EQ(video != nullptr, c.Recorded);
    if (!video) continue;
    const auto sides = [](const TRect& r) { return std::array{r.Left, r.Top, r.Right, r.Bottom}; };
    EXPECT_EQ(sides(video->Target), sides(c.Target));
    // Each recorded case draws the whole frame from its first texel.
    EXPECT_EQ(video->FirstTexel.X, 0);
    EXPECT_EQ(video->FirstTexel.Y, 0);
    EXPECT_EQ(sides(video->Covered), sides(whole));
    // The record refers to the frame's own Y texture.
    EXPECT_EQ(video->Planes[0], frame->PlaneTexture(fc_y));
    EXPECT_FALSE(fDrawer->VideoDeferred());
  }
}

// Deferred, the recorded frame is not drawn; a frame that is not recorded is.
TEST_F(DrawerContentTest, ADeferredVideoIsRecordedUndrawn) {
  TRef<T3DYUV> frame = PlanarFrame(48, 48);
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(235), Flat(128), Flat(128)));
  // Deferring holds for every frame drawn below.
  fDrawer->SetDeferDirectVideo(true);
  for (const uint32_t background : {kBlack, kRed}) {
    TRef<TSysBitmap> out = Frame(
        [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {8, 8, 0}, {0, 0}, kUnitX, kUnitY, {}); }, background);
    const bool recorded = background == kBlack;
    EXPECT_EQ(fDrawer->VideoDeferred(), recorded);
    EXPECT_EQ(fDrawer->DirectVideo() != nullptr, recorded);
    // A recorded frame is left undrawn, so the black clear stays. A frame over red is not recorded
    // and is drawn, so its Y of 235 reads white.
    EXPECT_EQ(Pixel(out.Get(), 30, 30), recorded ? kBlack : kWhite);
  }
}

// A keyed frame is see-through: its soft edge's fringe, which overlaps its
// edge pixels, still blends them once more over a covered viewport.
TEST_F(DrawerContentTest, AKeyedFrameKeepsItsSoftEdgeOverACoveredViewport) {
  TRef<T3DYUV> frame = PlanarFrame(kSize, kSize);
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(150), Flat(100), Flat(100)));
  TVideoDrawParams params;
  params.Grade = IdentityGrade();
  params.Perspective = 1;
  params.ChromaKey = 1;
  // Every pixel at a distance from the key that keeps about half its alpha.
  params.KeyU = params.KeyV = 128 / 255.0f;
  params.KeyThreshold = 0.15f;
  TRef<TSysBitmap> out = Frame(
      [&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); }, kRed);
  // The edge column lies in the soft edge's fringe and the middle column does not, so the two must
  // differ.
  const uint32_t inside = Pixel(out.Get(), kSize / 2, 20), edge = Pixel(out.Get(), kSize - 1, 20);
  EXPECT_NE(inside, kRed);
  EXPECT_NE(Red(inside), 255) << "the key leaves the frame see-through";
  EXPECT_NE(edge, inside);
}

TEST_F(DrawerContentTest, AnRgbFrameIsDrawnFromItsOneTexture) {
  fScreen->BeginDraw();
  TRef<T3DYUV> frame = fDrawer->CreateYuvImage(32, 32, true, false);
  fScreen->EndDraw(false);
  // The frame from the true flag has no Y plane; its pixels go in 4-byte words through the alpha
  // plane instead.
  ASSERT_FALSE(frame->PlaneTexture(fc_y));
  auto* rows = dynamic_cast<TSysBitmap*>(frame->LockPlane(fc_alpha));
  ASSERT_TRUE(rows);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) std::memcpy(rows->Row(y) + 4 * x, &kRed, 4);
  ASSERT_TRUE(frame->UnlockPlane(fc_alpha, rows));
  frame->Commit();
  TRef<TSysBitmap> out =
      Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {8, 8, 0}, {0, 0}, kUnitX, kUnitY, {}); });
  EXPECT_EQ(Pixel(out.Get(), 20, 20), kRed);
  // The 32-pixel frame spans 8..40 from its origin, so column 44 stays black.
  EXPECT_EQ(Pixel(out.Get(), 44, 20), kBlack);
}

TEST_F(DrawerContentTest, TwoFramesBlendAtAQuarter) {
  TRef<T3DYUV> first = PlanarFrame(64, 64), second = PlanarFrame(64, 64);
  ASSERT_TRUE(WritePlanes(first.Get(), Flat(40), Flat(128), Flat(128)));
  ASSERT_TRUE(WritePlanes(second.Get(), Flat(200), Flat(128), Flat(128)));
  TVideoDrawParams params;
  params.Grade = IdentityGrade();
  params.Blend = 0.25;
  TRef<TSysBitmap> out = Frame([&](T3DDrawer* d) {
    d->DrawVideoFrameBlend(first.Get(), second.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params);
  });
  auto grey = [](double Y) { return std::clamp((Y / 255.0 - 0.0625) * 1.16438, 0.0, 1.0) * 255; };
  // A blend of 0.25 weights the second frame by a quarter: 0.75 x 40 + 0.25 x 200 = 80, and
  // grey(80) is about 75.
  EXPECT_NEAR(Green(Pixel(out.Get(), 30, 30)), grey(0.75 * 40 + 0.25 * 200), 3);
}

TEST_F(DrawerContentTest, AnEmptySourceRectDrawsTheWholeFrame) {
  TRef<T3DYUV> frame = PlanarFrame(32, 32);
  ASSERT_TRUE(WritePlanes(frame.Get(), Flat(235), Flat(128), Flat(128)));
  TVideoDrawParams params;
  params.Grade = IdentityGrade();
  TRef<TSysBitmap> out =
      Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {8, 8, 0}, {0, 0}, kUnitX, kUnitY, params); });
  // Y 235 reads pure white at both ends of the 32-pixel span from 8 to 40; column 42 lies past it.
  EXPECT_EQ(Pixel(out.Get(), 9, 9), kWhite);
  EXPECT_EQ(Pixel(out.Get(), 38, 38), kWhite);
  EXPECT_EQ(Pixel(out.Get(), 42, 20), kBlack);
}

TEST_F(DrawerContentTest, DecodedClipFrameMatchesTheToolsConversion) {
  // FFmpeg of the bundle the build lays beside the test program.
  if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  ASSERT_TRUE(LoadFFmpeg(0));
  const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  std::vector<std::string> args = TestPattern(64, 48, 1);
  args.insert(args.end(), x264.begin(), x264.end());
  const std::string clip = MediaFixture("drawer-testsrc2-64x48.mp4", args);
  ASSERT_FALSE(clip.empty());
  // The tool's RGB of frame 12: studio range, BT.709, chroma interpolated
  // from H.264's sites (the left column of each 2 x 2 block, halfway down).
  const std::string rgbFile = MediaFixture(
      "drawer-testsrc2-64x48-frame12-sited.rgb",
      {"-i", clip, "-vf",
       "select=eq(n\\,12),scale=in_color_matrix=bt709:in_range=tv:out_range=pc:in_h_chr_pos=0:in_v_chr_pos=128:"
       "flags=bilinear+full_chroma_int+accurate_rnd",
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24"});
  const std::vector<uint8_t> rgb = FileBytes(rgbFile);
  // One frame of 64 x 48 RGB24 pixels is 9216 bytes.
  ASSERT_EQ(rgb.size(), 64u * 48 * 3);

  TRef<TStream> stream =
      TFileStream::CreateOpen(FromFileSystemName(clip), am_Read, dm_DenyNone, om_OpenExisting);
  ASSERT_TRUE(stream);
  auto source = MakeRef<TVideoSource2>(stream.Detach(), true, FromFileSystemName(clip), TVideoExtParams{});
  // The decoder's frame 12, the frame the reference conversion selects.
  ASSERT_TRUE(source->SeekFrame(12));
  TRef<T3DYUV> frame = PlanarFrame(64, 48);
  ASSERT_TRUE(source->CopyToYUVImage(frame.Get()));
  TVideoDrawParams params;
  params.Grade = IdentityGrade();
  TRef<TSysBitmap> out =
      Frame([&](T3DDrawer* d) { d->DrawVideoFrame(frame.Get(), {0, 0, 0}, {0, 0}, kUnitX, kUnitY, params); });

  // The tool's filter and a sampler round colour edges apart: the
  // comparison keeps to pixels whose neighbourhood is flat.
  auto at = [&](int32_t x, int32_t y, int32_t c) { return static_cast<int32_t>(rgb[(y * 64 + x) * 3 + c]); };
  int32_t compared = 0;
  // Only pixels whose 3 x 3 neighbourhood stays within 2 in every channel are compared, so the
  // one-pixel border is skipped.
  for (int32_t y = 1; y < 47; ++y)
    for (int32_t x = 1; x < 63; ++x) {
      bool flat = true;
      for (int32_t dy = -1; dy <= 1 && flat; ++dy)
        for (int32_t dx = -1; dx <= 1 && flat; ++dx)
          for (int32_t c = 0; c < 3; ++c) flat = flat && std::abs(at(x + dx, y + dy, c) - at(x, y, c)) <= 2;
      if (!flat) continue;
      ++compared;
      const uint32_t p = Pixel(out.Get(), x, y);
      // ASSERT stops at the first pixel more than 2 apart, so a mismatch reports its position
      // once.
      ASSERT_NEAR(Red(p), at(x, y, 0), 2) << x << ", " << y;
      ASSERT_NEAR(Green(p), at(x, y, 1), 2) << x << ", " << y;
      ASSERT_NEAR(Blue(p), at(x, y, 2), 2) << x << ", " << y;
    }
  // Requiring over 300 compared pixels keeps the flatness filter from leaving nearly nothing to
  // compare.
  EXPECT_GT(compared, 300);
}

// --- Boxes and borders ---

TEST_F(DrawerContentTest, GradientTableRows) {
  TBoxDrawParams box;
  box.Color1 = kBlack;
  box.Color2 = kWhite;
  const uint32_t grey = 0xFF7F7F7Fu;
  struct TRow {
    uint8_t Mode;
    // Corner order is top-left, top-right, bottom-right, bottom-left.
    std::array<uint32_t, 4> Corners;  // TL, TR, BR, BL
  };
  for (const TRow& row : {TRow{0, {kBlack, grey, kWhite, grey}}, TRow{3, {grey, kWhite, grey, kBlack}},
                          TRow{4, {kWhite, kWhite, kBlack, kBlack}}, TRow{7, {kWhite, kBlack, kBlack, kWhite}},
                          TRow{8, {kBlack, kBlack, kBlack, kBlack}}, TRow{9, {0, 0, 0, 0}}}) {
    box.GradientMode = row.Mode;
    EXPECT_EQ(T3DDrawer::BoxCornerColors(box), row.Corners) << int{row.Mode};
  }
  // Below 100 the alphas scale, truncated: 255 x 0.5 = 127.
  box.GradientMode = 6;
  box.Opacity = 50;
  EXPECT_EQ(T3DDrawer::BoxCornerColors(box)[0], 0x7F000000u);
  EXPECT_EQ(T3DDrawer::BoxCornerColors(box)[1], 0x7FFFFFFFu);
}

TEST_F(DrawerContentTest, BoxOpacityAndTheAntialiaser) {
  TBoxDrawParams box;
  box.Color1 = kWhite;
  box.Width = box.Height = 16;
  box.Opacity = 50;
  TRef<TSysBitmap> out = Frame([&](T3DDrawer* d) { d->DrawBox(box, {8, 8, 0}, {0, 0}, kUnitX, kUnitY); });
  // White at opacity 50 over black reads 0x7F, truncated like the box's corner alphas.
  EXPECT_EQ(Pixel(out.Get(), 16, 16), 0xFF7F7F7Fu);
  EXPECT_EQ(Pixel(out.Get(), 30, 16), kBlack);
  // A plain box leaves the antialiaser unmade. Only the smooth edge below creates it.
  EXPECT_FALSE(fDrawer->BoxAntialiaser);

  box.Opacity = 0;
  out = Frame([&](T3DDrawer* d) { d->DrawBox(box, {8, 8, 0}, {0, 0}, kUnitX, kUnitY); });
  // At opacity 0 the box leaves the black clear untouched.
  EXPECT_EQ(Pixel(out.Get(), 16, 16), kBlack);

  box.Opacity = 100;
  box.SmoothLeft = 1;
  out = Frame([&](T3DDrawer* d) { d->DrawBox(box, {8, 8, 0}, {0, 0}, kUnitX, kUnitY); });
  EXPECT_TRUE(fDrawer->BoxAntialiaser);
  EXPECT_EQ(Pixel(out.Get(), 16, 16), kWhite);
}

TEST_F(DrawerContentTest, FillParallelogramScalesTheAlphaTwice) {
  TRef<TSysBitmap> out =
      Frame([&](T3DDrawer* d) { d->FillParallelogram(0x80FFFFFFu, {0, 0}, {32, 0}, {0, 32}); });
  // The colour's alpha is applied twice: 0x80 / 255 is about 0.5, squared about 0.25, and 255 x
  // 0.25 gives 0x40.
  EXPECT_EQ(Pixel(out.Get(), 16, 16), 0xFF404040u);
  EXPECT_EQ(Pixel(out.Get(), 40, 16), kBlack);
}

TEST_F(DrawerContentTest, BorderStripsLieInsideThePicture) {
  auto border = [&](TFloatPoint widths) {
    return Frame([&](T3DDrawer* d) {
      d->DrawBorder({8, 8, 0}, kUnitX, kUnitY, {0, 0}, widths, {40, 40}, kRed, 0, 100);
    });
  };
  // A zero width on one axis draws no strip at all, checked on every fourth pixel.
  TRef<TSysBitmap> none = border({0, 5});
  for (int32_t y = 0; y < kSize; y += 4)
    for (int32_t x = 0; x < kSize; x += 4) ASSERT_EQ(Pixel(none.Get(), x, y), kBlack);
  TRef<TSysBitmap> out = border({4, 6});
  // The picture spans 8..48. The vertical strips are 4 wide (8..12 and 44..48) and the horizontal
  // ones 6 (8..14 and 42..48), so 13 and 50 lie outside them.
  EXPECT_EQ(Pixel(out.Get(), 9, 30), kRed);   // left
  EXPECT_EQ(Pixel(out.Get(), 46, 30), kRed);  // right
  EXPECT_EQ(Pixel(out.Get(), 30, 9), kRed);   // top
  EXPECT_EQ(Pixel(out.Get(), 30, 46), kRed);  // bottom
  EXPECT_EQ(Pixel(out.Get(), 30, 30), kBlack);
  EXPECT_EQ(Pixel(out.Get(), 13, 30), kBlack);
  EXPECT_EQ(Pixel(out.Get(), 50, 30), kBlack);
}

// --- Blur bounds ---

TEST_F(DrawerContentTest, AddBoundsOnlyUnderABlur) {
  const std::array<T3DPoint, 4> corners{T3DPoint{10, 12, 0}, {20.5f, 12, 0}, {20.5f, 30.2f, 0}, {10, 30.2f, 0}};
  TRect outside{}, inside{}, behind{};
  Frame([&](T3DDrawer* d) {
    // Outside a blur the bounds are not gathered, so the call leaves them empty.
    d->AddBounds(corners);
    outside = d->Bounds();
    d->BeginBlur();
    d->AddBounds(corners);
    inside = d->Bounds();
    d->EndBlur(false, 0);
    d->BeginBlur();
    // One corner behind the eye, to the right of and below it.
    d->AddBounds({T3DPoint{10, 12, 0}, {20, 12, 0}, {40, 40, d->Eye().Z - 1}, {10, 20, 0}});
    behind = d->Bounds();
    d->EndBlur(false, 0);
  });
  EXPECT_EQ(Sides(outside), Sides(T3DDrawer::kEmptyBounds));
  // The corners span 10..20.5 by 12..30.2; the bounds round out to whole pixels, 10, 12, 21, 31.
  EXPECT_EQ(Sides(inside), (std::array<int32_t, 4>{10, 12, 21, 31}));
  // That corner takes the viewport's bottom-right; a corner at the eye's
  // depth grows the rest all the way to the edges.
  EXPECT_EQ(Sides(behind), (std::array<int32_t, 4>{0, 0, kSize, kSize}));
}

TEST_F(DrawerContentTest, BlurredPictureBoundsCoverItsCorners) {
  TRef<TImage> image = SolidImage(16, 8, kRed);
  TRect bounds{};
  Frame([&](T3DDrawer* d) {
    d->BeginBlur();
    d->DrawImage(image.Get(), {}, {20, 24, 0}, {8, 4}, kUnitX, kUnitY);
    bounds = d->Bounds();
    d->EndBlur(false, 0);
  });
  // A 16 x 8 picture with pivot (8, 4) at origin (20, 24) covers 12..28 by 20..28.
  EXPECT_EQ(Sides(bounds), (std::array<int32_t, 4>{12, 20, 28, 28}));
}

// --- Masked content ---

class MaskedTest : public DrawerContentTest {
 protected:
  TRef<TSysBitmap> Masked(uint32_t maskColour, int32_t mode, double level = 100, TFloatPoint amount = {0, 0}) {
    TFnItem content([](T3DDrawer* d) {
      // The content is a red square from 16 to 48 on both axes, inside the 64-pixel target.
      d->Screen()->DrawFilledQuad({kRed, kRed, kRed, kRed},
                                  {T3DPoint{16, 16, 0}, {48, 16, 0}, {16, 48, 0}, {48, 48, 0}});
    });
    TFnItem mask([maskColour](T3DDrawer* d) {
      // A zero mask colour draws no mask, leaving the mask pass as cleared.
      if (maskColour == 0) return;
      d->Screen()->DrawFilledQuad({maskColour, maskColour, maskColour, maskColour},
                                  {T3DPoint{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}});
    });
    // No tile picture is passed here, so only the content and the mask reach the target.
    return Frame([&](T3DDrawer* d) { d->DrawMasked(&mask, &content, nullptr, mode, level, amount, {1, 1}, 1); });
  }
};

TEST_F(MaskedTest, ModeZeroShowsTheContentWhereTheMaskIsWhite) {
  TRef<TSysBitmap> white = Masked(kWhite, 0);
  EXPECT_EQ(Pixel(white.Get(), 30, 30), kRed);
  EXPECT_EQ(Pixel(white.Get(), 8, 8), kBlack);
  TRef<TSysBitmap> black = Masked(kBlack, 0);
  EXPECT_EQ(Pixel(black.Get(), 30, 30), kBlack);
  // After a masked draw the pool is back to no targets in use and the program stack is empty.
  EXPECT_EQ(fDrawer->PoolA()->InUseCount(), 0);
  EXPECT_EQ(fDrawer->ShaderDepth(), 0);
}

TEST_F(MaskedTest, TheTilePictureLiesUnderTheContent) {
  TRef<TImage> tile = SolidImage(24, 24, 0xFF00FF00u);
  TFnItem content([](T3DDrawer* d) {
    d->Screen()->DrawFilledQuad({kRed, kRed, kRed, kRed}, {T3DPoint{16, 16, 0}, {48, 16, 0}, {16, 48, 0}, {48, 48, 0}});
  });
  TFnItem mask([](T3DDrawer* d) {
    d->Screen()->DrawFilledQuad({kWhite, kWhite, kWhite, kWhite},
                                {T3DPoint{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}});
  });
  TRef<TSysBitmap> out =
      Frame([&](T3DDrawer* d) { d->DrawMasked(&mask, &content, tile.Get(), 0, 100, {0, 0}, {1, 1}, 1); });
  EXPECT_EQ(Pixel(out.Get(), 30, 30), kRed);
  // Tiles cover the whole target, also past the first tile's edge.
  EXPECT_EQ(Pixel(out.Get(), 4, 4), 0xFF00FF00u);
  EXPECT_EQ(Pixel(out.Get(), 60, 60), 0xFF00FF00u);
}

TEST_F(MaskedTest, ModeThreeCutsTheMaskToTheInterval) {
  // Level 100 with softness 0.2 keeps map values above low = -0.2: all;
  // level 0 gives low = 1, above every grey below white.
  const uint32_t grey = 0xFF808080u;
  EXPECT_EQ(Pixel(Masked(grey, 3, 100, {20, 0}).Get(), 30, 30), kRed);
  EXPECT_EQ(Pixel(Masked(grey, 3, 0, {20, 0}).Get(), 30, 30), kBlack);
  // The second pool also gives back every target after mode 3.
  EXPECT_EQ(fDrawer->PoolB()->InUseCount(), 0);
}

TEST_F(MaskedTest, DisplacementByAFlatMapLeavesTheContent) {
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // No map and a flat map (0xFF8080FF) must both leave the red square in place, even with
    // amounts of 10.
    for (uint32_t map : {0u, 0xFF8080FFu}) {
      TRef<TSysBitmap> out = Masked(map, mode, 100, {10, 10});
      EXPECT_EQ(Pixel(out.Get(), 30, 30), kRed);
      EXPECT_EQ(Pixel(out.Get(), 8, 8), kBlack);
    }
  }
}

}  // namespace
}  // namespace tamrel
