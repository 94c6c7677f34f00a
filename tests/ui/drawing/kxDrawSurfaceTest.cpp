/*
 * Checks the drawing-surface helpers. Draw-transform matrices are classified with a near-zero
 * tolerance, placed images get integer bounds, and transforms are reset, translated and released.
 * MulAlpha scales alpha, FillRectF splits a fractional rectangle into FillRect calls whose alpha
 * carries each edge pixel's coverage, and DrawTiled aligns its tiles to the origin's grid. Most
 * checks run on a recording surface that logs each call as text and rasterises into pixels that
 * can be read back. Gradient images encode each pixel's coordinates in its colour, so a sampled
 * pixel shows which image pixel landed there.
 */
#include "ui/drawing/kxDrawSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

using TLines = std::vector<std::string>;

// The log prints it as #FFFF0000.
constexpr TColor kRed = 0xFFFF0000u;

// A w x h image whose pixel (x, y) is opaque with red x and green y.
TRef<TImage> GradientImage(int32_t w, int32_t h) {
  // The channels are cast to uint8_t, so coordinates beyond 255 wrap and the gradient only stays
  // unambiguous for images up to 256 pixels a side.
  auto* bitmap = new TDirectBitmap(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      bitmap->Row32(y)[x] = ColorToFColorA(MakeColor(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255));
  return ImageFromBitmap(bitmap, true, u"gradient");
}

// The surface is 64 x 64 unless a test asks for another size.
TRef<TRecordingDrawSurface> RecordingSurface(int32_t w = 64, int32_t h = 64) {
  return TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(w, h));
}

// Kind is preset to 9 so each case shows the setter overwriting it. An off-diagonal of 1e-5
// already makes the matrix general, while 1 + 5e-7 on the diagonal still counts as identity. A
// negative diagonal is a scale. The matrix stores the x axis in M11/M12 and the y axis in M21/M22.
TEST(DrawTransformTest, MatrixKindsUseTheTolerance) {
  struct TCase {
    TFloatPoint X, Y;
    uint8_t Kind;
  };
  const TCase cases[] = {
      {{1, 0}, {0, 1}, dtk_Identity},
      {{2, 0}, {0, 0.5f}, dtk_Scale},
      {{1, 0.00001f}, {0, 1}, dtk_General},
      {{1.0000005f, 0}, {0, 1}, dtk_Identity},
      {{1, 0}, {-0.00001f, 1}, dtk_General},
      {{-1, 0}, {0, 1}, dtk_Scale},
  };
  for (const TCase& c : cases) {
    TDrawTransform params;
    params.Kind = 9;
    SetDrawTransformMatrix(params, c.X, c.Y);
    EXPECT_EQ(params.Kind, c.Kind) << c.X.X << " " << c.X.Y << " " << c.Y.X << " " << c.Y.Y;
    EXPECT_EQ(params.Matrix.M11, c.X.X);
    EXPECT_EQ(params.Matrix.M21, c.Y.X);
  }
  // The tolerance lies between 9e-7, which counts as zero, and 1e-6, which does not, with the sign
  // ignored.
  EXPECT_TRUE(IsNearZero(9e-7f));
  EXPECT_FALSE(IsNearZero(-1e-6f));
}

// Offset (10.5, 2.25) with a 4 x 3 image gives left floor 10, top floor 2, right ceil 14.5 = 15
// and bottom ceil 5.25 = 6.
TEST(DrawTransformTest, ImageBoundsCoverThePlacedImage) {
  TDrawTransform params;
  params.Offset = {10.5f, 2.25f};
  TRect r = ImageBounds(params, 4, 3);
  EXPECT_EQ((std::array{r.Left, r.Top, r.Right, r.Bottom}), (std::array{10, 2, 15, 6}));

  // A mirrored axis runs from the offset backwards.
  params.Offset = {100, 0};
  // The x axis of -1 runs back from 100 to 100 - 40 = 60. The y axis of 2 stretches 10 rows to 20.
  SetDrawTransformMatrix(params, {-1, 0}, {0, 2});
  r = ImageBounds(params, 40, 10);
  EXPECT_EQ((std::array{r.Left, r.Top, r.Right, r.Bottom}), (std::array{60, 0, 100, 20}));

  // A quarter turn: x goes down, y goes left.
  params.Offset = {10, 10};
  // Width 4 runs down from 10 to 14, and height 2 runs left from 10 to 8. The corner (4, 2) maps
  // to (10 - 2, 10 + 4) = (8, 14).
  SetDrawTransformMatrix(params, {0, 1}, {-1, 0});
  r = ImageBounds(params, 4, 2);
  EXPECT_EQ((std::array{r.Left, r.Top, r.Right, r.Bottom}), (std::array{8, 10, 10, 14}));
  const TFloatPoint p = TransformPointF(params, 4, 2);
  EXPECT_FLOAT_EQ(p.X, 8);
  EXPECT_FLOAT_EQ(p.Y, 14);
}

// Counts each Cleanup before passing it on to the base, so the test can see when the transform
// lets go of its attachment.
class TCountedAttachment : public TRefObject {
public:
  explicit TCountedAttachment(int32_t* cleanups) : fCleanups(cleanups) {}
  void Cleanup() override {
    ++*fCleanups;
    TRefObject::Cleanup();
  }

private:
  int32_t* fCleanups;
};

// ResetDrawTransformMatrix restores only the matrix and Kind, leaving opacity and the flag.
// Translating adds to the offset: (3, 4) + (1, -1) = (4, 3). Releasing cleans the attachment up
// once and empties it, and Init restores offset 0, opacity 1 and flag 0.
TEST(DrawTransformTest, InitResetTranslateAndRelease) {
  int32_t cleanups = 0;
  TDrawTransform params;
  params.Offset = {3, 4};
  params.Opacity = 0.5f;
  params.ParamFlag = 7;
  params.Attachment = TRef<TRefObject>::Adopt(new TCountedAttachment(&cleanups));
  SetDrawTransformMatrix(params, {2, 0}, {0, 2});
  ResetDrawTransformMatrix(params);
  EXPECT_EQ(params.Kind, dtk_Identity);
  EXPECT_EQ(params.Matrix.M11, 1.0f);
  EXPECT_EQ(params.Opacity, 0.5f);
  EXPECT_EQ(params.ParamFlag, 7);
  TranslateDrawTransform(params, 1, -1);
  EXPECT_EQ(params.Offset.X, 4.0f);
  EXPECT_EQ(params.Offset.Y, 3.0f);
  ReleaseDrawTransform(params);
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(params.Attachment);
  InitDrawTransform(params);
  EXPECT_EQ(params.Offset.X, 0.0f);
  EXPECT_EQ(params.Opacity, 1.0f);
  EXPECT_EQ(params.ParamFlag, 0);
}

// Coverage is out of 256, and only the alpha byte changes. 0xFF * 128 / 256 truncates to 0x7F,
// 0x80 * 64 / 256 = 0x20, and a coverage of 1 drops 0xFF to 0. Coverage of 256 or more leaves the
// colour as it is.
TEST(DrawTransformTest, MulAlphaScalesOnlyBelowFullCoverage) {
  EXPECT_EQ(MulAlpha(0xFF123456u, 128), 0x7F123456u);
  EXPECT_EQ(MulAlpha(0x80123456u, 64), 0x20123456u);
  EXPECT_EQ(MulAlpha(0xFF123456u, 1), 0x00123456u);
  EXPECT_EQ(MulAlpha(0xFF123456u, 256), 0xFF123456u);
  EXPECT_EQ(MulAlpha(0x40123456u, 300), 0x40123456u);
}

// From 10.5 to 12.25, column 10 is half covered (0x7F), column 11 fully, and column 12 a quarter
// (0x3F). These match MulAlpha with coverages 128 and 64. The exact row 10..11 adds no vertical
// split.
TEST(DrawSurfaceTest, FillRectFGivesEdgeColumnsTheirCoverage) {
  auto s = RecordingSurface();
  s->FillRectF(kRed, {10.5f, 10}, {12.25f, 11});
  EXPECT_EQ(s->CallsOf("FillRect"), (TLines{"FillRect 10,10 11,11 #7FFF0000", "FillRect 11,10 12,11 #FFFF0000",
                                            "FillRect 12,10 13,11 #3FFF0000"}));
  EXPECT_EQ(s->Pixel(10, 10), 0x7FFF0000u);
  EXPECT_EQ(s->Pixel(12, 10), 0x3FFF0000u);
  EXPECT_EQ(s->Pixel(13, 10), 0u);
  EXPECT_EQ(s->Pixel(11, 11), 0u);
}

// Both edges fall in pixel 10, so the single call gets the 0.5 span. For 0.5 by 0.5 the coverages
// multiply to a quarter, 0x3F.
TEST(DrawSurfaceTest, FillRectFWithinOnePixel) {
  auto s = RecordingSurface();
  s->FillRectF(kRed, {10.25f, 10}, {10.75f, 11});
  EXPECT_EQ(s->CallsOf("FillRect"), (TLines{"FillRect 10,10 11,11 #7FFF0000"}));
  // One pixel both ways: the coverages multiply.
  s->Calls.clear();
  s->FillRectF(kRed, {20.25f, 20.25f}, {20.75f, 20.75f});
  EXPECT_EQ(s->CallsOf("FillRect"), (TLines{"FillRect 20,20 21,21 #3FFF0000"}));
}

// Fractional top and bottom edges give half-covered rows around a full one. For 30.5..31.5 on both
// axes, each of the four pixels gets a quarter.
TEST(DrawSurfaceTest, FillRectFRowsAndCorners) {
  auto s = RecordingSurface();
  s->FillRectF(kRed, {0, 0.5f}, {2, 2.5f});
  EXPECT_EQ(s->CallsOf("FillRect"), (TLines{"FillRect 0,0 2,1 #7FFF0000", "FillRect 0,1 2,2 #FFFF0000",
                                            "FillRect 0,2 2,3 #7FFF0000"}));
  s->Calls.clear();
  s->FillRectF(kRed, {30.5f, 30.5f}, {31.5f, 31.5f});
  EXPECT_EQ(s->CallsOf("FillRect").size(), 4u);
  EXPECT_EQ(ColorAlpha(s->Pixel(30, 30)), 0x3F);
  EXPECT_EQ(ColorAlpha(s->Pixel(31, 31)), 0x3F);
}

// NaN in either point, or a span that is zero or negative on either axis, logs no FillRect at all.
TEST(DrawSurfaceTest, FillRectFDrawsNothingForEmptyOrInvalidSpans) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::pair<TFloatPoint, TFloatPoint> cases[] = {
      {{nan, 0}, {4, 4}}, {{0, 0}, {4, nan}},   {{5, 0}, {5, 4}},         {{6, 0}, {5, 4}},
      {{0, 3}, {4, 3}},   {{1.75f, 0}, {1.25f, 4}}, {{1.5f, 0}, {1.5f, 4}},
  };
  for (const auto& [a, b] : cases) {
    auto s = RecordingSurface();
    s->FillRectF(kRed, a, b);
    EXPECT_TRUE(s->CallsOf("FillRect").empty()) << s->Calls.back();
  }
}

// Each tile is drawn clipped to the whole target, with its own position after "at". 25 x 20 needs
// columns at 0, 10 and 20 and rows at 0 and 10, six tiles in all. Pixel (24, 19) comes from the
// last tile's image pixel (4, 9).
TEST(DrawSurfaceTest, TilesStartOnTheGridOfTheOrigin) {
  auto image = GradientImage(10, 10);
  auto s = RecordingSurface();
  s->DrawTiled({0, 0}, {25, 20}, image.Get(), {0, 0});
  const TLines draws = s->CallsOf("DrawImage");
  ASSERT_EQ(draws.size(), 6u);
  EXPECT_EQ(draws.front(), "DrawImage 0,0 25,20 at 0,0");
  EXPECT_EQ(draws.back(), "DrawImage 0,0 25,20 at 20,10");
  EXPECT_EQ(s->Pixel(24, 19), MakeColor(4, 9, 0, 255));
  EXPECT_EQ(s->Pixel(25, 5), 0u);  // clipped to the rectangle

  // One and a half tiles right of the origin: the first tile starts one
  // tile right of it.
  s = RecordingSurface();
  // The first column is 15 rounded down to the 10-pixel grid from origin 0, which is 10. Columns
  // at 20 and 30 then reach 35, and pixel (15, 0) shows image pixel (5, 0).
  s->DrawTiled({15, 0}, {35, 10}, image.Get(), {0, 0});
  EXPECT_EQ(s->CallsOf("DrawImage"),
            (TLines{"DrawImage 15,0 35,10 at 10,0", "DrawImage 15,0 35,10 at 20,0", "DrawImage 15,0 35,10 at 30,0"}));
  EXPECT_EQ(s->Pixel(15, 0), MakeColor(5, 0, 0, 255));
  EXPECT_EQ(s->Pixel(14, 0), 0u);
}

// With the origin at (5, 5), the grid steps back to (-5, -5) so the first tile covers the corner:
// (0, 0) shows image pixel (5, 5). (19, 19) falls in the tile at (15, 15), at its pixel (4, 4).
TEST(DrawSurfaceTest, TilesCoverTheRectangleWhenTheOriginLiesInside) {
  auto image = GradientImage(10, 10);
  auto s = RecordingSurface();
  s->DrawTiled({0, 0}, {20, 20}, image.Get(), {5, 5});
  EXPECT_EQ(s->CallsOf("DrawImage").front(), "DrawImage 0,0 20,20 at -5,-5");
  EXPECT_EQ(s->Pixel(0, 0), MakeColor(5, 5, 0, 255));
  EXPECT_EQ(s->Pixel(19, 19), MakeColor(4, 4, 0, 255));
}

// A missing image and a zero-width image still log DrawTiled, but neither produces a DrawImage.
TEST(DrawSurfaceTest, TilingWithoutAnImageOrPixelsDrawsNothing) {
  auto s = RecordingSurface();
  s->DrawTiled({0, 0}, {20, 20}, nullptr, {0, 0});
  auto empty = ImageFromBitmap(new TDirectBitmap(0, 4, FormatA8R8G8B8), true, u"empty");
  ASSERT_TRUE(empty);
  s->DrawTiled({0, 0}, {20, 20}, empty.Get(), {0, 0});
  EXPECT_TRUE(s->CallsOf("DrawImage").empty());
  EXPECT_EQ(s->CallsOf("DrawTiled").size(), 2u);
}

// Origin moves drawing by (5, 5), so image pixel (0, 0) lands on (5, 5). ClipRect is in surface
// pixels and stops before 8, so (8, 8) stays empty. Visibility checks go through the same origin:
// (0,0)-(2,2) maps into the clip, and (3,3)-(6,6) maps to 8..11, outside it.
TEST(DrawSurfaceTest, RecordingSurfaceHonoursOriginAndClip) {
  auto image = GradientImage(10, 10);
  auto s = RecordingSurface(32, 32);
  s->Origin = {5, 5};
  s->ClipRect = {0, 0, 8, 8};
  s->DrawImage(image.Get(), {0, 0}, {10, 10}, 0, 0);
  EXPECT_EQ(s->Pixel(5, 5), MakeColor(0, 0, 0, 255));
  EXPECT_EQ(s->Pixel(7, 7), MakeColor(2, 2, 0, 255));
  EXPECT_EQ(s->Pixel(8, 8), 0u);
  EXPECT_EQ(s->Pixel(4, 4), 0u);
  EXPECT_TRUE(s->IsRectVisible({0, 0}, {2, 2}));
  EXPECT_FALSE(s->IsRectVisible({3, 3}, {6, 6}));
  EXPECT_EQ(s->Images, (std::vector<TImage*>{image.Get()}));
}

TEST(DrawSurfaceTest, RecordingSurfaceRendersAxisAlignedImagesAndLogsTheRest) {
  auto image = GradientImage(4, 4);
  auto s = RecordingSurface(32, 32);
  TDrawTransform params;
  params.Offset = {8, 8};
  params.Opacity = 0.5f;
  SetDrawTransformMatrix(params, {2, 0}, {0, 2});
  const TRect b = ImageBounds(params, 4, 4);
  s->DrawImageEx(image.Get(), {b.Left, b.Top}, {b.Right, b.Bottom}, params);
  // The axis-aligned scale is rendered: bounds 8..16, each image pixel doubled, alpha halved to
  // 128. (15, 10) maps back to ((15 - 8) / 2, (10 - 8) / 2) = (3, 1).
  EXPECT_EQ(s->Calls.back(), "DrawImageEx 8,8 16,16 kind 1 offset 8,8 matrix 2,0,0,2 opacity 0.5");
  EXPECT_EQ(s->Pixel(9, 9), MakeColor(0, 0, 0, 128));
  EXPECT_EQ(s->Pixel(15, 10), MakeColor(3, 1, 0, 128));
  EXPECT_EQ(s->Pixel(16, 8), 0u);

  // The quarter turn is only logged. Rendered from offset (8, 8), it would cover (7, 8), which
  // stays empty.
  SetDrawTransformMatrix(params, {0, 1}, {-1, 0});
  s->DrawImageEx(image.Get(), {0, 0}, {32, 32}, params);
  EXPECT_EQ(s->CallsOf("DrawImageEx").size(), 2u);
  EXPECT_EQ(s->Pixel(7, 8), 0u);

  TFontParams font;
  auto element = TRef<TFixedWidthTextElement>::Adopt(new TFixedWidthTextElement(u"ab", font));
  // Text elements are logged with their point and bounds and kept in Elements.
  s->DrawTextElement(element.Get(), {1, 2}, {1, 2}, {22, 18});
  EXPECT_EQ(s->Calls.back(), "DrawTextElement 1,2 bounds 1,2 22,18");
  EXPECT_EQ(s->Elements.back(), element.Get());
}

// The base answers every rectangle as visible.
class TNullSurface : public TDrawSurface {
public:
  void FillRect(const TPoint&, const TPoint&, TColor) override {}
  void DrawTextElement(TTextElement*, const TPoint&, const TPoint&, const TPoint&) override {}
  void DrawImage(TImage*, const TPoint&, const TPoint&, int32_t, int32_t) override {}
  void DrawImageEx(TImage*, const TPoint&, const TPoint&, const TDrawTransform&) override {}
};

// Even the inverted rectangle (5,5)-(0,0) counts as visible.
TEST(DrawSurfaceTest, BaseSurfaceSeesEveryRectangle) {
  auto s = MakeRef<TNullSurface>();
  EXPECT_TRUE(s->IsRectVisible({5, 5}, {0, 0}));
}

}  // namespace
}  // namespace tamrel
