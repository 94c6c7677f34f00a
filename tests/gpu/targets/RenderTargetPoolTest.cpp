// The pool's sizes, kinds, reuse order and target life cycle, on the
// recording renderer of the screen doubles.
#include <gtest/gtest.h>

#include "gpu/targets/RenderTargetPool.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

// Each test gets a bound screen on the recording renderer; TearDown drops it before the base
// teardown runs, so the screen never outlives what the base set up.
class RenderTargetPoolTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fScreen = MakeBoundScreen();
  }
  void TearDown() override {
    fScreen.Reset();
    ScreenTest::TearDown();
  }
  TRef<T3DScreen> fScreen;
};

TEST_F(RenderTargetPoolTest, SizesRoundUpToPowersOfTwo) {
  struct Case {
    int32_t width, height, poolWidth, poolHeight;
  } cases[] = {{1000, 600, 1024, 1024}, {1000, 500, 1024, 512}, {16, 16, 16, 16}, {1, 3, 1, 4}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    // The three flags are premultiplied, deep and second, in the order the next test's cases name
    // them.
    auto pool = MakeRef<TRenderTargetManager>(false, false, false);
    pool->SetSize(c.width, c.height);
    EXPECT_EQ(pool->Size().X, c.poolWidth) << c.width << " x " << c.height;
    EXPECT_EQ(pool->Size().Y, c.poolHeight) << c.width << " x " << c.height;
  }
}

TEST_F(RenderTargetPoolTest, TargetKindsFollowTheFlags) {
  struct Case {
    bool premultiplied, deep, second;
    uint8_t kind;
  } cases[] = {{false, false, false, 1}, {true, false, false, 2}, {true, false, true, 3},
               {false, false, true, 1},  {true, true, false, 6},  {false, true, true, 6}};
  for (const Case& c : cases) {
    auto pool = MakeRef<TRenderTargetManager>(c.premultiplied, c.deep, c.second);
    pool->SetSize(64, 32);
    TRef<TRenderTargetTexture> target = pool->Acquire(fScreen.Get());
    EXPECT_EQ(target->Kind(), c.kind);
    EXPECT_EQ(target->Premultiplied(), c.premultiplied);
    EXPECT_EQ(target->Size().X, 64);
    EXPECT_EQ(target->Size().Y, 32);
    // Handing the target back leaves the pool with one free target when it is dropped.
    pool->Release(std::move(target));
  }
}

TEST_F(RenderTargetPoolTest, AcquireMakesTheDeviceTextureAtOnceWithValidContent) {
  auto pool = MakeRef<TRenderTargetManager>(false, false, false);
  pool->SetSize(40, 40);
  TRef<TRenderTargetTexture> target = pool->Acquire(fScreen.Get());
  // The device texture exists as soon as Acquire returns, before anything is drawn into it.
  ASSERT_NE(target->DeviceTexture(), nullptr);
  EXPECT_EQ(target->DeviceTexture()->Kind(), 1);
  EXPECT_TRUE(target->ContentValid());
  EXPECT_EQ(target->Pool(), pool.Get());
  pool->Release(std::move(target));
}

TEST_F(RenderTargetPoolTest, FreeTargetsAreReusedLastInFirstOut) {
  auto pool = MakeRef<TRenderTargetManager>(false, false, false);
  pool->SetSize(32, 32);
  TRef<TRenderTargetTexture> a = pool->Acquire(fScreen.Get());
  TRenderTargetTexture* first = a.Get();
  pool->Release(std::move(a));
  EXPECT_EQ(pool->FreeCount(), 1);
  TRef<TRenderTargetTexture> again = pool->Acquire(fScreen.Get());
  EXPECT_EQ(again.Get(), first);
  TRef<TRenderTargetTexture> other = pool->Acquire(fScreen.Get());
  EXPECT_NE(other.Get(), first);
  TRenderTargetTexture* second = other.Get();
  // Snapshot of the device textures asked for so far, so the later acquires can be shown to make
  // none.
  int32_t asked = RendererOf(fScreen.Get())->TexturesAsked;

  // Releasing again and then other pushes other last, so other is the next one handed out.
  pool->Release(std::move(again));
  pool->Release(std::move(other));
  EXPECT_EQ(pool->Acquire(fScreen.Get()).Get(), second);
  // The temporary above went back on its own; the order holds.
  TRef<TRenderTargetTexture> x = pool->Acquire(fScreen.Get());
  TRef<TRenderTargetTexture> y = pool->Acquire(fScreen.Get());
  EXPECT_EQ(x.Get(), second);
  // After second is taken again, first is the one beneath it.
  EXPECT_EQ(y.Get(), first);
  // Reuse makes no new device texture.
  EXPECT_EQ(RendererOf(fScreen.Get())->TexturesAsked, asked);
  // Releasing null adds nothing; x and y still hold both targets, so the free list is empty.
  pool->Release(nullptr);
  EXPECT_EQ(pool->FreeCount(), 0);
}

// Dropping the last reference, with no Release call, returns the target to the free list, and it
// keeps its device texture for the next Acquire.
TEST_F(RenderTargetPoolTest, TheLastReferenceHandsATargetBackWithItsDeviceTexture) {
  auto pool = MakeRef<TRenderTargetManager>(true, false, false);
  pool->SetSize(32, 32);
  TRenderTargetTexture* raw;
  T3DTexture* device;
  {
    TRef<TRenderTargetTexture> target = pool->Acquire(fScreen.Get());
    raw = target.Get();
    device = target->DeviceTexture();
  }
  ASSERT_EQ(pool->FreeCount(), 1);
  EXPECT_EQ(pool->InUseCount(), 0);
  TRef<TRenderTargetTexture> again = pool->Acquire(fScreen.Get());
  EXPECT_EQ(again.Get(), raw);
  EXPECT_EQ(again->DeviceTexture(), device);
}

TEST_F(RenderTargetPoolTest, ASizeThatRoundsTheSameKeepsThePool) {
  auto pool = MakeRef<TRenderTargetManager>(false, false, false);
  pool->SetSize(1000, 600);
  pool->Release(pool->Acquire(fScreen.Get()));
  // 1020 x 1000 rounds to 1024 x 1024, the same as 1000 x 600, so the free target stays; 1000 x
  // 500 rounds to 1024 x 512 and empties the free list.
  pool->SetSize(1020, 1000);
  EXPECT_EQ(pool->FreeCount(), 1);
  pool->SetSize(1000, 500);
  EXPECT_EQ(pool->FreeCount(), 0);
}

// Both ways back are covered: given goes back by Release and dropped by its last reference. Both
// were made at the old 32 x 32 size.
TEST_F(RenderTargetPoolTest, ATargetOfAnOldSizeIsFreedInsteadOfPooled) {
  auto pool = MakeRef<TRenderTargetManager>(false, false, false);
  pool->SetSize(32, 32);
  // Baseline taken before any target exists; after next is dropped and Clear runs, the count must
  // return to it.
  int32_t live = LiveObjectCount();
  TRef<TRenderTargetTexture> given = pool->Acquire(fScreen.Get());
  TRef<TRenderTargetTexture> dropped = pool->Acquire(fScreen.Get());
  pool->SetSize(64, 64);
  pool->Release(std::move(given));
  dropped.Reset();
  EXPECT_EQ(pool->FreeCount(), 0);
  TRef<TRenderTargetTexture> next = pool->Acquire(fScreen.Get());
  EXPECT_EQ(next->Size().X, 64);
  EXPECT_EQ(next->Size().Y, 64);
  next.Reset();
  pool->Clear();
  // Both old targets (and their device textures) are gone.
  EXPECT_EQ(LiveObjectCount(), live);
}

TEST_F(RenderTargetPoolTest, ATargetOutlivingItsPoolIsDestroyedOnItsOwn) {
  auto pool = MakeRef<TRenderTargetManager>(false, false, false);
  pool->SetSize(32, 32);
  // The baseline includes the pool itself, hence live - 1 once both are gone.
  int32_t live = LiveObjectCount();
  TRef<TRenderTargetTexture> target = pool->Acquire(fScreen.Get());
  pool.Reset();
  // Dropping the pool first clears the target's back pointer, so the target's own release has no
  // pool to return to.
  EXPECT_EQ(target->Pool(), nullptr);
  target.Reset();
  EXPECT_EQ(LiveObjectCount(), live - 1);  // the pool itself went as well
}

}  // namespace
}  // namespace tamrel::screen_test
