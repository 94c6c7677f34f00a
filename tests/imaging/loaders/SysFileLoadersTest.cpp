// The JPEG, PNG and BMP loaders through the registry, as the program uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysBmpLoader.h"
#include "imaging/loaders/SysGifLoader.h"
#include "imaging/loaders/SysJpegLoader.h"
#include "imaging/loaders/SysPngLoader.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/imaging/bmp/BmpTestFiles.h"
#include "tests/imaging/gif/GifTestFiles.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel {
namespace {

// Wraps the vector's bytes as a string_view without copying, so the view is valid only while that
// vector lives.
std::string_view View(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Shared by RecordProgress and the greyscale test, which clears it before decoding; RecordProgress
// appends each reported fraction in order and always returns true.
std::vector<float> gProgress;
bool RecordProgress(float fraction) {
  gProgress.push_back(fraction);
  return true;
}

// Asks for the level with no requested format; a level that yields no bitmap comes back as {-1,
// -1}, so it fails the size checks instead of dereferencing null.
TPoint LevelSize(TImage* image, int32_t level) {
  TBitmap* bitmap = image->Store()->GetBitmap(level, nullptr, nullptr);
  return bitmap ? bitmap->Size() : TPoint{-1, -1};
}

TEST(SysJpegLoaderTest, LevelsDecodeAtScaleAndDeeperOnesByHalving) {
  const auto jpeg = jpegtest::EncodeJpeg({.Width = 400, .Height = 300});
  TRef<TImage> image = LoadImageFromData(View(jpeg), u"photo.jpg");
  ASSERT_TRUE(image);
  EXPECT_TRUE(dynamic_cast<TJpegBitmapStore*>(image->Store()));
  EXPECT_EQ(image->Params().PixelFormat, FormatR8G8B8);
  // Levels come out of order, so a deeper level may be asked for before the shallower ones. Each
  // expected size is the full size halved per level and rounded up: level 3 gives 300 / 8 = 37.5 →
  // 38, level 5 gives 400 / 32 = 12.5 → 13 and 300 / 32 = 9.375 → 10.
  const std::vector<std::pair<int32_t, TPoint>> cases = {
      {2, {100, 75}}, {5, {13, 10}}, {3, {50, 38}}, {0, {400, 300}}, {1, {200, 150}}};
  for (const auto& [level, size] : cases) {
    const TPoint got = LevelSize(image.Get(), level);
    EXPECT_EQ(got.X, size.X) << level;
    EXPECT_EQ(got.Y, size.Y) << level;
  }
  const auto tiny = jpegtest::EncodeJpeg({.Width = 3, .Height = 3});
  TRef<TImage> small = LoadImageFromData(View(tiny), u"t.jpeg");
  ASSERT_TRUE(small);
  // Halving 3 gives 1.5, rounded up to 2 in both directions.
  EXPECT_EQ(LevelSize(small.Get(), 1).X, 2);
  EXPECT_EQ(LevelSize(small.Get(), 1).Y, 2);
}

TEST(SysJpegLoaderTest, GreyscaleBecomesEqualChannelsWithProgressUpToOne) {
  const auto jpeg = jpegtest::EncodeJpeg({.Width = 24, .Height = 16, .Input = JCS_GRAYSCALE});
  TRef<TImage> image = LoadImageFromData(View(jpeg), u"g.jpg");
  ASSERT_TRUE(image);
  std::vector<float>& progress = gProgress;
  // Cleared first so only this decode's reports are checked; the hook is set before GetBitmap
  // because the test expects that call to report the progress.
  progress.clear();
  image->Store()->OnProgress = TOnBitmapProgress::Of<&RecordProgress>();
  TBitmap* bitmap = image->Store()->GetBitmap(0, FormatR8G8B8, nullptr);
  ASSERT_TRUE(bitmap);
  std::vector<TFColor> row(24);
  for (int32_t y = 0; y < 16; ++y) {
    // Greyscale input must come out with red, green and blue equal in every pixel of every row.
    bitmap->ReadRow24(row, 0, 0, y, 24);
    for (const TFColor& c : row) {
      EXPECT_EQ(c.R, c.G);
      EXPECT_EQ(c.G, c.B);
    }
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  // Besides ending at exactly 1.0, one report must be exactly 0.5.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0.5f), progress.end());
}

TEST(SysJpegLoaderTest, CmykShowsBlackAtEveryLevel) {
  const auto jpeg = jpegtest::EncodeJpeg({.Width = 40, .Height = 24, .Input = JCS_CMYK});
  TRef<TImage> image = LoadImageFromData(View(jpeg), u"c.jpg");
  ASSERT_TRUE(image);
  // Level 3 of this CMYK JPEG is still expected to be 40 wide, unlike the halved levels of the RGB
  // case, and every pixel of row 10 must be black, its channels summing to zero.
  TBitmap* bitmap = image->Store()->GetBitmap(3, nullptr, nullptr);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 40);
  std::vector<TFColor> row(40);
  bitmap->ReadRow24(row, 0, 0, 10, 40);
  for (const TFColor& c : row) EXPECT_EQ(c.R + c.G + c.B, 0);
}

TEST(SysJpegLoaderTest, DeclinesWhatIsNotAJpeg) {
  const auto png = pngtest::EncodePng({.Width = 2, .Height = 2, .Rows = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}});
  // PNG bytes under a .jpg name are expected to give no image at all.
  EXPECT_FALSE(LoadImageFromData(View(png), u"x.jpg"));
  for (const std::string& bytes : {std::string("\xFF\xD8"), std::string("\xFF\xD8\xFF\xE0\x00"), std::string("xy")}) {
    // Two cut-off JPEG starts and plain text: each must be declined with the stream left at 0,
    // where the read began.
    auto stream = MakeRef<TStringStream>(bytes);
    EXPECT_FALSE(LoadJpegImage(stream.Get(), u"x.jpg", false, {}));
    EXPECT_EQ(stream->GetPosition(), 0);
  }
}

TEST(SysPngLoaderTest, PixelFormatsAndDecoding) {
  pngtest::TPngSpec palette{.Width = 2, .Height = 1, .ColorType = PNG_COLOR_TYPE_PALETTE, .Rows = {{0, 1}}};
  palette.Palette = {{255, 0, 0}, {0, 0, 255}};
  TRef<TImage> indexed = LoadImageFromData(View(pngtest::EncodePng(palette)), u"p.png");
  ASSERT_TRUE(indexed);
  // A palette PNG is expected to widen to A8R8G8B8, while the RGB one below keeps R8G8B8.
  EXPECT_TRUE(PixelFormatHasName(indexed->Params().PixelFormat, u"A8R8G8B8"));
  TRef<TImage> rgb = LoadImageFromData(
      View(pngtest::EncodePng({.Width = 2, .Height = 1, .Rows = {{10, 20, 30, 40, 50, 60}}})), u"r.bmp");
  ASSERT_TRUE(rgb);
  // Although named .bmp, the PNG bytes still load through the PNG store.
  EXPECT_TRUE(dynamic_cast<TPngBitmapStore*>(rgb->Store()));
  EXPECT_TRUE(PixelFormatHasName(rgb->Params().PixelFormat, u"R8G8B8"));
  // Level 1 first makes level 0 and halves it.
  TBitmap* half = rgb->Store()->GetBitmap(1, nullptr, nullptr);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->Width(), 1);
  TBitmap* full = rgb->Store()->GetBitmap(0, FormatR8G8B8, nullptr);
  ASSERT_TRUE(full);
  std::vector<TFColor> row(2);
  full->ReadRow24(row, 0, 0, 0, 2);
  // The second pixel was written as 40, 50, 60, so at full size its red is 40 and its blue 60.
  EXPECT_EQ(row[1].R, 40);
  EXPECT_EQ(row[1].B, 60);
}

TEST(SysPngLoaderTest, WidthZeroDeclinesWithThePositionKept) {
  auto bytes = pngtest::EncodePng({.Width = 1, .Height = 1, .Rows = {{1, 2, 3}}});
  // IHDR width (offset 16) set to 0; the CRC no longer matters to a refusal.
  bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0;
  auto stream = MakeRef<TMemoryStream>();
  // One leading byte moves the PNG start to 1, so the check shows the loader returns to where it
  // began rather than to 0.
  stream->Write(std::vector<uint8_t>{7}, 1);
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(1);
  EXPECT_FALSE(LoadPngImage(stream.Get(), u"x.png", false, {}));
  EXPECT_EQ(stream->GetPosition(), 1);
}

TEST(SysBmpLoaderTest, ZeroAlphaIsOpaqueOtherAlphaIsKept) {
  for (uint8_t alpha : {uint8_t{0}, uint8_t{128}}) {
    bmptest::TDibSpec spec;
    spec.Width = 2;
    spec.Height = 1;
    spec.Bits = 32;
    // Red is the third byte of each pixel, so the second pixel's red is 6; alpha 0 in every pixel
    // is expected to read as opaque 255, while 128 stays 128.
    spec.Pixels = {1, 2, 3, alpha, 4, 5, 6, alpha};
    TRef<TImage> image = LoadImageFromData(View(bmptest::MakeBmp(spec)), u"x.bmp");
    ASSERT_TRUE(image);
    TBitmap* bitmap = image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
    ASSERT_TRUE(bitmap);
    std::vector<TFColorA> row(2);
    bitmap->ReadRow32(row, 0, 0, 0, 2);
    EXPECT_EQ(row[0].A, alpha == 0 ? 255 : 128);
    EXPECT_EQ(row[1].R, 6);
  }
  // Starts with the BMP signature but has no valid header behind it; declining must leave the
  // stream at 0.
  auto stream = MakeRef<TStringStream>("BM not really");
  EXPECT_FALSE(LoadBmpImage(stream.Get(), u"x.bmp", false, {}));
  EXPECT_EQ(stream->GetPosition(), 0);
}

// Turns every picture a quarter clockwise, as an orientation filter does.
TBitmapFilter TurnClockwise(TImageParams& params) {
  // A quarter turn swaps the sides, so the filter updates the params itself and returns the pixel
  // transform; the 3 by 1 row becomes 1 by 3.
  std::swap(params.Size.X, params.Size.Y);
  return FilterRotate90CW;
}

TEST(SysWholePictureLoadersTest, TheLoadFilterTurnsTheDecodedPicture) {
  // Both files hold one row: red, white, blue.
  bmptest::TDibSpec bmp;
  bmp.Width = 3;
  bmp.Height = 1;
  bmp.Bits = 32;
  // Four bytes per pixel with red third and alpha fourth: red, white, blue.
  bmp.Pixels = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255};
  giftest::TGifFrame frame;
  frame.Width = 3;
  // Indexes 2, 1, 3 pick red, white and blue from the global table.
  frame.Indexes = {2, 1, 3};
  frame.Lzw.MinCodeSize = 2;
  giftest::TGifSpec gif;
  gif.ScreenWidth = 3;
  gif.GlobalColors = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
  gif.Frames = {frame};
  const struct {
    const char16_t* Name;
    std::vector<uint8_t> Bytes;
    TImageLoadFunc Load;
  } cases[] = {{u"x.bmp", bmptest::MakeBmp(bmp), &LoadBmpImage},
               {u"x.gif", giftest::EncodeGif(gif), &LoadGifFirstFrame}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name == std::u16string_view(u"x.bmp") ? "bmp" : "gif");
    auto stream = MakeRef<TStringStream>(View(c.Bytes));
    // The filter is handed to the loader itself, so the store's params already report 1 by 3.
    TRef<TBitmapStore> store = c.Load(stream.Get(), c.Name, false, TLoadFilter::Of<&TurnClockwise>());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Params().Size.X, 1);
    EXPECT_EQ(store->Params().Size.Y, 3);
    TBitmap* bitmap = store->GetBitmap(0, FormatA8R8G8B8, nullptr);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 1);
    ASSERT_EQ(bitmap->Height(), 3);
    std::vector<TFColorA> column(3);
    // Reads one pixel per row into column[y]; turned clockwise, the leftmost red lands on top and
    // the blue at the bottom.
    for (int32_t y = 0; y < 3; ++y) bitmap->ReadRow32(column, y, 0, y, 1);
    EXPECT_EQ(column[0].R, 255);
    EXPECT_EQ(column[0].B, 0);
    EXPECT_EQ(column[1].G, 255);
    EXPECT_EQ(column[2].R, 0);
    EXPECT_EQ(column[2].B, 255);
  }
}

TEST(SysLoaderRegistryTest, OrderIsContainerJpegBmpPngSoundVideoGif) {
  std::vector<UString> firsts;
  for (const TImageLoader& loader : ImageLoaders()) firsts.push_back(loader.Extensions.front());
  // Only the first extension of each loader is compared, at least seven loaders must exist, and
  // the container loader comes first.
  ASSERT_GE(firsts.size(), 7u);
  EXPECT_EQ(firsts[0], u".kxgfx");
  EXPECT_EQ(firsts[1], u".jpg");
  EXPECT_EQ(firsts[2], u".bmp");
  EXPECT_EQ(firsts[3], u".png");
  EXPECT_EQ(firsts[4], u".mp3");
  EXPECT_EQ(firsts[5], u".avi");
  EXPECT_EQ(firsts[6], u".gif");
}

}  // namespace
}  // namespace tamrel
