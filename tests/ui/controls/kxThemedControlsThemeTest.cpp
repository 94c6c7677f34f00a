/*
 * Tests the bevel, frame and arrow drawing helpers of the themed controls. Each test paints into a
 * small A8R8G8B8 bitmap filled with a background colour, then checks single pixels or a character
 * map of where one colour landed. Canvas, Pixel and Map are shared by the tests. The frame test
 * sets the style relief colours to distinct values so each ring can be told apart. The arrow image
 * tests exercise a per-slot cache keyed by size and colour, and the direction each slot points.
 */
#include "ui/controls/kxThemedControlsTheme.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// Distinct opaque colours, so any pixel the helpers touch differs from the kBack background.
constexpr TColor kLight = 0xFFFFFFFF, kDark = 0xFF000000, kFill = 0xFF808080, kBack = 0xFF102030;
constexpr TColor kInnerLight = 0xFFC0C0C0, kInnerDark = 0xFF404040;

TRef<TDirectBitmap> Canvas(int32_t w, int32_t h) {
  auto bitmap = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), kBack);
  return bitmap;
}

// Reads one 32-bit pixel from row y and converts it to a TColor so it compares directly with the
// constants.
TColor Pixel(TDirectBitmap* bitmap, int32_t x, int32_t y) { return FColorAToColor(bitmap->Row32(y)[x]); }

// One character per pixel: '#' where the colour is, '.' elsewhere.
std::string Map(TDirectBitmap* bitmap, TColor color) {
  std::string map;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    // Each row ends with a newline, so a 4 by 4 map is 20 characters.
    for (int32_t x = 0; x < bitmap->Width(); ++x) map += Pixel(bitmap, x, y) == color ? '#' : '.';
    map += '\n';
  }
  return map;
}

TEST(BevelTest, EdgeEndsDarkInTheBottomLeftAndTopRightCorners) {
  auto bitmap = Canvas(4, 4);
  // The light colour takes the top row and left column but stops one short of the far end. (3,0)
  // and (0,3) go to the dark edge, and the 2 by 2 inside keeps the background.
  DrawEdge(bitmap.Get(), {0, 0}, {4, 4}, kLight, kDark);
  EXPECT_EQ(Pixel(bitmap.Get(), 0, 0), kLight);
  EXPECT_EQ(Pixel(bitmap.Get(), 0, 3), kDark);
  EXPECT_EQ(Pixel(bitmap.Get(), 3, 0), kDark);
  EXPECT_EQ(Map(bitmap.Get(), kLight), "###.\n#...\n#...\n....\n");
  EXPECT_EQ(Map(bitmap.Get(), kBack), "....\n.##.\n.##.\n....\n");
}

TEST(BevelTest, NestedEdgesLeaveTheInsideForTheFill) {
  auto bitmap = Canvas(6, 6);
  // Depth 2 draws two nested edge rings, each one pixel further in, so the fill covers only the
  // inner 2 by 2 of the 6 by 6.
  DrawEdgesAndFill(bitmap.Get(), {0, 0}, {6, 6}, kLight, kDark, kFill, 2);
  EXPECT_EQ(Map(bitmap.Get(), kLight), "#####.\n####..\n##....\n##....\n#.....\n......\n");
  EXPECT_EQ(Map(bitmap.Get(), kFill), "......\n......\n..##..\n..##..\n......\n......\n");

  auto plain = Canvas(3, 3);
  // With depth 0 no edge is drawn and the fill covers the whole rectangle.
  DrawEdgesAndFill(plain.Get(), {0, 0}, {3, 3}, kLight, kDark, kFill, 0);
  EXPECT_EQ(Map(plain.Get(), kFill), "###\n###\n###\n");
}

TEST(BevelTest, BevelBoxHasTwoRingsAroundTheFill) {
  auto bitmap = Canvas(5, 5);
  // The outer ring uses the plain light and dark colours and the next ring the inner ones, so of 5
  // by 5 only the centre pixel is filled.
  DrawBevelBox(bitmap.Get(), kLight, kInnerLight, kDark, kInnerDark, kFill);
  EXPECT_EQ(Pixel(bitmap.Get(), 0, 0), kLight);
  EXPECT_EQ(Pixel(bitmap.Get(), 1, 1), kInnerLight);
  EXPECT_EQ(Pixel(bitmap.Get(), 3, 3), kInnerDark);
  EXPECT_EQ(Pixel(bitmap.Get(), 4, 4), kDark);
  EXPECT_EQ(Map(bitmap.Get(), kFill), ".....\n.....\n..#..\n.....\n.....\n");
}

// The frames take their relief colours from the styles, made distinct here.
TEST(BevelTest, FramesUseTheReliefColoursOfTheStyles) {
  auto store = BuiltInStore(0);
  auto styles = MakeRef<TControlStyles>(store.Get(), nullptr);
  // Each relief field gets its own colour so a probe shows which one a ring used.
  styles->DefaultBackground = 0xFF0000F0;
  styles->HiLight3D = 0xFF00F000;
  styles->Shadow3D = 0xFFF00000;
  styles->DkShadow3D = 0xFF101010;
  TControlStyles& s = *styles;
  using TDraw = void (*)(TControlStyles*, TDirectBitmap*);
  // Cases hold captureless lambdas, which convert to the plain function pointer TDraw; each one
  // draws a 6 by 6 frame.
  struct Case {
    const char* name;
    TDraw draw;
    TColor outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight, centre;
  };
  // Raised and unpressed button share their rings and differ only in the centre. Pressed uses the
  // dark shadow for the whole outer ring, and sunken reverses the raised order, with the darkest
  // colour at the top left.
  const Case cases[] = {
      {"raised", [](TControlStyles* st, TDirectBitmap* b) { DrawRaisedFrame(st, b, {0, 0}, {6, 6}, kFill); },
       s.DefaultBackground, s.DkShadow3D, s.HiLight3D, s.Shadow3D, kFill},
      {"button", [](TControlStyles* st, TDirectBitmap* b) { DrawButtonFrame(st, b, {0, 0}, {6, 6}, false); },
       s.DefaultBackground, s.DkShadow3D, s.HiLight3D, s.Shadow3D, s.DefaultBackground},
      {"pressed", [](TControlStyles* st, TDirectBitmap* b) { DrawButtonFrame(st, b, {0, 0}, {6, 6}, true); },
       s.DkShadow3D, s.DkShadow3D, s.Shadow3D, s.DkShadow3D, s.DefaultBackground},
      {"sunken", [](TControlStyles* st, TDirectBitmap* b) { DrawSunkenFrame(st, b, {0, 0}, {6, 6}, kFill); },
       s.DkShadow3D, s.DefaultBackground, s.Shadow3D, s.HiLight3D, kFill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = Canvas(6, 6);
    c.draw(styles.Get(), bitmap.Get());
    EXPECT_EQ(Pixel(bitmap.Get(), 0, 0), c.outerTopLeft);
    EXPECT_EQ(Pixel(bitmap.Get(), 5, 5), c.outerBottomRight);
    EXPECT_EQ(Pixel(bitmap.Get(), 1, 1), c.innerTopLeft);
    EXPECT_EQ(Pixel(bitmap.Get(), 4, 4), c.innerBottomRight);
    // (2,3) lies inside both rings of a 6 by 6 frame.
    EXPECT_EQ(Pixel(bitmap.Get(), 2, 3), c.centre);
  }
}

TEST(SmallArrowTest, TrianglesAreSizeAcrossAndHalfTheSizeDeep) {
  struct Case {
    bool vertical, forward;
    const char* map;
  };
  // Size 5 gives a base 5 across and a depth of 5 / 2 = 2; forward points down or right, with the
  // wide row or column at the top or left.
  const Case cases[] = {
      {true, true, "#####\n.###.\n.....\n.....\n.....\n"},   // down
      {true, false, ".###.\n#####\n.....\n.....\n.....\n"},  // up
      {false, true, "#....\n##...\n##...\n##...\n#....\n"},  // right
      {false, false, ".#...\n##...\n##...\n##...\n.#...\n"},  // left
  };
  for (const Case& c : cases) {
    auto bitmap = Canvas(5, 5);
    if (c.vertical)
      DrawSmallArrowV(bitmap.Get(), 0, 0, 5, kDark, c.forward);
    else
      DrawSmallArrowH(bitmap.Get(), 0, 0, 5, kDark, c.forward);
    EXPECT_EQ(Map(bitmap.Get(), kDark), c.map);
  }
}

TEST(ArrowImageTest, SlotIsReusedForTheSameSizeAndColourAndRedrawnForAnother) {
  constexpr TColor red = 0xFFFF0000, blue = 0xFF0000FF;
  // Slot 0 at 20 by 20 in red is built on the first request, and the same image is returned after
  // that.
  TImage* first = GetArrowImage(20, 20, red, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetArrowImage(20, 20, red, 0), first);
  // Slot 4 points the same way but caches on its own.
  TImage* other = GetArrowImage(20, 20, red, 4);
  EXPECT_NE(other, first);
  // Asking for slot 4 did not replace slot 0's image.
  EXPECT_EQ(GetArrowImage(20, 20, red, 0), first);

  TImage* redrawn = GetArrowImage(20, 20, blue, 0);
  ASSERT_NE(redrawn, nullptr);
  // The new colour redraws slot 0, so the sampled pixel is now blue.
  EXPECT_EQ(PixelOf(redrawn, 10, 12), blue);
  EXPECT_EQ(GetArrowImage(20, 20, blue, 0), redrawn);
  // A change of width gives another image.
  EXPECT_NE(GetArrowImage(24, 20, blue, 0), redrawn);

  // Slots 8 and -1 and a zero width answer null.
  EXPECT_EQ(GetArrowImage(20, 20, red, 8), nullptr);
  EXPECT_EQ(GetArrowImage(20, 20, red, -1), nullptr);
  EXPECT_EQ(GetArrowImage(0, 20, red, 1), nullptr);
}

TEST(ArrowImageTest, TrianglePointsTheWayOfItsSlot) {
  constexpr TColor green = 0xFF00FF00;
  // The tip is 4 pixels from its edge; the base 5 pixels from the other.
  struct Case {
    int32_t slot;
    TPoint tipSide, baseSide;
  };
  // Slots 0 and 1 are the vertical arrows and 2 and 3 the horizontal ones, which the test of
  // c.slot < 2 below relies on.
  const Case cases[] = {
      {1, {10, 14}, {10, 6}},  // down: solid near the base at the top
      {2, {6, 10}, {14, 10}},  // left
      {3, {14, 10}, {6, 10}},  // right
      {0, {10, 6}, {10, 14}},  // up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    TImage* image = GetArrowImage(20, 20, green, c.slot);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelOf(image, c.baseSide.X, c.baseSide.Y), green);
    // The top byte is alpha, so zero means the pixel was left transparent.
    EXPECT_EQ(PixelOf(image, 0, 0) >> 24, 0u);  // the corner stays clear
    EXPECT_EQ(PixelOf(image, 19, 19) >> 24, 0u);
    // Near the tip the triangle is narrow: one step sideways is clear.
    const bool vertical = c.slot < 2;
    // Four pixels across the arrow's axis from the tip probe lies outside the narrow point.
    const TPoint beside = vertical ? TPoint{c.tipSide.X + 4, c.tipSide.Y} : TPoint{c.tipSide.X, c.tipSide.Y + 4};
    EXPECT_EQ(PixelOf(image, beside.X, beside.Y) >> 24, 0u);
  }
}

}  // namespace
}  // namespace tamrel
