// Frame images over the test device: plane textures by capability, lock
// sizes, the edge fill, the lock bookkeeping and the lost flag.
#include "gpu/textures/Dev3DYUV.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

constexpr TFrameComponent kPlanes[5] = {fc_y, fc_u, fc_v, fc_gray, fc_alpha};

std::pair<int32_t, int32_t> XY(TPoint p) { return {p.X, p.Y}; }

struct TReleaseLog {
  int32_t Count = 0;
  T3DYUV* Last = nullptr;
};
void LogRelease(TReleaseLog* log, T3DYUV* image) {
  ++log->Count;
  log->Last = image;
}

class YUVImageTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fScreen = MakeBoundScreen();
    ASSERT_TRUE(fScreen->IsReady());
  }
  void TearDown() override {
    fScreen.Reset();
    ScreenTest::TearDown();
  }
  TRef<T3DYUV> Make(int32_t width, int32_t height, bool rgba = false, bool deep = false) {
    return MakeRef<T3DYUV>(fScreen.Get(), width, height, rgba, deep);
  }
  static TTestTexture* DeviceOf(T3DYUV* image, TFrameComponent plane) {
    TYUVLockTexture* texture = image->PlaneTexture(plane);
    return texture ? static_cast<TTestTexture*>(texture->DeviceTexture()) : nullptr;
  }

  TRef<T3DScreen> fScreen;
};

TEST(PaddedFrameSide, EightMoreButNeverBeyondThePowerOfTwo) {
  const std::pair<int32_t, int32_t> table[] = {{1920, 1928}, {1080, 1088}, {100, 108}, {60, 64},
                                               {64, 64},     {65, 73},     {1, 1},      {0, 0}};
  for (auto [size, padded] : table) EXPECT_EQ(PaddedFrameSide(size), padded) << size;
}

TEST_F(YUVImageTest, PlanesLockOverThePaddedSizeAndChromaOverHalfOfIt) {
  struct Case {
    int32_t Width, Height;
    TPoint Padded, Chroma, ChromaTexture;
  } cases[] = {
      {1920, 1080, {1928, 1088}, {964, 544}, {960, 540}},
      {100, 60, {108, 64}, {54, 32}, {50, 30}},
      {1, 1, {1, 1}, {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    auto image = Make(c.Width, c.Height);
    EXPECT_EQ(XY(image->PaddedSize()), XY(c.Padded));
    EXPECT_EQ(XY(image->PlaneTexture(fc_u)->Size()), XY(c.ChromaTexture));
    const TPoint expected[3] = {c.Padded, c.Chroma, c.Chroma};
    TBitmap* planes[3];
    for (int32_t i = 0; i < 3; ++i) {
      planes[i] = image->LockPlane(kPlanes[i]);
      ASSERT_NE(planes[i], nullptr) << i;
      EXPECT_EQ(XY(planes[i]->Size()), XY(expected[i])) << i;
      EXPECT_EQ(planes[i]->BytesPerPixel(), 1);
    }
    EXPECT_EQ(image->LockCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(image->UnlockPlane(kPlanes[i], planes[i])) << i;
    EXPECT_EQ(image->LockCount(), 0);
  }
}

TEST_F(YUVImageTest, TexturesFollowTheEngineAndTheFlags) {
  struct Case {
    int32_t Level;
    bool Paths, Rgba, Deep;
    int8_t Kinds[5];  // per plane, -1 for none
    bool Gray;
  } cases[] = {
      {2, true, false, false, {4, 4, 4, -1, -1}, false},
      {2, true, false, true, {9, 9, 9, -1, -1}, false},
      {2, true, true, false, {-1, -1, -1, -1, 0}, false},
      {0, true, false, false, {-1, -1, -1, 5, -1}, true},
      {2, false, false, true, {-1, -1, -1, 5, -1}, true},
      {0, false, true, false, {-1, -1, -1, -1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Level << c.Paths << c.Rgba << c.Deep);
    fEngine->ShaderLevel = c.Level;
    fEngine->ShaderPaths = c.Paths;
    auto image = Make(40, 20, c.Rgba, c.Deep);
    EXPECT_EQ(image->IsGray, c.Gray);
    EXPECT_EQ(image->IsBGRA, c.Rgba);
    for (int32_t i = 0; i < 5; ++i) {
      TYUVLockTexture* texture = image->PlaneTexture(kPlanes[i]);
      if (c.Kinds[i] < 0) {
        EXPECT_EQ(texture, nullptr) << i;
        EXPECT_EQ(image->LockPlane(kPlanes[i]), nullptr) << i;
        continue;
      }
      ASSERT_NE(texture, nullptr) << i;
      EXPECT_EQ(texture->Kind(), c.Kinds[i]) << i;
      EXPECT_EQ(texture->Owner(), image.Get());
      EXPECT_TRUE(texture->ContentValid());
      EXPECT_NE(texture->DeviceTexture(), nullptr) << "made at once";
    }
    EXPECT_EQ(image->LockCount(), 0);
  }
}

TEST_F(YUVImageTest, ChromaSamplesAtTheLumaCoordinateOfSmallFrames) {
  // One normalised coordinate reads all planes: chroma allocations are half
  // the luma ones, odd and tiny sizes included; each plane's allocation
  // covers what a lock writes and no more than an even luma side beyond it
  // (a 1280 x 720 frame is not padded to 2048 x 1024).
  struct Case {
    TPoint Size;
    TPoint Luma;  // the luma allocation
  } cases[] = {{{1, 1}, {2, 2}},          {{11, 5}, {16, 8}},        {{20, 10}, {28, 16}},
               {{32, 32}, {32, 32}},      {{96, 64}, {104, 64}},     {{1280, 720}, {1288, 728}},
               {{1281, 721}, {1290, 730}}, {{1920, 1080}, {1928, 1088}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size.X << "x" << c.Size.Y);
    auto image = Make(c.Size.X, c.Size.Y);
    TPoint luma = image->PlaneTexture(fc_y)->AllocatedSize(), chroma = image->PlaneTexture(fc_u)->AllocatedSize();
    EXPECT_EQ(XY(luma), XY(c.Luma));
    EXPECT_EQ(chroma.X * 2, luma.X);
    EXPECT_EQ(chroma.Y * 2, luma.Y);
    EXPECT_EQ(XY(image->PlaneTexture(fc_v)->AllocatedSize()), XY(chroma));
    for (TFrameComponent plane : {fc_y, fc_u, fc_v}) {
      const TPoint lock = image->LockSize(plane), allocated = image->PlaneTexture(plane)->AllocatedSize();
      EXPECT_LE(lock.X, allocated.X) << plane;
      EXPECT_LE(lock.Y, allocated.Y) << plane;
    }
  }
}

// Fills a locked plane with a marker, then the picture with distinct bytes.
void WritePicture(TBitmap* plane, TPoint content, uint8_t marker) {
  auto* rows = static_cast<TSysBitmap*>(plane);
  for (int32_t y = 0; y < rows->Height(); ++y) std::memset(rows->Row(y), marker, rows->Width() * rows->BytesPerPixel());
  for (int32_t y = 0; y < content.Y; ++y)
    for (int32_t x = 0; x < content.X * rows->BytesPerPixel(); ++x)
      rows->Row(y)[x] = static_cast<uint8_t>(1 + y * 16 + x);
}

TEST_F(YUVImageTest, EightBitPlanesRepeatTheirLastColumnAndRow) {
  // 11 x 5: padded and allocated 16 x 8; chroma 6 x 3 locked as 8 x 4.
  auto image = Make(11, 5);
  struct Plane {
    TFrameComponent Component;
    TPoint Content;
  } planes[] = {{fc_y, {11, 5}}, {fc_u, {6, 3}}, {fc_v, {6, 3}}};
  for (const Plane& p : planes) {
    SCOPED_TRACE(p.Component);
    TBitmap* plane = image->LockPlane(p.Component);
    ASSERT_NE(plane, nullptr);
    WritePicture(plane, p.Content, 0xEE);
    ASSERT_TRUE(image->UnlockPlane(p.Component, plane));
    TTestSurface* surface = DeviceOf(image.Get(), p.Component)->Level(0);
    TPoint locked{surface->LockedRect().Right, surface->LockedRect().Bottom};
    ASSERT_EQ(XY(locked), XY(image->LockSize(p.Component)));
    for (int32_t y = 0; y < locked.Y; ++y)
      for (int32_t x = 0; x < locked.X; ++x) {
        int32_t sx = std::min(x, p.Content.X - 1), sy = std::min(y, p.Content.Y - 1);
        ASSERT_EQ(*surface->Texel(x, y), 1 + sy * 16 + sx) << x << "," << y;
      }
    // Texels beyond the locked rectangle, where the allocation has any, are untouched.
    if (locked.X < image->PlaneTexture(p.Component)->AllocatedSize().X) {
      EXPECT_EQ(*surface->Texel(locked.X, 0), 0);
    }
  }
}

TEST_F(YUVImageTest, DeepPlanesAndColourPlanesAreLeftAsWritten) {
  struct Case {
    bool Rgba, Deep;
    TFrameComponent Component;
  } cases[] = {{false, true, fc_y}, {false, true, fc_u}, {true, false, fc_alpha}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Component);
    auto image = Make(11, 5, c.Rgba, c.Deep);
    TBitmap* plane = image->LockPlane(c.Component);
    ASSERT_NE(plane, nullptr);
    TPoint content = c.Component == fc_u ? TPoint{6, 3} : TPoint{11, 5};
    WritePicture(plane, content, 0xEE);
    ASSERT_TRUE(image->UnlockPlane(c.Component, plane));
    TTestSurface* surface = DeviceOf(image.Get(), c.Component)->Level(0);
    int32_t bpp = c.Deep ? 2 : 4;
    EXPECT_EQ(surface->Texel(content.X, 0)[0], 0xEE);
    EXPECT_EQ(surface->Texel(0, content.Y)[0], 0xEE);
    EXPECT_EQ(surface->Texel(content.X - 1, 0)[bpp - 1], 1 + bpp * content.X - 1);
  }
}

TEST_F(YUVImageTest, LocksAreCountedOncePerPlane) {
  auto image = Make(40, 20);
  TBitmap* y = image->LockPlane(fc_y);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(image->LockPlane(fc_y), nullptr) << "locked already";
  EXPECT_EQ(image->LockPlane(fc_gray), nullptr) << "no such texture";
  EXPECT_EQ(image->LockPlane(static_cast<TFrameComponent>(7)), nullptr);
  EXPECT_EQ(image->LockCount(), 1);

  EXPECT_FALSE(image->UnlockPlane(fc_u, y)) << "never locked";
  TBitmap* u = image->LockPlane(fc_u);
  EXPECT_FALSE(image->UnlockPlane(fc_u, y)) << "another plane's bitmap";
  EXPECT_EQ(image->LockCount(), 2);

  // A failed write-back still ends the lock, so closing never waits for it.
  DeviceOf(image.Get(), fc_u)->Level(0)->FailUnlocks = true;
  EXPECT_FALSE(image->UnlockPlane(fc_u, u));
  EXPECT_TRUE(image->UnlockPlane(fc_y, y));
  EXPECT_EQ(image->LockCount(), 0);
  EXPECT_FALSE(image->UnlockPlane(fc_y, y)) << "unlocked already";
  EXPECT_EQ(image->LockCount(), 0);
}

TEST_F(YUVImageTest, AClosedImageNeitherLocksNorCommits) {
  auto image = Make(40, 20);
  image->Commit();
  EXPECT_EQ(image->Commits(), 1u);
  image->SetClosed(true);
  EXPECT_TRUE(image->Closed());
  EXPECT_EQ(image->LockPlane(fc_y), nullptr);
  EXPECT_EQ(image->LockCount(), 0);
  image->Commit();
  EXPECT_EQ(image->Commits(), 1u);
  image->SetClosed(false);
  TBitmap* y = image->LockPlane(fc_y);
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(image->UnlockPlane(fc_y, y));
}

TEST_F(YUVImageTest, ClosingWaitsForTheWriterToUnlock) {
  auto image = Make(40, 20);
  TBitmap* y = image->LockPlane(fc_y);
  ASSERT_NE(y, nullptr);
  std::thread closer([&image] { image->SetClosed(true); });
  // Whenever the closer got in, the plane is still locked: it must wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(image->Closed());
  EXPECT_TRUE(image->UnlockPlane(fc_y, y));
  closer.join();
  EXPECT_TRUE(image->Closed());
  EXPECT_EQ(image->LockCount(), 0);
}

TEST_F(YUVImageTest, ReleasingWaitsForTheWriterAndDropsEverything) {
  auto image = Make(40, 20);
  TReleaseLog log;
  image->OnRelease = T3DYUV::TReleaseNotification::Of<&LogRelease>(&log);
  TBitmap* v = image->LockPlane(fc_v);
  ASSERT_NE(v, nullptr);
  bool unlocked = false;
  std::thread writer([&image, &unlocked, v] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unlocked = image->UnlockPlane(fc_v, v);
  });
  image->ReleaseTextures();
  writer.join();
  EXPECT_TRUE(unlocked) << "the textures stayed until the writer was done";
  EXPECT_EQ(image->LockCount(), 0);
  for (TFrameComponent plane : kPlanes) EXPECT_EQ(image->PlaneTexture(plane), nullptr);
  EXPECT_FALSE(image->Lost) << "dropped on purpose";
  EXPECT_EQ(image->LockPlane(fc_y), nullptr);
  image.Reset();
  EXPECT_EQ(log.Count, 0) << "the release cleared the notification";
}

TEST_F(YUVImageTest, CleanUpNotifiesOnce) {
  TReleaseLog log;
  auto image = Make(40, 20);
  image->OnRelease = T3DYUV::TReleaseNotification::Of<&LogRelease>(&log);
  T3DYUV* raw = image.Get();
  image.Reset();
  EXPECT_EQ(log.Count, 1);
  EXPECT_EQ(log.Last, raw);
}

TEST_F(YUVImageTest, ADroppedDeviceTextureMarksTheFrameLost) {
  auto image = Make(40, 20);
  EXPECT_FALSE(image->Lost);
  DeviceOf(image.Get(), fc_u)->DropByDevice();
  EXPECT_TRUE(image->Lost);
  // Locking never makes the device texture; the next draw does.
  EXPECT_EQ(image->LockPlane(fc_u), nullptr);
  EXPECT_EQ(image->LockCount(), 0);
  ASSERT_NE(image->PlaneTexture(fc_u)->GetDeviceTexture(), nullptr);
  EXPECT_TRUE(image->PlaneTexture(fc_u)->ContentValid()) << "restoring only marks the content valid";
  TBitmap* u = image->LockPlane(fc_u);
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(image->UnlockPlane(fc_u, u));
  image->Lost = false;  // what the writer does after writing the frame again
  // A device loss drops every texture.
  RendererOf(fScreen.Get())->LoseDevice();
  EXPECT_TRUE(image->Lost);
}

}  // namespace
}  // namespace tamrel::screen_test
