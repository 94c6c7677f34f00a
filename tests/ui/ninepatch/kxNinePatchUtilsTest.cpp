/*
 * Checks the nine-patch helpers against pixels that can be predicted. NinePatchGrid cuts a span
 * into four lines from two insets. NinePatchAssign turns a bitmap and its insets into a record,
 * and NinePatchDraw and NinePatchDrawClipped stretch that record's cells into a target bitmap. The
 * tests draw pictures whose pixels differ by position, then compare each target pixel with the
 * source pixel the grid maps it to. Further tests cover the uniform-centre flag, layered images
 * built from a record list, colour replacement and the built-in tab pictures.
 */
#include <gtest/gtest.h>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {
namespace {

// An opaque picture whose pixels tell their position apart.
TRef<TDirectBitmap> Picture(int32_t w, int32_t h) {
  TRef<TDirectBitmap> b = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->Row32(y)[x] = {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10),
                        static_cast<uint8_t>(100 + (x * y) % 100), 255};
  return b;
}

// Compares whole colours. The pixel's four bytes become one TColor with the last byte on top, so
// {1,2,3,4} reads as 0x04030201.
TColor At(const TDirectBitmap* b, int32_t x, int32_t y) { return FColorAToColor(b->Row32(y)[x]); }

TNinePatch Patch(TDirectBitmap* picture, int32_t l, int32_t t, int32_t r, int32_t b) {
  TNinePatch p;
  NinePatchAssign(p, picture, l, t, r, b);
  return p;
}

// Returns the four cut lines for the span a..b with insets i and j. When there is room they are a,
// a+i, b-j and b, so 0..40 with 16 and 8 gives 0,16,32,40.
std::vector<int32_t> Grid(int32_t a, int32_t b, int32_t i, int32_t j) {
  int32_t lines[4];
  NinePatchGrid(a, b, i, j, lines);
  return {lines, lines + 4};
}

TEST(NinePatch, TabPictureSplitsAtItsInsetsAndCopiesTheBorderCells) {
  EXPECT_EQ(Grid(0, 40, 16, 8), (std::vector<int32_t>{0, 16, 32, 40}));
  EXPECT_EQ(Grid(0, 200, 16, 8), (std::vector<int32_t>{0, 16, 192, 200}));
  TRef<TDirectBitmap> picture = Picture(40, 23);
  // The middle columns change with y only, so a stretch that stays within
  // its row keeps them.
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 16; x < 32; ++x) picture->Row32(y)[x] = {1, static_cast<uint8_t>(y * 9), 2, 255};
  // These are the tab body's insets: 16 left, 8 right, 1 above and 1 below. The target keeps the
  // picture's 23-row height, so only the columns stretch.
  const TNinePatch patch = Patch(picture.Get(), 16, 1, 8, 1);
  TRef<TDirectBitmap> target = MakeRef<TDirectBitmap>(200, 23, FormatA8R8G8B8);
  NinePatchDraw(target.Get(), target->Bounds(), patch);
  for (int32_t y = 0; y < 23; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(At(target.Get(), x, y), At(picture.Get(), x, y)) << x << "," << y;
    // The right cell starts at column 192 in the target and at column 32 in the picture, which is
    // a shift of 160.
    for (int32_t x = 192; x < 200; ++x)
      ASSERT_EQ(At(target.Get(), x, y), At(picture.Get(), x - 160, y)) << x << "," << y;
    for (int32_t x = 16; x < 192; ++x) ASSERT_EQ(At(target.Get(), x, y), At(picture.Get(), 16, y)) << x << "," << y;
  }
}

TEST(NinePatch, InsetsLargerThanThePictureCollapseTheMiddle) {
  // When the insets add up to more than the span, the span is split at its middle. 10+10 over 12
  // gives 0,6,6,12, and over the 8-pixel target gives 0,4,4,8, so the centre has no width.
  EXPECT_EQ(Grid(0, 12, 10, 10), (std::vector<int32_t>{0, 6, 6, 12}));
  EXPECT_EQ(Grid(0, 8, 10, 10), (std::vector<int32_t>{0, 4, 4, 8}));
  TRef<TDirectBitmap> picture = Picture(12, 1);
  const TNinePatch patch = Patch(picture.Get(), 10, 0, 10, 0);
  TRef<TDirectBitmap> target = MakeRef<TDirectBitmap>(8, 1, FormatA8R8G8B8);
  NinePatchDraw(target.Get(), target->Bounds(), patch);
  // Each 6-pixel border cell shrunk to 4: its first and last columns land
  // on the cell's ends.
  const std::pair<int32_t, int32_t> ends[] = {{0, 0}, {3, 5}, {4, 6}, {7, 11}};
  for (auto [dst, src] : ends) EXPECT_EQ(At(target.Get(), dst, 0), At(picture.Get(), src, 0)) << dst;
}

TEST(NinePatch, AOnePixelCellTakesTheSourceCellsFirstColumn) {
  TRef<TDirectBitmap> picture = Picture(7, 3);
  // The source centre is columns 2 to 4, three wide. In the 5-wide target the centre is column 2
  // alone.
  const TNinePatch patch = Patch(picture.Get(), 2, 0, 2, 0);
  TRef<TDirectBitmap> target = MakeRef<TDirectBitmap>(5, 3, FormatA8R8G8B8);
  NinePatchDraw(target.Get(), target->Bounds(), patch);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(At(target.Get(), 2, y), At(picture.Get(), 2, y)) << y;
}

TEST(NinePatch, AUniformCentreIsFilledAndOneOddPixelMakesItStretched) {
  TRef<TDirectBitmap> picture = MakeRef<TDirectBitmap>(6, 6, FormatA8R8G8B8);
  picture->FillRect(picture->Bounds(), 0xFFFFFFFF);
  TNinePatch patch = Patch(picture.Get(), 2, 2, 2, 2);
  EXPECT_EQ(patch.Flags, kNinePatchUniformCentre);

  // One dark pixel inside the 2x2 centre (rows and columns 2 and 3) is enough to clear the flag.
  picture->Row32(3)[3] = {0, 0, 0, 255};
  patch = Patch(picture.Get(), 2, 2, 2, 2);
  EXPECT_EQ(patch.Flags, 0u);
  TRef<TDirectBitmap> target = MakeRef<TDirectBitmap>(20, 20, FormatA8R8G8B8);
  NinePatchDraw(target.Get(), target->Bounds(), patch);
  // The centre's 2 source pixels stretch over target columns and rows 2 to 18, so target 17 maps
  // back to source 3.
  EXPECT_EQ(At(target.Get(), 17, 17), 0xFF000000u);  // the odd pixel reaches the centre's far corner

  // A centre with no pixels is not uniform.
  EXPECT_EQ(Patch(picture.Get(), 3, 3, 3, 3).Flags, 0u);
}

TEST(NinePatch, ClippedDrawsGiveTheUnclippedPixels) {
  TRef<TDirectBitmap> picture = Picture(30, 20);
  const TNinePatch patch = Patch(picture.Get(), 7, 5, 9, 4);
  TRef<TDirectBitmap> full = MakeRef<TDirectBitmap>(200, 40, FormatA8R8G8B8);
  NinePatchDraw(full.Get(), full->Bounds(), patch);

  TRef<TDirectBitmap> clipped = MakeRef<TDirectBitmap>(200, 40, FormatA8R8G8B8);
  const TRect clip{30, 7, 120, 33};
  // The destination is the whole bitmap, as in the full draw, but only the clip rectangle is
  // written. Pixels outside it keep the zero the new bitmap started with.
  NinePatchDrawClipped(clipped.Get(), full->Bounds(), clip, patch);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
      ASSERT_EQ(At(clipped.Get(), x, y), inside ? At(full.Get(), x, y) : 0u) << x << "," << y;
    }

  // A destination hanging out of the bitmap on every side.
  TRef<TDirectBitmap> small = MakeRef<TDirectBitmap>(100, 20, FormatA8R8G8B8);
  // A destination offset by -50,-10 lays the cells out as the full 200x40 draw does, so each pixel
  // equals the full draw's pixel shifted by 50,10.
  NinePatchDraw(small.Get(), {-50, -10, 150, 30}, patch);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(At(small.Get(), x, y), At(full.Get(), x + 50, y + 10)) << x << "," << y;
}

TEST(NinePatch, ImagesLayerTheRecordsAndNeedASize) {
  TNinePatchList list;
  TRef<TDirectBitmap> picture = Picture(10, 10);
  // NinePatchListAdd returns the index of the new slot. Five adds leave Count at 5, while Items
  // has grown to 8 slots.
  for (int i = 0; i < 5; ++i) NinePatchAssign(list.Items[static_cast<std::size_t>(NinePatchListAdd(list))], picture.Get(), 3, 3, 3, 3);
  EXPECT_EQ(list.Count, 5);
  EXPECT_EQ(list.Items.size(), 8u);
  const std::span<const TNinePatch> records(list.Items.data(), static_cast<std::size_t>(list.Count));
  // A zero width gives no image.
  EXPECT_FALSE(MakeNinePatchImage(0, 10, records, 0, u"none"));
  TRef<TImage> image = MakeNinePatchImage(30, 12, records, 0, u"layered");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.X, 30);
  EXPECT_EQ(image->DirectBitmap()->Row32(0)[0].A, 255);
  NinePatchListClear(list);
  EXPECT_EQ(list.Count, 0);
  // Clearing resets the count and drops each record's bitmap.
  EXPECT_FALSE(list.Items[0].Bitmap);
  EXPECT_EQ(image->DirectBitmap()->Row32(0)[0].A, 255);  // the image keeps its own pixels
}

TEST(NinePatch, ReplaceColorsKeepsAlphaAndTheFirstMatchWins) {
  TRef<TDirectBitmap> b = MakeRef<TDirectBitmap>(2, 1, FormatA8R8G8B8);
  b->Row32(0)[0] = {0x30, 0x20, 0x10, 0x80};
  b->Row32(0)[1] = {1, 2, 3, 4};
  // The first pixel reads as 0x80102030. Both entries match its colour bytes whatever their alpha,
  // and the first one wins, putting in AABBCC while keeping the 0x80 alpha. The second pixel
  // matches neither entry.
  const TColor from[] = {0x00102030, 0xFF102030};
  const TColor to[] = {0x00AABBCC, 0x00000000};
  ReplaceColors(b.Get(), from, to);
  EXPECT_EQ(At(b.Get(), 0, 0), 0x80AABBCCu);
  EXPECT_EQ(At(b.Get(), 1, 0), 0x04030201u);
}

TEST(NinePatch, TabPicturesBecomeRecordsWithTheirInsets) {
  TNinePatch edge, body;
  // The body picture has the 40x23 size and the insets used in the first test.
  ASSERT_TRUE(MakeTabNinePatches(edge, body));
  EXPECT_EQ(edge.Bitmap->Width(), 14);
  EXPECT_EQ(edge.Bitmap->Height(), 30);
  EXPECT_EQ(body.Source.Right, 40);
  EXPECT_EQ(body.Source.Bottom, 23);
  EXPECT_EQ(body.Insets.Left, 16);
  EXPECT_EQ(body.Insets.Top, 1);
  EXPECT_EQ(body.Insets.Right, 8);
  EXPECT_EQ(body.Insets.Bottom, 1);
  TNinePatch broken;
  // Bytes that do not decode as a picture make the assignment fail and leave the record with no
  // bitmap.
  EXPECT_FALSE(NinePatchAssignPicture(broken, TByteString::FromText(u"not a picture"), u"x.png", 1, 1, 1, 1));
  EXPECT_FALSE(broken.Bitmap);
}

}  // namespace
}  // namespace tamrel
