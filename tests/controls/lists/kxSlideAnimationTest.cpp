/*
 * Tests the slide animation helpers: a per-item move helper that, on each frame tick of a manual
 * clock, places an item along a straight line from a start point to a target in proportion to the
 * time elapsed, and thumbnail routines that pick a mip level and scale images into boxes. Each
 * move test builds a window with one item, gets its helper, starts a move, then advances the clock
 * and checks the item's position. The thumbnail tests wrap a solid bitmap in a store that records
 * the mip levels asked of it, so the level chosen can be checked next to the pixel colour drawn.
 */
#include "controls/lists/kxSlideAnimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"

namespace tamrel {
namespace {

// One 40 x 30 item at the origin of a 1000 x 800 root, with a manual clock, so every position
// below follows only from the TickAfter steps.
struct TMoveWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFrameControl* Item = nullptr;

  TMoveWindow() {
    Window.Root->SetSize(1000, 800);
    Item = Window.Add(Window.Root.Get(), "item", false, MakeRect(0, 0, 40, 30));
  }
  // The clock moves first, so the ticks run by RunFrameTicks read the new time.
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  TPoint At() const { return Item->GetPosition(); }
};

// Linear in time: 500 ms for 100 px, so 250 ms gives 50 and 375 ms gives 75; at 875 ms the
// duration is past and the item holds at the target.
TEST(ItemMoveHelper, MovesLinearlyInTime) {
  TMoveWindow w;
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(kxSlideAnimation::GetMoveHelper(w.Item), helper);
  EXPECT_EQ(kxSlideAnimation::FindMoveHelper(w.Item), helper);
  EXPECT_FALSE(helper->IsVisible());
  EXPECT_FALSE(helper->ContainsPoint(0, 0));
  EXPECT_EQ(helper->Home(), (TPoint{0, 0}));
  // MoveTo only starts the move: the item stays put until a tick runs, and false as the second
  // argument keeps the helper after arrival.
  EXPECT_TRUE(helper->MoveTo(500, false, {100, 0}));
  EXPECT_EQ(w.At(), (TPoint{0, 0}));
  w.TickAfter(250);
  EXPECT_EQ(w.At(), (TPoint{50, 0}));
  w.TickAfter(125);
  EXPECT_EQ(w.At(), (TPoint{75, 0}));
  w.TickAfter(500);
  EXPECT_EQ(w.At(), (TPoint{100, 0}));
  // Arrived and kept: no more ticks asked for.
  EXPECT_EQ(kxSlideAnimation::FindMoveHelper(w.Item), helper);
  EXPECT_FALSE(w.Window.Device->TickTimerActive());
  // The same target again changes nothing.
  EXPECT_TRUE(helper->MoveTo(500, false, {100, 0}));
  EXPECT_FALSE(w.Window.Device->TickTimerActive());
  // Finish snaps home.
  helper->Finish();
  EXPECT_EQ(w.At(), (TPoint{0, 0}));
}

// A duration of zero or below sets the position at once; with true as the second argument the
// helper, a child of the item, is then removed, so the child count drops by one and FindMoveHelper
// answers null.
TEST(ItemMoveHelper, ZeroDurationMovesAtOnceAndFreesTheHelper) {
  for (int32_t duration : {0, -20}) {
    TMoveWindow w;
    kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
    const int32_t children = w.Item->ChildCount();
    helper->MoveTo(duration, true, {30, 40});
    EXPECT_EQ(w.At(), (TPoint{30, 40})) << duration;
    EXPECT_EQ(kxSlideAnimation::FindMoveHelper(w.Item), nullptr) << duration;
    EXPECT_EQ(w.Item->ChildCount(), children - 1) << duration;
  }
}

TEST(ItemMoveHelper, ReturnHomeTakesAsLongAsTheMoveRan) {
  TMoveWindow w;
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  helper->MoveTo(300, false, {300, 0});
  w.TickAfter(120);
  EXPECT_EQ(w.At(), (TPoint{120, 0}));
  // A duration of -1 takes the time the move has run so far, 120 ms, and the return starts at the
  // current 120 px, so 60 ms later the item is at 60.
  EXPECT_TRUE(helper->ReturnHome(false, -1));
  EXPECT_EQ(helper->Duration(), 120);
  EXPECT_EQ(helper->Start(), (TPoint{120, 0}));
  w.TickAfter(60);
  EXPECT_EQ(w.At(), (TPoint{60, 0}));
  w.TickAfter(60);
  EXPECT_EQ(w.At(), (TPoint{0, 0}));
  // At home already: nothing to do.
  EXPECT_TRUE(helper->ReturnHome(true, -1));
  // Even with true passed, a return that needed no move leaves the helper in place.
  EXPECT_EQ(kxSlideAnimation::FindMoveHelper(w.Item), helper);
}

TEST(ItemMoveHelper, RedirectedMoveStartsWhereTheItemIs) {
  TMoveWindow w;
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  helper->MoveTo(200, false, {200, 0});
  w.TickAfter(100);
  EXPECT_EQ(w.At(), (TPoint{100, 0}));
  // The redirect takes the item's current (100, 0) as its start and times the new 100 ms from now.
  helper->MoveTo(100, false, {100, 100});
  EXPECT_EQ(helper->Start(), (TPoint{100, 0}));
  w.TickAfter(50);
  EXPECT_EQ(w.At(), (TPoint{100, 50}));
  // SetStartPosition counts while the target stays.
  helper->SetStartPosition({0, 0});
  w.TickAfter(25);
  // Elapsed time is not reset by SetStartPosition: 75 of 100 ms runs three quarters of the way
  // from the new start (0, 0) to (100, 100).
  EXPECT_EQ(w.At(), (TPoint{75, 75}));
}

// A hidden item is never moved, yet its move still runs out at 100 ms; by 110 ms the helper, asked
// to free itself, is gone.
TEST(ItemMoveHelper, HiddenItemStaysButTheMoveFinishes) {
  TMoveWindow w;
  w.Item->SetVisible(false);
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  helper->MoveTo(100, true, {80, 0});
  w.TickAfter(50);
  EXPECT_EQ(w.At(), (TPoint{0, 0}));
  w.TickAfter(60);
  EXPECT_EQ(w.At(), (TPoint{0, 0}));
  EXPECT_EQ(kxSlideAnimation::FindMoveHelper(w.Item), nullptr);
}

TEST(ItemMoveHelper, RestartRunsAgainForTheTimeSoFar) {
  TMoveWindow w;
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  helper->MoveTo(400, false, {400, 0});
  w.TickAfter(100);
  // Restart makes the 100 ms run so far the new duration and times again from Start toward the
  // same target, so 50 ms later is half of 400 px.
  helper->Restart(false);
  EXPECT_EQ(helper->Duration(), 100);
  // The item is where it was; Start stays the move's start.
  w.TickAfter(50);
  EXPECT_EQ(w.At(), (TPoint{200, 0}));
}

TEST(ItemMoveHelper, ReleasedItemTakesItsHelperAlong) {
  TMoveWindow w;
  kxSlideAnimation::TItemMoveHelper* helper = kxSlideAnimation::GetMoveHelper(w.Item);
  helper->SetNameText(NameOf("helper"));
  helper->MoveTo(100, false, {10, 10});
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(w.Item, {kCtlCleanup});
  logger->Follow(helper, {kCtlCleanup});
  // Dropping the reference handed back by RemoveChildAt cleans up the item and then its helper, in
  // that order.
  w.Window.Root->RemoveChildAt(w.Item->IndexInParent()).Reset();
  EXPECT_EQ(log, (TLines{"item: 0", "helper: 0"}));
  // The tick the move had asked for finds nothing left to move.
  w.TickAfter(200);
  EXPECT_EQ(log.size(), 2u);
}

// --- Thumbnails ---

// Remembers the levels its images were asked to make.
class TLevelProbeStore : public TWrapperBitmapStore {
public:
  TLevelProbeStore(TBitmap* bitmap, std::vector<int32_t>* levels)
      : TWrapperBitmapStore(u"probe", bitmap, true), fLevels(levels) {}

protected:
  // Records the level before delegating; a null list records nothing.
  TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) override {
    if (fLevels) fLevels->push_back(level);
    return TWrapperBitmapStore::MakeLevel(level, format, cls);
  }

private:
  std::vector<int32_t>* fLevels;
};

// Detach passes the bitmap's reference into the store, so the store holds the bitmap from here on.
TRef<TImage> ProbeImage(TPoint size, TPixelFormat* format, std::vector<int32_t>* levels, TColor color) {
  auto bitmap = MakeRef<TDirectBitmap>(size.X, size.Y, format);
  bitmap->FillRect(MakeRect(0, 0, size.X, size.Y), color);
  auto store = TRef<TLevelProbeStore>::Adopt(new TLevelProbeStore(bitmap.Detach(), levels));
  return TRef<TImage>::Adopt(new TImage(store.Get()));
}

// Each level halves both sides and must still be at least as large as the target: 1000 x 800 to
// 200 x 150 allows level 2 (250 x 200) but not 3 (125 x 100); 500 x 100 stops at level 1 (500 x
// 400); a 999 wide target allows no halving. With mip off, only level 0 is read.
TEST(ThumbnailDrawing, PicksTheDeepestLevelStillAsLarge) {
  struct TCase {
    TPoint Source, Target;
    bool Mip;
    int32_t Level;
  };
  const TCase cases[] = {
      {{1000, 800}, {200, 150}, true, 2},
      {{1000, 800}, {200, 150}, false, 0},
      {{1000, 800}, {500, 100}, true, 1},
      {{1000, 800}, {999, 10}, true, 0},
  };
  for (const TCase& c : cases) {
    std::vector<int32_t> levels;
    TRef<TImage> image = ProbeImage(c.Source, FormatR8G8B8, &levels, 0xFF20A040u);
    auto target = NewSysBitmap(c.Target.X, c.Target.Y, FormatA8R8G8B8);
    ASSERT_TRUE(kxSlideAnimation::DrawThumbnailImage(target.Get(), image.Get(), MakeRect(0, 0, c.Target.X, c.Target.Y),
                                   MakeRect(0, 0, c.Source.X, c.Source.Y), c.Mip));
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), c.Level)
        << c.Target.X << "x" << c.Target.Y << " mip " << c.Mip;
    TBitmapParams params;
    GetBitmapParams(params, target.Get());
    // In the A8R8G8B8 target the middle pixel is stored blue, green, red, so the fill 0xFF20A040
    // reads 0x40, 0xA0, 0x20.
    const uint8_t* pixel = params.Rows[static_cast<std::size_t>(c.Target.Y / 2)] + 4 * (c.Target.X / 2);
    EXPECT_EQ(pixel[0], 0x40);
    EXPECT_EQ(pixel[1], 0xA0);
    EXPECT_EQ(pixel[2], 0x20);
  }
  // A 24-bit target needs the 24-bit routine.
  std::vector<int32_t> levels;
  TRef<TImage> image = ProbeImage({40, 40}, FormatR8G8B8, &levels, 0xFF20A040u);
  auto target24 = NewSysBitmap(10, 10, FormatR8G8B8);
  EXPECT_FALSE(kxSlideAnimation::DrawThumbnailImage(target24.Get(), image.Get(), MakeRect(0, 0, 10, 10), MakeRect(0, 0, 40, 40), true));
  EXPECT_TRUE(kxSlideAnimation::DrawThumbnailImage24(target24.Get(), image.Get(), MakeRect(0, 0, 10, 10), MakeRect(0, 0, 40, 40), true));
  EXPECT_FALSE(kxSlideAnimation::DrawThumbnailImage24(target24.Get(), image.Get(), MakeRect(0, 0, 0, 10), MakeRect(0, 0, 40, 40), true));
}

TEST(ThumbnailDrawing, PartOfThePictureFromADeeperLevel) {
  // Left half red, right half blue; the right half drawn from level 1.
  std::vector<int32_t> levels;
  auto bitmap = MakeRef<TDirectBitmap>(400, 200, FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, 200, 200), 0xFFFF0000u);
  bitmap->FillRect(MakeRect(200, 0, 400, 200), 0xFF0000FFu);
  auto store = TRef<TLevelProbeStore>::Adopt(new TLevelProbeStore(bitmap.Detach(), &levels));
  auto image = TRef<TImage>::Adopt(new TImage(store.Get()));
  auto target = NewSysBitmap(50, 50, FormatR8G8B8);
  ASSERT_TRUE(
      kxSlideAnimation::DrawThumbnailImage24(target.Get(), image.Get(), MakeRect(0, 0, 50, 50), MakeRect(200, 0, 400, 200), true));
  // Only the 200 x 200 source rectangle counts: 200 halves twice to the target's 50, so level 2.
  EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 2);
  TBitmapParams params;
  GetBitmapParams(params, target.Get());
  // (The level's own halving softens its first column.)
  for (int32_t x : {4, 25, 49}) {
    // Byte 0 is blue and byte 2 red in this 24-bit layout, so each sampled column must come from
    // the right half alone.
    const uint8_t* pixel = params.Rows[25] + 3 * x;
    EXPECT_EQ(pixel[0], 0xFF) << x;
    EXPECT_EQ(pixel[2], 0x00) << x;
  }
}

TEST(ThumbnailMaking, FitsExactFitsAndBadSizes) {
  struct TCase {
    TPoint Image, Box;
    bool Exact;
  };
  const TCase fits[] = {
      {{100, 50}, {100, 80}, true}, {{100, 50}, {120, 50}, true},  {{100, 50}, {100, 50}, true},
      {{100, 50}, {90, 50}, false}, {{100, 50}, {120, 60}, false}, {{100, 50}, {100, 40}, false},
  };
  // An exact fit stays within the box and matches it on at least one side: 100 x 50 in 120 x 50 is
  // exact, in 120 x 60 it matches neither side, in 90 x 50 it is too wide.
  for (const TCase& c : fits) EXPECT_EQ(kxSlideAnimation::IsExactFit(c.Image, c.Box), c.Exact) << c.Box.X << "x" << c.Box.Y;

  TRef<TImage> photo = ProbeImage({400, 300}, FormatR8G8B8, nullptr, 0xFF808080u);
  // Handed over, an exact fit is the image itself; else a clone.
  TImage* raw = photo.Get();
  // True as the second argument hands the caller's reference over; 400 x 300 fits 400 x 500
  // exactly, so nothing is scaled.
  TRef<TImage> same = kxSlideAnimation::MakeThumbnail(photo, true, 400, 500, false, u"t");
  EXPECT_EQ(same.Get(), raw);
  TRef<TImage> clone = kxSlideAnimation::MakeThumbnail(photo, false, 400, 500, false, u"t");
  EXPECT_NE(clone.Get(), raw);
  EXPECT_EQ(clone->Store(), raw->Store());

  // Scaled into a 24-bit picture of the fitted size, named.
  TRef<TImage> small = kxSlideAnimation::MakeThumbnail(photo, false, 200, 200, false, u"small");
  ASSERT_NE(small.Get(), nullptr);
  EXPECT_EQ(small->Params().Size, (TPoint{200, 150}));
  EXPECT_EQ(small->Params().Name, u"small");
  EXPECT_FALSE(small->Params().PixelFormat->HasAlpha());
  // Alpha keeps alpha; no enlarging keeps a small image's size.
  TRef<TImage> icon = ProbeImage({40, 20}, FormatA8R8G8B8, nullptr, 0x80FF0000u);
  // True as the fifth argument blocks enlarging, so 40 x 20 stays; with false it grows to 300 x
  // 150, keeping its 2:1 ratio.
  TRef<TImage> kept = kxSlideAnimation::MakeThumbnail(icon, false, 300, 300, true, u"icon");
  ASSERT_NE(kept.Get(), nullptr);
  EXPECT_EQ(kept->Params().Size, (TPoint{40, 20}));
  EXPECT_TRUE(kept->Params().PixelFormat->HasAlpha());
  TRef<TImage> grown = kxSlideAnimation::MakeThumbnail(icon, false, 300, 300, false, u"icon");
  EXPECT_EQ(grown->Params().Size, (TPoint{300, 150}));

  // A size below 1 answers nil and still releases a handed-over image.
  for (TPoint box : {TPoint{0, 10}, TPoint{10, -1}}) {
    bool released = false;
    // The probe raises its flag once the handed-over image is released, which must happen even
    // though no thumbnail is made.
    auto probe = TRef<TImage>::Adopt(new TReleaseProbe(photo->Store(), &released));
    EXPECT_EQ(kxSlideAnimation::MakeThumbnail(std::move(probe), true, box.X, box.Y, false, u"x").Get(), nullptr);
    EXPECT_TRUE(released);
  }
  EXPECT_EQ(kxSlideAnimation::MakeThumbnail(nullptr, true, 10, 10, false, u"x").Get(), nullptr);
}

}  // namespace
}  // namespace tamrel
