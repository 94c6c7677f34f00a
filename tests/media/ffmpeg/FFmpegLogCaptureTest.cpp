#include "media/ffmpeg/FFmpegLogCapture.h"

#include <gtest/gtest.h>

#include <thread>

#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {
namespace {

// libx264 opened without a frame size: libavcodec refuses it and logs why
// at the error level, on the calling thread.
void OpenEncoderWithoutSize() {
  const AVCodec* codec = ff::avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(codec, nullptr);
  TFFHolder<AVCodecContext> context(ff::avcodec_alloc_context3(codec));
  ASSERT_TRUE(context);
  context->time_base = {1, 25};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  EXPECT_LT(ff::avcodec_open2(context.get(), codec, nullptr), 0);
}

class FFmpegLogCaptureTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(LoadFFmpeg(0)); }
};

// Each capture takes the error lines of its own thread while it is the
// innermost there: nothing another thread logs, nothing while an inner one
// lives. Without a line, the code's text stands in.
TEST_F(FFmpegLogCaptureTest, TakesTheErrorLinesOfItsOwnThreadWhileInnermost) {
  UString refusal;
  {
    TFFmpegLogCapture alone;
    OpenEncoderWithoutSize();
    refusal = alone.LastError();
  }
  ASSERT_FALSE(refusal.empty()) << "libavcodec logged no error line";
  EXPECT_EQ(refusal.find_first_of(u"\r\n"), UString::npos) << "one line, without its end";

  TFFmpegLogCapture outer;
  std::thread other([&] {
    TFFmpegLogCapture own;
    OpenEncoderWithoutSize();
    EXPECT_EQ(own.LastError(), refusal);
  });
  other.join();
  EXPECT_EQ(outer.LastError(), u"") << "another thread's line";
  {
    TFFmpegLogCapture inner;
    OpenEncoderWithoutSize();
    EXPECT_EQ(inner.LastError(), refusal);
  }
  EXPECT_EQ(outer.LastError(), u"") << "the inner capture's line";
  EXPECT_EQ(outer.WordsFor(AVERROR_INVALIDDATA), u"Invalid data found when processing input");
  OpenEncoderWithoutSize();
  EXPECT_EQ(outer.LastError(), refusal);
  EXPECT_EQ(outer.WordsFor(AVERROR_INVALIDDATA), refusal);
}

}  // namespace
}  // namespace tamrel
