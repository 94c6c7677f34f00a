/*
 * Checks the second shadow generator: TShadowParams, which holds the shadow settings and their
 * colon-separated "Shadow: " text and key, ReduceShadowSize, which halves oversized shadows,
 * FillShadowGradient, and TShadow, which makes blurred shadow pictures and draws them moved by
 * distance and angle. PartParams sets exactly the values kPartText spells out, so the text, key
 * and picture tests share one reference. Picture tests run through a TZylSlideHost built for each
 * test on a TSlidesTestAccessor, and through a recording drawer that keeps what it is asked to
 * draw.
 */
#include "slides/generators/ShadowGenerator2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/RecordingDrawer.h"
#include "tests/slides/SlidesTestAccessor.h"

namespace tamrel {
namespace {

using ShadowGenerator2::FillShadowGradient;
using ShadowGenerator2::ReduceShadowSize;
using ShadowGenerator2::TReducedSize;
using ShadowGenerator2::TShadow;
using ShadowGenerator2::TShadowParams;

// Fields in the order PartParams sets them: rect 0, 0, 200, 100, margin 10, 10, fill alpha 255,
// size 16, spread index 0, gradient kind 8, gradient from 255 and to 255, level 0, per item 0.
constexpr char16_t kPartText[] = u"Shadow: 0:0:200:100:10:10:255:16:0:8:255:255:0:0";

TRef<TShadowParams> PartParams() {
  auto params = MakeRef<TShadowParams>();
  params->SetRect({0, 0, 200, 100});
  params->SetMargin({10, 10});
  params->SetFillAlpha(255);
  params->SetSize(16);
  params->SetSpreadIndex(0);
  params->SetGradientKind(8);
  params->SetGradientFrom(255);
  params->SetGradientTo(255);
  params->SetLevel(0);
  params->SetPerItem(false);
  return params;
}

// Shadows are read through alpha only.
uint8_t AlphaAt(TSysBitmap* bitmap, int32_t x, int32_t y) { return bitmap->Row32(y)[x].A; }

TEST(ShadowParamsTest, WritesTheParameterTextAndKey) {
  TRef<TShadowParams> params = PartParams();
  EXPECT_EQ(params->WriteText(), kPartText);
  // The key is the text, a colon and the image name, which is written as it stands, backslash
  // included.
  params->ImageName = u"N\\A";
  EXPECT_EQ(params->Key(), UString(kPartText) + u":N\\A");
}

TEST(ShadowParamsTest, NumbersKeepAtMostTwoDecimals) {
  // At most two decimals, with trailing zeros and the point dropped; 0.333 gives "0.33", and
  // -0.001 rounds to "0" with no sign.
  EXPECT_EQ(ShadowGenerator2::ShadowNumberText(12.5f), u"12.5");
  EXPECT_EQ(ShadowGenerator2::ShadowNumberText(0.333f), u"0.33");
  EXPECT_EQ(ShadowGenerator2::ShadowNumberText(7.0f), u"7");
  EXPECT_EQ(ShadowGenerator2::ShadowNumberText(-0.001f), u"0");
}

TEST(ShadowParamsTest, ReadsBackWhatItWrote) {
  TRef<TShadowParams> written = PartParams();
  written->SetRect({1.25f, 2, 300.5f, 150});
  written->SetSpreadIndex(3);
  written->SetGradientKind(5);
  written->SetGradientFrom(10);
  written->SetLevel(2);
  written->SetPerItem(true);
  written->ImageName = u"pic.png";
  auto read = MakeRef<TShadowParams>();
  // Reading the key gives an equal key back, fractional rect values and the per-item flag
  // included.
  read->ReadText(written->Key());
  EXPECT_EQ(read->Key(), written->Key());
  EXPECT_TRUE(read->PerItem());
  EXPECT_EQ(read->Level(), 2);
}

TEST(ShadowParamsTest, ImageNameKeepsItsColons) {
  auto params = MakeRef<TShadowParams>();
  // The image name is all the text after the fourteenth field, so its own colons are kept.
  params->ReadText(UString(kPartText) + u":%PROJECT%:sub:pic.png");
  EXPECT_EQ(params->ImageName, u"%PROJECT%:sub:pic.png");
}

TEST(ShadowParamsTest, ShortTextKeepsTheOtherFields) {
  TRef<TShadowParams> params = PartParams();
  params->SetSize(33);
  params->ImageName = u"kept";
  // Four fields set only the rect: "x" reads as 0, while size, margin and image name keep their
  // earlier values.
  params->ReadText(u"Shadow: x:0:10:10");
  const TFloatRect rect = params->GetRect();
  EXPECT_EQ(rect.Left, 0);
  EXPECT_EQ(rect.Right, 10);
  EXPECT_EQ(rect.Bottom, 10);
  EXPECT_EQ(params->Size(), 33);
  EXPECT_EQ(params->Margin().X, 10);
  EXPECT_EQ(params->ImageName, u"kept");
}

TEST(ShadowParamsTest, UnparsableFieldsTakeTheirDefaults) {
  auto params = MakeRef<TShadowParams>();
  // Each unparsable field takes its default: 255 for fill alpha, 8 for gradient kind, 0 for the
  // others and false for per item; the fifteenth field is still the image name.
  params->ReadText(u"Shadow: a:b:c:d:e:f:g:h:i:j:k:l:m:n:pic");
  EXPECT_EQ(params->FillAlpha(), 255);
  EXPECT_EQ(params->GradientKind(), 8);
  EXPECT_EQ(params->GradientFrom(), 0);
  EXPECT_EQ(params->Size(), 0);
  EXPECT_EQ(params->GetRect().Right, 0);
  EXPECT_FALSE(params->PerItem());
  EXPECT_EQ(params->ImageName, u"pic");
}

TEST(ShadowParamsTest, SettersClearTheTextOnlyOnChange) {
  TRef<TShadowParams> params = PartParams();
  // WriteText caches its result in Text.
  params->WriteText();
  params->SetSize(16);
  // Setting a value equal to the current one keeps the cached text.
  params->SetRect({0, 0, 200, 100});
  EXPECT_FALSE(params->Text.empty());
  // A real change clears it, so the next write builds it again.
  params->SetMargin({10, 11});
  EXPECT_TRUE(params->Text.empty());
}

TEST(ShadowParamsTest, SameAsIgnoresTheImageName) {
  TRef<TShadowParams> a = PartParams();
  TRef<TShadowParams> b = PartParams();
  a->ImageName = u"one.png";
  b->ImageName = u"two.png";
  // SameAs ignores ImageName but compares Animated.
  EXPECT_TRUE(a->SameAs(*b));
  b->Animated = true;
  EXPECT_FALSE(a->SameAs(*b));
}

TEST(ReduceShadowSizeTest, HalvesUntilWithinTheLimits) {
  struct TCase {
    float W, H, ExpectW, ExpectH, Factor;
    int32_t Halvings;
  } cases[] = {
      {2000, 1000, 1000, 500, 2, 1},
      {2000, 2000, 500, 500, 4, 2},
      {12000, 10, 6000, 5, 2, 1},
      {800, 800, 800, 800, 1, 0},
  };
  // Factor is 2 to the power of Halvings. 1000 × 1000 is halved again while 6000 × 5 is kept, and
  // 12000 × 10 is halved although its area is small, so the limits cover more than one side and
  // more than the area.
  for (const TCase& c : cases) {
    TReducedSize reduced;
    ASSERT_TRUE(ReduceShadowSize(c.W, c.H, reduced)) << c.W << " x " << c.H;
    EXPECT_EQ(reduced.Width, c.ExpectW);
    EXPECT_EQ(reduced.Height, c.ExpectH);
    EXPECT_EQ(reduced.Factor, c.Factor);
    EXPECT_EQ(reduced.Halvings, c.Halvings);
  }
}

TEST(ReduceShadowSizeTest, RejectsSidesThatAreNotFiniteAndPositive) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Infinity, NaN, a negative side and a zero side each make it return false.
  const float sides[][2] = {{inf, 10}, {10, inf}, {nan, 10}, {10, nan}, {-5, 10}, {0, 10}};
  for (const auto& side : sides) {
    TReducedSize reduced;
    EXPECT_FALSE(ReduceShadowSize(side[0], side[1], reduced)) << side[0] << " x " << side[1];
  }
}

TEST(FillShadowGradientTest, VerticalKindsRunInOppositeDirections) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(4, 10, FormatA8R8G8B8);
  // Kind 4 ramps upward: row 0, nine rows above the last, holds 0 + 200 × 9 / 10 = 180.
  FillShadowGradient(bitmap.Get(), nullptr, 0, 200, 4);
  EXPECT_EQ(AlphaAt(bitmap.Get(), 0, 9), 0);      // last row: from
  EXPECT_EQ(AlphaAt(bitmap.Get(), 0, 0), 9 * 200 / 10);
  // Kind 5 runs the other way, from the top down.
  FillShadowGradient(bitmap.Get(), nullptr, 0, 200, 5);
  EXPECT_EQ(AlphaAt(bitmap.Get(), 0, 0), 0);      // first row: from
  EXPECT_EQ(AlphaAt(bitmap.Get(), 0, 9), 9 * 200 / 10);
  FillShadowGradient(bitmap.Get(), nullptr, 255, 55, 6);  // falling, truncated towards zero
  // Kind 6 runs along x over the 4 columns: at x 3 the alpha is 255 + (3 × -200) / 4 = 255 - 150 =
  // 105.
  EXPECT_EQ(AlphaAt(bitmap.Get(), 3, 5), 255 + (3 * -200) / 4);
  // Kind 8 is flat, and every pixel holds the from value.
  FillShadowGradient(bitmap.Get(), nullptr, 77, 0, 8);
  EXPECT_EQ(AlphaAt(bitmap.Get(), 2, 2), 77);
}

// The shadow pictures through a slide host, as objects get them.
class ShadowPictureTest : public ::testing::Test {
protected:
  // Each test gets a new host built on a new accessor.
  void SetUp() override {
    fAccessor = MakeRef<TSlidesTestAccessor>();
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                   TStoreLookupCallback(), TEffectResourceCallback());
  }
  void TearDown() override {
    // The host goes first, so it never outlives the accessor it was given as a plain pointer.
    fHost.Reset();
    fAccessor.Reset();
  }

  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
};

TEST_F(ShadowPictureTest, PartTextMakesAShadowLargerThanItsSource) {
  // With the name N\A no source picture is looked up, unlike missing.png below. The 200 × 100 rect
  // plus margins of 10 gives 220 × 120 before blurring.
  TRef<TImage> picture = fAccessor->GetImage(UString(kPartText) + u":N\\A");
  ASSERT_TRUE(picture);
  const TPoint size = picture->Params().Size;
  EXPECT_GT(size.X, 220);
  EXPECT_GT(size.Y, 120);
  EXPECT_EQ(size.X - 220, size.Y - 120);  // the blur's reach on every side
  TSysBitmap* bitmap = picture->GetSysBitmap(true, false, false);
  EXPECT_EQ(bitmap->Row32(size.Y / 2)[size.X / 2].A, 255);  // the solid centre
  EXPECT_EQ(bitmap->Row32(0)[0].A, 0);
}

TEST_F(ShadowPictureTest, EqualTextsShareOnePicture) {
  TRef<TShadowParams> params = PartParams();
  // Two equal parameter sets give the same image object.
  auto first = TShadow::CreateNormalized(*params, fAccessor.Get());
  auto second = TShadow::CreateNormalized(*PartParams(), fAccessor.Get());
  ASSERT_TRUE(first->Image());
  EXPECT_EQ(first->Image(), second->Image());
  EXPECT_TRUE(first->Matches(*params));
  // Matches compares the settings, so a new size breaks the match.
  params->SetSize(20);
  EXPECT_FALSE(first->Matches(*params));
}

TEST_F(ShadowPictureTest, SizesThatAreNotFiniteGiveNoPicture) {
  // An infinite or NaN width, a NaN margin and a negative width each give no picture.
  const UString names[] = {
      u"Shadow: 0:0:inf:100:10:10:255:16:0:8:255:255:0:0:N\\A",
      u"Shadow: 0:0:nan:100:10:10:255:16:0:8:255:255:0:0:N\\A",
      u"Shadow: 0:0:200:100:nan:10:255:16:0:8:255:255:0:0:N\\A",
      u"Shadow: 0:0:-200:100:10:10:255:16:0:8:255:255:0:0:N\\A",
  };
  for (const UString& name : names) EXPECT_FALSE(fAccessor->GetImage(name)) << std::string(name.begin(), name.end());
}

TEST_F(ShadowPictureTest, MissingSourcePictureGivesNoShadow) {
  // A named source the accessor cannot find gives no shadow at all.
  EXPECT_FALSE(fAccessor->GetImage(UString(kPartText) + u":missing.png"));
}

TEST_F(ShadowPictureTest, StraightAlphaPictureCastsItsShape) {
  // Left half transparent: the shadow's left part stays clear.
  TRef<TSysBitmap> bitmap = NewSysBitmap(200, 100, FormatA8R8G8B8);
  // Only the right half is filled with opaque green, and the left stays transparent.
  bitmap->FillRect({100, 0, 200, 100}, 0xFF00FF00);
  fAccessor->Images[u"half.png"] = ImageFromBitmap(bitmap.Detach(), true, u"half.png");
  TRef<TImage> source = fAccessor->GetImage(u"half.png");
  auto params = PartParams();
  // No margin and a size of 4 keep the blur narrow, so the quarter points lie well clear of the
  // half-way edge.
  params->SetMargin({0, 0});
  params->SetSize(4);
  auto shadow = TShadow::CreateForImage(source.Get(), u"half.png", *params, fAccessor.Get(), 1);
  ASSERT_TRUE(shadow->Image());
  // A shadow cast from the picture's alpha keeps the picture's name in its params.
  EXPECT_EQ(shadow->Params().ImageName, u"half.png");
  TSysBitmap* result = shadow->Image()->GetSysBitmap(true, false, false);
  const int32_t y = result->Height() / 2;
  EXPECT_EQ(result->Row32(y)[result->Width() / 4].A, 0);
  EXPECT_EQ(result->Row32(y)[result->Width() * 3 / 4].A, 255);
}

TEST_F(ShadowPictureTest, OpaquePictureCastsARectangle) {
  fAccessor->Images[u"rgb.png"] = MakeSolidPicture(50, 40, FormatR8G8B8, 0xFF808080, u"rgb.png");
  TRef<TImage> source = fAccessor->GetImage(u"rgb.png");
  auto shadow = TShadow::CreateForImage(source.Get(), u"rgb.png", *PartParams(), fAccessor.Get(), 1);
  // An RGB picture without alpha casts the plain rectangle, recorded under N\A instead of its own
  // name.
  EXPECT_EQ(shadow->Params().ImageName, u"N\\A");
  EXPECT_TRUE(shadow->Image());
}

TEST_F(ShadowPictureTest, DrawMovesThePictureByDistanceAndAngle) {
  TRef<TShadowParams> params = PartParams();
  // Without a source picture the shadow is the rectangle of the params.
  auto shadow = TShadow::CreateForImage(nullptr, UString(), *params, fAccessor.Get(), 1);
  ASSERT_TRUE(shadow->Image());
  shadow->RefSize = 100;
  TRecordingDrawer drawer;
  const T3DPoint origin{500, 300, 0};
  const T3DVector x{1, 0, 0}, y{0, 1, 0};
  // Distance 10 and opacity 50 at angles 0 and 90: angle 0 moves the picture along x and 90 along
  // y.
  for (float angle : {0.0f, 90.0f}) shadow->Draw(&drawer, 0x102030, origin, {0, 0}, x, y, 10, angle, 50);
  // Distance 0 gives the unmoved reference position.
  shadow->Draw(&drawer, 0x102030, origin, {0, 0}, x, y, 0, 0, 50);
  shadow->Draw(&drawer, 0x102030, origin, {0, 0}, x, y, 10, 0, 0);  // no opacity: nothing
  // Three images, because the call with zero opacity draws nothing.
  ASSERT_EQ(drawer.Images.size(), 3u);
  const auto& still = drawer.Images[2].Origin;
  EXPECT_NEAR(drawer.Images[0].Origin.X - still.X, 10, 1e-4);
  EXPECT_NEAR(drawer.Images[0].Origin.Y - still.Y, 0, 1e-4);
  EXPECT_NEAR(drawer.Images[1].Origin.X - still.X, 0, 1e-4);
  EXPECT_NEAR(drawer.Images[1].Origin.Y - still.Y, 10, 1e-4);
  // Centred: the picture's blur margin lies before the object's origin.
  const float margin = (static_cast<float>(shadow->Image()->Params().Size.X) - 220) * 0.5f;
  EXPECT_NEAR(still.X, origin.X - margin, 1e-4);
  const TImageDrawParams& drawn = drawer.Images[0].Params;
  EXPECT_EQ(drawn.Opacity, 50);
  // The colour 0x102030 arrives as a tint, with R 0x10 and B 0x30.
  EXPECT_TRUE(drawn.UseTint);
  EXPECT_EQ(drawn.Tint.R, 0x10);
  EXPECT_EQ(drawn.Tint.B, 0x30);
}

TEST_F(ShadowPictureTest, LargeSourceIsDrawnAtItsReductionFactor) {
  TRef<TShadowParams> params = PartParams();
  // 2000 × 2000 with no margin is halved twice to 500 × 500, factor 4.
  params->SetRect({0, 0, 2000, 2000});
  params->SetMargin({0, 0});
  auto shadow = TShadow::CreateForImage(nullptr, UString(), *params, fAccessor.Get(), 1);
  ASSERT_TRUE(shadow->Image());
  EXPECT_LT(shadow->Image()->Params().Size.X, 600);  // made at 500 x 500
  TRecordingDrawer drawer;
  shadow->Draw(&drawer, 0, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0, 100);
  ASSERT_EQ(drawer.Images.size(), 1u);
  // Drawing scales the axes by that factor, so the smaller picture covers the full size.
  EXPECT_EQ(drawer.Images[0].XAxis.X, 4);
  EXPECT_EQ(drawer.Images[0].YAxis.Y, 4);
}

TEST_F(ShadowPictureTest, TextLayerHooksReachTheGenerator) {
  // ParseShadowParams takes the fields without the "Shadow: " prefix.
  TRef<tamrel::TShadowParams> params = ParseShadowParams(u"0:0:40:30:0:0:255:8:0:8:255:255:0:0");
  ASSERT_TRUE(params);
  EXPECT_EQ(params->Rect().Right, 40);
  // The text-layer hook hands back this generator's TShadow, already normalized and with its
  // picture made.
  TRef<tamrel::TShadow> shadow = MakeShadowWithoutImage(params.Get(), fAccessor.Get());
  auto* own = dynamic_cast<TShadow*>(shadow.Get());
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->Normalized);
  EXPECT_TRUE(own->Image());
}

TEST_F(ShadowPictureTest, MarkTextureUsedHandsThePictureOn) {
  auto shadow = TShadow::CreateNormalized(*PartParams(), fAccessor.Get());
  TRecordingDrawer drawer;
  // MarkTextureUsed passes the shadow's picture to the drawer once.
  shadow->MarkTextureUsed(&drawer);
  ASSERT_EQ(drawer.Marked.size(), 1u);
  EXPECT_EQ(drawer.Marked[0], shadow->Image());
}

}  // namespace
}  // namespace tamrel
