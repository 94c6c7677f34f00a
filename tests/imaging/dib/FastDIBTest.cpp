/*
 * Tests for TFastDIB, a bottom-up device-independent pixel buffer with a header, row table and
 * channel masks, and for TDibBitmap, which presents a DIB's rows top-down. The cases cover how
 * stride, padding and masks follow from width and bit depth, when a resize raises the OnResize
 * event, what size errors leave unchanged, how depths map to pixel formats, and which class the
 * bitmap factory returns for each requested bitmap class.
 */
#include <gtest/gtest.h>

#include "imaging/dib/FastDIB.h"
#include "tests/imaging/ops/OpsTestBitmaps.h"

namespace tamrel {
namespace {

TEST(FastDIB, RowStrideAndPaddingByDepth) {
  struct TCase {
    int32_t Bits, Width, Stride, Padding;
  };
  // The stride is the row's bit count rounded up to a multiple of 4 bytes, and the padding is
  // whatever that adds. For example, 24 bits at width 5 is 15 bytes, giving a stride of 16 and
  // padding of 1. 1 bit at width 33 is 5 bytes, giving 8 and 3. 4 bits at width 3 is 2 bytes,
  // giving 4 and 2.
  const TCase cases[] = {
      {24, 5, 16, 1}, {24, 4, 12, 0}, {1, 1, 4, 3}, {4, 3, 4, 2},  {1, 33, 8, 3},
      {8, 5, 8, 3},   {16, 3, 8, 2},  {32, 3, 12, 0}, {4, 8, 4, 0},
  };
  for (const TCase& c : cases) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(c.Width, 2, c.Bits);
    EXPECT_EQ(dib->RowStride(), c.Stride) << c.Bits << " bits, width " << c.Width;
    EXPECT_EQ(dib->RowPadding(), c.Padding) << c.Bits << " bits, width " << c.Width;
    // Each case has a height of 2, so SizeImage is two strides with no extra bytes.
    EXPECT_EQ(dib->Header().SizeImage, static_cast<uint32_t>(2 * c.Stride));
    // Rows lie in memory order, bottom row first.
    EXPECT_EQ(dib->RowTable()[1], dib->PixelData() + c.Stride);
  }
}

// Before any SetSize, the header already carries its own 40-byte size and one plane, but there is
// no pixel memory and no image.
TEST(FastDIB, NewDibHasAHeaderAndNoMemory) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  EXPECT_EQ(dib->Header().Size, 40u);
  EXPECT_EQ(dib->Header().Planes, 1);
  EXPECT_EQ(dib->PixelData(), nullptr);
  EXPECT_EQ(dib->Palette(), dib->ColorTable());
  EXPECT_EQ(dib->ImageRef(), nullptr);
}

// SetSize at 16 bits gives 5-5-5 masks under kBiRgb. SetSizeEx with widths 5, 6, 5 switches to
// kBiBitFields and 5-6-5 masks.
TEST(FastDIB, MasksAndShiftsOfTheChannelWidths) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(2, 2, 16);
  EXPECT_EQ(dib->Header().Compression, kBiRgb);
  EXPECT_EQ(dib->ColorMask(0), 0x7C00u);
  EXPECT_EQ(dib->ColorMask(1), 0x03E0u);
  EXPECT_EQ(dib->ColorMask(2), 0x001Fu);
  dib->SetSizeEx(nullptr, 2, 2, 16, 5, 6, 5);
  EXPECT_EQ(dib->Header().Compression, kBiBitFields);
  EXPECT_EQ(dib->ColorMask(0), 0xF800u);
  EXPECT_EQ(dib->ColorMask(1), 0x07E0u);
  // Each left shift is the sum of the widths below it: green 5 = blue's width, red 11 = 5 + 6.
  // Each right shift is 8 minus the channel width: green 8 - 6 = 2, red 8 - 5 = 3.
  EXPECT_EQ(dib->GreenShl(), 5);
  EXPECT_EQ(dib->RedShl(), 11);
  EXPECT_EQ(dib->GreenShr(), 2);
  EXPECT_EQ(dib->RedShr(), 3);
  dib->SetSize(2, 2, 32);
  EXPECT_EQ(dib->ColorMask(0), 0xFF0000u);
  EXPECT_EQ(dib->BlueShr(), 0);
  // Only the row table typed for the current depth is non-null.
  EXPECT_NE(dib->Rows32(), nullptr);
  EXPECT_EQ(dib->Rows24(), nullptr);
  EXPECT_EQ(dib->Rows8(), nullptr);
}

class TResizeCounter {
public:
  void OnResize(TFastDIB*) { ++Count; }
  int Count = 0;
};

// Repeating the same width, height and depth keeps the old memory and raises no event. Passing a
// device to SetSizeEx raises one anyway. A negative height counts as a change, yet RowCount still
// reports 3.
TEST(FastDIB, SameSizeRaisesNoResizeUnlessADeviceIsGiven) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  TResizeCounter counter;
  dib->OnResize = TDibResizeEvent::Bind<&TResizeCounter::OnResize>(&counter);
  dib->SetSize(4, 3, 24);
  EXPECT_EQ(counter.Count, 1);
  uint8_t* memory = dib->PixelData();
  dib->SetSize(4, 3, 24);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(dib->PixelData(), memory);
  const int device = 0;
  dib->SetSizeEx(&device, 4, 3, 24, 0, 0, 0);
  EXPECT_EQ(counter.Count, 2);
  dib->SetSize(4, -3, 24);
  EXPECT_EQ(counter.Count, 3);
  EXPECT_EQ(dib->RowCount(), 3);
}

TEST(FastDIB, PixelMemoryStartsZero) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(7, 5, 24);
  // At 7 pixels × 3 bytes = 21, each row pads to 24 bytes, so 5 rows make 120 bytes.
  const std::vector<uint8_t> memory(dib->PixelData(), dib->PixelData() + dib->ImageSize());
  EXPECT_EQ(memory, std::vector<uint8_t>(5 * 24, 0));
}

TEST(FastDIB, SizesBeyondTheBitmapLimitRaiseAndChangeNothing) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(3, 3, 32);
  // 70000 x 70000 x 4 bytes wraps in 32 bits.
  EXPECT_THROW(dib->SetSize(70000, 70000, 32), EBitmapSizeError);
  // A negative width is also refused. After both failures the 3×3 32-bit size stands, with a
  // stride of 3 × 4 = 12.
  EXPECT_THROW(dib->SetSize(-5, 3, 24), EBitmapSizeError);
  EXPECT_EQ(dib->Width(), 3);
  EXPECT_EQ(dib->RowStride(), 12);
  // The factory functions report an oversized request with the same exception.
  EXPECT_THROW(CreateDibBitmap(70000, 70000, 24), EBitmapSizeError);
  EXPECT_THROW(NewSysBitmap(70000, 70000, FormatA8R8G8B8), EBitmapSizeError);
}

TEST(DibBitmap, RowsRunTopDownOverBottomUpMemory) {
  // With 3 rows, bitmap row 0 is the DIB's memory row 2, and stepping down a bitmap row moves back
  // one DIB stride.
  TRef<TDibBitmap> bitmap = CreateDibBitmap(2, 3, 24);
  TFastDIB* dib = bitmap->Dib();
  EXPECT_EQ(bitmap->Rows()[0], dib->RowTable()[2]);
  EXPECT_EQ(bitmap->Rows()[2], dib->RowTable()[0]);
  EXPECT_EQ(bitmap->RowStride(), -dib->RowStride());
  EXPECT_EQ(bitmap->Rows()[1] - bitmap->Rows()[0], -dib->RowStride());
  EXPECT_TRUE(bitmap->OwnsDib());
}

TEST(DibBitmap, CreateDibBitmapLabelsTheDepth) {
  struct TCase {
    int32_t Bits;
    const char16_t* Format;
  };
  // Each supported depth maps to one named pixel format. 15 bits gets its own 5-5-5 layout with an
  // unused bit, kept apart from 16-bit 5-6-5.
  for (const TCase& c : {TCase{8, u"Y8"}, TCase{15, u"B5G5R5X1"}, TCase{16, u"B5G6R5"}, TCase{24, u"R8G8B8"},
                         TCase{32, u"A8R8G8B8"}}) {
    TRef<TDibBitmap> bitmap = CreateDibBitmap(5, 2, c.Bits);
    ASSERT_TRUE(bitmap) << c.Bits;
    EXPECT_TRUE(PixelFormatHasName(bitmap->PixelFormat(), c.Format)) << c.Bits;
    EXPECT_GE(bitmap->Dib()->RowStride(), 5 * bitmap->PixelFormat()->BytesPerPixel());
  }
  TRef<TDibBitmap> wide = CreateDibBitmap(6, 2, 32);
  // 6 × 4 = 24 bytes per row is already a multiple of 4, so 2 rows take exactly 48 bytes.
  EXPECT_EQ(wide->Dib()->ImageSize(), 2 * 4 * 6);
  // 12 bits has no pixel format, so both the factory and the lookup give nothing.
  EXPECT_FALSE(CreateDibBitmap(4, 4, 12));
  EXPECT_EQ(DibPixelFormat(12), nullptr);

  // A second 32-bit format passed by name is kept as given rather than replaced by the depth's
  // default label.
  TRef<TDibBitmap> premultiplied = CreateDibBitmapOfFormat(3, 3, FormatA8r8g8b8);
  EXPECT_EQ(premultiplied->PixelFormat(), FormatA8r8g8b8);
  EXPECT_EQ(premultiplied->Dib()->BitCount(), 32);
}

TEST(DibBitmap, EveryFormatGetsWholeBytesPerPixel) {
  // A format of fewer than 8 bits is addressed a byte per pixel.
  TRef<TDibBitmap> grey4 = CreateDibBitmapOfFormat(5, 2, PixelFormatByNameHook(u"Y4"));
  EXPECT_EQ(grey4->Dib()->BitCount(), 8);
  TRef<TDibBitmap> wide = CreateDibBitmapOfFormat(3, 2, FormatA16R16G16B16);
  // 3 pixels of 8 bytes make 24, which needs no padding.
  EXPECT_EQ(wide->Dib()->RowStride(), 24);
  // A format wider than the DIB's pixels is refused.
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(4, 4, 8);
  // The refused wrap leaves the DIB's reference count at 1, so the failed constructor holds no
  // reference.
  EXPECT_THROW(MakeRef<TDibBitmap>(dib.Get(), false, FormatA8R8G8B8), EBitmapError);
  EXPECT_EQ(dib->RefCount(), 1);
  // 1- and 4-bit DIBs have no pixel format to wrap them in.
  dib->SetSize(4, 4, 4);
  EXPECT_FALSE(WrapDib(dib.Get(), false));
}

TEST(DibBitmap, FactoryHandsOutDibsForSystemBitmaps) {
  auto classOf = [](TBitmapClass cls) -> std::string {
    // AllocBitmapHook gets a 2×2 R8G8B8 request of the given class. The lambda reports the class
    // name it returns, or "nil" when nothing is made.
    TRef<TBitmap> bitmap = AllocBitmapHook(2, 2, FormatR8G8B8, cls, nullptr, {});
    if (!bitmap) return "nil";
    return bitmap->ClassName();
  };
  // Requests for TBitmap, TSysBitmap or TDibBitmap all get a TDibBitmap. The direct classes keep
  // their own class, a null class gets a TSysDirectWrapper, and TRefBitmap gets nothing.
  EXPECT_EQ(classOf(BitmapClassOf<TBitmap>()), "TDibBitmap");
  EXPECT_EQ(classOf(BitmapClassOf<TSysBitmap>()), "TDibBitmap");
  EXPECT_EQ(classOf(BitmapClassOf<TDibBitmap>()), "TDibBitmap");
  EXPECT_EQ(classOf(BitmapClassOf<TDirectBitmap>()), "TDirectBitmap");
  EXPECT_EQ(classOf(BitmapClassOf<TSysDirectWrapper>()), "TSysDirectWrapper");
  EXPECT_EQ(classOf(nullptr), "TSysDirectWrapper");
  EXPECT_EQ(classOf(BitmapClassOf<TRefBitmap>()), "nil");
  EXPECT_EQ(NewSysBitmap(1, 1, FormatY8)->ClassName(), "TDibBitmap");
}

TEST(DibBitmap, FactoryCopiesTheSourceAndStoresTheProgress) {
  TRef<TSysBitmap> source = testing::MakeSysBitmap(2, 1, u"A8R8G8B8", {1, 2, 3, 255, 4, 5, 6, 128});
  // Cloning A8R8G8B8 into R8G8B8 drops the fourth byte of each pixel, so {1,2,3,255,4,5,6,128}
  // becomes {1,2,3,4,5,6}.
  TRef<TBitmap> copy = CloneBitmap(source.Get(), FormatR8G8B8, BitmapClassOf<TSysBitmap>(), {});
  ASSERT_EQ(copy->ClassName(), "TDibBitmap");
  EXPECT_EQ(testing::RowBytes(static_cast<TSysBitmap*>(copy.Get()), 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace tamrel
