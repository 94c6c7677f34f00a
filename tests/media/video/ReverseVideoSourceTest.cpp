// The reverse source: every selected frame is decoded once into a memory
// copy (logged), which the copies to frame images and bitmaps then read.
#include "media/video/ReverseVideoSource.h"

#include <gtest/gtest.h>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/kits/media/TestYUVImage.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes ToolFrameAt(const TBytes& frames, TPoint size, int64_t index) {
  const std::size_t frameBytes =
      static_cast<std::size_t>(size.X) * size.Y + 2 * static_cast<std::size_t>((size.X + 1) / 2) * ((size.Y + 1) / 2);
  const auto at = frames.begin() + static_cast<std::ptrdiff_t>(index * frameBytes);
  return TBytes(at, at + static_cast<std::ptrdiff_t>(frameBytes));
}

TEST(ReverseVideoSource, FramesSelectedBackwardsAreDecodedAndLoggedOnceEach) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  const TBytes tool = ToolFrames(clip);
  auto source = MakeRef<TReverseSource>(OpenClip(clip));
  EXPECT_EQ(source->Params.FrameCount, 50);
  const TPoint size = source->Params.Size;
  TLogRecorder log;
  for (const int64_t index : {10, 9, 8}) {
    kxVideoSource::TFrameInfo info;
    ASSERT_TRUE(source->GetFrame(index, info)) << index;
    EXPECT_EQ(info.Index, index);
    TTestYUVImage image(size.X, size.Y, TTestYUVImage::kYUV8);
    ASSERT_TRUE(source->CopyToYUVImage(&image));
    EXPECT_EQ(image.Commits, 1);
    EXPECT_TRUE(Packed(image) == ToolFrameAt(tool, size, index)) << "frame " << index;
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TReverseMonitor.GetFrame 10", "TReverseMonitor.GetFrame 9",
                                                   "TReverseMonitor.GetFrame 8"}));
}

TEST(ReverseVideoSource, AnOddSizedFrameKeepsItsLastChromaColumnAndRow) {
  // The pattern in RGB: its own 4:2:0 output would round the size down to even.
  const std::string clip =
      MediaFixture("odd-101x75.avi", {"-f", "lavfi", "-i", "testsrc2=size=101x75:rate=25:duration=1,format=rgb24",
                                      "-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(clip.empty());
  const TBytes tool = ToolFrames(clip);
  auto source = MakeRef<TReverseSource>(OpenClip(clip));
  ASSERT_EQ(source->Params.Size.X, 101);
  ASSERT_EQ(source->Params.Size.Y, 75);
  ASSERT_TRUE(source->SeekFrame(7));
  TSimpleYUV* copy = source->Current();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Plane(fc_y)->Width(), 101);
  EXPECT_EQ(copy->Plane(fc_y)->Height(), 75);
  for (const TFrameComponent chroma : {fc_u, fc_v}) {
    EXPECT_EQ(copy->Plane(chroma)->Width(), 51);
    EXPECT_EQ(copy->Plane(chroma)->Height(), 38);
  }
  EXPECT_EQ(copy->LockPlane(fc_alpha), nullptr);
  TTestYUVImage image(101, 75, TTestYUVImage::kYUV8);
  ASSERT_TRUE(source->CopyToYUVImage(&image));
  EXPECT_TRUE(Packed(image) == ToolFrameAt(tool, {101, 75}, 7));
  TRef<TSysBitmap> packed = NewSysBitmap(101, 75, FormatR8G8B8);
  ASSERT_TRUE(source->CopyToBitmap(packed.Get()));
  const uint8_t* pixel = packed->Row(74) + 100 * 3;  // the pixel that only the rounded-up chroma covers
  EXPECT_EQ(pixel[0], copy->Plane(fc_y)->Row(74)[100]);
  EXPECT_EQ(pixel[1], copy->Plane(fc_u)->Row(37)[50]);
  EXPECT_EQ(pixel[2], copy->Plane(fc_v)->Row(37)[50]);
}

// An inner source whose frames come or fail as told; its copies write nothing.
class TScriptedFrameSource : public TFrameSource {
public:
  TScriptedFrameSource() {
    Params.FrameRate = 25;
    Params.FrameCount = 10;
    Params.Size = {32, 32};
  }
  bool SeekFrame(int64_t) override { return Deliver; }
  bool CopyToYUVImage(TYUVImage*) override { return Deliver && CopyWorks; }
  bool CopyToBitmap(TBitmap*) override { return Deliver; }
  bool Deliver = true;
  bool CopyWorks = true;
};

TEST(ReverseVideoSource, AFailedSeekLeavesNoCopyAndNothingToCopy) {
  auto inner = MakeRef<TScriptedFrameSource>();
  auto source = MakeRef<TReverseSource>(inner);
  ASSERT_TRUE(source->SeekFrame(3));
  ASSERT_TRUE(source->Current());
  TLogRecorder log;
  inner->Deliver = false;
  EXPECT_FALSE(source->SeekFrame(12));  // beyond the last frame: the inner source's answer
  EXPECT_EQ(source->Current(), nullptr);
  EXPECT_TRUE(log.Saw("TReverseMonitor.GetFrame 12"));
  TRef<TSysBitmap> bitmap = NewSysBitmap(32, 32, FormatR8G8B8);
  EXPECT_FALSE(source->CopyToBitmap(bitmap.Get()));
  TTestYUVImage image(32, 32, TTestYUVImage::kYUV8);
  EXPECT_FALSE(source->CopyToYUVImage(&image));
  EXPECT_TRUE(image.Untouched(fc_y));
}

TEST(ReverseVideoSource, AFrameTheInnerSourceCannotCopyIsNoFrame) {
  auto inner = MakeRef<TScriptedFrameSource>();
  auto source = MakeRef<TReverseSource>(inner);
  inner->CopyWorks = false;
  EXPECT_FALSE(source->SeekFrame(2));
  EXPECT_EQ(source->Current(), nullptr);
  inner->CopyWorks = true;
  ASSERT_TRUE(source->SeekFrame(2));
  // A BGRA image is refused: the copy holds planes only.
  TTestYUVImage bgra(32, 32, TTestYUVImage::kBGRA);
  EXPECT_FALSE(source->CopyToYUVImage(&bgra));
  EXPECT_TRUE(bgra.Untouched(fc_alpha));
}

}  // namespace
}  // namespace tamrel
