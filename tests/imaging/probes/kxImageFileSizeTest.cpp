/*
 * Tests the image size probes: GetImageFileSize on files written into a test folder, the PNG, BMP
 * and GIF probes on memory streams, and the pictures built into the program. Headers are assembled
 * byte by byte with the big- and little-endian helpers, so each test controls the exact fields the
 * probes read. Each failing case here expects 0 x 0, whether the file is missing, short, damaged,
 * a folder, or of another format than its extension names. JPEG files and the container format go
 * through their own header readers.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/loaders/SysGfxLoader.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/cache/kxImageCache.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/scaling/kxScaledImages.h"
#include "imaging/probes/kxImageFileSize.h"
#include "tests/core/TestFolder.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"

namespace tamrel {
namespace {

// Most significant byte first, as PNG stores its fields; Little16 and Little32 put the low byte
// first for BMP and GIF.
std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Little16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Little32(uint32_t v) { return Little16(v) + Little16(v >> 16); }

// The signature and the IHDR chunk are all the probe reads.
std::string PngHeader(uint32_t w, uint32_t h) {
  // The chunk CRC is written as zero and the sizes are still expected back, so the probe reads the
  // fields without checking the CRC.
  return std::string("\x89PNG\r\n\x1a\n", 8) + BigEndian(13) + "IHDR" + BigEndian(w) + BigEndian(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + BigEndian(0);
}

// Screen 400 x 300 with a two-colour table; the loop extension's count and
// the control extension's bytes come before the first frame of 100 x 80.
std::string Gif(uint8_t loopCount, uint16_t frameWidth = 100, uint16_t frameHeight = 80) {
  std::string s = "GIF89a" + Little16(400) + Little16(300) + std::string("\x80\x00\x00", 3);
  s += std::string(6, '\x2C');  // colour table bytes that look like separators
  // The loop count is a parameter so it can be set to 0x2C as well.
  s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + static_cast<char>(loopCount) + std::string("\x00\x00", 2);
  s += std::string("\x21\xF9\x04\x00\x2C\x00\x00\x00", 8);
  // The frame's own size follows its separator and two zero positions; this, not the 400 x 300
  // screen, is the size the probe must answer.
  s += "\x2C" + Little16(0) + Little16(0) + Little16(frameWidth) + Little16(frameHeight) +
       std::string("\x00\x02\x02\x4C\x01\x00\x3B", 7);
  return s;
}

std::string Bmp(int32_t w, int32_t h) {
  // A 40-byte info header: width, height, one plane, 24 bits, then 24 zero bytes; the height is
  // stored signed, so a negative value makes a top-down file.
  std::string info = Little32(40) + Little32(static_cast<uint32_t>(w)) + Little32(static_cast<uint32_t>(h)) +
                     Little16(1) + Little16(24) + std::string(24, '\0');
  // The file header gives size 54 and pixel offset 54, so there are no pixel bytes; the probe
  // needs only the headers.
  return "BM" + Little32(54) + Little32(0) + Little32(54) + info;
}

class ImageFileSize : public TestFolder {
protected:
  std::pair<int32_t, int32_t> SizeOf(const std::string& name) {
    // Both start at -1 so a probe that fails without resetting them would show.
    int32_t w = -1, h = -1;
    GetImageFileSize(Path(name), w, h);
    return {w, h};
  }
  using TSize = std::pair<int32_t, int32_t>;
};

TEST_F(ImageFileSize, HeaderProbesAnswerFullSizes) {
  MakeFile("wide.png", PngHeader(70000, 10));
  // 70000 does not fit in 16 bits, so the full 32-bit fields must be read.
  EXPECT_EQ(SizeOf("wide.png"), TSize(70000, 10));
  MakeFile("UPPER.PNG", PngHeader(3, 4));
  EXPECT_EQ(SizeOf("UPPER.PNG"), TSize(3, 4));
  MakeFile("frame.gif", Gif(0));
  EXPECT_EQ(SizeOf("frame.gif"), TSize(100, 80));
  MakeFile("loop44.gif", Gif(44));  // 44 is 0x2C, the image separator
  // With count 44 the loop extension holds a byte equal to the separator, which must not be taken
  // as the start of the frame.
  EXPECT_EQ(SizeOf("loop44.gif"), TSize(100, 80));
  MakeFile("topdown.bmp", Bmp(20, -50));
  // A top-down height of -50 is answered as 50.
  EXPECT_EQ(SizeOf("topdown.bmp"), TSize(20, 50));
  MakeFile("bottomup.bmp", Bmp(70000, 3));
  EXPECT_EQ(SizeOf("bottomup.bmp"), TSize(70000, 3));
}

TEST_F(ImageFileSize, JpegAndContainersThroughTheirHeaderReaders) {
  const auto jpeg = jpegtest::EncodeJpeg({.Width = 40, .Height = 24});
  const std::string jpegBytes(jpeg.begin(), jpeg.end());
  MakeFile("photo.jpg", jpegBytes);
  EXPECT_EQ(SizeOf("photo.jpg"), TSize(40, 24));
  MakeFile("photo.JPE", jpegBytes);
  // Extensions match regardless of case.
  EXPECT_EQ(SizeOf("photo.JPE"), TSize(40, 24));

  TRef<TBitmap> bitmap = NewBitmap(33, 17, FormatA8R8G8B8);
  // The container is written from a 33 x 17 bitmap, and its header alone must give that size back.
  TRef<TStream> container = SaveGfxContainer(bitmap.Get(), u"pic.png");
  ASSERT_TRUE(container);
  ASSERT_TRUE(SaveStreamToFile(container.Get(), Path("pic.kxgfx")));
  EXPECT_EQ(SizeOf("pic.kxgfx"), TSize(33, 17));
  MakeFile("bad.kxgfx", "KXGF but nothing else");
  EXPECT_EQ(SizeOf("bad.kxgfx"), TSize(0, 0));
  MakeFile("cut.jpg", jpegBytes.substr(0, 10));
  EXPECT_EQ(SizeOf("cut.jpg"), TSize(0, 0));
}

TEST_F(ImageFileSize, BadFilesGiveZeroByZero) {
  // JPEG bytes under a .png name give 0 x 0, as do PNG bytes under a .bmp name further down.
  MakeFile("jpeg.png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
                           std::string(40, '\0'));
  MakeFile("short.png", PngHeader(5, 5).substr(0, 20));
  MakeFile("short.gif", Gif(0).substr(0, 30));
  MakeFile("noframe.gif", Gif(0).substr(0, 41) + ";");
  MakeFile("png.bmp", PngHeader(5, 5) + std::string(40, '\0'));
  // INT32_MIN has no positive counterpart, so it counts as damage; likewise 0x80000000 as a PNG
  // width reads as negative.
  MakeFile("damaged.bmp", Bmp(10, INT32_MIN));
  MakeFile("negative.png", PngHeader(0x80000000u, 5));
  MakeFile("unknown.xyz", "not a picture");
  // A side of 0 is damage, not a size.
  MakeFile("zeroheight.bmp", Bmp(12, 0));
  MakeFile("zerowidth.png", PngHeader(0, 7));
  MakeFile("zerowidth.gif", Gif(0, 0, 5));
  for (const char* name : {"jpeg.png", "short.png", "short.gif", "noframe.gif", "png.bmp", "damaged.bmp",
                           "negative.png", "unknown.xyz", "missing.png", "missing.jpg", "zeroheight.bmp",
                           "zerowidth.png", "zerowidth.gif"})
    EXPECT_EQ(SizeOf(name), TSize(0, 0)) << name;
  // A folder with an image extension cannot be read as a file.
  std::filesystem::create_directory(Native("folder.png"));
  EXPECT_EQ(SizeOf("folder.png"), TSize(0, 0));
}

TEST(ImageHeaderProbes, ZeroSidesAnswerFalse) {
  const struct {
    const char* Name;
    std::string Bytes;
    bool (*Probe)(TStream*, int32_t&, int32_t&);
  } cases[] = {
      {"BMP 12 x 0", Bmp(12, 0), ProbeBmpSize},
      {"BMP 0 x 3", Bmp(0, 3), ProbeBmpSize},
      {"PNG 0 x 7", PngHeader(0, 7), ProbePngSize},
      {"PNG 7 x 0", PngHeader(7, 0), ProbePngSize},
      {"GIF frame 0 x 5", Gif(0, 0, 5), ProbeGifSize},
      {"GIF frame 5 x 0", Gif(0, 5, 0), ProbeGifSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto stream = MakeRef<TMemoryStream>();
    stream->Write(std::span(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()),
                  static_cast<int32_t>(c.Bytes.size()));
    stream->SetPosition(0);
    int32_t width = -1, height = -1;
    // A zero side answers false and sets both outputs to 0, overwriting the -1 starting values.
    EXPECT_FALSE(c.Probe(stream.Get(), width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

// The pictures built into the scaled-image unit, the selection theme and
// the tab list probe to their stated sizes.

TEST(EmbeddedInterfacePictures, HaveTheirStatedSizesAndFormats) {
  struct TCase {
    TByteString Bytes;
    bool Png;
    int32_t W, H;
  };
  const TCase cases[] = {
      {ScaledPicture64(), true, 64, 64},       {ScaledArrow(), false, 8, 15},
      {DragWindowPicture(), true, 32, 32},     {ScaledPicture16(), true, 16, 16},
      {ScaledDocument(), true, 12, 14},        {MusicTrackPicture(), true, 14, 11},
      {ScaledCross(), true, 7, 7},             {ScaledCheck(), true, 9, 8},
      {SelectionShadeLeft(), false, 7, 256},   {SelectionShadeRight(), false, 7, 256},
      {SelectionFrame(), true, 139, 125},
      {EmbeddedPicture(TEmbeddedPicture::TabEdgePicture), true, 14, 30},
      {EmbeddedPicture(TEmbeddedPicture::TabBodyPicture), true, 40, 23},
  };
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.Bytes.IsEmpty());
    TStringStream stream(std::string_view(reinterpret_cast<const char*>(c.Bytes.Data()),
                                          static_cast<std::size_t>(c.Bytes.ByteCount())));
    int32_t w = 0, h = 0;
    // PNG pictures go through the PNG probe, the rest through the BMP probe; a failure prints the
    // expected size.
    EXPECT_TRUE(c.Png ? ProbePngSize(&stream, w, h) : ProbeBmpSize(&stream, w, h)) << c.W << "x" << c.H;
    EXPECT_EQ(w, c.W);
    EXPECT_EQ(h, c.H);
    if (!c.Png) {
      stream.SetPosition(0);
      // BMP pictures must also decode, not just probe.
      TRef<TBitmap> bitmap = LoadBmpBitmap(&stream, false);
      ASSERT_TRUE(bitmap) << c.W << "x" << c.H;
      EXPECT_EQ(bitmap->Width(), c.W);
    }
  }
  // Exact byte counts pin these two embedded BMP files.
  EXPECT_EQ(SelectionShadeLeft().ByteCount(), 3126);
  EXPECT_EQ(ScaledArrow().ByteCount(), 534);
}

}  // namespace
}  // namespace tamrel
