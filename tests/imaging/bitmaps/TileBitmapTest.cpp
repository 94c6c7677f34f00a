#include "imaging/bitmaps/TileBitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {
namespace {

// Pixel (x, y) of a 32-bit source: blue x, green y, red 7, alpha 200.
TRef<TDirectBitmap> Numbered32(int32_t w, int32_t h) {
  auto b = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row32(y)[x] = {uint8_t(x), uint8_t(y), 7, 200};
  return b;
}

TRef<TDirectBitmap> Numbered24(int32_t w, int32_t h) {
  auto b = MakeRef<TDirectBitmap>(w, h, FormatR8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->Row24(y)[x] = {uint8_t(x), uint8_t(y), 7};
  return b;
}

std::vector<TFColorA> Row32(TTileBitmap& view, int32_t y) {
  std::vector<TFColorA> row(static_cast<std::size_t>(view.Width()));
  EXPECT_EQ(view.ReadRow32(row, 0, 0, y, view.Width()), view.Width());
  return row;
}

TEST(TileBitmap, ViewMapsColumnsAndRowsThroughTheCellBorders) {
  auto source = Numbered32(4, 2);
  auto view = MakeRef<TTileBitmap>(source.Get(), 2, 1, false);
  ASSERT_EQ(view->Size().X, 8);
  ASSERT_EQ(view->Size().Y, 4);
  const int32_t columns[] = {0, 0, 1, 1, 2, 2, 3, 3};
  const int32_t rows[] = {0, 0, 1, 1};
  for (int32_t y = 0; y < 4; ++y) {
    std::vector<TFColorA> row = Row32(*view, y);
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(view->MapPoint(x, y).X, columns[x]) << x;
      EXPECT_EQ(view->MapPoint(x, y).Y, rows[y]) << y;
      EXPECT_EQ(row[x].B, columns[x]) << x << "," << y;
      EXPECT_EQ(row[x].G, rows[y]) << x << "," << y;
    }
  }
  // A run starting inside the view steps the same way.
  std::vector<TFColorA> part(3);
  EXPECT_EQ(view->ReadRow32(part, 0, 3, 1, 3), 3);
  EXPECT_EQ(part[0].B, 1);
  EXPECT_EQ(part[1].B, 2);
  EXPECT_EQ(part[2].B, 2);
}

TEST(TileBitmap, BordersOf32BitViewsAreTransparentEdgeColour) {
  auto source = Numbered32(4, 2);
  auto view = MakeRef<TTileBitmap>(source.Get(), 2, 1, false);
  for (int32_t y = 0; y < 4; ++y) {
    std::vector<TFColorA> row = Row32(*view, y);
    for (int32_t x = 0; x < 8; ++x) {
      bool border = y == 0 || y == 3 || x % 4 == 0 || x % 4 == 3;
      EXPECT_EQ(row[x].A, border ? 0 : 200) << x << "," << y;
      EXPECT_EQ(row[x].R, 7);
    }
  }
}

TEST(TileBitmap, BordersOf24BitViewsAreExactCopies) {
  auto source = Numbered24(4, 2);
  auto view = MakeRef<TTileBitmap>(source.Get(), 2, 1, false);
  std::vector<TFColor> row(8);
  ASSERT_EQ(view->ReadRow24(row, 0, 0, 0, 8), 8);
  const int32_t columns[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(row[x].B, columns[x]);
    EXPECT_EQ(row[x].G, 0);
    EXPECT_EQ(row[x].R, 7);
  }
}

TEST(TileBitmap, SixtyFourBitBordersLoseTheirAlphaWord) {
  auto source = MakeRef<TDirectBitmap>(2, 1, FormatA16R16G16B16);
  source->Row16(0)[0] = 1000, source->Row16(0)[3] = 65535;
  source->Row16(0)[4] = 2000, source->Row16(0)[7] = 65535;
  auto view = MakeRef<TTileBitmap>(source.Get(), 1, 1, false);
  std::vector<TFColor16> row(4);
  ASSERT_EQ(view->ReadRow64(row, 0, 0, 1, 4), 4);
  EXPECT_EQ(row[0].B, 1000);
  EXPECT_EQ(row[0].A, 0);
  EXPECT_EQ(row[1].A, 65535);
  EXPECT_EQ(row[2].B, 2000);
  EXPECT_EQ(row[3].B, 2000);
  EXPECT_EQ(row[3].A, 0);
}

TEST(TileBitmap, ReadBytesClipsToTheRow) {
  auto source = Numbered24(4, 2);
  auto view = MakeRef<TTileBitmap>(source.Get(), 2, 1, false);
  std::vector<uint8_t> buffer(64, 0xEE);
  // Five pixels asked at column 5 of 8: three remain.
  EXPECT_EQ(view->ReadBytes(buffer, 0, 5, 1, 5), 9);
  EXPECT_EQ(buffer[0], 2);  // blue of source column 2
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(buffer[6], 3);
  EXPECT_EQ(buffer[9], 0xEE);
  EXPECT_EQ(view->ReadBytes(buffer, 0, 8, 1, 2), 0);
  EXPECT_EQ(view->ReadBytes(buffer, 0, 20, 1, 2), 0);
  // The buffer's end cuts the run too.
  std::vector<uint8_t> small(7);
  EXPECT_EQ(view->ReadBytes(small, 0, 0, 1, 8), 6);
}

TEST(TileBitmap, LeftoverColumnsContinueThePattern) {
  auto source = Numbered24(10, 1);
  auto view = MakeRef<TTileBitmap>(source.Get(), 3, 1, false);
  EXPECT_EQ(view->TileWidth(), 3);
  ASSERT_EQ(view->Width(), 16);
  std::vector<TFColor> row(16);
  ASSERT_EQ(view->ReadRow24(row, 0, 0, 1, 16), 16);
  const int32_t columns[] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9};
  for (int32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(row[x].B, columns[x]) << x;
    EXPECT_EQ(view->MapPoint(x, 1).X, columns[x]) << x;
  }
}

TEST(TileBitmap, CopiesThroughTheSystemBitmapCopy) {
  auto source = Numbered32(4, 2);
  auto view = MakeRef<TTileBitmap>(source.Get(), 2, 1, false);
  TRef<TSysBitmap> copy = NewSysBitmap(8, 4, FormatA8R8G8B8);
  copy->CopyRect(copy->Bounds(), view.Get(), {0, 0});
  EXPECT_EQ(copy->Row32(1)[2].B, 1);
  EXPECT_EQ(copy->Row32(1)[2].A, 200);
  EXPECT_EQ(copy->Row32(1)[3].A, 0);
}

TEST(TileBitmap, BadGridsAndOwnership) {
  // Grids below one tile count as one; more tiles than pixels stay inside
  // the source.
  auto source = Numbered24(2, 1);
  auto one = MakeRef<TTileBitmap>(source.Get(), 0, -3, false);
  EXPECT_EQ(one->Width(), 4);
  EXPECT_EQ(one->Height(), 3);
  auto many = MakeRef<TTileBitmap>(source.Get(), 5, 1, false);
  std::vector<TFColor> row(static_cast<std::size_t>(many->Width()));
  EXPECT_EQ(many->ReadRow24(row, 0, 0, 1, many->Width()), many->Width());
  for (const TFColor& c : row) EXPECT_LE(c.B, 1);
  EXPECT_THROW(MakeRef<TTileBitmap>(nullptr, 1, 1, false), EBitmapError);

  // An owned source is released with the view.
  TRef<TDirectBitmap> owned = Numbered24(2, 2);
  TRefObject::AddReference(owned.Get());
  int32_t before = owned->RefCount();
  {
    auto view = MakeRef<TTileBitmap>(owned.Get(), 1, 1, true);
  }
  EXPECT_EQ(owned->RefCount(), before - 1);
}

}  // namespace
}  // namespace tamrel
