/*
 * Tests that copy FFmpeg frames into YUV images, BGRA images and bitmaps, and that fill, crop,
 * turn and re-matrix frame planes. Each test builds frames with TFrame, which lets FFmpeg lay out
 * the buffers, and hands the plane view from Planes() or FramePlanesOf to the function under test.
 * The fixture's fConvertor is passed to every copy: it stays null when a format is copied directly
 * and holds a swscale convertor once one is needed, so tests read it to see which road was taken.
 * Decoded-clip tests compare against raw files the ffmpeg tool writes through MediaFixture. SetUp
 * must load FFmpeg before anything else runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/streams/kpFileStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/FFmpegTestDecoder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/kits/media/TestYUVImage.h"

namespace tamrel {
namespace {

// A frame in memory that FFmpeg laid out, freed with the holder.
class TFrame {
public:
  // The format, width and height must be set before av_frame_get_buffer; alignment 0 lets FFmpeg
  // choose it, so linesize can exceed the row's bytes and every accessor indexes rows by linesize.
  // A failed allocation is reported but the frame is still built.
  TFrame(int32_t format, int32_t width, int32_t height) : fFrame(ff::av_frame_alloc()) {
    fFrame->format = format;
    fFrame->width = width;
    fFrame->height = height;
    EXPECT_GE(ff::av_frame_get_buffer(fFrame, 0), 0);
  }
  // Copying is deleted so the frame and its buffers are freed exactly once.
  ~TFrame() { ff::av_frame_free(&fFrame); }
  TFrame(const TFrame&) = delete;
  TFrame& operator=(const TFrame&) = delete;

  // x counts bytes, not pixels: for a packed format or an NV12 chroma pair the caller multiplies,
  // so NV12 chroma pair 3 sits at bytes 6 and 7.
  uint8_t& At8(int32_t plane, int32_t x, int32_t y) { return fFrame->data[plane][y * fFrame->linesize[plane] + x]; }
  // linesize is in bytes, so the row start is found on the byte pointer first and only then
  // indexed as 16-bit samples, where x counts samples.
  uint16_t& At16(int32_t plane, int32_t x, int32_t y) {
    return reinterpret_cast<uint16_t*>(fFrame->data[plane] + y * fFrame->linesize[plane])[x];
  }
  // Every sample of a plane of rows x cols samples of 8 or 16 bits.
  void Fill8(int32_t plane, int32_t cols, int32_t rows, uint8_t value) {
    // cols is in bytes, so an NV12 chroma plane of a 16-wide frame is filled with cols 16: eight
    // interleaved pairs.
    for (int32_t y = 0; y < rows; ++y) std::memset(&At8(plane, 0, y), value, static_cast<std::size_t>(cols));
  }
  // Written sample by sample because memset cannot repeat a 16-bit value.
  void Fill16(int32_t plane, int32_t cols, int32_t rows, uint16_t value) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) At16(plane, x, y) = value;
  }
  // A view into this frame's planes; it is valid only while the TFrame lives.
  TFramePlanes Planes() const { return FramePlanesOf(*fFrame); }
  int32_t Format() const { return fFrame->format; }

private:
  // Owned; allocated in the constructor and freed in the destructor.
  AVFrame* fFrame;
};

// memcpy reads the two bytes at 2 * x in host order without an unaligned 16-bit load.
uint16_t Sample16(const TSysBitmap* plane, int32_t x, int32_t y) {
  uint16_t value;
  std::memcpy(&value, plane->Row(y) + x * 2, 2);
  return value;
}

// The planes' bytes one after the other, as the tool writes raw YUV.
void AppendPlanes(const TTestYUVImage& image, std::vector<uint8_t>& bytes) {
  // Each row is cut to the plane's width, dropping any row padding, so the bytes match rawvideo,
  // which has none.
  for (TFrameComponent component : {fc_y, fc_u, fc_v}) {
    const TSysBitmap* plane = image.Planes[component].Get();
    for (int32_t y = 0; y < plane->Height(); ++y) bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->Width());
  }
}

// gtest builds a new fixture for each test, so fConvertor starts null in every one; the copy
// functions fill it when they need swscale and later copies reuse it.
class FrameConversionTest : public ::testing::Test {
protected:
  // Every test needs the FFmpeg entry points; without them the test stops here.
  void SetUp() override { ASSERT_TRUE(LoadFFmpeg(0)); }
  TRef<TFFVideoFormatConvertor> fConvertor;
};

// --- YUV planes -------------------------------------------------------------------

TEST_F(FrameConversionTest, OddSizeFillsEveryChromaRowAndColumn) {
  // An odd size: chroma is (321 + 1) / 2 = 161 columns by (241 + 1) / 2 = 121 rows, and the last
  // chroma column and row cover a single luma column or row yet must still be copied.
  TFrame frame(AV_PIX_FMT_YUV420P, 321, 241);
  // The values vary with both x and y, so a sample copied from the wrong place, or left unwritten,
  // almost always differs from the frame's.
  for (int32_t y = 0; y < 241; ++y)
    for (int32_t x = 0; x < 321; ++x) frame.At8(0, x, y) = static_cast<uint8_t>((x + 3 * y) % 251);
  for (int32_t y = 0; y < 121; ++y)
    for (int32_t x = 0; x < 161; ++x) {
      frame.At8(1, x, y) = static_cast<uint8_t>((x + y) % 200);
      frame.At8(2, x, y) = static_cast<uint8_t>((2 * x + y) % 200);
    }
  // A test image of three 8-bit planes at the frame's size.
  TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(321, 241, TTestYUVImage::kYUV8);
  ASSERT_TRUE(CopyFrameToYUVImage(image.Get(), frame.Planes(), frame.Format(), fConvertor));
  // Each of the three planes is locked once and unlocked once.
  EXPECT_EQ(image->Locked, 3);
  EXPECT_EQ(image->Unlocked, 3);
  for (int32_t y = 0; y < 241; ++y)
    for (int32_t x = 0; x < 321; ++x) ASSERT_EQ(image->Planes[fc_y]->Row(y)[x], frame.At8(0, x, y));
  for (int32_t y = 0; y < 121; ++y)
    for (int32_t x = 0; x < 161; ++x) {
      ASSERT_EQ(image->Planes[fc_u]->Row(y)[x], frame.At8(1, x, y)) << x << "," << y;
      ASSERT_EQ(image->Planes[fc_v]->Row(y)[x], frame.At8(2, x, y)) << x << "," << y;
    }
  EXPECT_FALSE(fConvertor);  // no swscale for a format copied directly
}

// One decoded clip: Name labels the instance and names the raw file, and Fixture returns the
// clip's path, empty when it could not be made.
struct TDecodedCase {
  const char* Name;
  std::string (*Fixture)();
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const TDecodedCase& c, std::ostream* out) { *out << c.Name; }


// Runs the fixture's tests once for each TDecodedCase given below.
class DecodedPlanesTest : public FrameConversionTest, public ::testing::WithParamInterface<TDecodedCase> {};

// FFmpeg's own decoder wrote both: the planes must match the tool's bytes.
TEST_P(DecodedPlanesTest, EqualTheToolsRawYUV) {
  // An empty path means the clip could not be produced; nothing else can run.
  const std::string video = GetParam().Fixture();
  ASSERT_FALSE(video.empty());
  // The raw file is named after the case, such as "h264.yuv", and written by the tool as yuv420p
  // with no row padding.
  const std::string raw = MediaFixture(std::string(GetParam().Name) + ".yuv",
                                       {"-i", video, "-f", "rawvideo", "-pix_fmt", "yuv420p"});
  // Opened read-only and without denying other readers.
  TRef<TStream> stream = TFileStream::CreateOpen(FromFileSystemName(video), am_Read, dm_DenyNone, om_OpenExisting);
  TRef<TFFAVStream> input = MakeRef<TFFAVStream>();
  ASSERT_TRUE(input->Open(stream.Get(), u"clip"));
  TTestDecoder decoder(*input);
  ASSERT_TRUE(decoder.OpenStream());
  std::vector<uint8_t> bytes;
  // Each frame gets an image of its own size; fConvertor is shared by every frame, so one created
  // for the first is reused for the rest.
  decoder.DecodeAll([&](const AVFrame& frame) {
    TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(frame.width, frame.height, TTestYUVImage::kYUV8);
    ASSERT_TRUE(CopyFrameToYUVImage(image.Get(), FramePlanesOf(frame), frame.format, fConvertor));
    AppendPlanes(*image, bytes);
  });
  // Sizes first, for a readable failure; the vectors are then compared whole with == so a mismatch
  // does not print every byte.
  const std::vector<uint8_t> expected = FileBytes(raw);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);
}

// The third argument names each instance by its case's Name.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodedPlanesTest,
                         ::testing::Values(TDecodedCase{"h264", H264Fixture}, TDecodedCase{"odd", OddMpeg4Fixture}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Ten-bit codes 512, 1023 and 4 in a 4x2 frame, whose 4:2:0 chroma planes hold 2x1 samples.
TEST_F(FrameConversionTest, TenBitSamplesInto8And16BitPlanes) {
  TFrame planar(AV_PIX_FMT_YUV420P10LE, 4, 2);
  planar.Fill16(0, 4, 2, 512);
  planar.At16(0, 3, 1) = 1023;
  planar.Fill16(1, 2, 1, 1023);
  planar.Fill16(2, 2, 1, 4);
  // The same codes shifted left by 6, so 512 becomes 32768.
  TFrame p010(AV_PIX_FMT_P010LE, 4, 2);  // samples in the high ten bits
  p010.Fill16(0, 4, 2, 512 << 6);
  p010.At16(0, 3, 1) = 1023 << 6;
  // The P010 chroma plane interleaves Cb and Cr: Cb 1023 at even samples, Cr 4 at odd ones, for
  // both chroma columns.
  for (int32_t x = 0; x < 2; ++x) {
    p010.At16(1, 2 * x, 0) = 1023 << 6;
    p010.At16(1, 2 * x + 1, 0) = 4 << 6;
  }
  // The planar and the semi-planar layouts must give identical results in both targets.
  for (TFrame* frame : {&planar, &p010}) {
    TRef<TTestYUVImage> narrow = MakeRef<TTestYUVImage>(4, 2, TTestYUVImage::kYUV8);
    ASSERT_TRUE(CopyFrameToYUVImage(narrow.Get(), frame->Planes(), frame->Format(), fConvertor));
    // Narrowing drops the two low bits: 512 >> 2 = 128, 1023 >> 2 = 255 and 4 >> 2 = 1.
    EXPECT_EQ(narrow->Planes[fc_y]->Row(0)[0], 128);
    EXPECT_EQ(narrow->Planes[fc_y]->Row(1)[3], 255);
    EXPECT_EQ(narrow->Planes[fc_u]->Row(0)[1], 255);
    EXPECT_EQ(narrow->Planes[fc_v]->Row(0)[1], 1);

    TRef<TTestYUVImage> wide = MakeRef<TTestYUVImage>(4, 2, TTestYUVImage::kYUV16);
    ASSERT_TRUE(CopyFrameToYUVImage(wide.Get(), frame->Planes(), frame->Format(), fConvertor));
    // Widening shifts left by 6: 512 << 6 = 32768, 1023 << 6 = 65472 and 4 << 6 = 256.
    EXPECT_EQ(Sample16(wide->Planes[fc_y].Get(), 0, 0), 32768);
    EXPECT_EQ(Sample16(wide->Planes[fc_y].Get(), 3, 1), 65472);
    EXPECT_EQ(Sample16(wide->Planes[fc_u].Get(), 1, 0), 65472);
    EXPECT_EQ(Sample16(wide->Planes[fc_v].Get(), 1, 0), 256);
  }
  // Neither ten-bit layout needed swscale for either width.
  EXPECT_FALSE(fConvertor);
}

// A 3x3 frame has 2x2 chroma pairs: Cb at even bytes, Cr at odd ones.
TEST_F(FrameConversionTest, NV12ChromaPairsAreSplit) {
  TFrame frame(AV_PIX_FMT_NV12, 3, 3);
  frame.Fill8(0, 3, 3, 90);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      // Each chroma position gets its own values, Cb 10 to 13 and Cr 200 to 203, so a swapped pair
      // or a misplaced sample shows.
      frame.At8(1, 2 * x, y) = static_cast<uint8_t>(10 + x + 2 * y);
      frame.At8(1, 2 * x + 1, y) = static_cast<uint8_t>(200 + x + 2 * y);
    }
  TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(3, 3, TTestYUVImage::kYUV8);
  ASSERT_TRUE(CopyFrameToYUVImage(image.Get(), frame.Planes(), frame.Format(), fConvertor));
  EXPECT_EQ(image->Planes[fc_y]->Row(2)[2], 90);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(image->Planes[fc_u]->Row(y)[x], 10 + x + 2 * y);
      EXPECT_EQ(image->Planes[fc_v]->Row(y)[x], 200 + x + 2 * y);
    }
}

// 4:4:4 has no direct copy, so the 8-bit image is filled through swscale.
TEST_F(FrameConversionTest, OtherFormatsGoThroughSwscale) {
  TFrame frame(AV_PIX_FMT_YUV444P, 8, 6);
  frame.Fill8(0, 8, 6, 100);
  frame.Fill8(1, 8, 6, 50);
  frame.Fill8(2, 8, 6, 200);
  TRef<TTestYUVImage> narrow = MakeRef<TTestYUVImage>(8, 6, TTestYUVImage::kYUV8);
  ASSERT_TRUE(CopyFrameToYUVImage(narrow.Get(), frame.Planes(), frame.Format(), fConvertor));
  ASSERT_TRUE(fConvertor);
  // The convertor's target tells which road was taken: 8-bit 4:2:0 here.
  EXPECT_EQ(fConvertor->DstFormat(), AV_PIX_FMT_YUV420P);
  // The planes are flat, so subsampling leaves the values and only rounding, within 1, remains.
  EXPECT_NEAR(narrow->Planes[fc_y]->Row(5)[7], 100, 1);
  EXPECT_NEAR(narrow->Planes[fc_u]->Row(2)[3], 50, 1);
  EXPECT_NEAR(narrow->Planes[fc_v]->Row(0)[0], 200, 1);

  // 8-bit 4:2:0 into 16-bit planes takes the 10-bit road.
  TFrame yuv(AV_PIX_FMT_YUV420P, 8, 6);
  yuv.Fill8(0, 8, 6, 100);
  yuv.Fill8(1, 4, 3, 50);
  yuv.Fill8(2, 4, 3, 200);
  TRef<TTestYUVImage> wide = MakeRef<TTestYUVImage>(8, 6, TTestYUVImage::kYUV16);
  // The same fConvertor is reused and now reports a ten-bit target.
  ASSERT_TRUE(CopyFrameToYUVImage(wide.Get(), yuv.Planes(), yuv.Format(), fConvertor));
  EXPECT_EQ(fConvertor->DstFormat(), AV_PIX_FMT_YUV420P10LE);
  // 100 in ten bits is 400, and 400 << 6 = 25600 = 100 << 8; the tolerance 1 << 6 is one ten-bit
  // step.
  EXPECT_NEAR(Sample16(wide->Planes[fc_y].Get(), 7, 5), 100 << 8, 1 << 6);
  EXPECT_NEAR(Sample16(wide->Planes[fc_v].Get(), 3, 2), 200 << 8, 1 << 6);
}

TEST_F(FrameConversionTest, GrayImageTakesLumaThroughTheGrayTable) {
  TFrame frame(AV_PIX_FMT_YUV420P, 2, 2);
  // Luma 0, 128, 255 and 16 in the four pixels; chroma is ignored for a gray image.
  frame.At8(0, 0, 0) = 0;
  frame.At8(0, 1, 0) = 128;
  frame.At8(0, 0, 1) = 255;
  frame.At8(0, 1, 1) = 16;
  TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(2, 2, TTestYUVImage::kGray);
  ASSERT_TRUE(CopyFrameToYUVImage(image.Get(), frame.Planes(), frame.Format(), fConvertor));
  const TSysBitmap* plane = image->Planes[fc_gray].Get();
  // Luma 16 + i * 219 / 255 as a 5-6-5 gray: (a div 4) << 5, (a div 8) << 11 and (a div 8).
  const auto gray = [](int32_t a) { return ((a / 4) << 5) + (a / 8) + ((a / 8) << 11); };
  // Worked for gray(125): (125 / 4) << 5 = 992, 125 / 8 = 15 and 15 << 11 = 30720, a sum of 31727.
  EXPECT_EQ(Sample16(plane, 0, 0), gray(16));
  EXPECT_EQ(Sample16(plane, 1, 0), gray(125));
  EXPECT_EQ(Sample16(plane, 0, 1), gray(234));
  EXPECT_EQ(Sample16(plane, 1, 1), gray(29));
}

// --- BGRA images and bitmaps ---------------------------------------------------------

TEST_F(FrameConversionTest, PackedAlphaFormatsIntoABGRAImage) {
  // One pixel's four bytes in its format's order; every case holds red 20, green 30, blue 40,
  // alpha 10.
  struct TCase {
    int32_t Format;
    uint8_t Bytes[4];
  };
  const TCase cases[] = {{AV_PIX_FMT_ARGB, {10, 20, 30, 40}},
                         {AV_PIX_FMT_RGBA, {20, 30, 40, 10}},
                         {AV_PIX_FMT_BGRA, {40, 30, 20, 10}},
                         {AV_PIX_FMT_ABGR, {10, 40, 30, 20}}};  // through swscale
  for (const TCase& c : cases) {
    TFrame frame(c.Format, 3, 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) std::memcpy(&frame.At8(0, 4 * x, y), c.Bytes, 4);
    TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(3, 2, TTestYUVImage::kBGRA);
    ASSERT_TRUE(CopyFrameToBGRAImage(image.Get(), frame.Planes(), c.Format, fConvertor)) << c.Format;
    // The last pixel of the second row starts 2 * 4 = 8 bytes in, and must come out blue, green,
    // red, alpha.
    const uint8_t* pixel = image->Planes[fc_alpha]->Row(1) + 8;
    EXPECT_EQ((std::vector<uint8_t>(pixel, pixel + 4)), (std::vector<uint8_t>{40, 30, 20, 10})) << c.Format;
    // Each lock has been handed back, whichever road the copy took.
    EXPECT_EQ(image->Locked, image->Unlocked);
  }
}

// The tool converts with swscale, which blends neighbouring chroma samples;
// the row converter takes the nearest. Colour edges differ by a few steps.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The average absolute byte difference; uint8_t subtraction is done in int, so negative
  // differences stay correct. The caller checks that the sizes match first.
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

TEST_F(FrameConversionTest, DecodedFrameIntoBitmapsNearTheToolsPixels) {
  // The tool's first frame of the clip in both packed layouts, to compare with the copy into each
  // bitmap.
  const std::string video = H264Fixture();
  const std::string bgr = MediaFixture("h264-frame0.bgr", {"-i", video, "-frames:v", "1", "-f", "rawvideo",
                                                            "-pix_fmt", "bgr24"});
  const std::string bgra = MediaFixture("h264-frame0.bgra", {"-i", video, "-frames:v", "1", "-f", "rawvideo",
                                                              "-pix_fmt", "bgra"});
  TRef<TStream> stream = TFileStream::CreateOpen(FromFileSystemName(video), am_Read, dm_DenyNone, om_OpenExisting);
  TRef<TFFAVStream> input = MakeRef<TFFAVStream>();
  ASSERT_TRUE(input->Open(stream.Get(), u"clip"));
  TTestDecoder decoder(*input);
  ASSERT_TRUE(decoder.OpenStream());
  AVFrame* frame = nullptr;
  ASSERT_TRUE(decoder.NextFrame(frame));

  // Each bitmap format is paired with the tool's file in the same byte order.
  for (const auto& [format, path] : {std::pair{FormatR8G8B8, bgr}, std::pair{FormatA8R8G8B8, bgra}}) {
    TRef<TSysBitmap> bitmap = NewSysBitmap(320, 240, format);
    // The 24-bit and 32-bit copies each refuse the other bitmap format, so the call is chosen by
    // format.
    const bool copied = format == FormatR8G8B8
                            ? CopyFrameToBitmap24(bitmap.Get(), FramePlanesOf(*frame), frame->format, fConvertor)
                            : CopyFrameToBitmap32(bitmap.Get(), FramePlanesOf(*frame), frame->format, fConvertor);
    ASSERT_TRUE(copied);
    std::vector<uint8_t> pixels;
    // Rows are cut to 320 pixels' bytes, dropping any bitmap row padding before the comparison.
    for (int32_t y = 0; y < 240; ++y)
      pixels.insert(pixels.end(), bitmap->Row(y), bitmap->Row(y) + 320 * bitmap->BytesPerPixel());
    const std::vector<uint8_t> expected = FileBytes(path);
    ASSERT_EQ(pixels.size(), expected.size());
    // Three steps of mean difference allow for the tool's chroma blending described above
    // MeanDifference.
    EXPECT_LT(MeanDifference(pixels, expected), 3.0);
    if (format == FormatA8R8G8B8) {
      // The clip has no alpha, so every fourth byte, starting at 3, must be opaque.
      for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);
    }
  }
}

// Packed RGB has no direct copy into a bitmap, so this goes through swscale.
TEST_F(FrameConversionTest, PackedRGBIntoABitmapThroughSwscale) {
  TFrame frame(AV_PIX_FMT_RGB24, 4, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      frame.At8(0, 3 * x, y) = 200;      // red
      frame.At8(0, 3 * x + 1, y) = 100;  // green
      frame.At8(0, 3 * x + 2, y) = 50;   // blue
    }
  TRef<TSysBitmap> bitmap = NewSysBitmap(4, 3, FormatR8G8B8);
  ASSERT_TRUE(CopyFrameToBitmap24(bitmap.Get(), frame.Planes(), frame.Format(), fConvertor));
  // Pixel 3 of row 2 starts at byte 9; the 24-bit bitmap stores blue, green, red.
  EXPECT_EQ((std::vector<uint8_t>(bitmap->Row(2) + 9, bitmap->Row(2) + 12)), (std::vector<uint8_t>{50, 100, 200}));
}

// The planes are written through the image while locked, then packed straight into a bitmap.
TEST_F(FrameConversionTest, PlanesPackIntoTheirBitmapWithoutConversion) {
  TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(3, 3, TTestYUVImage::kYUV8);
  TImagePlanes planes;
  ASSERT_TRUE(LockImagePlanes(image.Get(), planes));
  image->Planes[fc_y]->Row(2)[2] = 1;
  image->Planes[fc_u]->Row(1)[1] = 2;
  image->Planes[fc_v]->Row(1)[1] = 3;
  TRef<TSysBitmap> bitmap32 = NewSysBitmap(3, 3, FormatA8R8G8B8);
  ASSERT_TRUE(PackPlanesToBitmap32(planes, bitmap32.Get()));
  // A 32-bit pixel packs Y, U and V into its first three bytes with 255 after them.
  EXPECT_EQ((std::vector<uint8_t>(bitmap32->Row(2) + 8, bitmap32->Row(2) + 12)), (std::vector<uint8_t>{1, 2, 3, 255}));
  // Only the pixels both have are written.
  TRef<TSysBitmap> larger = NewSysBitmap(5, 1, FormatR8G8B8);
  ASSERT_TRUE(PackPlanesToBitmap24(planes, larger.Get()));
  // Pixel 3 has no source and keeps 0, while pixel 2 takes the image's kMarker at that sample.
  EXPECT_EQ(larger->Row(0)[3 * 3], 0);
  EXPECT_EQ(larger->Row(0)[3 * 2], TTestYUVImage::kMarker);
  // A 24-bit pack into a 32-bit bitmap is refused.
  EXPECT_FALSE(PackPlanesToBitmap24(planes, bitmap32.Get()));
  EXPECT_TRUE(UnlockImagePlanes(image.Get(), planes));
  EXPECT_FALSE(PackPlanesToBitmap24(planes, larger.Get()));  // no planes any more
}

// --- Refusals -----------------------------------------------------------------------------

TEST_F(FrameConversionTest, MismatchesAnswerFalseAndWriteNothing) {
  // A valid frame; none has no first plane and empty has zero size, each a refusal.
  TFrame frame(AV_PIX_FMT_YUV420P, 4, 4);
  frame.Fill8(0, 4, 4, 1);
  frame.Fill8(1, 2, 2, 2);
  frame.Fill8(2, 2, 2, 3);
  TFramePlanes none = frame.Planes();
  none.Data[0] = nullptr;
  TFramePlanes empty = frame.Planes();
  empty.Size = {0, 0};

  TRef<TTestYUVImage> yuv = MakeRef<TTestYUVImage>(4, 4, TTestYUVImage::kYUV8);
  TRef<TTestYUVImage> smaller = MakeRef<TTestYUVImage>(2, 2, TTestYUVImage::kYUV8);  // a resolution change
  TRef<TTestYUVImage> bgra = MakeRef<TTestYUVImage>(4, 4, TTestYUVImage::kBGRA);
  // -1 is no pixel format at all.
  EXPECT_FALSE(CopyFrameToYUVImage(yuv.Get(), frame.Planes(), -1, fConvertor));
  EXPECT_FALSE(CopyFrameToYUVImage(yuv.Get(), none, frame.Format(), fConvertor));
  EXPECT_FALSE(CopyFrameToYUVImage(yuv.Get(), empty, frame.Format(), fConvertor));
  // The image's size must equal the frame's, and a BGRA image is not a YUV target.
  EXPECT_FALSE(CopyFrameToYUVImage(smaller.Get(), frame.Planes(), frame.Format(), fConvertor));
  EXPECT_FALSE(CopyFrameToYUVImage(bgra.Get(), frame.Planes(), frame.Format(), fConvertor));
  EXPECT_FALSE(CopyFrameToBGRAImage(yuv.Get(), frame.Planes(), AV_PIX_FMT_BGRA, fConvertor));
  EXPECT_FALSE(CopyFrameToBGRAImage(bgra.Get(), frame.Planes(), -1, fConvertor));
  // Untouched tells that no sample of the plane was written by any refused call.
  for (TFrameComponent component : {fc_y, fc_u, fc_v}) {
    EXPECT_TRUE(yuv->Untouched(component));
    EXPECT_TRUE(smaller->Untouched(component));
  }
  EXPECT_TRUE(bgra->Untouched(fc_alpha));
  // Refusals must still unlock whatever they locked.
  EXPECT_EQ(yuv->Locked, yuv->Unlocked);
  EXPECT_EQ(bgra->Locked, bgra->Unlocked);

  TRef<TSysBitmap> bitmap24 = NewSysBitmap(4, 4, FormatR8G8B8);
  TRef<TSysBitmap> bitmap32 = NewSysBitmap(4, 4, FormatA8R8G8B8);
  TRef<TSysBitmap> small24 = NewSysBitmap(3, 4, FormatR8G8B8);
  EXPECT_FALSE(CopyFrameToBitmap24(bitmap32.Get(), frame.Planes(), frame.Format(), fConvertor));
  EXPECT_FALSE(CopyFrameToBitmap32(bitmap24.Get(), frame.Planes(), frame.Format(), fConvertor));
  // A bitmap narrower than the frame is refused like one of the other depth.
  EXPECT_FALSE(CopyFrameToBitmap24(small24.Get(), frame.Planes(), frame.Format(), fConvertor));
  EXPECT_FALSE(CopyFrameToBitmap24(bitmap24.Get(), frame.Planes(), -1, fConvertor));
  EXPECT_FALSE(CopyFrameToBitmap24(bitmap24.Get(), none, frame.Format(), fConvertor));
  // Both bitmaps read 0 before any copy, and the refused copies left them so.
  EXPECT_EQ(bitmap24->Row(0)[0], 0);
  EXPECT_EQ(small24->Row(0)[0], 0);
}

TEST_F(FrameConversionTest, PlanesThatDoNotComeAreHandedBack) {
  TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(4, 4, TTestYUVImage::kYUV8);
  // Locking the V plane fails, after Y and U have been locked.
  image->Refused = fc_v;
  TImagePlanes planes;
  EXPECT_FALSE(LockImagePlanes(image.Get(), planes));
  // The two planes that did lock are handed back, and Count returns to 0, so a later unlock has
  // nothing to release and answers false.
  EXPECT_EQ(image->Locked, 2);
  EXPECT_EQ(image->Unlocked, 2);
  EXPECT_EQ(planes.Count, 0);
  EXPECT_FALSE(UnlockImagePlanes(image.Get(), planes));
}

TEST_F(FrameConversionTest, ConvertorReusesItsBufferAndRefusesOtherSizes) {
  TRef<TFFVideoFormatConvertor> convertor = MakeRef<TFFVideoFormatConvertor>(AV_PIX_FMT_BGRA, 4);
  // A zero width is refused.
  EXPECT_FALSE(convertor->SetSize({0, 10}));
  ASSERT_TRUE(convertor->SetSize({8, 8}));
  // Setting the same size again keeps the buffer rather than making a new one.
  const uint8_t* buffer = convertor->Planes().Data[0];
  ASSERT_TRUE(convertor->SetSize({8, 8}));
  EXPECT_EQ(convertor->Planes().Data[0], buffer);
  TFrame frame(AV_PIX_FMT_YUV420P, 8, 8);
  frame.Fill8(0, 8, 8, 16);
  frame.Fill8(1, 4, 4, 128);
  frame.Fill8(2, 4, 4, 128);
  // The source must be a known format at the convertor's size; 16x8 against 8x8 is refused.
  EXPECT_TRUE(convertor->Convert(frame.Planes(), frame.Format()));
  EXPECT_FALSE(convertor->Convert(frame.Planes(), -1));
  TFrame other(AV_PIX_FMT_YUV420P, 16, 8);
  EXPECT_FALSE(convertor->Convert(other.Planes(), other.Format()));
  convertor->SetFormat(AV_PIX_FMT_BGRA, 4);  // unchanged: keeps its size
  EXPECT_EQ(convertor->DstSize().X, 8);
  // A change of format drops the size to 0, so Convert fails until SetSize is called again.
  convertor->SetFormat(AV_PIX_FMT_RGB24, 4);
  EXPECT_EQ(convertor->DstSize().X, 0);
  EXPECT_FALSE(convertor->Convert(frame.Planes(), frame.Format()));
}

// --- Parts of frames and matrices ----------------------------------------------------

// Black written into a rectangle of a planar and of a semi-planar frame
// lands on the rectangle's pixels and chroma samples alone; a copy of a
// rectangle moves exactly its samples; a corner off the chroma grid or a
// rectangle past the frame gives no planes.
TEST_F(FrameConversionTest, ARectangleOfAFrameIsItsOwnSamples) {
  // Even corners keep the rectangle on the 4:2:0 chroma grid: its chroma is columns 2 to 4 and
  // rows 1 to 3.
  const TRect rect{4, 2, 10, 8};
  for (const int32_t format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
    const bool nv12 = format == AV_PIX_FMT_NV12;
    TFrame frame(format, 16, 12);
    frame.Fill8(0, 16, 12, 200);
    // NV12's chroma plane is 16 bytes wide, eight interleaved pairs, and has no third plane.
    frame.Fill8(1, nv12 ? 16 : 8, 6, 50);
    if (!nv12) frame.Fill8(2, 8, 6, 50);
    // PlanesWithin points into the rectangle's samples, so the fill writes only there: Y 16,
    // chroma 128.
    ASSERT_TRUE(FillFramePlanes(PlanesWithin(frame.Planes(), format, rect), format, kStudioBlack));
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
        EXPECT_EQ(frame.At8(0, x, y), inside ? 16 : 200) << format << " Y at " << x << ", " << y;
        const uint8_t chroma = inside ? 128 : 50;
        if (nv12) {
          // Pixel x's NV12 pair is at bytes x / 2 * 2 and the next, so x 5 reads bytes 4 and 5.
          EXPECT_EQ(frame.At8(1, x / 2 * 2, y / 2), chroma) << "Cb at " << x << ", " << y;
          EXPECT_EQ(frame.At8(1, x / 2 * 2 + 1, y / 2), chroma) << "Cr at " << x << ", " << y;
        } else {
          EXPECT_EQ(frame.At8(1, x / 2, y / 2), chroma) << "Cb at " << x << ", " << y;
          EXPECT_EQ(frame.At8(2, x / 2, y / 2), chroma) << "Cr at " << x << ", " << y;
        }
      }
    // The rectangle copied into the corner of another frame.
    TFrame copy(format, 6, 6);
    copy.Fill8(0, 6, 6, 0);
    ASSERT_TRUE(CopyFramePlanes(PlanesWithin(frame.Planes(), format, rect), copy.Planes(), format));
    EXPECT_EQ(copy.At8(0, 0, 0), 16);
    EXPECT_EQ(copy.At8(0, 5, 5), 16);
    // A 4x4 source into the 6x6 frame: sizes differ, so the copy is refused.
    EXPECT_FALSE(CopyFramePlanes(PlanesWithin(frame.Planes(), format, {0, 0, 4, 4}), copy.Planes(), format));
    // An odd left, an odd top, a right edge past 16 and a negative left each give no planes.
    for (const TRect& refused : {TRect{3, 2, 9, 8}, TRect{4, 1, 10, 7}, TRect{12, 0, 18, 6}, TRect{-2, 0, 4, 6}})
      EXPECT_EQ(PlanesWithin(frame.Planes(), format, refused).Data[0], nullptr)
          << refused.Left << ", " << refused.Top << ", " << refused.Right << ", " << refused.Bottom;
  }
}

// A colour written into a rectangle of a planar, a semi-planar, a 10-bit
// and a 10-bit semi-planar frame (its samples in the high bits) lands on
// the rectangle's samples alone, the code values widened by the extra bits;
// a frame with alpha gets it opaque. RGB and grey frames are refused and
// keep every sample.
TEST_F(FrameConversionTest, AColourFillsARectangleOfEveryYCbCrLayout) {
  // Pure red in studio-range BT.601, as the matrix test below lists.
  constexpr TYCbCr kColour{81, 90, 240};
  const TRect rect{2, 2, 8, 6};
  struct TLayout {
    int32_t Format;
    bool SemiPlanar, Wide;
    int32_t Shift;  // of a sample within its 16 bits
  };
  // Ten-bit P010 keeps its samples 6 bits up; YUVA420P adds a full-size alpha plane 3.
  const TLayout layouts[] = {{AV_PIX_FMT_YUV420P, false, false, 0},    {AV_PIX_FMT_NV12, true, false, 0},
                             {AV_PIX_FMT_YUV420P10LE, false, true, 0}, {AV_PIX_FMT_P010LE, true, true, 6},
                             {AV_PIX_FMT_YUVA420P, false, false, 0}};
  for (const TLayout& layout : layouts) {
    const int32_t format = layout.Format;
    TFrame frame(format, 10, 8);
    // A semi-planar chroma plane holds five pairs, ten samples wide.
    const int32_t chromaCols = layout.SemiPlanar ? 10 : 5;
    // YUVA has four planes, semi-planar formats two, the others three.
    for (int32_t plane = 0; plane < (format == AV_PIX_FMT_YUVA420P ? 4 : layout.SemiPlanar ? 2 : 3); ++plane) {
      const int32_t cols = plane == 0 || plane == 3 ? 10 : chromaCols, rows = plane == 0 || plane == 3 ? 8 : 4;
      if (layout.Wide)
        frame.Fill16(plane, cols, rows, 7);
      else
        frame.Fill8(plane, cols, rows, 7);
    }
    ASSERT_TRUE(FillFramePlanes(PlanesWithin(frame.Planes(), format, rect), format, kColour)) << format;
    const auto sample = [&](int32_t plane, int32_t x, int32_t y) -> int32_t {
      return layout.Wide ? frame.At16(plane, x, y) >> layout.Shift : frame.At8(plane, x, y);
    };
    // Ten-bit layouts take the 8-bit codes two bits wider: Y 81 becomes 324.
    const int32_t widen = layout.Wide ? 2 : 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
        // For P010 the 7 lies below the shifted bits, so an untouched sample reads 0 after the
        // shift; elsewhere it reads 7.
        const int32_t untouched = 7 >> layout.Shift;
        EXPECT_EQ(sample(0, x, y), inside ? kColour.Y << widen : untouched) << format << " Y at " << x << ", " << y;
        if (format == AV_PIX_FMT_YUVA420P) {
          // Alpha is filled opaque inside the rectangle and untouched outside it.
          EXPECT_EQ(sample(3, x, y), inside ? 255 : 7) << "alpha at " << x << ", " << y;
        }
        const int32_t cb = layout.SemiPlanar ? sample(1, x / 2 * 2, y / 2) : sample(1, x / 2, y / 2);
        const int32_t cr = layout.SemiPlanar ? sample(1, x / 2 * 2 + 1, y / 2) : sample(2, x / 2, y / 2);
        EXPECT_EQ(cb, inside ? kColour.Cb << widen : untouched) << format << " Cb at " << x << ", " << y;
        EXPECT_EQ(cr, inside ? kColour.Cr << widen : untouched) << format << " Cr at " << x << ", " << y;
      }
  }
  // Neither RGB nor grey has chroma to take the colour.
  for (const int32_t refused : {AV_PIX_FMT_RGB24, AV_PIX_FMT_GRAY8}) {
    TFrame frame(refused, 4, 4);
    // An RGB24 row of four pixels is 12 bytes.
    frame.Fill8(0, refused == AV_PIX_FMT_RGB24 ? 12 : 4, 4, 7);
    EXPECT_FALSE(FillFramePlanes(frame.Planes(), refused, kColour)) << refused;
    EXPECT_EQ(frame.At8(0, 1, 1), 7) << refused;
  }
}

// RGB colours in studio-range Y'CbCr as the ffmpeg tool's pad fills with
// them (BT.601: its own values), and by the BT.709 matrix rounded alike:
// the two matrices agree on greys only.
TEST_F(FrameConversionTest, AColourIsTheToolsPadColourInEitherMatrix) {
  struct TCase {
    uint8_t R, G, B;
    TYCbCr Rec601, Rec709;
  };
  const TCase cases[] = {
      {0, 0, 0, {16, 128, 128}, {16, 128, 128}},         {128, 128, 128, {126, 128, 128}, {126, 128, 128}},
      {255, 255, 255, {235, 128, 128}, {235, 128, 128}}, {255, 0, 0, {81, 90, 240}, {63, 102, 240}},
      {0, 255, 0, {145, 54, 34}, {173, 42, 26}},         {0, 0, 255, {41, 240, 110}, {32, 240, 118}},
      {0x12, 0x34, 0x56, {55, 148, 111}, {57, 146, 112}},
  };
  // Compared as text so a mismatch prints all three values.
  const auto text = [](TYCbCr c) {
    return std::to_string(c.Y) + ", " + std::to_string(c.Cb) + ", " + std::to_string(c.Cr);
  };
  for (const TCase& c : cases) {
    const std::string name = std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B);
    // true picks BT.601, false BT.709.
    EXPECT_EQ(text(StudioYCbCr(c.R, c.G, c.B, true)), text(c.Rec601)) << name << " in BT.601";
    EXPECT_EQ(text(StudioYCbCr(c.R, c.G, c.B, false)), text(c.Rec709)) << name << " in BT.709";
  }
}

// Planes turned clockwise as a player turns a clip: a quarter turn puts the
// source's bottom-left corner at the top left, a half turn its bottom
// right, three quarters its top right; every plane of 8 or 16-bit samples,
// chroma pairs kept together, at an odd size whose chroma is rounded up.
// Chroma halved one way only, another turn or a target of another size are
// refused and nothing is written.
TEST_F(FrameConversionTest, TurnedPlanesMoveEachCornerWhereTheTurnTakesIt) {
  // An odd size: 4:2:0 chroma is 4x3.
  constexpr int32_t kWidth = 7, kHeight = 5;
  // A sample's value names its place: 16 * row + column, plus 100 on plane 1.
  const auto value = [](int32_t plane, int32_t x, int32_t y) { return (plane == 1 ? 100 : 0) + 16 * y + x; };
  struct TTurn {
    int32_t Degrees;
    int32_t CornerX, CornerY;  // where the target's top-left sample comes from: 0 the first, 1 the last
  };
  for (const int32_t format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P10LE}) {
    const bool nv12 = format == AV_PIX_FMT_NV12, wide = format == AV_PIX_FMT_YUV420P10LE;
    const int32_t planes = nv12 ? 2 : 3;
    TFrame frame(format, kWidth, kHeight);
    // Samples of each plane (an NV12 pair counts as one, both of its value).
    const auto samples = [&](int32_t plane, int32_t width, int32_t height) {
      // Chroma rounded up: (7 + 1) / 2 = 4 and (5 + 1) / 2 = 3.
      return plane == 0 ? TPoint{width, height} : TPoint{(width + 1) / 2, (height + 1) / 2};
    };
    const auto at = [&](TFrame& f, int32_t plane, int32_t x, int32_t y) -> int32_t {
      // NV12 chroma x counts pairs, so byte 2 * x is read; both bytes of a pair hold the same
      // value.
      return wide ? f.At16(plane, x, y) : f.At8(plane, nv12 && plane == 1 ? 2 * x : x, y);
    };
    for (int32_t plane = 0; plane < planes; ++plane) {
      const TPoint size = samples(plane, kWidth, kHeight);
      for (int32_t y = 0; y < size.Y; ++y)
        for (int32_t x = 0; x < size.X; ++x) {
          if (wide)
            frame.At16(plane, x, y) = static_cast<uint16_t>(value(plane, x, y));
          else if (nv12 && plane == 1)
            frame.At8(1, 2 * x, y) = frame.At8(1, 2 * x + 1, y) = static_cast<uint8_t>(value(1, x, y));
          else
            frame.At8(plane, x, y) = static_cast<uint8_t>(value(plane, x, y));
        }
    }
    // 90 takes its corner from the first column and last row, 180 from the last of both, 270 from
    // the last column and first row.
    for (const TTurn turn : {TTurn{90, 0, 1}, TTurn{180, 1, 1}, TTurn{270, 1, 0}}) {
      const bool quarter = turn.Degrees != 180;
      // Quarter turns swap the sides, so the target is 5x7.
      const int32_t width = quarter ? kHeight : kWidth, height = quarter ? kWidth : kHeight;
      TFrame turned(format, width, height);
      ASSERT_TRUE(TurnFramePlanes(frame.Planes(), turned.Planes(), format, turn.Degrees)) << turn.Degrees;
      for (int32_t plane = 0; plane < planes; ++plane) {
        const TPoint source = samples(plane, kWidth, kHeight), target = samples(plane, width, height);
        // A quarter turn of plane 0 gives corner (0, 4), so the top-left sample must be value 64.
        const int32_t cornerX = turn.CornerX * (source.X - 1), cornerY = turn.CornerY * (source.Y - 1);
        const std::string where = std::to_string(format) + " turned " + std::to_string(turn.Degrees) + ", plane " +
                                  std::to_string(plane);
        EXPECT_EQ(at(turned, plane, 0, 0), value(plane, cornerX, cornerY)) << where;
        // The target's top row runs from that corner along the source's edge
        // the turn brings to the top, to the opposite corner at the bottom right.
        EXPECT_EQ(at(turned, plane, target.X - 1, target.Y - 1),
                  value(plane, source.X - 1 - cornerX, source.Y - 1 - cornerY))
            << where;
        if (nv12 && plane == 1) {
          // Both bytes of the first pair stayed equal, so the pair moved together.
          EXPECT_EQ(turned.At8(1, 1, 0), turned.At8(1, 0, 0)) << where << ": the pair";
        }
      }
      // Its top row after the first sample: up the left column (90), leftwards
      // along the bottom row (180), down the right column (270).
      const int32_t next = turn.Degrees == 90 ? value(0, 0, kHeight - 2)
                           : turn.Degrees == 180 ? value(0, kWidth - 2, kHeight - 1)
                                                 : value(0, kWidth - 1, 1);
      // For 90, the second sample is value(0, 0, 3) = 48: one row up the left column.
      EXPECT_EQ(at(turned, 0, 1, 0), next) << format << " turned " << turn.Degrees;
    }
  }
  // The sideways target is marked so a write by a refused turn would show.
  TFrame upright(AV_PIX_FMT_YUV420P, 8, 6), sideways(AV_PIX_FMT_YUV420P, 6, 8);
  sideways.Fill8(0, 6, 8, 1);
  // 45 is no turn, and a half turn needs a target of the source's size, not 6x8.
  EXPECT_FALSE(TurnFramePlanes(upright.Planes(), sideways.Planes(), AV_PIX_FMT_YUV420P, 45));
  EXPECT_FALSE(TurnFramePlanes(upright.Planes(), sideways.Planes(), AV_PIX_FMT_YUV420P, 180));
  EXPECT_EQ(sideways.At8(0, 0, 0), 1) << "a refused turn wrote";
  // 4:2:2 halves chroma across only, so a quarter turn is refused while 4:4:4 turns.
  TFrame half(AV_PIX_FMT_YUV422P, 8, 6), halfTurned(AV_PIX_FMT_YUV422P, 6, 8);
  EXPECT_FALSE(TurnsFramePlanes(AV_PIX_FMT_YUV422P));
  EXPECT_FALSE(TurnFramePlanes(half.Planes(), halfTurned.Planes(), AV_PIX_FMT_YUV422P, 90));
  EXPECT_TRUE(TurnsFramePlanes(AV_PIX_FMT_YUV444P));
}

// A colour in one matrix is carried into the other; without matrices the
// values stay as they are.
TEST_F(FrameConversionTest, TheConvertorCarriesColoursIntoAnotherMatrix) {
  // Pure red in studio range: BT.601 (81, 90, 240), BT.709 (63, 102, 240).
  struct TCase {
    // Swscale matrix constants for source and output; -1 sets none.
    int32_t Source, Output;
    int32_t Y, U, V;
  };
  for (const TCase& c : {TCase{-1, -1, 81, 90, 240}, TCase{SWS_CS_ITU601, SWS_CS_ITU709, 63, 102, 240},
                         TCase{SWS_CS_ITU601, SWS_CS_ITU601, 81, 90, 240}}) {
    TFrame red(AV_PIX_FMT_YUV420P, 32, 32);
    red.Fill8(0, 32, 32, 81);
    red.Fill8(1, 16, 16, 90);
    red.Fill8(2, 16, 16, 240);
    // The convertor targets 8-bit 4:2:0 with bicubic scaling at the source's own size.
    auto convertor = MakeRef<TFFVideoFormatConvertor>(AV_PIX_FMT_YUV420P, TFFVideoFormatConvertor::kBicubic);
    // Matrices are set here before the size and the conversion.
    convertor->SetMatrices(c.Source, c.Output);
    ASSERT_TRUE(convertor->SetSize({32, 32}));
    ASSERT_TRUE(convertor->Convert(red.Planes(), red.Format()));
    const TFramePlanes out = convertor->Planes();
    const std::string name = std::to_string(c.Source) + " to " + std::to_string(c.Output);
    // Samples from the middle of each plane, away from any edge; the tolerance 2 covers swscale's
    // rounding.
    EXPECT_NEAR(out.Data[0][16 * out.Linesize[0] + 16], c.Y, 2) << name;
    EXPECT_NEAR(out.Data[1][8 * out.Linesize[1] + 8], c.U, 2) << name;
    EXPECT_NEAR(out.Data[2][8 * out.Linesize[2] + 8], c.V, 2) << name;
  }
}

}  // namespace
}  // namespace tamrel
