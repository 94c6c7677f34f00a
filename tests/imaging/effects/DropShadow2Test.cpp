/*
 * Checks the drop-shadow chain: TShadowProducer turns an image into a shadow image through the
 * masks of its TDropShadow, ResampleA8 shrinks and enlarges the one-byte alpha planes, and
 * TDropShadowWrapper holds presets. The ShadowImages fixture swaps WrapBitmap in as
 * ImageFromBitmapHook, so each image the producer makes is a TBitmapImage whose bitmap and name a
 * test can read. TearDown puts the saved hook back for later tests. DirectResample recomputes
 * single resampled pixels on its own, so ResampleA8 can be compared with it filter by filter.
 */
#include "imaging/effects/DropShadow2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {
namespace {

// With alpha 200, a painted pixel's alpha can be checked as 200 * mask / 255.
constexpr TColor kShadowColor = MakeColor(10, 20, 30, 200);

// An image that is only its bitmap, standing in for the imaging images.
class TBitmapImage : public TImageRoot {
public:
  // Holds the bitmap and name it is given; GetDirectBitmap returns that same bitmap.
  TBitmapImage(TRef<TBitmap> bitmap, UString name) : Bitmap(std::move(bitmap)), Name(std::move(name)) {}
  TRef<TBitmapRoot> GetDirectBitmap() override { return Bitmap; }
  TRef<TBitmap> Bitmap;
  UString Name;
};

TRef<TImageRoot> WrapBitmap(TRef<TBitmapRoot> bitmap, const UString& name) {
  // The bitmap is downcast with dynamic_cast before it is shared into the new image, and the name
  // passed by the caller is kept.
  return MakeRef<TBitmapImage>(TRef<TBitmap>(TRef<TBitmap>::Share(dynamic_cast<TBitmap*>(bitmap.Get()))), name);
}

// The static_cast holds only for images made by ImageOf or by WrapBitmap through the installed
// hook.
TBitmap* BitmapOf(const TRef<TImageRoot>& image) { return static_cast<TBitmapImage*>(image.Get())->Bitmap.Get(); }

// A transparent picture with an opaque square.
TRef<TDirectBitmap> SquarePicture(int32_t width, int32_t height, const TRect& square,
                                  TPixelFormat* format = FormatA8R8G8B8) {
  // Only the square is filled, with opaque white; the rest of the picture stays as the bitmap was
  // made.
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(width, height, format);
  bitmap->FillRect(square, MakeColor(255, 255, 255, 255));
  return bitmap;
}

// One byte a pixel, each set from the callback, so tests can describe a plane by a formula.
TRef<TDirectBitmap> A8Plane(int32_t width, int32_t height, uint8_t (*value)(int32_t x, int32_t y)) {
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->RowBytes(y)[x] = value(x, y);
  return bitmap;
}

uint8_t MaskAt(TBitmap* mask, int32_t x, int32_t y) {
  uint8_t value = 0;
  // A one-byte span reads just the first byte at (x, y), which for an A8 plane is the whole pixel.
  mask->ReadBytes(std::span<uint8_t>(&value, 1), 0, x, y, 1);
  return value;
}

TFColorA PixelAt(TBitmap* bitmap, int32_t x, int32_t y) {
  TFColorA pixel{};
  // Four bytes are read straight into a TFColorA, so this is for four-byte pixels only.
  bitmap->ReadBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&pixel), 4), 0, x, y, 1);
  return pixel;
}

bool AllZero(TBitmap* mask) {
  for (int32_t y = 0; y < mask->Height(); ++y)
    for (int32_t x = 0; x < mask->Width(); ++x)
      if (MaskAt(mask, x, y) != 0) return false;
  return true;
}

class ShadowImages : public ::testing::Test {
protected:
  // The hook is saved before the swap, so that TearDown can restore it even when a test fails.
  void SetUp() override { fSaved = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&WrapBitmap>()); }
  void TearDown() override { ImageFromBitmapHook = fSaved; }

  static TRef<TImageRoot> ImageOf(TRef<TDirectBitmap> bitmap) {
    return MakeRef<TBitmapImage>(TRef<TBitmap>(std::move(bitmap)), u"source");
  }

  TRef<TShadowProducer> Producer(double radius) {
    TRef<TShadowProducer> producer = MakeRef<TShadowProducer>();
    producer->Color = kShadowColor;
    producer->Radius = radius;
    return producer;
  }

private:
  TImageFromBitmapHook fSaved;
};

// --- Sizes and margins ---

TEST_F(ShadowImages, AnUnnamedShadowTakesItsSourceImagesName) {
  TRef<TShadowProducer> producer = MakeRef<TShadowProducer>();
  TRef<TDirectBitmap> picture = SquarePicture(20, 20, {5, 5, 15, 15});
  // The picture goes through the hook, so the source is a TBitmapImage named "photo", and
  // MakeShadow without a name takes that name.
  TRef<TImage> source = ImageFromBitmap(picture.Get(), false, u"photo");
  ASSERT_TRUE(source);
  TRef<TImageRoot> shadow = producer->MakeShadow(source.Get());
  ASSERT_TRUE(shadow);
  EXPECT_EQ(static_cast<TBitmapImage*>(shadow.Get())->Name, u"photo");
}

TEST_F(ShadowImages, TheDefaultRadiusPadsByEightAndReducesByThree) {
  TRef<TShadowProducer> producer = MakeRef<TShadowProducer>();
  EXPECT_EQ(producer->DropShadow()->GetRadius(), 2.0);
  producer->Radius = 2.0;
  TRef<TImageRoot> shadow = producer->MakeShadow(ImageOf(SquarePicture(100, 50, {10, 10, 90, 40})).Get(), u"name");
  ASSERT_TRUE(shadow);
  EXPECT_EQ(static_cast<TBitmapImage*>(shadow.Get())->Name, u"name");
  // A margin of 8 on each side: 100 + 16 = 116 and 50 + 16 = 66.
  EXPECT_EQ(BitmapOf(shadow)->Width(), 116);
  EXPECT_EQ(BitmapOf(shadow)->Height(), 66);
  EXPECT_EQ(BitmapOf(shadow)->PixelFormat(), FormatA8R8G8B8);
  EXPECT_NE(dynamic_cast<TSysBitmap*>(BitmapOf(shadow)), nullptr);
  EXPECT_EQ(producer->DropShadow()->Margin(), 8);
  EXPECT_EQ(producer->DropShadow()->ReducedMask()->Width(), 40);
  EXPECT_EQ(producer->DropShadow()->ReducedMask()->Height(), 23);
}

TEST(DropShadow, ARadiusOfMinusOneCountsAsBlurFactorOne) {
  TRef<TDropShadow> shadow = MakeRef<TDropShadow>();
  shadow->SetRadius(-1.0);
  shadow->MakeMask(SquarePicture(10, 12, {2, 2, 8, 8}).Get());
  EXPECT_EQ(shadow->BlurFactor(), 1.0);
  // With factor 1 the margin is 3, so 10 + 6 = 16 and 12 + 6 = 18. The reduced mask is one pixel
  // larger each way.
  EXPECT_EQ(shadow->Margin(), 3);
  EXPECT_EQ(shadow->ResultMask()->Width(), 16);
  EXPECT_EQ(shadow->ResultMask()->Height(), 18);
  EXPECT_EQ(shadow->ReducedMask()->Width(), 17);
  EXPECT_EQ(shadow->ReducedMask()->Height(), 19);
}

TEST(DropShadow, EightBitSourcesGiveTheirBytesAndOtherWidthsNothing) {
  TRef<TDropShadow> shadow = MakeRef<TDropShadow>();
  TRef<TDirectBitmap> alpha = A8Plane(40, 40, [](int32_t x, int32_t y) -> uint8_t {
    return (x >= 10 && x < 30 && y >= 10 && y < 30) ? 255 : 0;
  });
  shadow->MakeMask(alpha.Get());
  // With the default margin of 8, mask (28, 28) is source (20, 20), deep inside the square, while
  // (1, 1) lies in the margin.
  EXPECT_EQ(MaskAt(shadow->ResultMask(), 28, 28), 255);
  EXPECT_EQ(MaskAt(shadow->ResultMask(), 1, 1), 0);

  // Three bytes a pixel: transparent, of the padded size.
  shadow->MakeMask(SquarePicture(40, 40, {0, 0, 40, 40}, FormatR8G8B8).Get());
  // 40 + 2 * 8 = 56: the padding is kept although no alpha is taken from three-byte pixels.
  EXPECT_EQ(shadow->ResultMask()->Width(), 56);
  EXPECT_TRUE(AllZero(shadow->ResultMask()));
}

// --- Painting ---

TEST_F(ShadowImages, TheColourIsPaintedThroughTheMask) {
  TRef<TShadowProducer> producer = Producer(2.0);
  TRef<TImageRoot> shadow = producer->MakeShadow(ImageOf(SquarePicture(100, 100, {30, 30, 70, 70})).Get());
  TBitmap* bitmap = BitmapOf(shadow);
  TBitmap* mask = producer->DropShadow()->ResultMask();
  // The square covers 30 to 69, so it lies at 38 to 77 in the padded shadow; (58, 58) is far from
  // its blurred edge.
  const TFColorA deepInside = PixelAt(bitmap, 58, 58);
  EXPECT_EQ(MaskAt(mask, 58, 58), 255);
  EXPECT_EQ(FColorAToColor(deepInside), kShadowColor);
  EXPECT_EQ(FColorAToColor(PixelAt(bitmap, 5, 5)), SetColorAlpha(kShadowColor, 0));

  int partial = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const uint8_t m = MaskAt(mask, x, y);
      const TFColorA pixel = PixelAt(bitmap, x, y);
      ASSERT_EQ(FColorAToColor(pixel) & 0xFFFFFF, kShadowColor & 0xFFFFFF);
      // Integer division as in the check: a mask of 128 gives 25600 / 255 = 100. The colour bytes
      // are the shadow colour at every pixel, whatever the mask.
      ASSERT_EQ(pixel.A, 200 * m / 255) << x << ", " << y;
      if (m != 0 && m != 255) ++partial;
    }
  EXPECT_GT(partial, 0);
}

TEST_F(ShadowImages, PicturesWithoutAlphaCastAnOpaqueShadow) {
  TRef<TShadowProducer> producer = Producer(2.0);
  // The empty square leaves nothing white, yet (38, 38), source (30, 30), is fully shadowed:
  // without alpha the whole picture casts.
  TRef<TImageRoot> shadow = producer->MakeShadow(ImageOf(SquarePicture(60, 60, {0, 0, 0, 0}, FormatR8G8B8)).Get());
  EXPECT_EQ(FColorAToColor(PixelAt(BitmapOf(shadow), 38, 38)), kShadowColor);
  EXPECT_EQ(producer->MakeShadow(nullptr), nullptr);
}

// --- The tone curve ---

TEST_F(ShadowImages, OnlyPresetZeroGoesWithoutTheCurveTable) {
  TRef<TShadowProducer> producer = Producer(2.0);
  TRef<TImageRoot> source = ImageOf(SquarePicture(100, 100, {30, 30, 70, 70}));

  // "Cone - Inverted" maps no shadow to full alpha.
  producer->GetCurves()->SetPreset(2);
  // Pixel (5, 5) lies in the margin, where the mask is 0, and the inverted preset turns that into
  // full alpha 200.
  EXPECT_EQ(PixelAt(BitmapOf(producer->MakeShadow(source.Get())), 5, 5).A, 200);

  // A flat curve whose points came from a record keeps preset 0: no table.
  TCurvesData* curves = producer->GetCurves();
  curves->SetPreset(0);
  const std::string flat = {0, 2, 0, 0, 0, char(255), 0, char(255), 0, char(255)};
  TRef<TStringStream> record = MakeRef<TStringStream>(flat);
  ASSERT_TRUE(curves->LoadFromStream(record.Get()));
  EXPECT_EQ(curves->GetValue(0), 255);
  // GetValue(0) is 255, yet the margin pixel stays at alpha 0: under preset 0 the curve is not
  // applied.
  EXPECT_EQ(PixelAt(BitmapOf(producer->MakeShadow(source.Get())), 5, 5).A, 0);

  // Marked custom, the same curve goes through the table.
  curves->SetPreset(-1);
  TRef<TImageRoot> custom = producer->MakeShadow(source.Get());
  EXPECT_EQ(PixelAt(BitmapOf(custom), 5, 5).A, 200);
  EXPECT_EQ(PixelAt(BitmapOf(custom), 50, 50).A, 200);
}

// --- Stops and unusable factors ---

void CountAndStop(int* calls, TRefObject* /*sender*/, bool& stop, double /*fraction*/) {
  // Counts each progress call and asks to stop every time.
  ++*calls;
  stop = true;
}

TEST_F(ShadowImages, ACallbackThatAlwaysStopsEndsEveryLoop) {
  int calls = 0;
  TRef<TShadowProducer> producer = MakeRef<TShadowProducer>(TShadowProgress::Of<&CountAndStop>(&calls));
  producer->Color = kShadowColor;
  producer->Radius = 2.0;
  TRef<TImageRoot> shadow = producer->MakeShadow(ImageOf(SquarePicture(40, 40, {0, 0, 40, 40})).Get());
  ASSERT_TRUE(shadow);
  // One call each: the alpha copy, the two resamplings, the painting.
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(AllZero(producer->DropShadow()->ResultMask()));
  // Row 0 got the colour at alpha 0 and row 1 is all zero, so painting ended after its first row.
  EXPECT_EQ(FColorAToColor(PixelAt(BitmapOf(shadow), 20, 0)), SetColorAlpha(kShadowColor, 0));
  EXPECT_EQ(FColorAToColor(PixelAt(BitmapOf(shadow), 20, 1)), 0u);  // never painted
}

TEST_F(ShadowImages, UnusableBlurFactorsGiveATransparentShadowOfTheSourceSize) {
  const double unusable[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             1e9, -0.999999999};
  // NaN, infinity, a huge factor and one just above -1 all give a shadow of the source size, no
  // margin and alpha 0 throughout.
  for (double radius : unusable) {
    SCOPED_TRACE(radius);
    TRef<TShadowProducer> producer = Producer(radius);
    TRef<TImageRoot> shadow = producer->MakeShadow(ImageOf(SquarePicture(30, 20, {0, 0, 30, 20})).Get());
    ASSERT_TRUE(shadow);
    TBitmap* bitmap = BitmapOf(shadow);
    EXPECT_EQ(bitmap->Width(), 30);
    EXPECT_EQ(bitmap->Height(), 20);
    EXPECT_EQ(producer->DropShadow()->Margin(), 0);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PixelAt(bitmap, x, y).A, 0);
  }
  // Minus infinity is not above 0 and so counts as factor 1.
  TRef<TShadowProducer> producer = Producer(-std::numeric_limits<double>::infinity());
  // Factor 1 gives a margin of 3: 30 + 6 = 36.
  EXPECT_EQ(BitmapOf(producer->MakeShadow(ImageOf(SquarePicture(30, 20, {0, 0, 30, 20})).Get()))->Width(), 36);
}

// --- The resampler ---

TEST(ResampleA8, AConstantPlaneStaysConstantThroughShrinkAndEnlarge) {
  TRef<TDirectBitmap> source = A8Plane(31, 17, [](int32_t, int32_t) -> uint8_t { return 200; });
  TRef<TDirectBitmap> reduced = MakeRef<TDirectBitmap>(12, 7, FormatA8);
  TRef<TDirectBitmap> enlarged = MakeRef<TDirectBitmap>(31, 17, FormatA8);
  // A constant 200 must come back unchanged after 31x17 shrinks to 12x7 and is enlarged again by
  // 3.
  ASSERT_TRUE(ResampleA8(source.Get(), reduced.Get(), &SplineFilter, nullptr, {}, 2.0f, 1.0f / 3.0f, {}));
  ASSERT_TRUE(ResampleA8(reduced.Get(), enlarged.Get(), &SplineFilter, nullptr, {}, 2.0f, 3.0f, {}));
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 31; ++x) ASSERT_EQ(MaskAt(enlarged.Get(), x, y), 200) << x << ", " << y;
}

// A direct evaluation of one destination pixel: the horizontal weights of
// its column over each source row, rounded into the 16-bit intermediate,
// then the vertical weights of its row.
uint8_t DirectResample(TBitmap* source, int32_t dx, int32_t dy, float scale, float (*filter)(float), float support) {
  // When shrinking, the support widens by 1 / scale and both the filter's argument and its weight
  // are divided by that factor. Indices outside the plane are mirrored: with 23 columns, j = -2
  // reads 2 and j = 24 reads 21. Zero weights are dropped.
  const auto weights = [&](int32_t i, int32_t count) {
    std::vector<std::pair<int32_t, float>> list;
    const bool shrink = scale < 1.0f;
    const float width = shrink ? support / scale : support;
    const float fscale = shrink ? 1.0f / scale : 1.0f;
    // A destination pixel's centre in the source: pixel 6 at scale 0.4 sits at 15.
    const float center = static_cast<float>(i) / scale;
    for (int32_t j = static_cast<int32_t>(std::floor(center - width)); j <= static_cast<int32_t>(std::ceil(center + width)); ++j) {
      const float w = shrink ? filter((center - static_cast<float>(j)) / fscale) / fscale : filter(center - static_cast<float>(j));
      const int32_t k = j < 0 ? -j : (j >= count ? 2 * count - j - 1 : j);
      if (w != 0.0f) list.push_back({k, w});
    }
    return list;
  };
  float vertical = 0.0f;
  for (const auto& [row, wy] : weights(dy, source->Height())) {
    float horizontal = 0.0f;
    for (const auto& [column, wx] : weights(dx, source->Width()))
      horizontal += static_cast<float>(MaskAt(source, column, row)) * wx;
    // Each row sum is clamped to 0..255, then scaled by 65525 / 255 and rounded, so 255 becomes
    // 65525.
    horizontal = std::fmin(std::fmax(horizontal, 0.0f), 255.0f);
    vertical += std::nearbyint(horizontal * (65525.0f / 255.0f)) * wy;
  }
  // The vertical sum is clamped to 0..65535, then divided by 257 and rounded: 65525 / 257 is about
  // 254.96, which gives 255.
  vertical = std::fmin(std::fmax(vertical, 0.0f), 65535.0f);
  return static_cast<uint8_t>(std::nearbyint(vertical * (1.0f / 257.0f)));
}

TEST(ResampleA8, MatchesADirectEvaluationForEveryFilter) {
  TRef<TDirectBitmap> source = A8Plane(23, 19, [](int32_t x, int32_t y) -> uint8_t {
    return static_cast<uint8_t>((x * 37 + y * 91 + x * y * 13) % 256);
  });
  for (const TResampleFilter& filter : ResampleFilters)
    for (float scale : {0.4f, 1.0f / 3.0f, 1.0f, 2.5f}) {
      // Sizes are the truncated product plus one: at scale 0.4 that is 9 + 1 = 10 by 7 + 1 = 8.
      const int32_t width = static_cast<int32_t>(23 * scale) + 1, height = static_cast<int32_t>(19 * scale) + 1;
      TRef<TDirectBitmap> destination = MakeRef<TDirectBitmap>(width, height, FormatA8);
      ASSERT_TRUE(ResampleA8(source.Get(), destination.Get(), filter.Filter, nullptr, {}, filter.Support, scale, {}));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          ASSERT_EQ(MaskAt(destination.Get(), x, y), DirectResample(source.Get(), x, y, scale, filter.Filter, filter.Support))
              << x << ", " << y << " scale " << scale;
    }
}

TEST(ResampleA8, RefusesWhatItCannotResample) {
  TRef<TDirectBitmap> source = A8Plane(8, 8, [](int32_t, int32_t) -> uint8_t { return 9; });
  TRef<TDirectBitmap> destination = MakeRef<TDirectBitmap>(4, 4, FormatA8);
  TRef<TDirectBitmap> wide = MakeRef<TDirectBitmap>(4, 4, FormatA8R8G8B8);
  // Zero, negative, NaN, infinite and tiny scales are refused, and so are a four-byte destination
  // and a null source. After all these refusals the destination is still all zero.
  for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-30f})
    EXPECT_FALSE(ResampleA8(source.Get(), destination.Get(), &SplineFilter, nullptr, {}, 2.0f, scale, {})) << scale;
  EXPECT_FALSE(ResampleA8(source.Get(), wide.Get(), &SplineFilter, nullptr, {}, 2.0f, 0.5f, {}));
  EXPECT_FALSE(ResampleA8(nullptr, destination.Get(), &SplineFilter, nullptr, {}, 2.0f, 0.5f, {}));
  EXPECT_TRUE(AllZero(destination.Get()));

  // An empty source leaves nothing to weigh: all 0.
  TRef<TDirectBitmap> empty = MakeRef<TDirectBitmap>(0, 5, FormatA8);
  // The 7 is written so the check below shows that an empty source still clears the destination.
  destination->RowBytes(0)[0] = 7;
  EXPECT_TRUE(ResampleA8(empty.Get(), destination.Get(), &SplineFilter, nullptr, {}, 2.0f, 0.5f, {}));
  EXPECT_TRUE(AllZero(destination.Get()));
}

TEST(DropShadow, AnEmptySourceGivesTheMarginsOnly) {
  TRef<TDropShadow> shadow = MakeRef<TDropShadow>();
  shadow->MakeMask(MakeRef<TDirectBitmap>(0, 0, FormatA8R8G8B8).Get());
  // Only the margins are left: 0 + 2 * 8 = 16.
  EXPECT_EQ(shadow->ResultMask()->Width(), 16);
  EXPECT_TRUE(AllZero(shadow->ResultMask()));
}

TEST(ResampleA8, TheTableMapsTheSixteenBitSums) {
  TRef<TDirectBitmap> source = A8Plane(6, 6, [](int32_t, int32_t) -> uint8_t { return 255; });
  TRef<TDirectBitmap> destination = MakeRef<TDirectBitmap>(6, 6, FormatA8);
  std::vector<uint8_t> table(4096);
  for (int i = 0; i < 4096; ++i) table[i] = static_cast<uint8_t>(i & 0xFF);
  // The table's entries equal their indexes' low bytes, so the output shows which index was used:
  // 4094 & 0xFF = 254.
  ASSERT_TRUE(ResampleA8(source.Get(), destination.Get(), &BoxFilter, nullptr, table, 0.5f, 1.0f, {}));
  // 255 becomes 65525 in the intermediate, index nearest(65525 * 4095 / 65535) = 4094.
  EXPECT_EQ(MaskAt(destination.Get(), 3, 3), 4094 & 0xFF);
}

// --- The preset wrapper ---

TEST(DropShadowWrapper, ResetAndAssign) {
  TRef<TDropShadowWrapper> wrapper = MakeRef<TDropShadowWrapper>();
  // Color is 0 until Reset fills in the defaults.
  EXPECT_EQ(wrapper->Color, 0u);
  wrapper->Reset();
  EXPECT_EQ(wrapper->Color, MakeColor(0, 0, 0, 191));
  EXPECT_EQ(wrapper->Angle, 45.0);
  EXPECT_EQ(wrapper->Distance, 5.0);
  EXPECT_EQ(wrapper->DropShadow()->GetRadius(), 2.0);
  EXPECT_TRUE(wrapper->DropShadow()->Curves()->IsIdentity());

  TRef<TDropShadowWrapper> other = MakeRef<TDropShadowWrapper>();
  other->Color = kShadowColor;
  other->Angle = 120.0;
  other->Distance = 9.5;
  other->DropShadow()->SetRadius(6.5);
  other->DropShadow()->Curves()->SetPreset(6);
  // Assign copies the colour, angle, distance, radius and curve preset, along with the curve's
  // values.
  wrapper->Assign(other.Get());
  EXPECT_EQ(wrapper->Color, kShadowColor);
  EXPECT_EQ(wrapper->Angle, 120.0);
  EXPECT_EQ(wrapper->Distance, 9.5);
  EXPECT_EQ(wrapper->DropShadow()->GetRadius(), 6.5);
  EXPECT_EQ(wrapper->DropShadow()->Curves()->PresetIndex(), 6);
  EXPECT_EQ(wrapper->DropShadow()->Curves()->GetValue(27), 84);

  wrapper->Reset();
  EXPECT_EQ(wrapper->DropShadow()->Curves()->PresetIndex(), 0);
  EXPECT_TRUE(wrapper->DropShadow()->Curves()->IsIdentity());
  wrapper->Assign(other.Get());
  // With null, Assign goes back to the defaults, as Reset does: angle 45 and curve preset 0.
  wrapper->Assign(nullptr);
  EXPECT_EQ(wrapper->Angle, 45.0);
  EXPECT_EQ(wrapper->DropShadow()->Curves()->PresetIndex(), 0);
}

}  // namespace
}  // namespace tamrel
