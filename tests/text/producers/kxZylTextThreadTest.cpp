/*
 * Checks the border geometry. GetBorderRects turns a picture size, a horizontal pixel scale and
 * TBorderParams into the visible rectangle, and writes the border width through its reference
 * argument. SameBorderParams compares two parameter sets. The Fit and Crop helpers build parameter
 * sets that switch on only the aspect fit or only the crop. The table test runs each case through
 * one call and checks all four edges, plus a border width of 0 since no case asks for a border.
 */
#include "text/producers/kxZylTextThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tamrel {
namespace {

// Only the fit is switched on. With zoom 100 and pan (0, 0) the whole fitted frame shows, centred:
// in the first table row a 1:1 frame of a 400 x 300 picture spans x 50..350.
TBorderParams Fit(float aspect, float zoom = 100, TFloatPoint pan = {0, 0}) {
  TBorderParams params;
  params.FitAspect = true;
  params.Aspect = aspect;
  params.Zoom = zoom;
  params.Pan = pan;
  return params;
}

// Crops are percentages of the picture's sides, so 10 on each side of a 200 x 100 picture removes
// 20 columns and 10 rows from each side.
TBorderParams Crop(float left, float top, float right, float bottom) {
  TBorderParams params;
  params.HasCrop = true;
  params.CropLeft = left;
  params.CropTop = top;
  params.CropRight = right;
  params.CropBottom = bottom;
  return params;
}

TEST(BorderGeometryTest, VisibleRectangles) {
  struct TCase {
    const char* Name;
    int32_t Width, Height;
    float XScale;
    TBorderParams Params;
    TFloatRect Expected;
  };
  const TCase cases[] = {
      {"square of a landscape", 400, 300, 1, Fit(1), {50, 0, 350, 300}},
      {"landscape of a portrait", 300, 400, 1, Fit(1.5f), {0, 100, 300, 300}},
      {"own aspect", 200, 100, 1, Fit(0), {0, 0, 200, 100}},
      {"zoomed in", 200, 100, 1, Fit(0, 50), {50, 25, 150, 75}},
      {"zoom 0 counts as 100", 200, 100, 1, Fit(0, 0), {0, 0, 200, 100}},
      {"zoom above 100 counts as 100", 200, 100, 1, Fit(0, 150), {0, 0, 200, 100}},
      {"panned to a corner", 200, 100, 1, Fit(0, 50, {100, -100}), {100, 0, 200, 50}},
      {"pan clamped", 200, 100, 1, Fit(0, 50, {300, -250}), {100, 0, 200, 50}},
      {"wide pixels", 100, 100, 2, Fit(1), {25, 0, 75, 100}},
      {"tiny scale counts as 1", 400, 300, 0, Fit(1), {50, 0, 350, 300}},
      {"ten percent crops", 200, 100, 1, Crop(10, 10, 10, 10), {20, 10, 180, 90}},
      {"crops after the fit", 400, 300, 1,
       [] {
         // The crop applies to the fitted 300 x 300 frame, not to the picture. 10% of 300 moves
         // the left edge from 50 to 80, and 50% moves the bottom from 300 to 150.
         TBorderParams p = Fit(1);
         p.HasCrop = true;
         p.CropLeft = 10;
         p.CropBottom = 50;
         return p;
       }(),
       {80, 0, 350, 150}},
      {"crossed crops give the whole picture", 200, 100, 1, Crop(80, 0, 80, 0), {0, 0, 200, 100}},
      {"one pixel at the right edge", 200, 100, 1, Crop(100, 0, 0, 0), {199, 0, 200, 100}},
      {"one pixel at the bottom", 200, 100, 1, Crop(0, 100, 0, 0), {0, 99, 200, 100}},
      {"negative crops stay inside", 200, 100, 1, Crop(-10, -10, 5, 0), {0, 0, 190, 100}},
      {"empty picture", 0, 0, 1, Fit(1), {0, 0, 0, 0}},
      {"cut outside the picture", 200, 100, 1, Crop(150, 0, -200, 0), {0, 0, 200, 100}},
  };
  for (const TCase& c : cases) {
    // Starting at -1 shows that the call really writes the border width, 0 here since no case sets
    // HasBorder.
    float border = -1;
    const TFloatRect r = GetBorderRects(c.Width, c.Height, border, c.XScale, c.Params);
    EXPECT_FLOAT_EQ(r.Left, c.Expected.Left) << c.Name;
    EXPECT_FLOAT_EQ(r.Top, c.Expected.Top) << c.Name;
    EXPECT_FLOAT_EQ(r.Right, c.Expected.Right) << c.Name;
    EXPECT_FLOAT_EQ(r.Bottom, c.Expected.Bottom) << c.Name;
    EXPECT_EQ(border, 0) << c.Name;
  }
}

TEST(BorderGeometryTest, BorderWidthFollowsTheCutHeight) {
  TBorderParams params = Fit(2, 50);
  params.HasBorder = true;
  params.BorderPercent = 10;
  float border = 0;
  GetBorderRects(400, 400, border, 1, params);
  // The 2:1 frame of a 400 x 400 picture is 200 high; zoomed to half: 100.
  EXPECT_FLOAT_EQ(border, 10);
  params.HasBorder = false;
  GetBorderRects(400, 400, border, 1, params);
  EXPECT_EQ(border, 0);
}

TEST(BorderGeometryTest, SameBorderParamsComparesAllButTheName) {
  const TBorderParams base = [] {
    TBorderParams p = Fit(1.5f, 80, {10, 20});
    p.HasBorder = true;
    p.BorderPercent = 3;
    p.Color = {1, 2, 3, 255};
    p.CropLeft = 1;
    p.Name = u"a";
    return p;
  }();
  // Each change alters one field of the base by a small step, such as a float off by 0.0001, so
  // every compared field must be compared exactly.
  const std::pair<const char*, std::function<void(TBorderParams&)>> changes[] = {
      {"HasBorder", [](TBorderParams& p) { p.HasBorder = false; }},
      {"HasCrop", [](TBorderParams& p) { p.HasCrop = true; }},
      {"FitAspect", [](TBorderParams& p) { p.FitAspect = false; }},
      {"BorderPercent", [](TBorderParams& p) { p.BorderPercent = 3.0001f; }},
      {"Color", [](TBorderParams& p) { p.Color.G = 9; }},
      {"Alpha", [](TBorderParams& p) { p.Color.A = 0; }},
      {"CropLeft", [](TBorderParams& p) { p.CropLeft = 2; }},
      {"CropTop", [](TBorderParams& p) { p.CropTop = 2; }},
      {"CropRight", [](TBorderParams& p) { p.CropRight = 2; }},
      {"CropBottom", [](TBorderParams& p) { p.CropBottom = 2; }},
      {"Aspect", [](TBorderParams& p) { p.Aspect = 1; }},
      {"Zoom", [](TBorderParams& p) { p.Zoom = 81; }},
      {"PanX", [](TBorderParams& p) { p.Pan.X = 11; }},
      {"PanY", [](TBorderParams& p) { p.Pan.Y = 21; }},
  };
  EXPECT_TRUE(SameBorderParams(base, base));
  // Name is the one field the comparison leaves out.
  TBorderParams renamed = base;
  renamed.Name = u"b";
  EXPECT_TRUE(SameBorderParams(base, renamed));
  for (const auto& [name, change] : changes) {
    TBorderParams other = base;
    change(other);
    EXPECT_FALSE(SameBorderParams(base, other)) << name;
  }
  // Two transparent colours still differ by their colour bytes.
  TBorderParams clearA = base, clearB = base;
  clearA.Color = {1, 2, 3, 0};
  clearB.Color = {4, 5, 6, 0};
  EXPECT_FALSE(SameBorderParams(clearA, clearB));
}

}  // namespace
}  // namespace tamrel
