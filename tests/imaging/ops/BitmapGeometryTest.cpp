/*
 * Fixes the results of the geometry operations: halving with a clamped 1-2-1 kernel,
 * nearest-neighbour resizing, vertical flips, and 90- and 180-degree rotation on 8, 24 and 32-bit
 * bitmaps. Besides exact bytes on tiny bitmaps, it records progress calls, including the order in
 * which halving reports, and checks that a stop through the callback leaves later output
 * untouched. A function for one depth leaves bitmaps of another depth alone. The second block
 * compares halving with a direct 3 x 3 reference on generated bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "imaging/ops/BitmapGeometry.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/imaging/ops/OpsTestBitmaps.h"

namespace tamrel {
namespace {

using testing::AllBytes;
using testing::MakeSysBitmap;
using testing::RowBytes;
using testing::TProgressRecorder;
using TBytes = std::vector<uint8_t>;
using TFractions = std::vector<float>;

// A 3 x 3 grey source with 160 at one place.
TBytes Impulse(int x, int y) {
  // Nine zero bytes, one per pixel of the 3 x 3 Y8 source, with 160 at row y, column x.
  TBytes bytes(9, 0);
  bytes[y * 3 + x] = 160;
  return bytes;
}

// An impulse at S(1, 1) sits on an outer tap of all four kernels, with weight 1 x 1 out of 16. So
// each output is 160 / 16 = 10.
TEST(HalveBitmap, ThreeByThreeWeighsTheClampedKernel) {
  struct TCase {
    int X, Y;
    TBytes Expected;  // D(0, 0), D(1, 0), D(0, 1), D(1, 1)
  };
  // S(0, 0) carries the four clamped taps (9/16); D(1, 1) centres on S(2, 2).
  const TCase cases[] = {
      {0, 0, {90, 0, 0, 0}},   {1, 0, {30, 30, 0, 0}}, {0, 1, {30, 0, 30, 0}},
      {1, 1, {10, 10, 10, 10}}, {2, 2, {0, 0, 0, 90}},
  };
  for (const TCase& c : cases) {
    TRef<TSysBitmap> src = MakeSysBitmap(3, 3, u"Y8", Impulse(c.X, c.Y));
    TRef<TSysBitmap> dst = MakeSysBitmap(2, 2, u"Y8");
    HalveBitmap8(src.Get(), dst.Get());
    EXPECT_EQ(AllBytes(dst.Get()), c.Expected) << "impulse at " << c.X << ", " << c.Y;
  }
}

TEST(HalveBitmap, OnePixelCopiesAndUniformStaysUniform) {
  TRef<TSysBitmap> one = MakeSysBitmap(1, 1, u"R8G8B8", {7, 100, 255});
  TRef<TSysBitmap> half = MakeSysBitmap(1, 1, u"R8G8B8");
  HalveBitmap24(one.Get(), half.Get());
  // A 1 x 1 source halves to itself.
  EXPECT_EQ(AllBytes(half.Get()), (TBytes{7, 100, 255}));

  TBytes uniform;
  for (int i = 0; i < 7 * 5; ++i) uniform.insert(uniform.end(), {1, 2, 3, 250});
  TRef<TSysBitmap> src = MakeSysBitmap(7, 5, u"A8R8G8B8", uniform);
  TRef<TSysBitmap> dst = MakeSysBitmap(4, 3, u"A8R8G8B8");
  HalveBitmap32(src.Get(), dst.Get());
  // The kernel weights add up to 16, so a uniform 7 x 5 source gives the same four bytes, alpha
  // 250 included, in every pixel of the rounded-up 4 x 3 result.
  EXPECT_EQ(AllBytes(dst.Get()), TBytes(uniform.begin(), uniform.begin() + 4 * 3 * 4));
}

TEST(HalveBitmap, ReportsInsideThenEdgesThenBandsAndStopsAtOnce) {
  // 4 x 4 into 2 x 2: R = C = 2, step 1/4.
  {
    TRef<TSysBitmap> src = MakeSysBitmap(4, 4, u"Y8", TBytes(16, 80));
    TRef<TSysBitmap> dst = MakeSysBitmap(2, 2, u"Y8");
    TProgressRecorder progress;
    progress.Attach(src.Get());
    HalveBitmap8(src.Get(), dst.Get());
    // The trace ends with 1.0 twice, so a recorder that counts calls must expect five reports, not
    // four.
    EXPECT_EQ(progress.Fractions(), (TFractions{0.0f, 0.25f, 0.75f, 1.0f, 1.0f}));
  }
  // Stopped at the report after the top row: the inside pixel and the top
  // row are done.
  {
    TRef<TSysBitmap> src = MakeSysBitmap(4, 4, u"Y8", TBytes(16, 80));
    TRef<TSysBitmap> dst = MakeSysBitmap(2, 2, u"Y8", {9, 9, 9, 9});
    TProgressRecorder progress(1);
    progress.Attach(src.Get());
    HalveBitmap8(src.Get(), dst.Get());
    EXPECT_EQ(progress.Fractions(), (TFractions{0.0f, 0.25f}));
    // Only D(0, 1), the left edge below the top row, still holds its 9.
    EXPECT_EQ(AllBytes(dst.Get()), (TBytes{80, 80, 9, 80}));
  }
}

TEST(ResizeNearest, SamplesInFixedPointWithoutAFinalReport) {
  TRef<TSysBitmap> row = MakeSysBitmap(4, 1, u"R8G8B8", {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
  TRef<TSysBitmap> narrow = MakeSysBitmap(2, 1, u"R8G8B8");
  ResizeNearest24(row.Get(), narrow.Get());
  // Four pixels into two take source columns 0 and 2.
  EXPECT_EQ(AllBytes(narrow.Get()), (TBytes{0, 0, 0, 2, 2, 2}));

  TRef<TSysBitmap> small = MakeSysBitmap(2, 2, u"A8R8G8B8", {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  TRef<TSysBitmap> wide = MakeSysBitmap(4, 4, u"A8R8G8B8");
  TProgressRecorder progress;
  progress.Attach(small.Get());
  ResizeNearest32(small.Get(), wide.Get());
  EXPECT_EQ(RowBytes(wide.Get(), 0), (TBytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(RowBytes(wide.Get(), 1), RowBytes(wide.Get(), 0));
  EXPECT_EQ(RowBytes(wide.Get(), 3), (TBytes{2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
  // One report before each of the four rows, at y / 4, and none after the last row.
  EXPECT_EQ(progress.Fractions(), (TFractions{0.0f, 0.25f, 0.5f, 0.75f}));

  // Stopped before the second row: the first row stays, nothing more is said.
  TRef<TSysBitmap> stopped = MakeSysBitmap(4, 4, u"A8R8G8B8", TBytes(64, 9));
  TProgressRecorder cancel(1);
  cancel.Attach(small.Get());
  ResizeNearest32(small.Get(), stopped.Get());
  EXPECT_EQ(RowBytes(stopped.Get(), 0), RowBytes(wide.Get(), 0));
  EXPECT_EQ(RowBytes(stopped.Get(), 1), TBytes(16, 9));
  // The stop at call 1 still ends the trace without a closing report.
  EXPECT_EQ(cancel.Fractions(), (TFractions{0.0f, 0.25f}));
}

TEST(FlipVertical, SwapsRowsAndLeavesTheMiddle) {
  TRef<TSysBitmap> one = MakeSysBitmap(2, 1, u"R8G8B8", {1, 2, 3, 4, 5, 6});
  FlipVertical24(one.Get());
  // A single row has nothing to swap with and stays as it was.
  EXPECT_EQ(AllBytes(one.Get()), (TBytes{1, 2, 3, 4, 5, 6}));
  TRef<TSysBitmap> three = MakeSysBitmap(1, 3, u"A8R8G8B8", {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  FlipVertical32(three.Get());
  // With three rows, the first and last swap, and the middle row stays in place.
  EXPECT_EQ(AllBytes(three.Get()), (TBytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST(Rotate180, ReversesAndAlwaysEndsWithOne) {
  TRef<TSysBitmap> row = MakeSysBitmap(3, 1, u"R8G8B8", {1, 1, 1, 2, 2, 2, 3, 3, 3});
  Rotate180Bitmap24(row.Get());
  EXPECT_EQ(AllBytes(row.Get()), (TBytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));

  TRef<TSysBitmap> dot = MakeSysBitmap(1, 1, u"A8R8G8B8", {1, 2, 3, 4});
  Rotate180Bitmap32(dot.Get());
  EXPECT_EQ(AllBytes(dot.Get()), (TBytes{1, 2, 3, 4}));

  // Pixels 0 .. 5 come back in reverse order.
  TRef<TSysBitmap> block = MakeSysBitmap(2, 3, u"A8R8G8B8");
  // Pixel i lies at row i / 2, column i % 2, with all four of its bytes set to i.
  for (int i = 0; i < 6; ++i) std::memset(block->Rows()[i / 2] + (i % 2) * 4, i, 4);
  TProgressRecorder full;
  full.Attach(block.Get());
  Rotate180Bitmap32(block.Get());
  EXPECT_EQ(AllBytes(block.Get())[0], 5);
  // Byte 20 is the first byte of the last pixel, which now holds pixel 0.
  EXPECT_EQ(AllBytes(block.Get())[20], 0);
  EXPECT_EQ(full.Fractions(), (TFractions{0.0f, 2.0f / 3.0f, 1.0f}));

  TRef<TSysBitmap> stopped = MakeSysBitmap(3, 1, u"R8G8B8", {1, 1, 1, 2, 2, 2, 3, 3, 3});
  TProgressRecorder cancel(0);
  cancel.Attach(stopped.Get());
  Rotate180Bitmap24(stopped.Get());
  EXPECT_EQ(AllBytes(stopped.Get()), (TBytes{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  // Stopping at the very first report leaves the row unreversed, yet a closing 1.0 is still sent.
  EXPECT_EQ(cancel.Fractions(), (TFractions{0.0f, 1.0f}));
}

// A 2 x 3 source: a b / c d / e f.
TRef<TSysBitmap> TwoByThree() {
  // Each letter fills all three bytes of its pixel, so RowBytes results can be compared with
  // Pixels.
  return MakeSysBitmap(2, 3, u"R8G8B8", {'a', 'a', 'a', 'b', 'b', 'b', 'c', 'c', 'c', 'd', 'd', 'd', 'e', 'e', 'e', 'f', 'f', 'f'});
}

TBytes Pixels(const char* letters) {
  TBytes bytes;
  // Expands each letter into one R8G8B8 pixel of three equal bytes.
  for (const char* p = letters; *p; ++p) bytes.insert(bytes.end(), {uint8_t(*p), uint8_t(*p), uint8_t(*p)});
  return bytes;
}

TEST(Rotate90, TurnsTheSourceIntoADestinationOfSwappedSize) {
  TRef<TSysBitmap> src = TwoByThree();
  TRef<TSysBitmap> right = MakeSysBitmap(3, 2, u"R8G8B8");
  TProgressRecorder progress;
  progress.Attach(src.Get());
  RotateRightBitmap24(src.Get(), right.Get());
  // The top row is the left column read from bottom to top.
  EXPECT_EQ(RowBytes(right.Get(), 0), Pixels("eca"));
  EXPECT_EQ(RowBytes(right.Get(), 1), Pixels("fdb"));
  EXPECT_EQ(progress.Fractions(), (TFractions{0.0f, 1.0f / 3.0f, 1.0f / 3.0f + 1.0f / 3.0f, 1.0f}));

  TRef<TSysBitmap> left = MakeSysBitmap(3, 2, u"R8G8B8");
  RotateLeftBitmap24(src.Get(), left.Get());
  // Rotating left, the top row is the right column read from top to bottom.
  EXPECT_EQ(RowBytes(left.Get(), 0), Pixels("bdf"));
  EXPECT_EQ(RowBytes(left.Get(), 1), Pixels("ace"));

  // A cancel still ends with 1.0.
  TRef<TSysBitmap> stopped = MakeSysBitmap(3, 2, u"R8G8B8");
  TProgressRecorder cancel(1);
  cancel.Attach(src.Get());
  RotateRightBitmap24(src.Get(), stopped.Get());
  EXPECT_EQ(cancel.Fractions(), (TFractions{0.0f, 1.0f / 3.0f, 1.0f}));
  TBytes firstRow = Pixels("e");
  firstRow.resize(9, 0);
  // After the stop, only e, the first pixel of the top row, is in place. The rest of the row is
  // still zero.
  EXPECT_EQ(RowBytes(stopped.Get(), 0), firstRow);
}

TEST(BitmapGeometry, AFunctionOfAnotherDepthChangesNothing) {
  TRef<TSysBitmap> src = MakeSysBitmap(4, 4, u"R8G8B8", TBytes(48, 200));
  TRef<TSysBitmap> dst = MakeSysBitmap(2, 2, u"R8G8B8", TBytes(12, 1));
  HalveBitmap32(src.Get(), dst.Get());
  ResizeNearest32(src.Get(), dst.Get());
  RotateRightBitmap32(src.Get(), dst.Get());
  Rotate180Bitmap32(dst.Get());
  // Each 32-bit function was handed 24-bit bitmaps, and the destination keeps all its bytes.
  EXPECT_EQ(AllBytes(dst.Get()), TBytes(12, 1));
  // A null destination is passed here too; the test only needs the call to return.
  HalveBitmap24(src.Get(), nullptr);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The 1-2-1 kernel in both directions, every tap clamped: the reference the
// separable inside of the halving must equal to the bit.
uint8_t ReferenceHalf(const TSysBitmap* src, int32_t x, int32_t y, int32_t channel, int32_t bytes) {
  // The weights are 1, 2, 1 in each direction, so the nine products add up to 16, and the >> 4
  // below divides by it with truncation. Taps past an edge are clamped to the edge pixel.
  uint32_t sum = 0;
  const uint32_t weights[3] = {1, 2, 1};
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t sx = std::clamp(2 * x + dx, 0, src->Width() - 1);
      const int32_t sy = std::clamp(2 * y + dy, 0, src->Height() - 1);
      sum += weights[dx + 1] * weights[dy + 1] * src->Row(sy)[sx * bytes + channel];
    }
  return static_cast<uint8_t>(sum >> 4);
}

TEST(HalveBitmap, InsideEqualsTheClampedKernelOnNoise) {
  // Odd sizes such as 41 x 27 put a lone last column or row under the clamped edge. The
  // destination is rounded up, so (41 + 1) / 2 = 21.
  for (auto [width, height] : {std::pair{41, 27}, std::pair{64, 33}, std::pair{7, 70}}) {
    TRef<TSysBitmap> src = NewSysBitmap(width, height, FormatA8R8G8B8);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t i = 0; i < width * 4; ++i) {
        // Bytes from a fixed seed, so every run checks the same data; the high bits of the state
        // are used.
        seed = seed * 1103515245u + 12345u;
        src->Row(y)[i] = static_cast<uint8_t>(seed >> 16);
      }
    TRef<TSysBitmap> dst = NewSysBitmap((width + 1) / 2, (height + 1) / 2, FormatA8R8G8B8);
    HalveBitmap32(src.Get(), dst.Get());
    for (int32_t y = 0; y < dst->Height(); ++y)
      for (int32_t x = 0; x < dst->Width(); ++x)
        for (int32_t c = 0; c < 4; ++c)
          ASSERT_EQ(dst->Row(y)[x * 4 + c], ReferenceHalf(src.Get(), x, y, c, 4)) << width << " " << x << "," << y;
  }
}

}  // namespace
}  // namespace tamrel
