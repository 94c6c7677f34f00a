// Decoded frames handed to GPU frame images by reference, on llvmpipe: the
// plane texels equal those of the frame copied through the plane locks
// (edges, odd sides and lines longer than the picture included), and the
// frame's buffers are let go of once the image no longer needs them.
#include "media/ffmpeg/FrameReference.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/gl/OffscreenScreenTest.h"
#include "tests/kits/media/HWDeviceStandIn.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel::frame_reference_test {
namespace {

using TBytes = std::vector<uint8_t>;

struct TClipCase {
  const char* Name;
  std::string (*Fixture)();
};
void PrintTo(const TClipCase& c, std::ostream* out) { *out << c.Name; }

// The test thread draws: frames are handed over on decoder threads of their
// own, so they are staged until the test reads the planes back.
class FrameReferenceTest : public DrawingScreenTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFFmpeg(0));
    DrawingScreenTest::SetUp();
  }

  TRef<TVideoSource2> Open(const std::string& clip) {
    return MakeRef<TVideoSource2>(FileStreamOf(clip).Detach(), true, FromFileSystemName(clip), TVideoExtParams{},
                                  HWDevice());
  }
  TRef<T3DYUV> NewImage(TVideoSource2* source) {
    return MakeRef<T3DYUV>(fScreen.Get(), source->Params.Size.X, source->Params.Size.Y, false, false);
  }

  // What the frame extractor does: the source steps to the frame and hands
  // it to the image, on a thread without the drawing context.
  static bool DecodeOnThread(TVideoSource2* source, int64_t index, T3DYUV* image) {
    bool done = false;
    std::thread decoder([&] { done = source->SeekFrame(index) && source->CopyToYUVImage(image); });
    decoder.join();
    return done;
  }
  // The frame the source stands on, copied through the plane locks.
  static bool CopyThroughLocks(TVideoSource2* source, T3DYUV* image) {
    const AVFrame* frame = source->Decoder->OutputFrame;
    TRef<TFFVideoFormatConvertor> convertor;
    if (!CopyFrameToYUVImage(image, FramePlanesOf(*frame), frame->format, convertor)) return false;
    image->Commit();
    return true;
  }
  // The three planes over their locked rectangles, edge fill included.
  static TBytes Texels(T3DYUV* image) {
    TBytes texels;
    for (TFrameComponent component : {fc_y, fc_u, fc_v}) {
      const TPoint size = image->LockSize(component);
      TRef<TSysBitmap> plane = NewSysBitmap(size.X, size.Y, FormatA8);
      T3DTexture* device = image->PlaneTexture(component)->GetDeviceTexture();
      if (!device || !device->GetSurface(0)->ReadPixels(plane.Get())) return {};
      for (int32_t y = 0; y < size.Y; ++y) texels.insert(texels.end(), plane->Row(y), plane->Row(y) + size.X);
    }
    return texels;
  }
  // A reference of the test's own to the frame the source stands on.
  static TFFHolder<AVFrame> Keep(TVideoSource2* source) {
    TFFHolder<AVFrame> kept(ff::av_frame_alloc());
    if (kept && ff::av_frame_ref(kept.get(), source->Decoder->OutputFrame) < 0) kept.reset();
    return kept;
  }
  static int32_t Holders(const TFFHolder<AVFrame>& frame) { return ff::av_buffer_get_ref_count(frame->buf[0]); }

};

class FrameByReferenceTest : public FrameReferenceTest, public ::testing::WithParamInterface<TClipCase> {};

TEST_P(FrameByReferenceTest, GivesTheTexelsOfTheFrameCopiedThroughTheLocks) {
  const std::string clip = GetParam().Fixture();
  ASSERT_FALSE(clip.empty());
  TRef<TVideoSource2> source = Open(clip);
  ASSERT_TRUE(source->Decoder);
  TRef<T3DYUV> referenced = NewImage(source.Get()), copied = NewImage(source.Get());
  for (int64_t index : {0, 5, 9}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(DecodeOnThread(source.Get(), index, referenced.Get()));
    const AVFrame* frame = source->Decoder->OutputFrame;
    ASSERT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    EXPECT_GT(frame->linesize[0], frame->width) << "the decoder's lines are longer than the picture";
    const TFFHolder<AVFrame> kept = Keep(source.Get());
    ASSERT_TRUE(kept);
    const int32_t staged = Holders(kept);
    ASSERT_TRUE(CopyThroughLocks(source.Get(), copied.Get()));
    const TBytes expected = Texels(copied.Get());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Texels(referenced.Get()), expected);
    EXPECT_EQ(Holders(kept), staged - 1) << "the upload let go of the frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameByReferenceTest,
                         ::testing::Values(TClipCase{"h264", H264Fixture}, TClipCase{"odd", OddMpeg4Fixture}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FrameReferenceTest, AReplacedClosedOrReleasedImageLetsTheDecodersFrameGo) {
  const std::string clip = OddMpeg4Fixture();
  ASSERT_FALSE(clip.empty());
  TRef<TVideoSource2> source = Open(clip);
  ASSERT_TRUE(source->Decoder);
  struct TEnding {
    const char* Name;
    void (*End)(T3DYUV* image, TVideoSource2* source);
  };
  const TEnding endings[] = {
      {"replaced", [](T3DYUV* image, TVideoSource2* source) { DecodeOnThread(source, 6, image); }},
      {"closed", [](T3DYUV* image, TVideoSource2*) { image->SetClosed(true); }},
      {"released", [](T3DYUV* image, TVideoSource2*) { image->ReleaseTextures(); }},
  };
  for (const TEnding& ending : endings) {
    SCOPED_TRACE(ending.Name);
    TRef<T3DYUV> image = NewImage(source.Get());
    ASSERT_TRUE(DecodeOnThread(source.Get(), 3, image.Get()));
    const TFFHolder<AVFrame> kept = Keep(source.Get());
    ASSERT_TRUE(kept);
    // Once the decoder has gone back to the start (a seek empties its
    // pictures), the frame is the test's and the image's.
    ASSERT_TRUE(DecodeOnThread(source.Get(), 0, NewImage(source.Get()).Get()));
    EXPECT_EQ(Holders(kept), 2);
    ending.End(image.Get(), source.Get());
    EXPECT_EQ(Holders(kept), 1);
  }
}

}  // namespace
}  // namespace tamrel::frame_reference_test
