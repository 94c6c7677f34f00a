// 4:2:0 frames into 24-bit and 32-bit bitmaps give, for every sample triple,
// exactly what the BT.601 converter gives pixel by pixel, on every vector
// path the processor has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/SimdLevel.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxFloatColorUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {
namespace {

// The converter's answer for one pixel: B, G, R.
std::array<uint8_t, 3> Reference(uint8_t y, uint8_t u, uint8_t v) {
  uint8_t pixel[4] = {y, u, v, 0};
  GetYUVConverter(bt_601)->BackwardRow32(pixel, 0, 1);
  return {pixel[0], pixel[1], pixel[2]};
}

struct TTestFrame {
  std::vector<uint8_t> Y, U, V;
  TFramePlanes Planes;
  TTestFrame(int32_t width, int32_t height, int32_t lumaPad)
      : Y(static_cast<std::size_t>(width + lumaPad) * height),
        U(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2)),
        V(U.size()) {
    Planes.Data[0] = Y.data();
    Planes.Data[1] = U.data();
    Planes.Data[2] = V.data();
    Planes.Linesize[0] = width + lumaPad;
    Planes.Linesize[1] = Planes.Linesize[2] = (width + 1) / 2;
    Planes.Size = {width, height};
  }
};

// A frame of pseudo-random samples, and the same samples as NV12 (one plane
// of U, V pairs) in Nv12.
struct TRandomFrame : TTestFrame {
  std::vector<uint8_t> UV;
  TFramePlanes Nv12;
  TRandomFrame(int32_t width, int32_t height, int32_t lumaPad, uint32_t seed) : TTestFrame(width, height, lumaPad) {
    const auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (uint8_t& s : Y) s = next();
    for (uint8_t& s : U) s = next();
    for (uint8_t& s : V) s = next();
    for (std::size_t i = 0; i < U.size(); ++i) UV.insert(UV.end(), {U[i], V[i]});
    Nv12 = Planes;
    Nv12.Data[1] = UV.data();
    Nv12.Data[2] = nullptr;
    Nv12.Linesize[1] = (width + 1) / 2 * 2;
  }
};

void ExpectEverySampleTripleMatchesTheConverter() {
  ASSERT_TRUE(LoadFFmpeg(0));
  // Row 0 holds every luma value; pixels 2k and 2k + 1 share chroma (a, b + k),
  // so over all a and b every triple comes by.
  TTestFrame frame(256, 1, 0);
  for (int32_t x = 0; x < 256; ++x) frame.Y[x] = static_cast<uint8_t>(x);
  TRef<TSysBitmap> bitmap = NewSysBitmap(256, 1, FormatA8R8G8B8);
  TRef<TFFVideoFormatConvertor> convertor;
  std::vector<std::array<uint8_t, 3>> expected(256);
  int32_t mismatches = 0;
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t b = 0; b < 256; ++b) {
      for (int32_t k = 0; k < 128; ++k) {
        frame.U[k] = static_cast<uint8_t>(a);
        frame.V[k] = static_cast<uint8_t>(b + k);
      }
      ASSERT_TRUE(CopyFrameToBitmap32(bitmap.Get(), frame.Planes, AV_PIX_FMT_YUV420P, convertor));
      const uint8_t* row = bitmap->Row(0);
      for (int32_t x = 0; x < 256; ++x) {
        const auto ref = Reference(static_cast<uint8_t>(x), frame.U[x / 2], frame.V[x / 2]);
        if (row[x * 4] != ref[0] || row[x * 4 + 1] != ref[1] || row[x * 4 + 2] != ref[2] || row[x * 4 + 3] != 255)
          ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

void ExpectOddSizesPaddedRowsAndInterleavedChromaAgree() {
  ASSERT_TRUE(LoadFFmpeg(0));
  constexpr int32_t w = 7, h = 5;
  TRandomFrame frame(w, h, 9, 99);
  const TFramePlanes& nv12 = frame.Nv12;
  TRef<TFFVideoFormatConvertor> convertor;
  for (TPixelFormat* format : {FormatA8R8G8B8, FormatR8G8B8}) {
    const int32_t bytes = format == FormatA8R8G8B8 ? 4 : 3;
    TRef<TSysBitmap> planar = NewSysBitmap(w, h, format), interleaved = NewSysBitmap(w, h, format);
    const auto copy = bytes == 4 ? CopyFrameToBitmap32 : CopyFrameToBitmap24;
    ASSERT_TRUE(copy(planar.Get(), frame.Planes, AV_PIX_FMT_YUV420P, convertor));
    ASSERT_TRUE(copy(interleaved.Get(), nv12, AV_PIX_FMT_NV12, convertor));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const auto ref = Reference(frame.Y[y * (w + 9) + x], frame.U[y / 2 * ((w + 1) / 2) + x / 2],
                                   frame.V[y / 2 * ((w + 1) / 2) + x / 2]);
        for (int32_t c = 0; c < 3; ++c) {
          EXPECT_EQ(planar->Row(y)[x * bytes + c], ref[c]) << x << "," << y;
          EXPECT_EQ(interleaved->Row(y)[x * bytes + c], ref[c]) << x << "," << y;
        }
        if (bytes == 4) {
          EXPECT_EQ(planar->Row(y)[x * 4 + 3], 255);
        }
      }
  }
}

void ExpectRowBandsOfEveryCountGiveTheConvertersPixels() {
  ASSERT_TRUE(LoadFFmpeg(0));
  // Odd sizes over several bands: a last row of its own, a stretch boundary
  // (256 pixels) and a short last block of five pixels in every row.
  constexpr int32_t w = 333, h = 259;
  TRandomFrame frame(w, h, 3, 7);
  const TFramePlanes& nv12 = frame.Nv12;
  TRef<TFFVideoFormatConvertor> convertor;
  for (const int32_t threads : {1, 2, 3, 4, 8, 0}) {
    for (TPixelFormat* format : {FormatA8R8G8B8, FormatR8G8B8}) {
      const int32_t bytes = format == FormatA8R8G8B8 ? 4 : 3;
      TRef<TSysBitmap> planar = NewSysBitmap(w, h, format), interleaved = NewSysBitmap(w, h, format);
      ASSERT_TRUE(CopyFrameToBitmapInBands(planar.Get(), frame.Planes, AV_PIX_FMT_YUV420P, convertor, threads));
      ASSERT_TRUE(CopyFrameToBitmapInBands(interleaved.Get(), nv12, AV_PIX_FMT_NV12, convertor, threads));
      int32_t mismatches = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const auto ref = Reference(frame.Y[y * (w + 3) + x], frame.U[y / 2 * ((w + 1) / 2) + x / 2],
                                     frame.V[y / 2 * ((w + 1) / 2) + x / 2]);
          for (int32_t c = 0; c < 3; ++c)
            mismatches += (planar->Row(y)[x * bytes + c] != ref[c]) + (interleaved->Row(y)[x * bytes + c] != ref[c]);
          if (bytes == 4) mismatches += (planar->Row(y)[x * 4 + 3] != 255) + (interleaved->Row(y)[x * 4 + 3] != 255);
        }
      EXPECT_EQ(mismatches, 0) << "threads " << threads << ", " << bytes << " bytes";
    }
  }
}

TEST(Bt601BitmapTest, EverySampleTripleMatchesTheConverter) { ExpectEverySampleTripleMatchesTheConverter(); }

TEST(Bt601BitmapTest, OddSizesPaddedRowsAndInterleavedChromaAgree) {
  ExpectOddSizesPaddedRowsAndInterleavedChromaAgree();
}

TEST(Bt601BitmapTest, RowBandsOfEveryCountGiveTheConvertersPixels) {
  ExpectRowBandsOfEveryCountGiveTheConvertersPixels();
}

// The same checks with the kernels held to one vector path: the baseline
// and the wide one must each give the converter's pixels. A processor
// without AVX2 runs its widest path, the baseline, under both limits.
class Bt601BitmapPathTest : public testing::TestWithParam<TSimdLevel> {
protected:
  TSimdLevelLimit fLimit{GetParam()};
};

TEST_P(Bt601BitmapPathTest, EverySampleTripleMatchesTheConverter) { ExpectEverySampleTripleMatchesTheConverter(); }

TEST_P(Bt601BitmapPathTest, OddSizesPaddedRowsAndInterleavedChromaAgree) {
  ExpectOddSizesPaddedRowsAndInterleavedChromaAgree();
}

TEST_P(Bt601BitmapPathTest, RowBandsOfEveryCountGiveTheConvertersPixels) {
  ExpectRowBandsOfEveryCountGiveTheConvertersPixels();
}

INSTANTIATE_TEST_SUITE_P(Paths, Bt601BitmapPathTest, testing::Values(TSimdLevel::Sse2, TSimdLevel::Avx2),
                         [](const testing::TestParamInfo<TSimdLevel>& info) {
                           return info.param == TSimdLevel::Sse2 ? std::string("Sse2") : std::string("Avx2");
                         });

}  // namespace
}  // namespace tamrel
