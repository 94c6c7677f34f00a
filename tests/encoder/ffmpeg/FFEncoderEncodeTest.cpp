// Encoding with TFFEncoder: the steps and their interleaving by time stamps,
// the sync of sound and picture, frames the encoder still holds, the end
// frame of an empty show, and TFFAudioResampler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/media/LogRecorder.h"

namespace tamrel {
namespace {

bool NoPicture(TFFEncoder*, AVFrame*, int32_t) { return false; }
int32_t NoSound(TFFEncoder*, uint8_t*, int32_t) { return -1; }

class FFEncoderEncode : public ::testing::Test {
protected:
  TTempFolder fFolder;
};

TEST_F(FFEncoderEncode, ToneAtOneSecondAndColourChangeAtFrame30StayInSync) {
  const std::string path = fFolder.File("sync.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.ToneStart = 1.0;
  feed.ChangeAt = 30;
  feed.ChangeColour = {200, 90, 160};
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"sync.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  feed.Run(*encoder);
  stream.Reset();

  const auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_DOUBLE_EQ(std::stod(streams[0].at("start_time")), 0);
  EXPECT_DOUBLE_EQ(std::stod(streams[1].at("start_time")), 0);
  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), 60u);
  EXPECT_NEAR(PlaneMean(frames[29], 320, 240, 0), TEncodeFeed::ColourOf(0).Y, 3);
  EXPECT_NEAR(PlaneMean(frames[30], 320, 240, 0), 200, 3);
  const int64_t onset = ToneOnset(DecodeSound(path));
  EXPECT_NEAR(static_cast<double>(onset), 44100.0, 1024.0);
}

TEST_F(FFEncoderEncode, StepsInterleaveByTimeStampsAndDrainingCatchesTheSoundUp) {
  const std::string path = fFolder.File("interleave.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Frames = 90;
  feed.SoundSeconds = 10;  // more sound than picture: only draining may stop it
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"interleave.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));

  // Both stamps start at 0: the first step is video. While libx264 holds
  // its first packets nothing is written and every step stays video.
  ASSERT_TRUE(encoder->Encode());
  EXPECT_EQ(feed.Steps, "V");
  EXPECT_EQ(encoder->LastVideoPts, 0);
  while (feed.Steps.find('A') == std::string::npos && feed.FramesDelivered < feed.Frames) encoder->Encode();
  const size_t leadingVideo = feed.Steps.find('A');
  EXPECT_GT(leadingVideo, 10u);
  // Sound is asked for only once a written video packet is ahead of it.
  for (const int64_t pts : feed.VideoPtsAtAudio) EXPECT_GT(pts, 0);

  for (int32_t step = 0; step < 10000 && feed.FramesDelivered < feed.Frames; ++step) encoder->Encode();
  // The encoder still holds the last frames' packets, and so the sound
  // stays behind the picture until the drain.
  EXPECT_LT(feed.SamplesDelivered, 3 * 44100 - 4 * 1024);
  encoder->CloseFile(true);
  EXPECT_FALSE(encoder->IsFailed());
  stream.Reset();
  // The drain wrote the sound up to the last video packet: 3 s each.
  const auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("nb_read_frames"), "90");
  EXPECT_NEAR(std::stod(streams[1].at("duration")), 3.0, 0.1);
  EXPECT_NEAR(static_cast<double>(feed.SamplesDelivered), 3.0 * 44100, 3 * 1024);
}

// An output given up (a stopped encode) is let go at once: the encoders'
// backlog is neither drained nor followed by more sound, and no trailer is
// written; the encoder is free for the next output.
TEST_F(FFEncoderEncode, AnOutputGivenUpIsLetGoWithoutDraining) {
  const std::string path = fFolder.File("given-up.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Frames = 90;
  feed.SoundSeconds = 10;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"given-up.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  for (int32_t step = 0; step < 10000 && feed.FramesDelivered < feed.Frames; ++step) encoder->Encode();
  ASSERT_EQ(feed.FramesDelivered, feed.Frames);
  const std::string stepsBefore = feed.Steps;
  const int64_t samplesBefore = feed.SamplesDelivered;
  encoder->CloseFile(false);
  EXPECT_FALSE(encoder->IsFailed());
  EXPECT_EQ(feed.Steps, stepsBefore) << "nothing more was encoded";
  EXPECT_EQ(feed.SamplesDelivered, samplesBefore);
  stream.Reset();
  EXPECT_TRUE(ProbeStreams(path).empty()) << "no trailer: the file was given up";

  // Opened again, the encoder writes a whole file.
  const std::string next = fFolder.File("next.mp4");
  TRef<TStream> nextStream = WriteStream(next);
  TEncodeFeed again;
  again.Frames = 10;
  again.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(nextStream.Get(), u"next.mp4", u"", u"", TFFEncoder::kVideoOnly, true));
  again.Run(*encoder);
  nextStream.Reset();
  const auto streams = ProbeStreams(next);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("nb_read_frames"), "10");
}

TEST_F(FFEncoderEncode, EveryFrameHoldsItsOwnPictureWhenTheEncoderKeepsFrames) {
  // With B-frames the encoder keeps a reference to each frame it was sent
  // until the frame is coded.
  const std::string path = fFolder.File("bframes.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder(u"mpeg4");
  encoder->VideoBitRate = 2000000;
  TEncodeFeed feed;
  feed.Frames = 30;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"bframes.mp4", u"-bf 2", u"", TFFEncoder::kVideoOnly, true));
  EXPECT_EQ(encoder->VideoContext->max_b_frames, 2);
  feed.Run(*encoder);
  stream.Reset();
  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), 30u);
  for (int32_t i = 0; i < 30; ++i) EXPECT_NEAR(PlaneMean(frames[i], 320, 240, 0), TEncodeFeed::ColourOf(i).Y, 2) << i;
}

TEST_F(FFEncoderEncode, EveryFrameHoldsItsOwnPictureWhenEncoderThreadsKeepFrames) {
  // Frame threads encode the frames they were sent while the next ones are
  // filled; huffyuv is lossless, so every pixel must come back.
  const std::string path = fFolder.File("threads.avi");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->VideoCodecName = u"huffyuv";
  encoder->Width = 640;
  encoder->Height = 480;
  encoder->PixelFormat = AV_PIX_FMT_YUV422P;
  encoder->FrameRateNum = 25;
  TEncodeFeed feed;
  feed.Frames = 24;
  feed.Patterned = true;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"threads.avi", u"-threads 8", u"", TFFEncoder::kVideoOnly, true));
  feed.Run(*encoder);
  stream.Reset();
  const auto frames = DecodeVideo(path, 640, 480, "yuv422p");
  ASSERT_EQ(frames.size(), 24u);
  for (int32_t i = 0; i < 24; ++i) {
    int32_t wrong = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x) wrong += frames[i][y * 640 + x] != TEncodeFeed::PatternOf(0, x, y, i);
    EXPECT_EQ(wrong, 0) << "frame " << i;
  }
}

TEST_F(FFEncoderEncode, TheEndFrameOfAShowWithoutFramesIsBlack) {
  const std::string path = fFolder.File("empty.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"empty.mp4", u"", u"", TFFEncoder::kVideoOnly, true));
  // The encode job sends the frame as it stands when the show has ended.
  EXPECT_TRUE(encoder->EncodeVideoFrame());
  encoder->CloseFile(true);
  stream.Reset();
  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(PlaneMean(frames[0], 320, 240, 0), 16, 1);
  EXPECT_NEAR(PlaneMean(frames[0], 320, 240, 1), 128, 1);
  EXPECT_NEAR(PlaneMean(frames[0], 320, 240, 2), 128, 1);
}

// The caller's own pictures, typed as a decoder leaves a source's frames:
// one intra frame amid B frames. Only their planes may reach the encoder.
struct TOwnPictures {
  static constexpr int32_t kFrames = 30, kSourceKeyFrame = 10;
  bool Refused = false;

  bool Hand(TFFEncoder* encoder, AVFrame*, int32_t index) {
    if (index == 0) Refused = !encoder->SendPictureOf(NewPicture(16, 16, 0).get());
    TFFHolder<AVFrame> picture = NewPicture(320, 240, index);
    picture->pict_type = index == kSourceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_B;
    picture->key_frame = index == kSourceKeyFrame;
    // Let go at once: the encoder holds the planes by reference.
    return encoder->SendPictureOf(picture.get());
  }

  static TFFHolder<AVFrame> NewPicture(int32_t width, int32_t height, int32_t index) {
    TFFHolder<AVFrame> picture(ff::av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (ff::av_frame_get_buffer(picture.get(), 0) < 0) return picture;
    const TYUV colour = TEncodeFeed::ColourOf(index);
    const int32_t values[3] = {colour.Y, colour.U, colour.V};
    for (int32_t plane = 0; plane < 3; ++plane)
      for (int32_t y = 0; y < (plane ? height / 2 : height); ++y)
        std::memset(picture->data[plane] + y * picture->linesize[plane], values[plane], plane ? width / 2 : width);
    return picture;
  }
};

TEST_F(FFEncoderEncode, AHandedPictureIsSentByItsPlanesAloneWithoutItsTypeOrAnotherSize) {
  const std::string path = fFolder.File("handed.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TOwnPictures pictures;
  encoder->OnVideoFrame = TVideoFrameProc::Bind<&TOwnPictures::Hand>(&pictures);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"handed.mp4", u"", u"", TFFEncoder::kVideoOnly, true));
  for (int32_t i = 0; i < TOwnPictures::kFrames; ++i) ASSERT_TRUE(encoder->Encode()) << i;
  encoder->CloseFile(true);
  stream.Reset();
  EXPECT_TRUE(pictures.Refused) << "a picture of another size";

  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), static_cast<size_t>(TOwnPictures::kFrames));
  for (int32_t i = 0; i < TOwnPictures::kFrames; ++i)
    EXPECT_NEAR(PlaneMean(frames[i], 320, 240, 1), TEncodeFeed::ColourOf(i).U, 2) << i;
  // The stream's own choices: one key frame at the start, no B frames.
  const std::vector<bool> keys = ProbeKeyFrames(path);
  ASSERT_EQ(keys.size(), frames.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], i == 0) << i;
  const std::string types = RunToolOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path});
  EXPECT_EQ(types.find('B'), std::string::npos) << types;
}

TEST_F(FFEncoderEncode, AudioFramesAreStampedFromZero) {
  TRef<TStream> stream = TRef<TStream>::Adopt(new TMemoryStream());
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->AudioCodecName = u"aac";
  TEncodeFeed feed;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"a.mp4", u"", u"", TFFEncoder::kAudioOnly, true));
  ASSERT_TRUE(encoder->Encode());
  EXPECT_EQ(encoder->AudioFrame->pts, 0);
  ASSERT_TRUE(encoder->Encode());
  EXPECT_EQ(encoder->AudioFrame->pts, 1024);
}

TEST_F(FFEncoderEncode, CallbackFailuresAnswerFalseWithoutSending) {
  TRef<TStream> stream = TRef<TStream>::Adopt(new TMemoryStream());
  TRef<TFFEncoder> encoder = Mp4Encoder();
  encoder->OnVideoFrame = TVideoFrameProc::Of<&NoPicture>();
  encoder->OnAudioData = TAudioDataProc::Of<&NoSound>();
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"c.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  EXPECT_FALSE(encoder->Encode());
  EXPECT_EQ(encoder->VideoFramesSent, 0);
  EXPECT_FALSE(encoder->IsFailed());
  // Sound is asked for once the video is ahead; its failure is logged.
  encoder->LastVideoPts = 1000;
  TLogRecorder log;
  EXPECT_FALSE(encoder->Encode());
  EXPECT_TRUE(log.Saw("Failed in Get Audio Callback"));
  EXPECT_EQ(encoder->AudioFramesSent, 0);
}

TEST(FFAudioResampler, S16StereoIntoPlanarFloatGivesFourBytesPerSampleAndChannel) {
  TRef<TFFEncoder> loader = MakeRef<TFFEncoder>();  // loads FFmpeg
  TFFHolder<AVFrame> frame(ff::av_frame_alloc());
  ASSERT_TRUE(frame);
  frame->nb_samples = 1024;
  frame->format = AV_SAMPLE_FMT_FLTP;
  ff::av_channel_layout_default(&frame->ch_layout, 2);
  ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  TRef<TFFAudioResampler> resampler = MakeRef<TFFAudioResampler>();
  resampler->OutFrame = frame.get();
  ASSERT_TRUE(resampler->Init());
  EXPECT_EQ(resampler->InSampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(resampler->OutSampleFormat, AV_SAMPLE_FMT_FLTP);
  EXPECT_FALSE(resampler->Init());  // only once

  std::vector<int16_t> input(2 * 1024);
  for (size_t i = 0; i < 1024; ++i) {
    input[2 * i] = 16384;
    input[2 * i + 1] = -8192;
  }
  resampler->InputData = reinterpret_cast<const uint8_t*>(input.data());
  EXPECT_EQ(resampler->Resample(), 1024 * 2 * 4);
  const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
  const auto* right = reinterpret_cast<const float*>(frame->extended_data[1]);
  EXPECT_FLOAT_EQ(left[500], 0.5f);
  EXPECT_FLOAT_EQ(right[500], -0.25f);
}

TEST(FFAudioResampler, InitFailsWithoutAnOutputFrame) {
  TRef<TFFEncoder> loader = MakeRef<TFFEncoder>();
  TRef<TFFAudioResampler> resampler = MakeRef<TFFAudioResampler>();
  EXPECT_FALSE(resampler->Init());
  EXPECT_EQ(resampler->Resample(), 0);
}

}  // namespace
}  // namespace tamrel
