// The GPU tile effecter on the GL device (llvmpipe off screen): its grid and
// pool, the rendering of a slide into its target, the widened edges and the
// copies through the scratch, and triangles drawn through its tiles.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "engine/transitions/Dev3DEffects2.h"
#include "gpu/device/Device3D.h"
#include "gpu/gl/GLEngine.h"
#include "gpu/screen/Screen3D.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

constexpr uint32_t kYellow = 0xFFFFFF00u;

// --- The scratch queue, on its own ---

struct TRecordedFlush {
  std::vector<TRect> Sources, Scratch, Targets;
};

class TFlushRecorder {
 public:
  // Each flush hands over views into the queue's own arrays, so the rectangles are copied into
  // vectors that outlast the call. Entry i of the three lists belongs to the same block, which is
  // how the tests index them.
  void Flush(std::span<const TRect> sources, std::span<const TRect> scratch, std::span<const TRect> targets) {
    Flushes.push_back(
        {{sources.begin(), sources.end()}, {scratch.begin(), scratch.end()}, {targets.begin(), targets.end()}});
  }
  // The bound callback keeps a raw pointer to this recorder, so the recorder must outlive any
  // queue built from Proc().
  TScratchCopyQueue::TFlushProc Proc() { return TScratchCopyQueue::TFlushProc::Bind<&TFlushRecorder::Flush>(this); }
  std::vector<TRecordedFlush> Flushes;
};

::testing::AssertionResult RectIs(const TRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Returning an AssertionResult lets a failed EXPECT_TRUE print both the actual and the expected
  // corners, not just "false".
  if (rect.Left == left && rect.Top == top && rect.Right == right && rect.Bottom == bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << rect.Left << ", " << rect.Top << ")-(" << rect.Right << ", "
                                       << rect.Bottom << ") is not (" << left << ", " << top << ")-(" << right << ", "
                                       << bottom << ")";
}

// 600 rows are cut into 256-row blocks: rows 0 to 256, 256 to 512 and 512 to 600, which is 88
// rows. The scratch lays them side by side as one-pixel columns at x 0, 1 and 2, each starting at
// row 0. The target keeps each block's rows, moved one column right to x 6.
TEST(ScratchCopyQueueTest, AColumnOf600RowsGoesAsThreeBlocksSideBySide) {
  TFlushRecorder recorder;
  TScratchCopyQueue queue(recorder.Proc());
  queue.Add({5, 0, 6, 600}, {6, 0});
  // Add only queues the copy. Nothing reaches the flush callback until Flush is called.
  EXPECT_TRUE(recorder.Flushes.empty());
  queue.Flush();
  ASSERT_EQ(recorder.Flushes.size(), 1u);
  const TRecordedFlush& flush = recorder.Flushes[0];
  ASSERT_EQ(flush.Sources.size(), 3u);
  EXPECT_TRUE(RectIs(flush.Sources[0], 5, 0, 6, 256));
  EXPECT_TRUE(RectIs(flush.Sources[1], 5, 256, 6, 512));
  EXPECT_TRUE(RectIs(flush.Sources[2], 5, 512, 6, 600));
  EXPECT_TRUE(RectIs(flush.Scratch[0], 0, 0, 1, 256));
  EXPECT_TRUE(RectIs(flush.Scratch[1], 1, 0, 2, 256));
  EXPECT_TRUE(RectIs(flush.Scratch[2], 2, 0, 3, 88));
  EXPECT_TRUE(RectIs(flush.Targets[0], 6, 0, 7, 256));
  EXPECT_TRUE(RectIs(flush.Targets[2], 6, 512, 7, 600));
  // An empty queue hands nothing on.
  queue.Flush();
  EXPECT_EQ(recorder.Flushes.size(), 1u);
}

TEST(ScratchCopyQueueTest, AFullCornerOrTwentyBlocksFlushFirst) {
  struct Case {
    const char* name;
    TRect source;
    std::vector<std::size_t> blocksPerFlush;
  } cases[] = {
      // Full blocks fill the scratch: one per flush; the two 256 x 44 blocks
      // of the last band share one.
      {"512 x 300", {0, 0, 512, 300}, {1, 1, 2}},
      // A row cut into 256 x 1 blocks stacks them downwards, 20 to a flush.
      {"5400 x 1", {0, 0, 5400, 1}, {20, 2}},
      // Bands of 256 rows from the top, pieces from the left: 300 x 2 is
      // 256 x 2 and 44 x 2, side by side in the strip they share.
      {"300 x 2", {0, 0, 300, 2}, {2}},
  };
  for (const Case& c : cases) {
    TFlushRecorder recorder;
    TScratchCopyQueue queue(recorder.Proc());
    // The destination point does not affect how blocks are grouped. Only the source size decides
    // the flush sizes checked below.
    queue.Add(c.source, {0, 400});
    queue.Flush();
    std::vector<std::size_t> sizes;
    for (const TRecordedFlush& flush : recorder.Flushes) {
      sizes.push_back(flush.Sources.size());
      // Blocks of one flush never share scratch pixels.
      for (std::size_t i = 0; i < flush.Scratch.size(); ++i) {
        EXPECT_LE(flush.Scratch[i].Right, 256) << c.name;
        EXPECT_LE(flush.Scratch[i].Bottom, 256) << c.name;
        for (std::size_t j = i + 1; j < flush.Scratch.size(); ++j)
          EXPECT_FALSE(RectsIntersect(flush.Scratch[i], flush.Scratch[j])) << c.name << ": " << i << ", " << j;
      }
    }
    EXPECT_EQ(sizes, c.blocksPerFlush) << c.name;
  }
}

// --- The effecter on the GL device ---

void FillRect(T3DScreen* screen, const TRect& r, uint32_t colour) {
  const float left = static_cast<float>(r.Left), top = static_cast<float>(r.Top);
  const float right = static_cast<float>(r.Right), bottom = static_cast<float>(r.Bottom);
  // The corners are passed in the order top-left, top-right, bottom-left, bottom-right, all at
  // depth 0 and all in one colour. The result is a flat rectangle in the screen's current draw
  // state.
  screen->DrawFilledQuad({colour, colour, colour, colour},
                         {T3DPoint{left, top, 0}, {right, top, 0}, {left, bottom, 0}, {right, bottom, 0}});
}

// The drawer's part: draws its fills when the effecter asks for the slide,
// and keeps the clip rectangles it was given.
struct TSlidePainter {
  using TFills = std::vector<std::pair<TRect, uint32_t>>;
  // A painter built with no fills never touches Screen, so the null default is usable where only
  // the recorded clips matter.
  explicit TSlidePainter(T3DScreen* screen = nullptr, TFills fills = {}) : Screen(screen), Fills(std::move(fills)) {}

  T3DScreen* Screen;
  TFills Fills;
  std::vector<TRect> Clips;

  void Draw(TPoint topLeft, TPoint bottomRight) {
    // The clip is stored as an exclusive rectangle from the two corner points the effecter passes
    // in. Its size shows which part of the slide was asked for.
    Clips.push_back({topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
    for (const auto& [rect, colour] : Fills) FillRect(Screen, rect, colour);
  }
  TCustomD3DEffecter::TDrawProc Proc() { return TCustomD3DEffecter::TDrawProc::Bind<&TSlidePainter::Draw>(this); }
};

class D3DEffecterTest : public ::testing::Test {
 protected:
  static constexpr int32_t kSize = 64;

  // The engine comes from Device3DInfo, and an off-screen device of kSize x kSize backs the
  // screen. The shared pool is sized to match. The effecter gets raw pointers to the screen and
  // the shared pool.
  void SetUp() override {
    T3DEngine* engine = Device3DInfo();
    ASSERT_NE(engine, nullptr);
    fDevice = engine->CreateOffscreenDevice(kSize, kSize);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_NE(fScreen->Renderer(), nullptr);
    fSharedPool = MakeRef<TRenderTargetManager>(false, false, false);
    fSharedPool->SetSize(kSize, kSize);
    fEffecter = MakeRef<TCustomD3DEffecter>(fScreen.Get(), fSharedPool.Get());
  }
  // Release runs in reverse order of creation. The effecter holds raw pointers to the pool and the
  // screen, and the screen was given the device, so each is dropped before the thing it points at.
  void TearDown() override {
    fEffecter.Reset();
    fSharedPool.Reset();
    fScreen.Reset();
    fDevice.Reset();
  }

  // ASSERT_TRUE inside a void helper only leaves the helper, so callers wrap Begin in
  // ASSERT_NO_FATAL_FAILURE to stop the test too. The frame starts cleared to black.
  void Begin() {
    fScreen->BeginDraw();
    ASSERT_TRUE(fScreen->IsReady());
    fScreen->Clear(kBlack, false);
  }
  // The frame ends and the target's top-left size x size pixels come back.
  TRef<TSysBitmap> ReadBack(TRenderTargetTexture* target, int32_t width = kSize, int32_t height = kSize) {
    // The frame must end before reading, so a failed EndDraw is recorded but the read is still
    // attempted. A missing target or texture yields null, which callers assert against.
    EXPECT_TRUE(fScreen->EndDraw(false));
    if (!target || !target->DeviceTexture()) return nullptr;
    return ReadTarget(target->DeviceTexture()->GetSurface(0), width, height);
  }
  TRef<TSysBitmap> ReadScreen() {
    EXPECT_TRUE(fScreen->EndDraw(false));
    T3DSurface* surface = nullptr;
    // This reads the device's window surface, which for the off-screen device is the final frame
    // that tile drawing lands on.
    if (!fScreen->Renderer()->GetWindowSurface(surface)) return nullptr;
    return ReadTarget(surface, kSize, kSize);
  }

  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TRenderTargetManager> fSharedPool;
  TRef<TCustomD3DEffecter> fEffecter;
};

TEST_F(D3DEffecterTest, TheRectGivesOneTileAndSizesTheOwnPool) {
  // The whole 1920 x 1080 rectangle fits in one tile, so the grid is 1 x 1. The tile and the
  // controller's area both equal the rectangle.
  fEffecter->SetRect({0, 0}, {1920, 1080});
  TD3DTriController* controller = fEffecter->Controller();
  EXPECT_EQ(controller->Columns(), 1);
  EXPECT_EQ(controller->Rows(), 1);
  TEffTile* tile = controller->GetTile(0, 0);
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(RectIs(tile->Rect(), 0, 0, 1920, 1080));
  EXPECT_TRUE(RectIs(controller->GetArea(), 0, 0, 1920, 1080));
  // The pool keeps power-of-two targets for 1920 x 1080.
  EXPECT_EQ(fEffecter->OwnPool()->Size().X, TRenderTargetManager::NextPowerOfTwo(1920));
  EXPECT_EQ(fEffecter->OwnPool()->Size().Y, TRenderTargetManager::NextPowerOfTwo(1080));

  fEffecter->SetBounds({10, 20}, {30, 40});
  EXPECT_TRUE(RectIs(controller->GetBounds(), 10, 20, 30, 40));
}

TEST_F(D3DEffecterTest, TargetsComeFromTheirPoolsAndGoBack) {
  fEffecter->SetRect({0, 0}, {32, 32});
  // Without the flag only target 0 is taken, from the effecter's own pool. Slots 1 and 2 stay
  // empty.
  fEffecter->AcquireTargets(false);
  TRenderTargetTexture* own = fEffecter->GetTarget(0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Pool(), fEffecter->OwnPool());
  EXPECT_EQ(fEffecter->GetTarget(1), nullptr);
  EXPECT_EQ(fEffecter->GetTarget(2), nullptr);
  // Held targets are kept.
  fEffecter->AcquireTargets(false);
  EXPECT_EQ(fEffecter->GetTarget(0), own);
  // Asking again with the flag keeps the held target 0 and fills slot 1 from the shared pool.
  fEffecter->AcquireTargets(true);
  EXPECT_EQ(fEffecter->GetTarget(0), own);
  ASSERT_NE(fEffecter->GetTarget(1), nullptr);
  EXPECT_EQ(fEffecter->GetTarget(1)->Pool(), fSharedPool.Get());

  // Release returns each target to the pool it came from. That leaves one free target in each pool
  // and none in use in the own pool.
  fEffecter->ReleaseTargets();
  EXPECT_EQ(fEffecter->GetTarget(0), nullptr);
  EXPECT_EQ(fEffecter->GetTarget(1), nullptr);
  EXPECT_EQ(fEffecter->OwnPool()->FreeCount(), 1);
  EXPECT_EQ(fEffecter->OwnPool()->InUseCount(), 0);
  EXPECT_EQ(fSharedPool->FreeCount(), 1);

  // Once both slots are empty, acquiring with the flag takes both targets from the shared pool,
  // and the own pool is not used.
  fEffecter->AcquireTargets(true);
  EXPECT_EQ(fEffecter->GetTarget(0)->Pool(), fSharedPool.Get());
  EXPECT_EQ(fEffecter->GetTarget(1)->Pool(), fSharedPool.Get());
  // CurrentTarget starts false and SwapTarget flips it. Rendering to the current target alternates
  // between slots 0 and 1 on that value.
  EXPECT_FALSE(fEffecter->CurrentTarget());
  fEffecter->SwapTarget();
  EXPECT_TRUE(fEffecter->CurrentTarget());
}

TEST_F(D3DEffecterTest, RenderToTargetDrawsTheSlideOnTransparentMidGrey) {
  fEffecter->SetRect({0, 0}, {kSize, kSize});
  fEffecter->SetBounds({0, 0}, {40, 30});
  fEffecter->AcquireTargets(false);
  TSlidePainter painter{fScreen.Get(), {{{10, 10, 20, 20}, kRed}}};
  ASSERT_NO_FATAL_FAILURE(Begin());
  // RenderToTarget returns the controller, whose tiles then draw from the rendered target.
  EXPECT_EQ(fEffecter->RenderToTarget(painter.Proc(), false), fEffecter->Controller());
  auto target = ReadBack(fEffecter->GetTarget(0));
  ASSERT_TRUE(target);
  ASSERT_EQ(painter.Clips.size(), 1u);
  // The painter's clip equals the bounds set above, not the 64 x 64 rectangle.
  EXPECT_TRUE(RectIs(painter.Clips[0], 0, 0, 40, 30));
  EXPECT_TRUE(PixelNear(target.Get(), 0, 0, TCustomD3DEffecter::kRenderBackground, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 63, 63, TCustomD3DEffecter::kRenderBackground, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 10, 10, kRed, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 19, 19, kRed, 0));
  // Fill rectangles are right- and bottom-exclusive, so x 20 is already outside the red square
  // that covers 10 through 19.
  EXPECT_TRUE(PixelNear(target.Get(), 20, 15, TCustomD3DEffecter::kRenderBackground, 0));
  // Not widened without extend.
  EXPECT_TRUE(PixelNear(target.Get(), 40, 5, TCustomD3DEffecter::kRenderBackground, 0));
}

TEST_F(D3DEffecterTest, AnOffsetRectHandsOnTheClipOfTheAreaTheTargetCovers) {
  // The effect area starts at (8, 4); the slide draws in the target's own
  // pixels, as the drawer rebases its state onto the area's origin.
  fEffecter->SetRect({8, 4}, {8 + kSize, 4 + kSize});
  // The bounds are larger than the area on every side. The clip handed to the painter is therefore
  // the area itself, (8, 4) to (72, 68).
  fEffecter->SetBounds({0, 0}, {200, 200});
  fEffecter->AcquireTargets(false);
  TSlidePainter painter{fScreen.Get(), {{{0, 0, 10, 10}, kBlue}}};
  ASSERT_NO_FATAL_FAILURE(Begin());
  fEffecter->RenderToTarget(painter.Proc(), false);
  auto target = ReadBack(fEffecter->GetTarget(0));
  ASSERT_TRUE(target);
  ASSERT_EQ(painter.Clips.size(), 1u);
  // The bounds clipped to the area the target covers.
  EXPECT_TRUE(RectIs(painter.Clips[0], 8, 4, 8 + kSize, 4 + kSize));
  // The blue fill was given at (0, 0) to (10, 10), and it lands at the target's own pixel 0. Fill
  // coordinates are target pixels, not area coordinates offset by (8, 4).
  EXPECT_TRUE(PixelNear(target.Get(), 0, 0, kBlue, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 9, 9, kBlue, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 10, 10, TCustomD3DEffecter::kRenderBackground, 0));
}

TEST_F(D3DEffecterTest, RenderToCurrentTargetAlternatesOnTransparentBlack) {
  fEffecter->SetRect({0, 0}, {kSize, kSize});
  fEffecter->SetBounds({0, 0}, {kSize, kSize});
  fEffecter->AcquireTargets(true);
  TSlidePainter first(fScreen.Get(), {{{0, 0, 10, 10}, kRed}});
  TSlidePainter second(fScreen.Get(), {{{20, 20, 30, 30}, kGreen}});
  ASSERT_NO_FATAL_FAILURE(Begin());
  // The shared targets may hold an older picture: the clear replaces it.
  fEffecter->RenderToCurrentTarget(first.Proc());
  fEffecter->SwapTarget();
  fEffecter->RenderToCurrentTarget(second.Proc());
  fEffecter->SwapTarget();
  // The third call draws into slot 0 again. Target 0 shows red without green and target 1 green
  // without red, so each call cleared and painted only the slot that was current.
  fEffecter->RenderToCurrentTarget(first.Proc());
  EXPECT_TRUE(fScreen->EndDraw(false));
  auto zero = ReadTarget(fEffecter->GetTarget(0)->DeviceTexture()->GetSurface(0), kSize, kSize);
  auto one = ReadTarget(fEffecter->GetTarget(1)->DeviceTexture()->GetSurface(0), kSize, kSize);
  ASSERT_TRUE(zero && one);
  EXPECT_TRUE(PixelNear(zero.Get(), 5, 5, kRed, 0));
  // Uncovered pixels read as fully transparent black, unlike RenderToTarget's grey background.
  EXPECT_TRUE(PixelNear(zero.Get(), 25, 25, 0x00000000u, 0));
  EXPECT_TRUE(PixelNear(one.Get(), 25, 25, kGreen, 0));
  EXPECT_TRUE(PixelNear(one.Get(), 5, 5, 0x00000000u, 0));
  EXPECT_TRUE(PixelNear(one.Get(), 40, 40, 0x00000000u, 0));
  fEffecter->ReleaseTargets();

  // Taken again from the pool, a target is cleared before the next slide.
  fEffecter->AcquireTargets(true);
  TSlidePainter nothing(fScreen.Get());
  ASSERT_NO_FATAL_FAILURE(Begin());
  fEffecter->RenderToCurrentTarget(nothing.Proc());
  fEffecter->SwapTarget();
  fEffecter->RenderToCurrentTarget(nothing.Proc());
  EXPECT_TRUE(fScreen->EndDraw(false));
  for (int32_t index : {0, 1}) {
    auto cleared = ReadTarget(fEffecter->GetTarget(index)->DeviceTexture()->GetSurface(0), kSize, kSize);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(PixelNear(cleared.Get(), 5, 5, 0x00000000u, 0)) << index;
    EXPECT_TRUE(PixelNear(cleared.Get(), 25, 25, 0x00000000u, 0)) << index;
  }
}

TEST_F(D3DEffecterTest, ExtendEdgesCopiesTheLastColumnAndRowOutward) {
  fEffecter->SetRect({0, 0}, {kSize, kSize});
  // The bounds cover 20 x 10 pixels, so the widened edge is column 20 and row 10.
  fEffecter->SetBounds({0, 0}, {20, 10});
  fEffecter->AcquireTargets(false);
  // Green inside, the last column blue, the last row yellow.
  TSlidePainter painter{fScreen.Get(), {{{0, 0, 20, 10}, kGreen}, {{19, 0, 20, 10}, kBlue}, {{0, 9, 19, 10}, kYellow}}};
  ASSERT_NO_FATAL_FAILURE(Begin());
  fEffecter->RenderToTarget(painter.Proc(), true);
  auto target = ReadBack(fEffecter->GetTarget(0));
  ASSERT_TRUE(target);
  const uint32_t grey = TCustomD3DEffecter::kRenderBackground;
  // Column 19 is blue across rows 0 to 9, and its copy appears in column 20 at rows 0 and 8.
  EXPECT_TRUE(PixelNear(target.Get(), 20, 0, kBlue, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 20, 8, kBlue, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 5, 10, kYellow, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 0, 10, kYellow, 0));
  // The widened row takes the new column's corner too.
  EXPECT_TRUE(PixelNear(target.Get(), 20, 10, kBlue, 0));
  // The widening is one pixel wide. Column 21 and row 11 keep the background, and so does (21, 10)
  // beyond the copied corner.
  EXPECT_TRUE(PixelNear(target.Get(), 21, 5, grey, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 5, 11, grey, 0));
  EXPECT_TRUE(PixelNear(target.Get(), 21, 10, grey, 0));
}

TEST_F(D3DEffecterTest, ExtendEdgesAddsNothingPastTheTargetsEdge) {
  struct Case {
    const char* name;
    TPoint boundsEnd;
    // The fields are the red pixel drawn at the edge, where its copy should appear, a green pixel
    // of the widened line, and the pixel one step past that line, which must stay background.
    TPoint marked, copy, drawn, untouched;
  } cases[] = {
      // Reaches the right edge: no column, only the row below is widened.
      {"full width", {kSize, 30}, {63, 29}, {63, 30}, {5, 30}, {5, 31}},
      // Reaches the bottom edge: no row, only the column to the right.
      {"full height", {30, kSize}, {29, 63}, {30, 63}, {30, 5}, {31, 5}},
  };
  // Each case ends with ReleaseTargets, so the next case acquires its target and pool state fresh.
  for (const Case& c : cases) {
    fEffecter->SetRect({0, 0}, {kSize, kSize});
    fEffecter->SetBounds({0, 0}, c.boundsEnd);
    fEffecter->AcquireTargets(false);
    TSlidePainter painter{fScreen.Get(),
                          {{{0, 0, c.boundsEnd.X, c.boundsEnd.Y}, kGreen},
                           {{c.marked.X, c.marked.Y, c.marked.X + 1, c.marked.Y + 1}, kRed}}};
    ASSERT_NO_FATAL_FAILURE(Begin());
    fEffecter->RenderToTarget(painter.Proc(), true);
    auto target = ReadBack(fEffecter->GetTarget(0));
    ASSERT_TRUE(target) << c.name;
    // With bounds 64 x 30, red at (63, 29) is copied down to (63, 30), but no column is added past
    // x 63. The full-height case is the same turned through a quarter.
    EXPECT_TRUE(PixelNear(target.Get(), c.copy.X, c.copy.Y, kRed, 0)) << c.name;
    EXPECT_TRUE(PixelNear(target.Get(), c.drawn.X, c.drawn.Y, kGreen, 0)) << c.name;
    EXPECT_TRUE(PixelNear(target.Get(), c.untouched.X, c.untouched.Y, TCustomD3DEffecter::kRenderBackground, 0))
        << c.name;
    fEffecter->ReleaseTargets();
  }
}

TEST_F(D3DEffecterTest, ACopyOf600RowsArrivesPixelForPixel) {
  constexpr int32_t kTall = 1024;
  // A 1024-pixel target holds all 600 rows in one target, so the copy has to go through the
  // scratch in 256-row blocks.
  fEffecter->SetRect({0, 0}, {kTall, kTall});
  fEffecter->SetBounds({0, 0}, {kTall, kTall});
  fEffecter->AcquireTargets(false);
  TRenderTargetTexture* target = fEffecter->GetTarget(0);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->Size().Y, kTall);
  ASSERT_NO_FATAL_FAILURE(Begin());
  const TDrawState saved = fScreen->GetDrawState();
  // The bands are drawn straight into the target with a 1 x 1 draw state. Pushing a null target
  // afterwards returns drawing to the screen, and the saved state is put back before the copy.
  fScreen->PushRenderTarget(target->GetDeviceTexture(), 0, 0, false);
  // Drawn 1:1 into the target, as the drawer's rebased state draws.
  TDrawState plain;
  plain.Viewport = {0, 0, kTall, kTall};
  plain.ViewRect = {0, 0, kTall, kTall};
  plain.ViewSize = {kTall, kTall};
  fScreen->SetDrawState(plain);
  // Column 5: bands of 100 rows in turn red, green, blue.
  const uint32_t bands[] = {kRed, kGreen, kBlue};
  for (int32_t y = 0; y < 600; y += 100) FillRect(fScreen.Get(), {5, y, 6, y + 100}, bands[(y / 100) % 3]);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  fScreen->SetDrawState(saved);
  fEffecter->CopyRect(target, {5, 0, 6, 600}, {6, 0});
  auto pixels = ReadBack(target, 8, 620);
  ASSERT_TRUE(pixels);
  // Rows 99/100 are band edges. Rows 255/256 and 511/512/513 are block edges of the scratch copy,
  // where a row lost or repeated between blocks would show.
  for (int32_t y : {0, 99, 100, 255, 256, 300, 511, 512, 513, 599})
    EXPECT_TRUE(PixelNear(pixels.Get(), 6, y, bands[(y / 100) % 3], 0)) << "row " << y;
  // Row 600 lies just past the copy. Column 6 must match the untouched column 7 there and must not
  // show the blue of the last band.
  EXPECT_TRUE(PixelNear(pixels.Get(), 6, 600, PixelAt(pixels.Get(), 7, 600), 0));
  EXPECT_NE(PixelAt(pixels.Get(), 6, 600), kBlue);
}

TEST_F(D3DEffecterTest, TrianglesThroughTheTilesDrawTheTextureWithTheirAlphaOrShade) {
  struct Case {
    const char* name;
    bool multiTile;
    bool threeD;
  } cases[] = {{"alpha 128 through the multi-tile", true, false},
               {"shade 128", false, false},
               {"shade 128 in 3-D", false, true}};
  // All three paths draw a white slide through two triangles that together cover the 64 x 64
  // target with value 128.
  for (const Case& c : cases) {
    fEffecter->SetRect({0, 0}, {kSize, kSize});
    fEffecter->SetBounds({0, 0}, {kSize, kSize});
    fEffecter->AcquireTargets(false);
    TSlidePainter painter{fScreen.Get(), {{{0, 0, kSize, kSize}, kWhite}}};
    ASSERT_NO_FATAL_FAILURE(Begin());
    TEffController* controller = fEffecter->RenderToTarget(painter.Proc(), false);
    const float s = static_cast<float>(kSize);
    const std::array<TValuePoint, 3> first{{{0, 0, 128}, {s, 0, 128}, {0, s, 128}}};
    const std::array<TValuePoint, 3> second{{{s, 0, 128}, {s, s, 128}, {0, s, 128}}};
    if (c.multiTile) {
      TMultiTile* multi = controller->GetMultiTile();
      // The multi-tile batch is textured but not shaded, so the value 128 acts as alpha. The
      // single-tile batches below are shaded, so 128 scales the texture instead.
      multi->BeginDraw(true, false);
      multi->AddTriangle(first);
      multi->AddTriangle(second);
      multi->EndDraw();
    } else {
      TEffTile* tile = controller->GetTile(0, 0);
      tile->BeginDraw(true, true);
      for (const auto& t : {first, second}) {
        if (c.threeD)
          tile->DrawTexTriangle3D(
              t, std::array<T3DPoint, 3>{T3DPoint{t[0].X, t[0].Y, 0}, {t[1].X, t[1].Y, 0}, {t[2].X, t[2].Y, 0}});
        else
          tile->DrawTexTriangle(t, t);
      }
      tile->EndDraw();
    }
    auto frame = ReadScreen();
    ASSERT_TRUE(frame) << c.name;
    // White at 128 of 255, either blended over the black clear or shaded, gives about 0x80 in each
    // channel. The tolerance of 1 absorbs rounding. (63, 63) checks the far corner of the second
    // triangle.
    for (auto [x, y] : {std::pair{1, 1}, {32, 32}, {62, 5}, {5, 62}, {63, 63}})
      EXPECT_TRUE(PixelNear(frame.Get(), x, y, 0xFF808080u, 1)) << c.name << " at " << x << ", " << y;
    fEffecter->ReleaseTargets();
  }
}

TEST_F(D3DEffecterTest, ColourTrianglesDrawWithoutTheTexture) {
  fEffecter->SetRect({0, 0}, {kSize, kSize});
  ASSERT_NO_FATAL_FAILURE(Begin());
  TEffTile* tile = fEffecter->Controller()->GetTile(0, 0);
  tile->BeginDraw(false, false);
  const std::array<uint32_t, 3> green{kGreen, kGreen, kGreen};
  tile->DrawColourTriangle(std::array<TValuePoint, 3>{{{0, 0, 0}, {32, 0, 0}, {0, 32, 0}}}, green);
  tile->DrawColourTriangle3D(std::array<T3DPoint, 3>{{{64, 64, 0}, {32, 64, 0}, {64, 32, 0}}}, green);
  tile->EndDraw();
  EXPECT_EQ(static_cast<TD3DTriTile*>(tile)->Buffer(), nullptr);
  auto frame = ReadScreen();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(PixelNear(frame.Get(), 4, 4, kGreen, 0));
  EXPECT_TRUE(PixelNear(frame.Get(), 60, 60, kGreen, 0));
  // The first triangle covers x + y < 32 and the second x + y > 96. (4, 4) and (60, 60) fall
  // inside them, while (32, 32) has x + y = 64, inside neither, so it keeps the black clear.
  EXPECT_TRUE(PixelNear(frame.Get(), 32, 32, kBlack, 0));
}

TEST_F(D3DEffecterTest, NothingIsDrawnWhileTheScreenIsNotReadyOrWithoutATarget) {
  auto idle = MakeRef<T3DScreen>();
  // This screen has no device and this effecter has no shared pool. Every path below has to cope
  // with missing resources.
  auto effecter = MakeRef<TCustomD3DEffecter>(idle.Get(), nullptr);
  effecter->SetRect({0, 0}, {kSize, kSize});
  effecter->SetBounds({0, 0}, {kSize, kSize});
  // With the flag, target 0 would also come from the shared pool, as in the acquire test above.
  // Without that pool no target is taken.
  effecter->AcquireTargets(true);  // no shared pool: nothing
  EXPECT_EQ(effecter->GetTarget(0), nullptr);
  TSlidePainter painter;
  // Without a target the slide is not drawn, and a textured batch is empty.
  EXPECT_EQ(effecter->RenderToTarget(painter.Proc(), true), effecter->Controller());
  TEffTile* tile = effecter->Controller()->GetTile(0, 0);
  tile->BeginDraw(true, false);
  EXPECT_EQ(static_cast<TD3DTriTile*>(tile)->Buffer(), nullptr);
  tile->AddTriangle(std::array<TValuePoint, 3>{{{0, 0, 255}, {9, 0, 255}, {0, 9, 255}}});
  tile->EndDraw();
  // With a target but no device, still nothing.
  effecter->AcquireTargets(false);
  ASSERT_NE(effecter->GetTarget(0), nullptr);
  effecter->RenderToTarget(painter.Proc(), true);
  EXPECT_TRUE(painter.Clips.empty());
  tile->BeginDraw(true, false);
  tile->AddTriangle(std::array<TValuePoint, 3>{{{0, 0, 255}, {9, 0, 255}, {0, 9, 255}}});
  // AddTriangle on the not-ready screen leaves the textured buffer holding no triangles.
  EXPECT_EQ(effecter->TexturedBuffer()->TriangleCount(), 0);
  tile->EndDraw();
  // The copy and the release have no expectation here. They only have to return without a device.
  effecter->CopyRect(effecter->GetTarget(0), {0, 0, 4, 4}, {4, 0});
  effecter->ReleaseTargets();
}

TEST(GLEngineApiKindTest, TheGLEngineAnswersTheCapableKind) {
  T3DEngine* engine = Device3DInfo();
  ASSERT_NE(engine, nullptr);
  // The GL engine reports api kind 2 and supports shader paths for adapter 0 with a null argument.
  // The test pins both values.
  EXPECT_EQ(engine->GetApiKind(0), 2);
  EXPECT_TRUE(engine->SupportsShaderPaths(0, nullptr));
}

}  // namespace
}  // namespace tamrel
