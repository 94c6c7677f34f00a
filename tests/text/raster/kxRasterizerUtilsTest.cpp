/*
 * Tests the rasterizer helper, linear gradients and path-data images by drawing small shapes and
 * comparing the result pixel by pixel or as pictures of alpha coverage. Each fixture test gets a
 * fresh helper and gives it a target with NewBitmap first, because a helper with no target refuses
 * to draw. Fills, strokes, transforms and gradients all feed the same helper before FillPath or
 * StrokePath writes into its bitmap. The PathImages fixture swaps the image-from-bitmap hook in
 * SetUp and restores it in TearDown, so images made there just wrap their bitmap.
 */
#include "text/raster/kxRasterizerUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr TColor kRed = 0xFFFF0000u;
constexpr TColor kBlue = 0xFF0000FFu;

// Reads through Row32 with no bounds check, so x and y must lie inside the bitmap.
TColor PixelAt(const TDirectBitmap* bitmap, int32_t x, int32_t y) { return FColorAToColor(bitmap->Row32(y)[x]); }

// Rows of 'X' (opaque), '.' (untouched) and '+' (partly covered).
std::vector<std::string> Picture(const TDirectBitmap* bitmap) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const uint8_t a = ColorAlpha(PixelAt(bitmap, x, y));
      row += a == 0 ? '.' : a == 255 ? 'X' : '+';
    }
    rows.push_back(row);
  }
  return rows;
}

TPath RectPath(float l, float t, float r, float b) {
  TPath path;
  // AddRectPath takes a width and height, so the edges are turned into sizes: RectPath(2, 2, 8, 8)
  // gives a 6 by 6 square at (2, 2).
  AddRectPath(path, l, t, r - l, b - t);
  return path;
}

struct RasterHelperFixture : ::testing::Test {
  TRef<TRasterHelper> helper = MakeRef<TRasterHelper>();
};

TEST_F(RasterHelperFixture, UnitSquareChangesOnePixel) {
  helper->NewBitmap(2, 2, 0);
  helper->SetColor(kRed);
  // The square covers exactly pixel (0, 0), so full coverage writes the colour unchanged and the
  // other three pixels stay zero.
  EXPECT_TRUE(helper->FillPath(RectPath(0, 0, 1, 1), false));
  EXPECT_EQ(PixelAt(helper->Bitmap(), 0, 0), kRed);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 0), 0u);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 0, 1), 0u);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 1), 0u);
}

TEST_F(RasterHelperFixture, PartialCoverageScalesTheAlpha) {
  helper->NewBitmap(2, 1, 0xFF204060u);
  helper->SetColor(kRed);
  ASSERT_TRUE(helper->FillPath(RectPath(0.5f, 0, 1, 1), false));  // coverage 128
  TFColorA expected = ColorToFColorA(0xFF204060u);
  // Coverage 128 applied to alpha 255 gives (128 * 255) shr 8 = 127, so the expected pixel blends
  // red at alpha 127 over the background.
  BlendColorOntoPixel(expected, SetColorAlpha(kRed, 127));
  EXPECT_EQ(PixelAt(helper->Bitmap(), 0, 0), FColorAToColor(expected));
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 0), 0xFF204060u);
  // The colour's own alpha is scaled as well: (128 * 100) shr 8.
  helper->NewBitmap(1, 1, 0);
  helper->SetColor(SetColorAlpha(kRed, 100));
  ASSERT_TRUE(helper->FillPath(RectPath(0.5f, 0, 1, 1), false));
  EXPECT_EQ(ColorAlpha(PixelAt(helper->Bitmap(), 0, 0)), 50);
}

TEST_F(RasterHelperFixture, BadPathsDrawNothing) {
  struct TCase {
    std::vector<TPathItem> Items;
  } cases[] = {
      {{{0, 0, kPathLine}, {4, 4, kPathLine}}},                                       // no move first
      {{{0, 0, kPathMove}, {4, 0, kPathLine}, {4, 4, kPathLine}, {0, 0, kPathClose},  // line after a close
        {0, 4, kPathLine}}},
      {{{0, 0, kPathMove}, {4, 0, kPathLine}, {4, 4, kPathLine}, {0, 0, kPathMove}, {2, 2, kPathQuadratic}}},
      {{{0, 0, kPathMove}, {4, 0, kPathLine}, {4, 4, kPathCubic}, {0, 4, kPathLine}}},  // cubic cut short
  };
  // Each case is malformed, the third being a lone quadratic with no end point after a second
  // move; FillPath must return false and leave every pixel untouched, so nothing is drawn partway
  // through.
  for (const TCase& c : cases) {
    helper->NewBitmap(4, 4, 0);
    EXPECT_FALSE(helper->FillPath(c.Items, false));
    EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{"....", "....", "....", "...."}));
  }
  TRef<TRasterHelper> noTarget = MakeRef<TRasterHelper>();
  // A helper that was never given a bitmap has no target and refuses the fill.
  EXPECT_FALSE(noTarget->FillPath(RectPath(0, 0, 1, 1), false));
}

TEST_F(RasterHelperFixture, CurvesUnknownCodesAndNaN) {
  helper->NewBitmap(8, 8, 0);
  // A quadratic bulge; the following entries' codes do not matter.
  const std::vector<TPathItem> bulge{{0, 0, kPathMove}, {8, 4, kPathQuadratic}, {0, 8, kPathCubic}, {0, 0, kPathClose}};
  // The quadratic takes the next entry as its end point, so the curve runs from (0, 0) past
  // control (8, 4) to (0, 8); at t = 0.5 it reaches x = 0.25 * 0 + 0.5 * 8 + 0.25 * 0 = 4, so
  // pixel (1, 4) is inside and (6, 4) outside.
  ASSERT_TRUE(helper->FillPath(bulge, false));
  EXPECT_EQ(ColorAlpha(PixelAt(helper->Bitmap(), 1, 4)), 255);
  EXPECT_EQ(ColorAlpha(PixelAt(helper->Bitmap(), 6, 4)), 0);
  // Code 7 adds no corner; NaN counts as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  helper->NewBitmap(4, 4, 0);
  const std::vector<TPathItem> odd{{nan, 0, kPathMove}, {2, 0, 7}, {2, 2, kPathLine}, {0, 2, kPathLine}};
  ASSERT_TRUE(helper->FillPath(odd, false));
  // With NaN read as 0 and the code-7 corner dropped, the shape is the triangle (0, 0), (2, 2),
  // (0, 2): pixel (0, 0) is cut by the diagonal, (0, 1) is full and (1, 1) is cut.
  EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{"+...", "X+..", "....", "...."}));
}

// A point beyond the coordinate limit draws as the point on the limit, NaN
// as 0: one slanted edge from a far point crosses the bitmap where the
// limited point puts it.
TEST_F(RasterHelperFixture, FarAndNaNCoordinatesDrawAsTheLimitAndZero) {
  const float limit = TRasterHelper::kCoordinateLimit, nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct TCase {
    TFloatPoint Given, Drawn;
  };
  // Each axis is limited on its own, so a far x keeps its y and a far y keeps its x; infinities
  // behave like any value past the limit.
  const TCase cases[] = {{{-1e9f, 4}, {-limit, 4}},         {{-infinity, 4}, {-limit, 4}},
                         {{-2e7f, 1e12f}, {-2e7f, limit}},   {{-2e7f, infinity}, {-2e7f, limit}},
                         {{nan, 5}, {0, 5}},                 {{-3, nan}, {-3, 0}}};
  auto draw = [this](TFloatPoint far) {
    helper->NewBitmap(6, 6, 0);
    // A long thin triangle whose slanted edge from the far point to (3e7, 0) crosses the 6 by 6
    // bitmap, so the pixels show where that point ended up.
    const std::vector<TPathItem> path{
        {far.X, far.Y, kPathMove}, {3.0e7f, 0, kPathLine}, {3.0e7f, 6, kPathLine}, {0, 0, kPathClose}};
    EXPECT_TRUE(helper->FillPath(path, false));
    std::vector<TColor> pixels;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) pixels.push_back(PixelAt(helper->Bitmap(), x, y));
    return pixels;
  };
  for (const TCase& c : cases) EXPECT_EQ(draw(c.Given), draw(c.Drawn)) << c.Given.X << ", " << c.Given.Y;
  // A point at -5e7 draws differently from -1e9, so limiting changes the geometry and the two far
  // points do not simply look alike.
  EXPECT_NE(draw({-1e9f, 4}), draw({-5e7f, 4}));  // the limit shows
}

TEST_F(RasterHelperFixture, CurvesReachingFarOutsideStayCheap) {
  // The curve runs down x = 2 some sixty million pixels and back; the part
  // inside the bitmap cancels out.
  helper->NewBitmap(4, 4, 0);
  const std::vector<TPathItem> path{{0, 0, kPathMove},      {2, 0, kPathLine}, {2, 6.0e7f, kPathQuadratic},
                                    {2, 2, kPathLine},      {0, 2, kPathLine}, {0, 0, kPathClose}};
  ASSERT_TRUE(helper->FillPath(path, false));
  EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{"XX..", "XX..", "....", "...."}));
  // Stroking the same far-reaching curve must also finish and report success.
  ASSERT_TRUE(helper->StrokePath(path, 2, true));
}

TEST_F(RasterHelperFixture, ClosedStrokeIsARing) {
  helper->NewBitmap(10, 10, 0);
  helper->SetColor(kBlue);
  TPath square = RectPath(2, 2, 8, 8);  // returns to its first point
  ASSERT_TRUE(helper->StrokePath(square, 2, true));
  // Width 2 centred on edges at 2 and 8 covers rows and columns 1 to 2 and 7 to 8; only the four
  // outer corner pixels are partly covered.
  EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{
                                           "..........",
                                           ".+XXXXXX+.",
                                           ".XXXXXXXX.",
                                           ".XX....XX.",
                                           ".XX....XX.",
                                           ".XX....XX.",
                                           ".XX....XX.",
                                           ".XXXXXXXX.",
                                           ".+XXXXXX+.",
                                           "..........",
                                       }));
}

TEST_F(RasterHelperFixture, OpenStrokeIsABandWithSquareCutEnds) {
  helper->NewBitmap(8, 4, 0);
  TPath line;
  AddPathItem(line, kPathMove, 1, 2);
  AddPathItem(line, kPathLine, 7, 2);
  // The band spans y 1 to 3 and stops at x = 1 and x = 7, so the ends are not extended past the
  // end points.
  ASSERT_TRUE(helper->StrokePath(line, 2, false));
  EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{"........", ".XXXXXX.", ".XXXXXX.", "........"}));
}

TEST_F(RasterHelperFixture, ZeroWidthStrokeSucceedsWithoutDrawing) {
  helper->NewBitmap(4, 4, 0);
  EXPECT_TRUE(helper->StrokePath(RectPath(0, 0, 3, 3), 0, true));
  EXPECT_EQ(Picture(helper->Bitmap()), (std::vector<std::string>{"....", "....", "....", "...."}));
  // Fill mode again afterwards.
  EXPECT_TRUE(helper->FillPath(RectPath(0, 0, 1, 1), false));
  EXPECT_EQ(Picture(helper->Bitmap())[0], "X...");
}

TEST_F(RasterHelperFixture, TransformsAndClip) {
  helper->NewBitmap(8, 8, 0);
  helper->SetTransform(ScaleMatrix(2, 2));
  helper->ConcatTransform(TranslationMatrix(4, 0));  // after the scale
  ASSERT_TRUE(helper->FillPath(RectPath(0, 0, 1, 1), false));
  // The unit square is scaled to 0..2 and then moved by 4, landing on columns 4 to 5, so the
  // translation applies in device space after the scale.
  EXPECT_EQ(Picture(helper->Bitmap())[0], "....XX..");
  EXPECT_EQ(Picture(helper->Bitmap())[1], "....XX..");
  helper->ResetTransform();
  EXPECT_FALSE(helper->HasMatrix());
  // After the reset, concatenation starts from the identity, so the unit square lands on pixel (1,
  // 3).
  helper->ConcatTransform(TranslationMatrix(1, 3));
  ASSERT_TRUE(helper->FillPath(RectPath(0, 0, 1, 1), false));
  EXPECT_EQ(Picture(helper->Bitmap())[3], ".X......");
}

TEST_F(RasterHelperFixture, PolygonLineAndEllipse) {
  helper->NewBitmap(8, 8, 0);
  const std::vector<TFloatPoint> triangle{{0, 0}, {4, 0}, {0, 4}};
  helper->FillPolygon(triangle, false);
  // The hypotenuse crosses row 0 near x = 3.5, so pixels 0 to 2 are full and pixel 3 is partly
  // covered.
  EXPECT_EQ(Picture(helper->Bitmap())[0], "XXX+....");
  helper->NewBitmap(8, 8, 0);
  helper->DrawLine({1, 4}, {7, 4}, 2, false);
  // Without the flag the width-2 line covers x 1 to 7 only; rows 3 and 4 are the band around y =
  // 4.
  EXPECT_EQ(Picture(helper->Bitmap())[3], ".XXXXXX.");
  helper->NewBitmap(8, 8, 0);
  helper->DrawLine({1, 4}, {7, 4}, 2, true);
  // With the flag each end grows by half the width, so the band runs from x = 0 to 8 and row 4 is
  // full across.
  EXPECT_EQ(Picture(helper->Bitmap())[4], "XXXXXXXX");
  helper->NewBitmap(8, 8, 0);
  helper->FillEllipse({0, 0}, {8, 8});
  const auto picture = Picture(helper->Bitmap());
  EXPECT_EQ(picture[4][4], 'X');
  EXPECT_EQ(picture[0][0], '.');
  // The ellipse centred at (4, 4) with radius 4 just touches column 0 at row 4, leaving that pixel
  // partly covered and the corner empty.
  EXPECT_EQ(picture[4][0], '+');
}

TEST_F(RasterHelperFixture, BitmapsAndTheirOwners) {
  helper->NewBitmap(0, 5, kRed);
  // A zero width yields no bitmap at all rather than an empty one.
  EXPECT_EQ(helper->Bitmap(), nullptr);
  helper->SetColor(0x80123456u);
  helper->NewClearBitmap(3, 2);
  ASSERT_NE(helper->Bitmap(), nullptr);
  // NewClearBitmap fills with the current colour at alpha zero: 0x80123456 becomes 0x00123456.
  EXPECT_EQ(PixelAt(helper->Bitmap(), 2, 1), 0x00123456u);
  // ExtractBitmap hands over the only reference and leaves the helper without a target.
  TRef<TDirectBitmap> taken = helper->ExtractBitmap();
  EXPECT_EQ(helper->Bitmap(), nullptr);
  EXPECT_EQ(taken->RefCount(), 1);
  // SetContext holds its own reference to the bitmap, released when the helper is destroyed.
  helper->SetContext(taken.Get());
  EXPECT_EQ(taken->RefCount(), 2);
  helper.Reset();
  EXPECT_EQ(taken->RefCount(), 1);
  // A target of another pixel width is not drawn into.
  auto grey = MakeRef<TDirectBitmap>(2, 2, FormatY8);
  auto other = MakeRef<TRasterHelper>();
  other->SetContext(grey.Get());
  // A one-byte-per-pixel target is refused, since drawing goes through 32-bit rows.
  EXPECT_FALSE(other->FillPath(RectPath(0, 0, 1, 1), false));
}

TEST(LinearGradient, StopsTableAndProjection) {
  auto gradient = MakeRef<TLinearGradient>();
  gradient->AddStop(kBlue, 1);
  gradient->AddStop(kRed, 0);
  // Stops are kept sorted by position, and a stop at an equal position goes after the ones already
  // there.
  gradient->AddStop(0xFF00FF00u, 1);  // after the other stop at 1
  ASSERT_EQ(gradient->Stops().size(), 3u);
  EXPECT_EQ(gradient->Stops()[0].Color, kRed);
  EXPECT_EQ(gradient->Stops()[2].Color, 0xFF00FF00u);
  gradient->ClearStops();
  gradient->AddStop(kRed, 0);
  gradient->AddStop(kBlue, 1);
  gradient->SetDirection({0, 0}, {0, 100});
  gradient->Build(1);
  EXPECT_EQ(gradient->Table()[0], kRed);
  // The table runs from entry 0 at the start to entry 1024 at the end, so position 0.5 maps to
  // entry 512.
  EXPECT_EQ(gradient->Table()[1024], kBlue);
  EXPECT_EQ(gradient->Table()[512], MixColorsWithAlpha(kRed, kBlue, 128));
  EXPECT_EQ(gradient->ColorAt(7, 0), kRed);
  EXPECT_EQ(gradient->ColorAt(7, 50), gradient->Table()[512]);
  // ColorAt projects the point onto the direction, so x is ignored for a vertical gradient and
  // positions past either end clamp to the end colours.
  EXPECT_EQ(gradient->ColorAt(-3, 100), kBlue);
  EXPECT_EQ(gradient->ColorAt(0, 250), kBlue);
  EXPECT_EQ(gradient->ColorAt(0, -20), kRed);
  // Opacity scales every stop's alpha; start = end gives entry 0 everywhere.
  gradient->Build(0.5f);
  // Opacity 0.5 on alpha 255 gives 127.5, stored as 128.
  EXPECT_EQ(ColorAlpha(gradient->Table()[1024]), 128);
  gradient->SetDirection({5, 5}, {5, 5});
  EXPECT_EQ(gradient->ColorAt(80, 3), gradient->Table()[0]);
}

TEST(LinearGradient, FewStopsAndStopsOutsideTheRange) {
  auto gradient = MakeRef<TLinearGradient>();
  gradient->Build(1);
  // With no stops the whole table is opaque black.
  EXPECT_EQ(gradient->Table()[700], 0xFF000000u);
  gradient->AddStop(kRed, 0.3f);
  // One stop fills the whole table with its colour; opacity 2 would push alpha past 255, so it is
  // capped.
  gradient->Build(2);  // alpha stays within 255
  EXPECT_EQ(gradient->Table()[0], kRed);
  gradient->ClearStops();
  gradient->AddStop(kRed, -1);
  gradient->AddStop(kBlue, 2);
  gradient->Build(1);
  EXPECT_EQ(gradient->Table()[512], MixColorsWithAlpha(kRed, kBlue, 128));
}

TEST_F(RasterHelperFixture, GradientRows) {
  auto gradient = MakeRef<TLinearGradient>();
  gradient->AddStop(kRed, 0);
  gradient->AddStop(kBlue, 1);
  gradient->SetDirection({0, 0}, {0, 100});
  gradient->Build(1);
  helper->NewBitmap(2, 120, 0);
  helper->SetGradient(gradient.Get());
  // Row 50 is halfway along the 0..100 direction and takes entry 512; rows past 100 clamp to blue.
  ASSERT_TRUE(helper->FillPath(RectPath(0, 0, 2, 120), false));
  helper->SetGradient(nullptr);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 0), kRed);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 50), gradient->Table()[512]);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 1, 100), kBlue);
  EXPECT_EQ(PixelAt(helper->Bitmap(), 0, 119), kBlue);
}

// --- Path images ---

class TWrappedImage : public TImageRoot {
public:
  explicit TWrappedImage(TRef<TBitmapRoot> bitmap) : Bitmap(std::move(bitmap)) {}
  TRef<TBitmapRoot> GetDirectBitmap() override { return Bitmap; }
  TRef<TBitmapRoot> Bitmap;
};

struct PathImages : ::testing::Test {
  // InstallHook returns the hook it replaced, which TearDown puts back so later tests see the
  // usual image factory.
  void SetUp() override { fPrevious = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&Wrap>()); }
  void TearDown() override { ImageFromBitmapHook = fPrevious; }
  static TRef<TImageRoot> Wrap(TRef<TBitmapRoot> bitmap, const UString&) { return MakeRef<TWrappedImage>(bitmap); }
  static TDirectBitmap* BitmapOf(const TRef<TImageRoot>& image) {
    // Relies on the wrapped bitmap being a TDirectBitmap, as the path-image code makes them.
    return static_cast<TDirectBitmap*>(image->GetDirectBitmap().Get());
  }

private:
  TImageFromBitmapHook fPrevious;
};

TEST_F(PathImages, PathDataIsStretchedOntoTheRectangle) {
  auto bitmap = MakeRef<TDirectBitmap>(6, 4, FormatA8R8G8B8);
  // The path's 1 by 1 bounds at (10, 10) are stretched onto the rectangle from (2, 1) to (4, 3),
  // filling a 2 by 2 block.
  EXPECT_TRUE(DrawPathData(bitmap.Get(), u"M 10 10 L 11 10 L 11 11 L 10 11 Z", {2, 1, 4, 3}, kRed, 0));
  EXPECT_EQ(Picture(bitmap.Get()), (std::vector<std::string>{"......", "..XX..", "..XX..", "......"}));
  struct TCase {
    const char16_t* Text;
    TRect Rect;
  } refused[] = {
      {u"M 0 0 L 1 0 L 1 1", {0, 0, 0, 4}},  // empty rectangle
      {u"M 0 0 L 1 0 L 1 1", {-1, 0, 3, 3}},  // outside the bitmap
      {u"M 0 0 L 1 0 L 1 1", {0, 0, 7, 3}},
      {u"M 0 0 L 1 0 L 1 1 Q", {0, 0, 6, 4}},  // unreadable
      {u"M 0 0 L 5 0", {0, 0, 6, 4}},          // bounds without height
  };
  // Every refused case returns false; an empty rectangle, one reaching past the bitmap, unreadable
  // text and zero-height bounds are all rejected.
  for (const TCase& c : refused) EXPECT_FALSE(DrawPathData(bitmap.Get(), c.Text, c.Rect, kRed, 0));
  EXPECT_FALSE(DrawPathData(nullptr, u"M 0 0 L 1 0 L 1 1", {0, 0, 1, 1}, kRed, 0));
}

TEST_F(PathImages, ImagesOfPathData) {
  // The unit square stretched onto 3 by 2 pixels fills the whole image.
  TRef<TImageRoot> image = PathDataToImage(u"M 0 0 L 1 0 L 1 1 L 0 1 Z", 3, 2, kBlue, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Picture(BitmapOf(image)), (std::vector<std::string>{"XXX", "XXX"}));
  // Unreadable data still yields an image of the requested size, left blank.
  TRef<TImageRoot> blank = PathDataToImage(u"not path data", 5, 4, kBlue, 0);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(BitmapOf(blank)->Width(), 5);
  EXPECT_EQ(Picture(BitmapOf(blank)), (std::vector<std::string>{".....", ".....", ".....", "....."}));
  // A negative width yields no image.
  EXPECT_EQ(PathDataToImage(u"M 0 0 L 1 0 L 1 1", -1, 4, kBlue, 0), nullptr);
}

TEST(PathImagesThroughImaging, TheImagingFactoryMakesImages) {
  // Without the fixture's hook the default factory runs, and it produces a TImage whose size
  // matches the request.
  TRef<TImageRoot> image = PathDataToImage(u"M 0 0 L 1 0 L 1 1 L 0 1 Z", 3, 2, kBlue, 0);
  ASSERT_NE(image, nullptr);
  auto* imaging = dynamic_cast<TImage*>(image.Get());
  ASSERT_NE(imaging, nullptr);
  EXPECT_EQ(imaging->Params().Size.X, 3);
  TRef<TBitmapRoot> bitmap = image->GetDirectBitmap();
  EXPECT_EQ(Picture(static_cast<TDirectBitmap*>(bitmap.Get())), (std::vector<std::string>{"XXX", "XXX"}));
}

}  // namespace
}  // namespace tamrel
