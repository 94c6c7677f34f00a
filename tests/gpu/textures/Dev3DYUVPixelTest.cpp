// Frame images on llvmpipe: planes written on a thread without a GL context
// reach the picture at the next draw, converted by "color_grade_video"; the
// edge fill keeps the picture's right and bottom edges clean; a dropped
// device texture marks the frame lost and the next written frame shows.
// Frames handed over by reference give the texels of copied ones and are
// let go of once uploaded, replaced, closed or released.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/effects/EffectTestKit.h"

namespace tamrel::screen_test {
namespace {

// Not a power of two, so the planes are padded: luma 104 x 64 of 128 x 64,
// chroma 48 x 32 locked as 52 x 32 of 64 x 32.
constexpr int32_t kWidth = 96, kHeight = 64;

using TSample = std::function<int32_t(int32_t x, int32_t y)>;

struct TFrame {
  TSample Y, U, V;  // chroma at chroma coordinates
};

// Locks the three planes (giving back those locked when one fails), writes
// and unlocks them and commits, all on the calling thread, as the frame
// writer does; false when any step fails.
bool WriteFrame(T3DYUV* image, const TFrame& frame) {
  const TSample* samples[3] = {&frame.Y, &frame.U, &frame.V};
  const TFrameComponent planes[3] = {fc_y, fc_u, fc_v};
  TSysBitmap* rows[3] = {};
  for (int32_t i = 0; i < 3; ++i) {
    rows[i] = dynamic_cast<TSysBitmap*>(image->LockPlane(planes[i]));
    if (!rows[i]) {
      for (int32_t j = 0; j < i; ++j) image->UnlockPlane(planes[j], rows[j]);
      return false;
    }
  }
  bool written = true;
  for (int32_t i = 0; i < 3; ++i) {
    int32_t w = i == 0 ? image->Width : image->ChromaWidth(), h = i == 0 ? image->Height : image->ChromaHeight();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) rows[i]->Row(y)[x] = static_cast<uint8_t>((*samples[i])(x, y));
    written = image->UnlockPlane(planes[i], rows[i]) && written;
  }
  image->Commit();
  return written;
}

// What the frame writer does: the planes written on a decoder thread.
bool WriteFrameOnThread(T3DYUV* image, const TFrame& frame) {
  bool written = false;
  std::thread writer([&] { written = WriteFrame(image, frame); });
  writer.join();
  return written;
}

// The conversion of 8-bit samples as the programs compute it (identity cubes).
uint32_t StudioPixel(double Y, double U, double V) {
  const float* k = kYuvBT709;
  double y = (Y / 255.0 - 0.0625) * 1.16438, u = U / 255.0 - 0.50196, v = V / 255.0 - 0.50196;
  return Argb(y + v * k[0], y - v * k[1] - u * k[2], y + u * k[3], 1);
}

class YUVFramePixelTest : public OffscreenScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartScreen(kWidth, kHeight));
    fScreen->BeginDraw();
    fCube = IdentityCube(fScreen->Renderer());
    fImage = MakeRef<T3DYUV>(fScreen.Get(), kWidth, kHeight, false, false);
    fProgram = fScreen->Renderer()->CreateShader(std::string(YuvShaderSourceByName("color_grade_video")), 2, 0);
    fScreen->EndDraw(false);
    ASSERT_TRUE(fCube && fProgram);
    ASSERT_NE(fImage->PlaneTexture(fc_y), nullptr);
  }
  void TearDown() override {
    fImage.Reset();
    fProgram.Reset();
    fCube.Reset();
    OffscreenScreenTest::TearDown();
  }

  // The frame over the whole target, as the slide drawer draws it.
  TRef<TSysBitmap> Draw() { return Draw(fImage.Get()); }
  TRef<TSysBitmap> Draw(T3DYUV* image) {
    fScreen->BeginDraw();
    fScreen->Clear(0, false);
    T3DRenderer* renderer = fScreen->Renderer();
    renderer->SetShader(fProgram.Get());
    for (int32_t stage : {3, 4}) EXPECT_TRUE(renderer->SetTexture(stage, fCube.Get()));
    std::array<uint32_t, 4> k;
    for (int32_t i = 0; i < 4; ++i) k[static_cast<std::size_t>(i)] = std::bit_cast<uint32_t>(kYuvBT709[i]);
    const uint32_t noMix[4] = {0, 0, 0, 0};
    renderer->SetShaderConstants(0, k, false);
    renderer->SetShaderConstants(1, noMix, false);
    TCustomTexture* planes[3] = {image->PlaneTexture(fc_y), image->PlaneTexture(fc_u), image->PlaneTexture(fc_v)};
    const TFloatRect rects[3] = {{0, 0, kWidth, kHeight},
                                 {0, 0, kWidth / 2.0f, kHeight / 2.0f},
                                 {0, 0, kWidth / 2.0f, kHeight / 2.0f}};
    constexpr uint32_t white = 0xFFFFFFFFu;
    fScreen->DrawTexturedQuad(planes, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {white, white, white, white});
    renderer->SetShader(nullptr);
    return EndFrameAndReadBack(fScreen.Get(), kWidth, kHeight);
  }

  TRef<T3DTexture> fCube;
  TRef<TDrawOperator> fProgram;
  TRef<T3DYUV> fImage;
};

// Luma rises to the right; chroma changes between halves (left/right for U,
// top/bottom for V), so every tested pixel reads one chroma value.
const TFrame kFirst{[](int32_t x, int32_t) { return 40 + x; }, [](int32_t x, int32_t) { return x < 24 ? 90 : 160; },
                    [](int32_t, int32_t y) { return y < 16 ? 100 : 200; }};

TEST_F(YUVFramePixelTest, AFrameWrittenOnAnotherThreadShowsAtTheNextDraw) {
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), kFirst));
  EXPECT_EQ(fImage->Commits(), 1u);
  auto picture = Draw();
  ASSERT_TRUE(picture);
  struct Probe {
    int32_t X, Y, U, V;
  } probes[] = {{10, 5, 90, 100}, {80, 50, 160, 200}, {60, 10, 160, 100}};
  for (const Probe& p : probes)
    EXPECT_TRUE(PixelNear(picture.Get(), p.X, p.Y, StudioPixel(40 + p.X, p.U, p.V), 2)) << p.X << "," << p.Y;

  // The next frame replaces the whole picture.
  const TFrame second{[](int32_t, int32_t) { return 180; }, [](int32_t, int32_t) { return 128; },
                      [](int32_t, int32_t) { return 128; }};
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), second));
  picture = Draw();
  ASSERT_TRUE(picture);
  for (auto [x, y] : {std::pair{10, 5}, {80, 50}})
    EXPECT_TRUE(PixelNear(picture.Get(), x, y, StudioPixel(180, 128, 128), 2)) << x << "," << y;
}

TEST_F(YUVFramePixelTest, TheRightAndBottomEdgesReadOnlyPictureTexels) {
  // The last column and row sample chroma half a texel beyond the picture:
  // without the edge fill they would mix in whatever the padding held.
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), kFirst));
  auto picture = Draw();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), kWidth - 1, kHeight - 1, StudioPixel(40 + kWidth - 1, 160, 200), 2));
  EXPECT_TRUE(PixelNear(picture.Get(), kWidth - 1, 0, StudioPixel(40 + kWidth - 1, 160, 100), 2));
  EXPECT_TRUE(PixelNear(picture.Get(), 0, kHeight - 1, StudioPixel(40, 90, 200), 2));
}

TEST_F(YUVFramePixelTest, ADroppedDeviceTextureLosesTheFrameUntilItIsWrittenAgain) {
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), kFirst));
  ASSERT_TRUE(Draw());
  EXPECT_FALSE(fImage->Lost);
  fImage->PlaneTexture(fc_v)->ReleaseDeviceObject();
  EXPECT_TRUE(fImage->Lost);
  // The writer finds no texture to lock until the drawer has made it again.
  EXPECT_FALSE(WriteFrameOnThread(fImage.Get(), kFirst));
  EXPECT_EQ(fImage->LockCount(), 0) << "the planes locked before the failure were given back";
  ASSERT_TRUE(Draw());
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), kFirst));
  fImage->Lost = false;
  auto picture = Draw();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 80, 50, StudioPixel(120, 160, 200), 2));
}

// --- Frames handed over by reference ---

// A frame's planes in memory of its own, each row `pad` bytes longer than
// the picture as a decoder's aligned lines are. Its reference count tells
// whether a texture still holds it.
class TTestFrame : public TPlaneMemory {
 public:
  TTestFrame(TPoint size, const TFrame& frame, int32_t pad) {
    const TPoint chroma{(size.X + 1) / 2, (size.Y + 1) / 2};
    const TSample* samples[3] = {&frame.Y, &frame.U, &frame.V};
    for (std::size_t i = 0; i < 3; ++i) {
      const TPoint s = i == 0 ? size : chroma;
      fPlanes[i] = {nullptr, nullptr, s.X + pad, s};
      fBytes[i].assign(static_cast<std::size_t>(fPlanes[i].RowBytes) * s.Y, 0xEE);
      for (int32_t y = 0; y < s.Y; ++y)
        for (int32_t x = 0; x < s.X; ++x)
          fBytes[i][static_cast<std::size_t>(y * fPlanes[i].RowBytes + x)] = static_cast<uint8_t>((*samples[i])(x, y));
    }
  }
  // The planes, each holding a reference to the frame.
  std::array<TPlaneRows, 3> Rows() {
    std::array<TPlaneRows, 3> rows;
    for (std::size_t i = 0; i < 3; ++i) {
      rows[i] = fPlanes[i];
      rows[i].Memory = TRef<TPlaneMemory>::Share(this);
      rows[i].Data = fBytes[i].data();
    }
    return rows;
  }
  bool Held() const { return RefCount() > 1; }

 private:
  std::array<TPlaneRows, 3> fPlanes;
  std::array<std::vector<uint8_t>, 3> fBytes;
};

bool CommitOnThread(T3DYUV* image, TTestFrame* frame) {
  bool committed = false;
  std::thread writer([&] { committed = image->CommitFrame(frame->Rows()); });
  writer.join();
  return committed;
}

// A plane's texels over its locked rectangle (the edge fill included), read
// back on the drawing thread.
std::vector<uint8_t> PlaneTexels(T3DYUV* image, TFrameComponent component) {
  const TPoint size = image->LockSize(component);
  TRef<TSysBitmap> plane = NewSysBitmap(size.X, size.Y, FormatA8);
  T3DTexture* device = image->PlaneTexture(component)->GetDeviceTexture();
  if (!device || !device->GetSurface(0)->ReadPixels(plane.Get())) return {};
  std::vector<uint8_t> texels;
  for (int32_t y = 0; y < size.Y; ++y) texels.insert(texels.end(), plane->Row(y), plane->Row(y) + size.X);
  return texels;
}

// Luma, U and V vary across the whole picture, last row and column included.
const TFrame kRamps{[](int32_t x, int32_t y) { return (x * 7 + y * 3) % 256; },
                    [](int32_t x, int32_t y) { return (x * 5 + y * 11 + 40) % 256; },
                    [](int32_t x, int32_t y) { return (x * 13 + y * 2 + 90) % 256; }};

struct TReferenceCase {
  int32_t Width, Height, Pad;
};

TEST_F(YUVFramePixelTest, AFrameByReferenceGivesTheTexelsOfACopiedOne) {
  // Padded and unpadded sides, odd sides (a chroma column and row of their
  // own), lines as long as the picture and longer.
  const TReferenceCase cases[] = {{kWidth, kHeight, 0}, {97, 61, 13}, {130, 75, 32}, {33, 17, 3}, {64, 64, 64}};
  for (const TReferenceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " pad " + std::to_string(c.Pad));
    fScreen->BeginDraw();
    TRef<T3DYUV> copied = MakeRef<T3DYUV>(fScreen.Get(), c.Width, c.Height, false, false);
    TRef<T3DYUV> referenced = MakeRef<T3DYUV>(fScreen.Get(), c.Width, c.Height, false, false);
    fScreen->EndDraw(false);
    auto frame = MakeRef<TTestFrame>(TPoint{c.Width, c.Height}, kRamps, c.Pad);
    ASSERT_TRUE(WriteFrameOnThread(copied.Get(), kRamps));
    ASSERT_TRUE(CommitOnThread(referenced.Get(), frame.Get()));
    EXPECT_EQ(referenced->Commits(), 1u);
    EXPECT_TRUE(frame->Held()) << "staged by reference until the drawing thread uploads it";
    fScreen->BeginDraw();
    for (TFrameComponent plane : {fc_y, fc_u, fc_v}) {
      const std::vector<uint8_t> expected = PlaneTexels(copied.Get(), plane);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(PlaneTexels(referenced.Get(), plane), expected) << "plane " << plane;
    }
    fScreen->EndDraw(false);
    EXPECT_FALSE(frame->Held()) << "the upload lets go of the frame";
  }
}

TEST_F(YUVFramePixelTest, AFrameByReferenceDrawsAsACopiedOne) {
  fScreen->BeginDraw();
  TRef<T3DYUV> copied = MakeRef<T3DYUV>(fScreen.Get(), kWidth, kHeight, false, false);
  fScreen->EndDraw(false);
  ASSERT_TRUE(WriteFrameOnThread(copied.Get(), kRamps));
  auto frame = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, kRamps, 24);
  ASSERT_TRUE(CommitOnThread(fImage.Get(), frame.Get()));
  TRef<TSysBitmap> expected = Draw(copied.Get()), picture = Draw();
  ASSERT_TRUE(expected && picture);
  for (int32_t y = 0; y < kHeight; ++y)
    ASSERT_EQ(std::memcmp(picture->Row(y), expected->Row(y), static_cast<std::size_t>(kWidth) * 4), 0) << "row " << y;
}

TEST_F(YUVFramePixelTest, AFrameReplacedBeforeItsUploadIsLetGoAndTheNewestShows) {
  auto first = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, kFirst, 16);
  const TFrame grey{[](int32_t, int32_t) { return 180; }, [](int32_t, int32_t) { return 128; },
                    [](int32_t, int32_t) { return 128; }};
  auto second = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, grey, 16);
  ASSERT_TRUE(CommitOnThread(fImage.Get(), first.Get()));
  ASSERT_TRUE(CommitOnThread(fImage.Get(), second.Get()));
  EXPECT_FALSE(first->Held());
  EXPECT_TRUE(second->Held());
  auto picture = Draw();
  ASSERT_TRUE(picture);
  for (auto [x, y] : {std::pair{10, 5}, {80, 50}, {kWidth - 1, kHeight - 1}})
    EXPECT_TRUE(PixelNear(picture.Get(), x, y, StudioPixel(180, 128, 128), 2)) << x << "," << y;
  EXPECT_FALSE(second->Held());

  // A copied frame written after one by reference replaces it too.
  ASSERT_TRUE(CommitOnThread(fImage.Get(), first.Get()));
  ASSERT_TRUE(WriteFrameOnThread(fImage.Get(), grey));
  EXPECT_FALSE(first->Held());
}

TEST_F(YUVFramePixelTest, ClosingOrReleasingTheImageLetsTheFrameGo) {
  auto frame = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, kFirst, 8);
  ASSERT_TRUE(CommitOnThread(fImage.Get(), frame.Get()));
  fImage->SetClosed(true);
  EXPECT_FALSE(frame->Held());
  EXPECT_FALSE(CommitOnThread(fImage.Get(), frame.Get())) << "a closed image takes no frame";
  fImage->SetClosed(false);
  ASSERT_TRUE(CommitOnThread(fImage.Get(), frame.Get()));
  fScreen->BeginDraw();
  fImage->ReleaseTextures();
  fScreen->EndDraw(false);
  EXPECT_FALSE(frame->Held());
}

TEST_F(YUVFramePixelTest, OnTheDrawingThreadAFrameByReferenceUploadsAtOnce) {
  auto frame = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, kFirst, 8);
  fScreen->BeginDraw();
  ASSERT_TRUE(fImage->CommitFrame(frame->Rows()));
  EXPECT_FALSE(frame->Held());
  fScreen->EndDraw(false);
  auto picture = Draw();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(PixelNear(picture.Get(), 80, 50, StudioPixel(120, 160, 200), 2));
}

TEST_F(YUVFramePixelTest, AFrameThatDoesNotFitIsRefusedAndNotHeld) {
  auto small = MakeRef<TTestFrame>(TPoint{kWidth - 2, kHeight}, kFirst, 0);
  EXPECT_FALSE(CommitOnThread(fImage.Get(), small.Get()));
  EXPECT_FALSE(small->Held());
  auto frame = MakeRef<TTestFrame>(TPoint{kWidth, kHeight}, kFirst, 0);
  TBitmap* locked = fImage->LockPlane(fc_u);
  ASSERT_NE(locked, nullptr);
  EXPECT_FALSE(CommitOnThread(fImage.Get(), frame.Get())) << "a writer holds a plane";
  EXPECT_FALSE(frame->Held());
  fImage->UnlockPlane(fc_u, locked);
  EXPECT_EQ(fImage->Commits(), 0u);
}

}  // namespace
}  // namespace tamrel::screen_test
