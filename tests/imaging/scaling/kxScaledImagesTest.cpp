/*
 * Tests ScaleImageTo and ScaleImageBy against a TImage backed by TLevelStore, a bitmap store that
 * fills each level with a grey of 10 times its number and records which levels it made. From the
 * recorded levels and the grey of the result, the tests see which level a scaling read from. They
 * also cover take-over of the source, rounding of scale factors, and refusal of a missing image or
 * a zero size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/scaling/kxScaledImages.h"

namespace tamrel {
namespace {

// A store whose levels are plain grey of 10 times the level number, and
// which records the levels it is asked to make.
class TLevelStore : public TBitmapStore {
public:
  TLevelStore(int32_t width, int32_t height) {
    fParams.Size = {width, height};
    fParams.PixelFormat = FormatR8G8B8;
  }
  std::vector<int32_t> Made;

protected:
  // The format falls back to R8G8B8 when none is given; grey * 0x010101 puts the grey into each of
  // the three colour bytes under an opaque alpha.
  TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass) override {
    Made.push_back(level);
    const TPoint size = MipLevelSize(fParams.Size, level);
    TRef<TSysDirectWrapper> bitmap = NewSysDirectWrapper(size.X, size.Y, format ? format : FormatR8G8B8);
    const uint8_t grey = static_cast<uint8_t>(10 * level);
    bitmap->FillRect(bitmap->Bounds(), 0xFF000000u | grey * 0x010101u);
    return {TRef<TBitmap>(std::move(bitmap)), true, level};
  }
};

// The store pointer is handed out so a test can read Made after scaling.
TRef<TImage> LevelImage(int32_t width, int32_t height, TLevelStore** store = nullptr) {
  TRef<TLevelStore> s = MakeRef<TLevelStore>(width, height);
  if (store) *store = s.Get();
  return MakeRef<TImage>(s.Get());
}

TEST(ScaledImages, StretchFromTheSmallestLevelStillLargerThanTheTarget) {
  struct TCase {
    int32_t W, H, Level;
  };
  // From a 1000 x 800 source, each target expects exactly one level made: 1 for 300 x 200, 0 for
  // 600 x 500, 3 for 100 x 90.
  for (const TCase& c : {TCase{300, 200, 1}, TCase{600, 500, 0}, TCase{100, 90, 3}}) {
    TLevelStore* store;
    TRef<TImage> image = LevelImage(1000, 800, &store);
    TRef<TImage> scaled = ScaleImageTo(image.Get(), c.W, c.H, false);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->Params().Size.X, c.W);
    EXPECT_EQ(scaled->Params().Size.Y, c.H);
    EXPECT_EQ(scaled->Params().PixelFormat, FormatR8G8B8);
    ASSERT_EQ(store->Made, std::vector<int32_t>{c.Level}) << c.W;
    // The first byte of a middle row is 10 times the level, showing the stretch read from that
    // level.
    EXPECT_EQ(scaled->DirectBitmap()->RowBytes(c.H / 2)[0], 10 * c.Level);
  }
}

TEST(ScaledImages, TakeOverOfTheSameSizeAnswersTheSameImage) {
  TRef<TImage> image = LevelImage(40, 30);
  TRef<TImage> kept = image;  // a second reference to watch it
  // Detach hands the reference over; with take-over and an unchanged size, the very same object
  // comes back.
  TRef<TImage> same = ScaleImageTo(image.Detach(), 40, 30, true);
  EXPECT_EQ(same.Get(), kept.Get());
  TRef<TImage> other = ScaleImageTo(kept.Get(), 40, 30, false);
  ASSERT_TRUE(other);
  EXPECT_NE(other.Get(), kept.Get());
  // A tiny factor with take-over is the image itself too.
  TRef<TImage> tiny = ScaleImageBy(same.Detach(), true, 0.00005f);
  EXPECT_EQ(tiny.Get(), kept.Get());
}

TEST(ScaledImages, ScaleByRoundsHalfToEven) {
  TRef<TImage> image = LevelImage(101, 51);
  TRef<TImage> half = ScaleImageBy(image.Get(), false, 0.5f);
  ASSERT_TRUE(half);
  // 101 x 0.5 = 50.5 rounds to 50 and 51 x 0.5 = 25.5 to 26, the even neighbours.
  EXPECT_EQ(half->Params().Size.X, 50);
  EXPECT_EQ(half->Params().Size.Y, 26);
}

TEST(ScaledImages, NoImageOrNoSizeGivesNil) {
  EXPECT_FALSE(ScaleImageTo(nullptr, 10, 10, false));
  TRef<TImage> image = LevelImage(10, 10);
  // A zero width or a zero factor gives no image.
  EXPECT_FALSE(ScaleImageTo(image.Get(), 0, 10, false));
  EXPECT_FALSE(ScaleImageBy(image.Get(), false, 0.0f));
}

}  // namespace
}  // namespace tamrel
