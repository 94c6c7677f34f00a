/*
 * Checks that the built-in pictures decode. The audio file icon must load as a 256 by 256, 8-bit
 * RGBA PNG that converts into a 32-bit bitmap. The preview strip must have a known byte count and
 * load as a 58 by 187 ARGB BMP. Asking for the index equal to the picture count must give an empty
 * string.
 */
#include "imaging/embedded/EmbeddedPictures.h"

#include <gtest/gtest.h>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/png/PngImage.h"
#include "imaging/png/SysPngConvert.h"

namespace tamrel {
namespace {

// Copies the bytes into a new memory stream and rewinds it, so the decoder reads from the first
// byte.
TRef<TMemoryStream> ByteStringStreamOf(const TByteString& bytes) {
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(std::span<const uint8_t>(bytes.Data(), static_cast<std::size_t>(bytes.ByteCount())),
                bytes.ByteCount());
  stream->SetPosition(0);
  return stream;
}

TEST(EmbeddedPictures, DecodeToTheirStatedSizes) {
  const TByteString icon = EmbeddedPicture(TEmbeddedPicture::AudioFileIcon);
  auto png = MakeRef<TPNGObject>();
  ASSERT_TRUE(png->TryLoadFromStream(ByteStringStreamOf(icon).Get())) << png->LastError();
  EXPECT_EQ(png->Width(), 256);
  EXPECT_EQ(png->Height(), 256);
  EXPECT_EQ(png->ColorType(), TPngColorType::RGBA);
  EXPECT_EQ(png->BitDepth(), 8);
  auto bitmap = NewSysDirectWrapper(256, 256, PngPixelFormat(png.Get(), false));
  ASSERT_TRUE(ConvertPngToBitmap(png.Get(), bitmap.Get()));
  // Alpha at a corner and at the centre shows the conversion keeps the PNG's transparency per
  // pixel.
  EXPECT_EQ(bitmap->Row32(0)[0].A, 0);      // a transparent corner
  EXPECT_EQ(bitmap->Row32(128)[128].A, 255);  // the card

  const TByteString strip = EmbeddedPicture(TEmbeddedPicture::PreviewStrip);
  EXPECT_EQ(strip.ByteCount(), 43438);
  auto bmp = LoadBmpBitmap(ByteStringStreamOf(strip).Get(), false);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->Width(), 58);
  EXPECT_EQ(bmp->Height(), 187);
  EXPECT_EQ(bmp->PixelFormat(), FormatA8R8G8B8);

  // The count is one past the last picture, and such a request yields an empty string rather than
  // an error.
  EXPECT_TRUE(EmbeddedPicture(static_cast<TEmbeddedPicture>(kEmbeddedPictureCount)).IsEmpty());
}

}  // namespace
}  // namespace tamrel
