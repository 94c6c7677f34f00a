#include "media/ffmpeg/FFMpegVideoSource2.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/files/kpFileUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/HWDeviceStandIn.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/kits/media/TestYUVImage.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

using TBytes = std::vector<uint8_t>;

// Arguments for the tool's lavfi testsrc2 input of a given size, rate and length in seconds; the
// rate may be a fraction such as 30000/1001.
std::vector<std::string> Pattern(const std::string& size, const std::string& rate, double seconds) {
  return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds)};
}

// 160 x 120 H.264 at a frame rate, two seconds, a key frame every 25 frames.
std::string RateClip(const std::string& rate) {
  std::string name = "rate-" + rate + ".mp4";
  // The rate goes into the file name with '/' replaced, so 30000/1001 names one file and not a
  // folder.
  std::replace(name.begin(), name.end(), '/', '-');
  return MediaFixture(name, Join(Join(Pattern("160x120", rate, 2), kX264), {"-g", "25"}));
}

std::string LongClip() {  // 500 frames
  return MediaFixture("long-500.mp4", Join(Join(Pattern("160x120", "25", 20), kX264), {"-g", "50"}));
}

std::string ShakyClip() {
  // The crop window moves sinusoidally over a larger pattern, so consecutive frames shift and
  // stabilisation has motion to remove.
  return MediaFixture("shaky.mp4", Join({"-f", "lavfi", "-i",
                                         "testsrc2=size=480x360:rate=25:duration=2,"
                                         "crop=320:240:'80+60*sin(2*PI*t*1.5)':'60+40*sin(2*PI*t*2)'"},
                                        Join(kX264, {"-g", "25"})));
}

std::string HeavyClip() {  // 1080p30: above 30000000 pixels per second
  // 1920 × 1080 × 30 = 62208000 pixels per second.
  return MediaFixture("heavy-1080p30.mp4", Join(Join(Pattern("1920x1080", "30", 1), kX264), {"-g", "30"}));
}

// The file stream is handed over with ownership; the name defaults to the path, and a different
// one lets a test give the source a name other than its file's.
TRef<TVideoSource2> OpenSource(const std::string& path, const TVideoExtParams& ext = {},
                               THWDeviceState& device = HWDevice(), const UString& name = {}) {
  return MakeRef<TVideoSource2>(FileStreamOf(path).Detach(), true, name.empty() ? FromFileSystemName(path) : name,
                                ext, device);
}

// The frame the source stands on, packed; empty when it does not copy.
TBytes CurrentFrameOf(TVideoSource2& source) {
  // The image takes the source's own size, so the copy is asked for no scaling.
  TRef<TTestYUVImage> image =
      MakeRef<TTestYUVImage>(source.Params.Size.X, source.Params.Size.Y, TTestYUVImage::kYUV8);
  if (!source.CopyToYUVImage(image.Get())) return {};
  return Packed(*image);
}

// Frame of a raw 4:2:0 dump: each frame is width × height × 3/2 bytes (160 × 120 gives 28800), and
// an index the dump does not reach gives an empty vector.
TBytes ToolFrame(const TBytes& frames, TPoint size, int64_t index) {
  const std::size_t bytes = static_cast<std::size_t>(size.X) * size.Y * 3 / 2;
  if ((index + 1) * bytes > frames.size()) return {};
  return TBytes(frames.begin() + index * bytes, frames.begin() + (index + 1) * bytes);
}

// Each test gets its own folder and a loaded FFmpeg; CopyClip puts a fixture under a relative path
// in that folder, making its parent folders, so a test chooses the file's name and folder.
class VideoSource2Test : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_TRUE(LoadFFmpeg(0));
  }
  std::string CopyClip(const std::string& clip, const std::string& relative) {
    std::filesystem::create_directories(Native(relative).parent_path());
    std::filesystem::copy_file(clip, Native(relative), std::filesystem::copy_options::overwrite_existing);
    return Native(relative).string();
  }
};

// --- Index access -----------------------------------------------------------------------------------

struct TRateCase {
  const char* Rate;
  int32_t Num, Den;
  // Frames ahead the source decodes forward rather than seeking: FramesPerUs × 100000 truncated,
  // which the cases fix at 2 for 25 and 30 fps and 5 for 50 fps.
  int64_t Reach;
};
void PrintTo(const TRateCase& c, std::ostream* out) { *out << c.Rate; }

class ReachTest : public VideoSource2Test, public ::testing::WithParamInterface<TRateCase> {};

// Standing on frame 10: up to the reach ahead decodes forward, one further
// seeks, one back seeks, the same frame costs nothing; every frame is the
// tool's.
TEST_P(ReachTest, ForwardWithinATenthOfASecondElseSeek) {
  const std::string clip = RateClip(GetParam().Rate);
  ASSERT_FALSE(clip.empty());
  const TBytes expected = ToolFrames(clip);
  TRef<TVideoSource2> source = OpenSource(clip);
  ASSERT_TRUE(source->Decoder);
  EXPECT_EQ(source->Params.FrameRateNum, GetParam().Num);
  EXPECT_EQ(source->Params.FrameRateDen, GetParam().Den);
  EXPECT_EQ(static_cast<int64_t>(std::trunc(source->FramesPerUs * 100000)), GetParam().Reach);
  TFFMpegVideo& decoder = *source->Decoder;
  // Asserts that the source lands on index and checks its decodes and seeks; decodes of -1 skips
  // the decode count, used where a seek decodes from a key frame.
  const auto request = [&](int64_t index, int64_t decodes, int64_t seeks) {
    const int64_t decodesBefore = decoder.DecodeCalls, seeksBefore = decoder.SeekCalls;
    ASSERT_TRUE(source->SeekFrame(index)) << index;
    EXPECT_EQ(source->CurrentFrame, index);
    if (decodes >= 0) {
      EXPECT_EQ(decoder.DecodeCalls - decodesBefore, decodes) << "to frame " << index;
    }
    EXPECT_EQ(decoder.SeekCalls - seeksBefore, seeks) << "to frame " << index;
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, index)) << "frame " << index;
  };
  const int64_t reach = GetParam().Reach;
  // The first request on a fresh source seeks.
  request(10, -1, 1);
  // Exactly reach frames ahead: one decode per frame and no seek.
  request(10 + reach, reach, 0);
  // From 10 + reach this is reach + 1 ahead, one past the reach, so it seeks.
  request(10 + 2 * reach + 1, -1, 1);
  // One frame back also seeks.
  request(10 + 2 * reach, -1, 1);
  request(10 + 2 * reach, 0, 0);
  request(0, -1, 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, ReachTest,
                         ::testing::Values(TRateCase{"25", 25, 1, 2}, TRateCase{"30", 30, 1, 2},
                                           TRateCase{"30000/1001", 30000, 1001, 2}, TRateCase{"50", 50, 1, 5}));

struct TClipCase {
  const char* Name;
  std::string (*Fixture)();
};
void PrintTo(const TClipCase& c, std::ostream* out) { *out << c.Name; }

class RandomOrderTest : public VideoSource2Test, public ::testing::WithParamInterface<TClipCase> {};

// A fixed-seed shuffle visits all 50 frames with forward steps and backward jumps mixed; the tail
// adds steps of one, a repeat of the frame in hand, and both ends.
TEST_P(RandomOrderTest, EveryFrameIsTheToolsInAnyOrder) {
  const std::string clip = GetParam().Fixture();
  ASSERT_FALSE(clip.empty());
  const TBytes expected = ToolFrames(clip);
  TRef<TVideoSource2> source = OpenSource(clip);
  ASSERT_TRUE(source->Decoder);
  ASSERT_EQ(source->Params.FrameCount, 50);
  std::vector<int64_t> order(50);
  for (int64_t i = 0; i < 50; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(20261214));
  order.insert(order.end(), {7, 8, 9, 9, 49, 0});
  for (const int64_t index : order) {
    ASSERT_TRUE(source->SeekFrame(index)) << index;
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, index)) << "frame " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, RandomOrderTest,
                         ::testing::Values(TClipCase{"H264", H264Fixture}, TClipCase{"MPEG4", Mpeg4Fixture},
                                           TClipCase{"VP9", Vp9Fixture},
                                           TClipCase{"H264BFramesSecondStream", VideoSecondFixture}));

// --- Decoding threads ----------------------------------------------------------------------------

struct TThreadCase {
  const char* Name;
  bool MultiThread;
  int32_t MaxThreads;
  int32_t (*Expected)(int32_t uncapped);  // of the count a threaded source takes without a cap
};
void PrintTo(const TThreadCase& c, std::ostream* out) { *out << c.Name; }

class ThreadsTest : public VideoSource2Test, public ::testing::WithParamInterface<TThreadCase> {};

// A cap lowers the threads the processors give a threaded source, never
// raises them nor threads a source that is not threaded; every frame,
// read in order as an encode reads them, is the tool's.
TEST_P(ThreadsTest, ACapLimitsTheThreadsAndTheFramesStayTheTools) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  TVideoExtParams threaded;
  threaded.MultiThread = true;
  // The uncapped count depends on the machine's processors, so each case's expectation is a
  // function of it rather than a number.
  TRef<TVideoSource2> uncapped = OpenSource(clip, threaded);
  ASSERT_TRUE(uncapped->Decoder);
  TVideoExtParams ext;
  ext.MultiThread = GetParam().MultiThread;
  ext.MaxThreads = GetParam().MaxThreads;
  TRef<TVideoSource2> source = OpenSource(clip, ext);
  ASSERT_TRUE(source->Decoder);
  EXPECT_EQ(source->Decoder->ThreadCount, GetParam().Expected(uncapped->Decoder->ThreadCount));
  const TBytes expected = ToolFrames(clip);
  // Every frame read in order, through the decoder with the thread count under test.
  for (int64_t i = 0; i < source->Params.FrameCount; ++i) {
    ASSERT_TRUE(source->SeekFrame(i)) << i;
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, i)) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Caps, ThreadsTest,
    ::testing::Values(TThreadCase{"NoCap", true, 0, [](int32_t uncapped) { return uncapped; }},
                      TThreadCase{"CapOfTwo", true, 2, [](int32_t uncapped) { return std::min(uncapped, 2); }},
                      TThreadCase{"CapOfOne", true, 1, [](int32_t) { return 1; }},
                      TThreadCase{"CapAboveTheProcessors", true, 64, [](int32_t uncapped) { return uncapped; }},
                      TThreadCase{"CapWithoutThreading", false, 2, [](int32_t) { return 1; }}));

// --- The threads of a decoder that feeds an encoder --------------------------------------------

struct TFeedingCase {
  const char* Name;
  TPoint Size;
  double FrameRate;
  int64_t BitRate;
  int32_t Processors;
  int32_t Threads;
};
void PrintTo(const TFeedingCase& c, std::ostream* out) { *out << c.Name; }

class FeedingThreadsTest : public ::testing::TestWithParam<TFeedingCase> {};

// A clip costly to decode (a camera's bit rate) takes threads up to the
// processors; a cheap one (a flat pattern's) keeps two.
TEST_P(FeedingThreadsTest, TheThreadsFollowTheClipsCostUpToTheProcessors) {
  const TFeedingCase& c = GetParam();
  EXPECT_EQ(FeedingDecodingThreads(c.Size, c.FrameRate, c.BitRate, c.Processors), c.Threads);
}

// From the rows: a flat pattern keeps 2 threads whatever the processors; a camera's bit rate takes
// more with its cost, 4 of 4, 4 of 8 at 720p, 6 of 8 at 1440×1080, 8 of 16 at 1080p25 and 16 of 32
// at 1080p50; an unknown bit rate counts as a camera's, an unknown rate as 25 fps; one or no
// processors give 1 and no size gives 2.
INSTANTIATE_TEST_SUITE_P(
    Clips, FeedingThreadsTest,
    ::testing::Values(
        TFeedingCase{"Flat1080p", {1920, 1080}, 25, 5'000'000, 4, 2},
        TFeedingCase{"Flat1080pManyProcessors", {1920, 1080}, 25, 5'000'000, 64, 2},
        TFeedingCase{"Flat720p", {1280, 720}, 25, 2'400'000, 8, 2},
        TFeedingCase{"SmallAndCheap", {640, 360}, 30, 1'000'000, 8, 2},
        TFeedingCase{"Camera1080pOnFourProcessors", {1920, 1080}, 25, 52'000'000, 4, 4},
        TFeedingCase{"Camera1080pOnSixteen", {1920, 1080}, 25, 52'000'000, 16, 8},
        TFeedingCase{"Camera720pOnEight", {1280, 720}, 25, 22'000'000, 8, 4},
        TFeedingCase{"Camera4x3OnEight", {1440, 1080}, 25, 39'000'000, 8, 6},
        TFeedingCase{"Camera1080p50OnThirtyTwo", {1920, 1080}, 50, 100'000'000, 32, 16},
        TFeedingCase{"UnknownBitRateCountsAsACamerasDetail", {1920, 1080}, 25, 0, 16, 8},
        TFeedingCase{"UnknownFrameRateCountsAs25", {1920, 1080}, 0, 5'000'000, 8, 2},
        TFeedingCase{"OneProcessor", {1920, 1080}, 25, 52'000'000, 1, 1},
        TFeedingCase{"NoProcessorsReported", {1920, 1080}, 25, 52'000'000, 0, 1},
        TFeedingCase{"NoSize", {0, 0}, 25, 52'000'000, 8, 2}));

// A source opened to feed an encoder takes the threads its stream's facts
// and the processors of the process give, under the cap where one is set.
TEST_F(VideoSource2Test, AFeedingSourceTakesTheThreadsOfItsClip) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  TVideoExtParams ext;
  ext.MultiThread = true;
  ext.ThreadsFollowClip = true;
  TRef<TVideoSource2> source = OpenSource(clip, ext);
  ASSERT_TRUE(source->Decoder);
  const TVideoStreamInfo& info = source->Decoder->StreamInfo;
  // The fixture must report a bit rate, so the expectation uses the clip's own facts rather than
  // the unknown-rate case.
  ASSERT_GT(info.BitRate, 0);
  EXPECT_EQ(source->Decoder->ThreadCount,
            FeedingDecodingThreads({info.Width, info.Height},
                                   static_cast<double>(info.FrameRate.Num) / info.FrameRate.Den, info.BitRate,
                                   UsableProcessorCount()));
  // A cap of 1 wins over the count the clip's facts give.
  ext.MaxThreads = 1;
  TRef<TVideoSource2> capped = OpenSource(clip, ext);
  ASSERT_TRUE(capped->Decoder);
  EXPECT_EQ(capped->Decoder->ThreadCount, 1);
}

// An image of another size than the frame's is filled with the frame
// resampled as the tool's bicubic scaler resamples it.
TEST_F(VideoSource2Test, AnImageOfAnotherSizeGetsTheToolsBicubicResampling) {
  const std::string clip = RateClip("25");
  ASSERT_FALSE(clip.empty());
  TRef<TVideoSource2> source = OpenSource(clip);
  ASSERT_TRUE(source->ScalesToImage());
  // Sizes below, off the ratio of and above the 160×120 frame, at frames 0 and 13, a key frame and
  // one inside its group of 25.
  for (const TPoint size : {TPoint{80, 60}, TPoint{112, 64}, TPoint{240, 180}}) {
    SCOPED_TRACE(std::to_string(size.X) + "x" + std::to_string(size.Y));
    const TBytes expected =
        ToolFrames(clip, "scale=" + std::to_string(size.X) + ":" + std::to_string(size.Y) + ":flags=bicubic");
    for (const int64_t index : {int64_t{0}, int64_t{13}}) {
      ASSERT_TRUE(source->SeekFrame(index));
      TRef<TTestYUVImage> image = MakeRef<TTestYUVImage>(size.X, size.Y, TTestYUVImage::kYUV8);
      ASSERT_TRUE(source->CopyToYUVImage(image.Get()));
      EXPECT_EQ(Packed(*image), ToolFrame(expected, size, index)) << "frame " << index;
    }
  }
}

// A full-range clip reaches the image in studio range, as the tool converts
// it, not with its levels read as studio ones: H.264 decodes such a clip as
// YUVJ420P, VP9 as YUV420P marked full range.
TEST_F(VideoSource2Test, AFullRangeClipIsWrittenInStudioRange) {
  const std::vector<std::string> fullRange = {"-pix_fmt", "yuvj420p", "-color_range", "pc"};
  const std::string clips[] = {
      MediaFixture("full-range.mp4", Join(Pattern("96x64", "25", 0.2), Join(kX264, fullRange))),
      MediaFixture("full-range-vp9.webm", Join(Pattern("96x64", "25", 0.2),
                                               {"-vf", "scale=out_range=full,format=yuv420p", "-c:v", "libvpx-vp9",
                                                "-deadline", "realtime", "-color_range", "pc"}))};
  for (const std::string& clip : clips) {
    SCOPED_TRACE(clip);
    ASSERT_FALSE(clip.empty());
    TRef<TVideoSource2> source = OpenSource(clip);
    // The reference converts to studio range with the tool's scaler; each byte may differ from it
    // by one level.
    const TBytes expected = ToolFrames(clip, "scale=out_range=tv,format=yuv420p");
    for (const int64_t index : {int64_t{0}, int64_t{3}}) {
      ASSERT_TRUE(source->SeekFrame(index));
      const TBytes frame = CurrentFrameOf(*source), tool = ToolFrame(expected, source->Params.Size, index);
      ASSERT_EQ(frame.size(), tool.size());
      int32_t largest = 0;
      for (std::size_t i = 0; i < frame.size(); ++i) largest = std::max(largest, std::abs(frame[i] - tool[i]));
      EXPECT_LE(largest, 1) << "frame " << index;
      // The first 96 × 64 bytes of the packed frame are luma; none may lie below 16.
      EXPECT_GE(static_cast<int32_t>(*std::min_element(frame.begin(), frame.begin() + 96 * 64)), 16)
          << "luma below studio black";
    }
  }
}

// A request past the end lands on the last frame 499 and records it as LastGoodFrame; later
// requests past the end are clamped onto it without a seek, and a negative index lands on 0.
TEST_F(VideoSource2Test, RequestsBeyondTheEndSettleOnTheLastFrame) {
  const std::string clip = LongClip();
  ASSERT_FALSE(clip.empty());
  const TBytes expected = ToolFrames(clip);
  TRef<TVideoSource2> source = OpenSource(clip);
  ASSERT_EQ(source->Params.FrameCount, 500);
  // SeekFrame answers true for 100000: the request settles on the last frame rather than failing.
  EXPECT_TRUE(source->SeekFrame(100000));
  EXPECT_EQ(source->LastGoodFrame, 499);
  EXPECT_EQ(source->CurrentFrame, 499);
  EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, 499));
  const int64_t seeks = source->Decoder->SeekCalls;
  EXPECT_TRUE(source->SeekFrame(600));  // clamped onto the frame it stands on
  EXPECT_EQ(source->Decoder->SeekCalls, seeks);
  EXPECT_EQ(source->CurrentFrame, 499);
  EXPECT_TRUE(source->SeekFrame(250));
  EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, 250));
  EXPECT_TRUE(source->SeekFrame(-5));
  EXPECT_EQ(source->CurrentFrame, 0);
}

// A render reads frames in order and asks for the one after the last: the
// decoder keeps the last frame, which then stands for it without decoding
// the last key frame's group again (twice, it was).
TEST_F(VideoSource2Test, SteppingPastTheEndSettlesOnTheLastFrameWithoutSeekingBack) {
  const std::string clip = LongClip();
  ASSERT_FALSE(clip.empty());
  const TBytes expected = ToolFrames(clip);
  TRef<TVideoSource2> source = OpenSource(clip);
  ASSERT_EQ(source->Params.FrameCount, 500);
  // Frames 480 to 499 in order, so the decoder stands on the last one.
  for (int64_t index = 480; index < 500; ++index) ASSERT_TRUE(source->SeekFrame(index)) << index;
  const int64_t seeks = source->Decoder->SeekCalls, decodes = source->Decoder->DecodeCalls;
  EXPECT_FALSE(source->SeekFrame(500)) << "the step past the end finds no frame";
  // The failed step records that the last frame is known, so later steps past the end can stand on
  // 499.
  EXPECT_TRUE(source->LastFrameKnown);
  EXPECT_EQ(source->LastGoodFrame, 499);
  for (const int64_t past : {int64_t{500}, int64_t{501}}) {
    EXPECT_TRUE(source->SeekFrame(past)) << past;
    EXPECT_EQ(source->CurrentFrame, 499);
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, 499)) << past;
  }
  // Both steps past the end together cost no seek and at most two decodes.
  EXPECT_EQ(source->Decoder->SeekCalls, seeks);
  EXPECT_LE(source->Decoder->DecodeCalls - decodes, 2);
  EXPECT_TRUE(source->SeekFrame(250));
  EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, 250));
}

TEST_F(VideoSource2Test, TruncatedClipGivesFramesUpToTheCut) {
  // Half of a Matroska file with a key frame every 10 frames: frames decode in order up to the
  // cut, more than 5 and fewer than 50 of them.
  const std::string whole = MediaFixture("truncate-me.mkv", Join(Join(Pattern("160x120", "25", 2), kX264),
                                                                 {"-g", "10"}));
  ASSERT_FALSE(whole.empty());
  const TBytes expected = ToolFrames(whole);
  TBytes bytes = FileBytes(whole);
  bytes.resize(bytes.size() / 2);
  MakeFile("cut.mkv", std::string(bytes.begin(), bytes.end()));
  TRef<TVideoSource2> source = OpenSource(Native("cut.mkv").string());
  ASSERT_TRUE(source->Decoder);
  int64_t decoded = 0;
  // Stops at the first frame SeekFrame cannot give.
  while (decoded < 50 && source->SeekFrame(decoded)) {
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, decoded)) << decoded;
    ++decoded;
  }
  EXPECT_GT(decoded, 5);
  EXPECT_LT(decoded, 50);
  // A frame past the cut settles on the last good frame, which lies before the first one that
  // failed.
  EXPECT_TRUE(source->SeekFrame(49));
  EXPECT_GT(source->LastGoodFrame, 0);
  EXPECT_LT(source->LastGoodFrame, decoded);
  EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, source->LastGoodFrame));
  EXPECT_TRUE(source->SeekFrame(1000));
  EXPECT_EQ(source->CurrentFrame, source->LastGoodFrame);
}

// Damage in the middle of a clip: the frames are read in order as a render
// does, and the damaged stretch is decoded once, without seeking back to
// decode it again, and logged once.
TEST_F(VideoSource2Test, ADamagedMiddleIsDecodedOnceAndLoggedOnce) {
  const std::string whole = LongClip();
  ASSERT_FALSE(whole.empty());
  TBytes bytes = FileBytes(whole);
  std::mt19937 noise(1);
  // 20000 bytes of seeded noise from the middle of the file on.
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 20000; ++i) bytes[i] = static_cast<uint8_t>(noise());
  MakeFile("damaged.mp4", std::string(bytes.begin(), bytes.end()));
  TLogRecorder log;
  TRef<TVideoSource2> source = OpenSource(Native("damaged.mp4").string());
  ASSERT_TRUE(source->Decoder);
  int32_t delivered = 0;
  // Each index requested once, in order, counting the frames SeekFrame delivers.
  for (int64_t i = 0; i < 500; ++i) delivered += source->SeekFrame(i) ? 1 : 0;
  EXPECT_EQ(source->Decoder->SeekCalls, 0) << "the frames after the damage keep their indices: no seek back";
  // 550 keeps the decodes within a tenth above one per frame.
  EXPECT_LT(source->Decoder->DecodeCalls, 550);
  // At most 5 of the 500 frames may go undelivered.
  EXPECT_GE(delivered, 495);
  // Lines are counted by their prefix, so the one stretch must give exactly one line however many
  // packets it spans.
  const auto damageLine = [](const std::string& line) { return line.find("ffmpeg: Damaged data passed over") == 0; };
  EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(), damageLine), 1);
}

struct TDamageCase {
  const char* Name;
  bool Sound;
  bool MultiThread;  // a threaded decoder reports broken pictures when they are received
};
void PrintTo(const TDamageCase& c, std::ostream* out) { *out << c.Name; }

class DamagedClipTest : public VideoSource2Test, public ::testing::WithParamInterface<TDamageCase> {};

// Noise over the middle third of the file's bytes, the frames read in
// order as a render reads them: what decodes comes at its own index, the
// frames the damage took are stood in for by a neighbour without a seek
// back, the seconds before the damage and after the next key frame are the
// clip's own frames, and the log names each stretch of damage once.
TEST_P(DamagedClipTest, FramesKeepTheirIndicesAcrossTheDamage) {
  const std::string clip = KeyedClipFixture(GetParam().Sound);
  // The damaged copy's name records whether the clip has sound.
  const std::string damaged =
      DamagedCopyFixture(clip, std::string(GetParam().Sound ? "keyed-8s-tone" : "keyed-8s") + "-damaged.mp4");
  ASSERT_FALSE(damaged.empty());
  TVideoExtParams ext;
  ext.MultiThread = GetParam().MultiThread;
  // The intact clip, opened with the same threading, gives the expected frames; only the damaged
  // one is opened under the recorder, so only its lines are counted.
  TRef<TVideoSource2> whole = OpenSource(clip, ext);
  TLogRecorder log;
  TRef<TVideoSource2> broken = OpenSource(damaged, ext);
  ASSERT_TRUE(whole->Decoder && broken->Decoder);
  // Of 200 frames, indices 0 to 49 (count / 4) lie before the damage and 170 to 199 (200 × 17 / 20
  // = 170) after the next key frame.
  const int64_t count = whole->Params.FrameCount;
  ASSERT_EQ(count, 200);
  int64_t delivered = 0, before = 0, after = 0;
  for (int64_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(whole->SeekFrame(i));
    const TBytes expected = CurrentFrameOf(*whole);
    const TBytes ours = broken->SeekFrame(i) ? CurrentFrameOf(*broken) : TBytes();
    delivered += ours.empty() ? 0 : 1;
    if (i < count / 4) before += ours == expected ? 1 : 0;
    if (i >= count * 17 / 20) after += ours == expected ? 1 : 0;
  }
  // At least 180 of the 200 frames delivered.
  EXPECT_GE(delivered, count * 9 / 10);
  EXPECT_EQ(before, count / 4);
  EXPECT_EQ(after, count - count * 17 / 20);
  // As many seeks as the intact clip: the damage adds none.
  EXPECT_EQ(broken->Decoder->SeekCalls, whole->Decoder->SeekCalls) << "the damage is decoded once";
  const TPacketStream& packets = broken->Decoder->Input->Packets;
  // More than 10 damaged packets, grouped so the stretches average at least four packets each, and
  // one log line per stretch.
  EXPECT_GT(packets.DamagedPackets, 10);
  EXPECT_LE(packets.DamagedStretches * 4, packets.DamagedPackets)
      << packets.DamagedStretches << " stretches of " << packets.DamagedPackets << " packets";
  const auto damageLine = [](const std::string& line) { return line.find("ffmpeg: Damaged data passed over") == 0; };
  EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(), damageLine), packets.DamagedStretches);
}

INSTANTIATE_TEST_SUITE_P(Clips, DamagedClipTest,
                         ::testing::Values(TDamageCase{"picture and sound", true, false},
                                           TDamageCase{"picture only", false, false},
                                           TDamageCase{"picture and sound, threaded", true, true}));

// --- Parameters -------------------------------------------------------------------------------------

struct TParamsCase {
  const char* Name;
  std::vector<std::string> Options;  // after the pattern input
  const char* Extension;
  const char* Codec;
  TVideoAspect Aspect;
  TVideoColorSpace ColorSpace;
  bool HighBitDepth;
  bool HasAlpha;
  // Expected Params.Rotation in degrees; the Rotated case tags rotate=90 and expects 270.
  int32_t Rotation;
  const char* PixelFormatName;
};
void PrintTo(const TParamsCase& c, std::ostream* out) { *out << c.Name; }

class ParamsTest : public VideoSource2Test, public ::testing::WithParamInterface<TParamsCase> {};

// Each case builds a 1 s clip at 24000/1001 fps, 24 frames, and checks every fact the source takes
// from the stream.
TEST_P(ParamsTest, StreamFactsBecomeParameters) {
  const TParamsCase& c = GetParam();
  const bool wide = c.Aspect == tva_169;
  // The 16:9 cases use 320×180, the rest 160×120.
  const std::vector<std::string> pattern = Pattern(wide ? "320x180" : "160x120", "24000/1001", 1);
  // The rotation goes in as the container's display matrix, which a copy keeps.
  const std::string clip =
      c.Rotation == 0 ? MediaFixture(std::string("params-") + c.Name + c.Extension, Join(pattern, c.Options))
                      : MediaFixture(std::string("params-") + c.Name + c.Extension,
                                     Join({"-i", MediaFixture("params-unrotated.mp4", Join(pattern, kX264))},
                                          c.Options));
  ASSERT_FALSE(clip.empty());
  // Through the default factory, which answers a TFrameSource; the stream is handed over with
  // ownership.
  TRef<TFrameSource> source = CreateFrameSourceDefault(FileStreamOf(clip).Detach(), true, FromFileSystemName(clip));
  ASSERT_TRUE(source);
  const TVideoParams& p = source->Params;
  EXPECT_EQ(p.Codec, Utf8ToUtf16(c.Codec));
  EXPECT_EQ(p.FrameRateNum, 24000);
  EXPECT_EQ(p.FrameRateDen, 1001);
  EXPECT_DOUBLE_EQ(p.FrameRate, 24000.0 / 1001);
  // An MPEG program stream carries no frame count: its count comes from the
  // container's estimate of the duration.
  if (std::string(c.Extension) == ".mpg") EXPECT_NEAR(p.FrameCount, 24, 1);
  else EXPECT_EQ(p.FrameCount, 24);
  EXPECT_EQ(p.Size.X, wide ? 320 : 160);
  EXPECT_EQ(p.Aspect, c.Aspect);
  EXPECT_EQ(p.ColorSpace, c.ColorSpace);
  EXPECT_EQ(p.HighBitDepth, c.HighBitDepth);
  EXPECT_EQ(p.HasAlpha, c.HasAlpha);
  EXPECT_EQ(p.Rotation, c.Rotation);
  EXPECT_EQ(p.DurationMs, 0);
  EXPECT_FALSE(p.Interlaced);
  EXPECT_FALSE(source->IsHardwareDecoding());
  EXPECT_EQ(source->GetPixelFormatName(), Utf8ToUtf16(c.PixelFormatName));
  // Frames with alpha go to a BGRA image only; the others to planes only.
  TRef<TTestYUVImage> planes = MakeRef<TTestYUVImage>(p.Size.X, p.Size.Y, TTestYUVImage::kYUV8);
  TRef<TTestYUVImage> bgra = MakeRef<TTestYUVImage>(p.Size.X, p.Size.Y, TTestYUVImage::kBGRA);
  EXPECT_EQ(source->CopyToYUVImage(planes.Get()), !c.HasAlpha);
  EXPECT_EQ(source->CopyToYUVImage(bgra.Get()), c.HasAlpha);
  // Exactly one of the two copies succeeds and commits its image.
  EXPECT_EQ(planes->Commits + bgra->Commits, 1);
  // A bitmap of the frame's size takes the frame; one 2 pixels wider is refused.
  EXPECT_TRUE(source->CopyToBitmap(NewSysBitmap(p.Size.X, p.Size.Y, FormatR8G8B8).Get()));
  EXPECT_FALSE(source->CopyToBitmap(NewSysBitmap(p.Size.X + 2, p.Size.Y, FormatR8G8B8).Get()));
  // GetVideoParams answers what the source found, from the cache.
  TVideoParams cached;
  GetVideoParams(cached, FromFileSystemName(clip));
  EXPECT_EQ(cached.Codec, p.Codec);
  EXPECT_EQ(cached.FrameCount, p.FrameCount);
  EXPECT_EQ(cached.Rotation, p.Rotation);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ParamsTest,
    ::testing::Values(
        TParamsCase{"H264", kX264, ".mp4", "H264", tva_43, vcs_BT601, false, false, 0, "YUV420P"},
        TParamsCase{"Wide", {"-c:v", "mpeg4"}, ".avi", "MPEG4", tva_169, vcs_BT601, false, false, 0, "YUV420P"},
        TParamsCase{"MPEG2", {"-c:v", "mpeg2video", "-threads", "1"}, ".mpg", "MPEG2", tva_43, vcs_BT601, false, false, 0, "YUV420P"},
        TParamsCase{"VP9", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}, ".webm", "VP9", tva_43,
                    vcs_BT601, false, false, 0, "YUV420P"},
        TParamsCase{"Tagged709", Join(kX264, {"-colorspace", "bt709"}), ".mp4", "H264", tva_43, vcs_BT709, false,
                    false, 0, "YUV420P"},
        TParamsCase{"BT2020",
                    Join(kX264, {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "bt709"}),
                    ".mp4", "H264", tva_43, vcs_BT2020, false, false, 0, "YUV420P"},
        TParamsCase{"TenBit", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"}, ".mp4", "H264",
                    tva_43, vcs_BT601, true, false, 0, "YUV420P10LE"},
        TParamsCase{"Alpha", {"-c:v", "png", "-pix_fmt", "rgba"}, ".mov", "OTHER", tva_43, vcs_BT601, false, true, 0,
                    "Unknown #26"},
        TParamsCase{"Rotated", {"-c", "copy", "-metadata:s:v:0", "rotate=90"}, ".mp4", "H264", tva_43, vcs_BT601,
                    false, false, 270, "YUV420P"}));

// A stream without a matrix tag is read as players read it: BT.601 up to
// standard definition (narrower than 1280, at most 576 lines), BT.709
// above; a tag always wins.
TEST_F(VideoSource2Test, TheMatrixIsTheTagOrTheSizeConvention) {
  // Each untagged case sits on or just past a limit: 720x576 is on the line limit, 720x580 past
  // it, 1280x480 at the width limit; the tagged cases go against the size convention.
  const struct {
    const char* Size;
    const char* Tag;  // empty: untagged
    TVideoColorSpace Expected;
  } cases[] = {
      {"640x480", "", vcs_BT601},           {"720x576", "", vcs_BT601},
      {"720x580", "", vcs_BT709},           {"1280x480", "", vcs_BT709},
      {"1280x720", "", vcs_BT709},          {"640x480", "bt709", vcs_BT709},
      {"1280x720", "smpte170m", vcs_BT601}, {"1280x720", "bt470bg", vcs_BT601},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = kX264;
    if (*c.Tag) options = Join(options, {"-colorspace", c.Tag});
    // 0.04 s at 25 fps is a single frame, enough for the matrix.
    const std::string clip = MediaFixture(std::string("matrix-") + c.Size + "-" + (*c.Tag ? c.Tag : "none") + ".mp4",
                                          Join(Pattern(c.Size, "25", 0.04), options));
    ASSERT_FALSE(clip.empty()) << c.Size;
    TRef<TFrameSource> source = CreateFrameSourceDefault(FileStreamOf(clip).Detach(), true, FromFileSystemName(clip));
    ASSERT_TRUE(source) << c.Size;
    EXPECT_EQ(source->Params.ColorSpace, c.Expected) << c.Size << " " << c.Tag;
  }
}

// The second answer comes from the cache: the file's bytes are gone by then,
// its size and modification time are not.
TEST_F(VideoSource2Test, GetVideoParamsFillsTheCache) {
  // A copy in the test folder, so overwriting its bytes leaves the shared fixture as it was.
  const std::string clip = CopyClip(H264Fixture(), "cached.mp4");
  TVideoParams first;
  GetVideoParams(first, FromFileSystemName(clip));
  EXPECT_EQ(first.FrameCount, 50);
  EXPECT_EQ(first.Codec, u"H264");
  const auto stamp = std::filesystem::last_write_time(clip);
  const auto size = std::filesystem::file_size(clip);
  // Overwrites the file with zeros of the same size and puts back its modification time, so only
  // the bytes change and a fresh read would find no video.
  std::ofstream(clip, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
  std::filesystem::last_write_time(clip, stamp);
  TVideoParams second;
  GetVideoParams(second, FromFileSystemName(clip));
  EXPECT_EQ(second.FrameCount, 50);
  EXPECT_EQ(second.Size.X, 320);
  EXPECT_EQ(second.Codec, u"H264");
}

// --- Files that are no video --------------------------------------------------------------------------

class TCountedStream : public TMemoryStream {
public:
  // Counts Cleanup calls into a counter the test owns, so the test sees whether the stream was
  // released.
  explicit TCountedStream(std::atomic<int>* releases) : fReleases(releases) {}
  void Cleanup() override {
    ++*fReleases;
    TMemoryStream::Cleanup();
  }

private:
  std::atomic<int>* fReleases;
};

class NoVideoTest : public VideoSource2Test {
protected:
  // A text file, a WAV, an MP3 whose only picture is its cover, an empty file.
  std::vector<std::string> Files() {
    MakeFile("notes.txt", "just some words, no video at all\n");
    MakeFile("empty.mp4", "");
    const std::string wav = MediaFixture("tone.wav", Join(SineTone(0.5), {"-c:a", "pcm_s16le"}));
    // The pattern image goes in as an attached cover picture, so the file has a video stream that
    // is no clip.
    const std::string mp3 = MediaFixture(
        "cover.mp3", Join(Join(SineTone(0.5), Pattern("160x120", "25", 0.04)),
                          {"-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v:0",
                           "attached_pic", "-c:a", "libmp3lame", "-id3v2_version", "3"}));
    return {Native("notes.txt").string(), Native("empty.mp4").string(), wav, mp3};
  }
};

// A stream handed over with Detach is released once when the factory fails; a lent one keeps its
// single reference.
TEST_F(NoVideoTest, FactoryAnswersNilAndReleasesTheOwnedStream) {
  for (const std::string& file : Files()) {
    ASSERT_FALSE(file.empty());
    std::atomic<int> releases{0};
    TRef<TCountedStream> stream = MakeRef<TCountedStream>(&releases);
    const TBytes bytes = FileBytes(file);
    // The empty file writes nothing and leaves an empty stream.
    if (!bytes.empty()) stream->WriteData(bytes, 0, static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    EXPECT_FALSE(CreateFrameSourceDefault(stream.Detach(), true, FromFileSystemName(file))) << file;
    EXPECT_EQ(releases.load(), 1) << file;
    // A stream lent to the factory stays with its owner.
    TRef<TCountedStream> lent = MakeRef<TCountedStream>(&releases);
    EXPECT_FALSE(CreateFrameSourceDefault(lent.Get(), false, FromFileSystemName(file))) << file;
    EXPECT_EQ(lent->RefCount(), 1) << file;
  }
}

// Counts the entries of /proc/self/fd, so it needs Linux; the iterator's own descriptor is counted
// alike in both counts.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(NoVideoTest, UnreadableFilesLeaveNoDescriptorOpen) {
  const std::vector<std::string> files = Files();
  const int before = OpenDescriptors();
  // 60 rounds over four files, so a descriptor left open by any call changes the count.
  for (int round = 0; round < 60; ++round)
    for (const std::string& file : files) {
      TVideoParams params;
      GetVideoParams(params, FromFileSystemName(file));
      EXPECT_EQ(params.FrameRate, 0);
      EXPECT_EQ(params.FrameCount, 0);
    }
  EXPECT_EQ(OpenDescriptors(), before);
}

// --- Presets -----------------------------------------------------------------------------------------

UString Preset(const UString& key) {
  // Answers the filter text stored under the key in the Main section of the presets file.
  TRef<TIniFile> presets = MakeRef<TIniFile>();
  presets->LoadFromFile(VideoFilterPresetsPath());
  return IniReadSectionString(presets.Get(), u"Main", key, {});
}

// Frames 0..count-1 forward, packed; stops at the first that fails.
std::vector<TBytes> AllFrames(TVideoSource2& source, int64_t count) {
  std::vector<TBytes> frames;
  for (int64_t i = 0; i < count && source.SeekFrame(i); ++i) frames.push_back(CurrentFrameOf(source));
  return frames;
}

struct TDenoiseCase {
  int32_t Level;
  const char16_t* Key;
};
void PrintTo(const TDenoiseCase& c, std::ostream* out) { *out << "level" << c.Level; }

class DenoiseTest : public VideoSource2Test, public ::testing::WithParamInterface<TDenoiseCase> {};

TEST_P(DenoiseTest, FramesAreTheToolsThroughThePreset) {
  const UString preset = Preset(GetParam().Key);
  ASSERT_FALSE(preset.empty());
  const std::string clip = H264Fixture();
  // The preset's text runs in the tool for the reference, which must differ from the unfiltered
  // frames so the filter is seen to act.
  const TBytes expected = ToolFrames(clip, Utf16ToUtf8(preset));
  ASSERT_NE(expected, ToolFrames(clip));
  TLogRecorder log;
  TVideoExtParams ext;
  ext.Denoise = true;
  // Level 1 takes DenoiseStrong, levels 2 and 0 DenoiseMedium.
  ext.DenoiseLevel = GetParam().Level;
  TRef<TVideoSource2> source = OpenSource(clip, ext);
  ASSERT_TRUE(source->Decoder);
  EXPECT_EQ(source->Decoder->FilterDescription, preset);
  for (int64_t i = 0; i < 50; ++i) {
    ASSERT_TRUE(source->SeekFrame(i));
    // At 25 fps frame i stands at i × 40000 µs; the filter keeps the timing.
    EXPECT_EQ(source->Decoder->FrameInfo.FrameTime, i * 40000);
    EXPECT_EQ(CurrentFrameOf(*source), ToolFrame(expected, source->Params.Size, i)) << "frame " << i;
  }
  EXPECT_FALSE(source->SeekFrame(50));
  // No filter-graph message in the log.
  EXPECT_FALSE(log.Saw("filter graph"));
}

INSTANTIATE_TEST_SUITE_P(Levels, DenoiseTest,
                         ::testing::Values(TDenoiseCase{1, u"DenoiseStrong"}, TDenoiseCase{2, u"DenoiseMedium"},
                                           TDenoiseCase{0, u"DenoiseMedium"}));

// --- Stabilisation ------------------------------------------------------------------------------------

struct TAnalysis {
  // Progress values the callback received, in order.
  std::vector<double> Progress;
  int32_t Previews = 0;
  int32_t StopAfter = 0;  // 0: never
};

// Callback for AnalyzeStabilization: records the progress and whether a preview came, and answers
// false, stopping the analysis, once StopAfter values have arrived.
bool OnAnalysis(void* userData, TBitmap* preview, double progress) {
  auto& analysis = *static_cast<TAnalysis*>(userData);
  analysis.Progress.push_back(progress);
  if (preview) ++analysis.Previews;
  return analysis.StopAfter == 0 || static_cast<int32_t>(analysis.Progress.size()) < analysis.StopAfter;
}

// The detect filter's options, ending at result= where the transform file's path goes.
constexpr char16_t kDetectPrefix[] = u"vidstabdetect=shakiness=5:result=";

class StabilizationTest : public VideoSource2Test {
protected:
  // Analyses the clip into its transform file; true when the file came out.
  bool Analyse(const std::string& clip, TAnalysis& analysis) {
    const UString name = FromFileSystemName(clip);
    const UString trf = TrfFileName(name);
    EXPECT_TRUE(AnalyzeStabilization(name, trf, kDetectPrefix, {320, 240}, 0, 49, OnAnalysis, &analysis));
    // Success needs both a true answer and a non-empty transform file.
    return PathIsFile(trf) && std::filesystem::file_size(ToFileSystemName(trf)) > 0;
  }
  std::vector<TBytes> Frames(const std::string& clip, bool stabilize) {
    TVideoExtParams ext;
    ext.Stabilize = stabilize;
    ext.StabilizationLevel = 1;
    TRef<TVideoSource2> source = OpenSource(clip, ext);
    // A source without a decoder gives no frames, and the size checks then fail.
    return source->Decoder ? AllFrames(*source, 50) : std::vector<TBytes>();
  }
  // The stabilised frames differ from the plain ones, count for count.
  void ExpectStabilised(const std::string& clip) {
    TLogRecorder log;
    const std::vector<TBytes> plain = Frames(clip, false);
    const std::vector<TBytes> stable = Frames(clip, true);
    ASSERT_EQ(plain.size(), 50u);
    ASSERT_EQ(stable.size(), 50u);
    int32_t differing = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) differing += plain[i] != stable[i];
    // More than half of the 50 frames must change.
    EXPECT_GT(differing, 25);
    EXPECT_FALSE(log.Saw("filter graph"));
  }
};

TEST_F(StabilizationTest, AnalysisWritesTransformsAndStabilisedFramesDiffer) {
  const std::string clip = CopyClip(ShakyClip(), "shaky.mp4");
  TAnalysis analysis;
  ASSERT_TRUE(Analyse(clip, analysis));
  ASSERT_EQ(analysis.Progress.size(), 51u);  // one frame more than asked, as the encoder has always had it
  // Progress is the call count over 50: 1/50 first, 51/50 last, and a preview comes with each
  // call.
  EXPECT_DOUBLE_EQ(analysis.Progress.front(), 1.0 / 50);
  EXPECT_DOUBLE_EQ(analysis.Progress.back(), 51.0 / 50);
  EXPECT_EQ(analysis.Previews, 51);
  ExpectStabilised(clip);
}

// A false answer on the fifth call fails the analysis after five calls; so does a clip that does
// not exist.
TEST_F(StabilizationTest, CallbackStopsTheAnalysis) {
  const std::string clip = CopyClip(ShakyClip(), "stop.mp4");
  TAnalysis analysis;
  analysis.StopAfter = 5;
  const UString name = FromFileSystemName(clip);
  EXPECT_FALSE(AnalyzeStabilization(name, TrfFileName(name), kDetectPrefix, {320, 240}, 0, 49, OnAnalysis, &analysis));
  EXPECT_EQ(analysis.Progress.size(), 5u);
  EXPECT_FALSE(AnalyzeStabilization(u"/no/such/clip.mp4", TrfFileName(u"/no/such/clip.mp4"), kDetectPrefix,
                                    {320, 240}, 0, 49, OnAnalysis, &analysis));
}

// The transform name depends on the folder as well as the file name and is the same on each call;
// a clip without a transform file stabilises to its plain frames.
TEST_F(StabilizationTest, ClipsOfOneNameInTwoFoldersHaveTwoTransformFiles) {
  const std::string first = CopyClip(ShakyClip(), "one/clip.mp4");
  const std::string second = CopyClip(H264Fixture(), "two/clip.mp4");
  const UString a = TrfFileName(FromFileSystemName(first));
  const UString b = TrfFileName(FromFileSystemName(second));
  EXPECT_NE(a, b);
  EXPECT_EQ(TrfFileName(FromFileSystemName(first)), a);
  EXPECT_TRUE(a.ends_with(u".trf"));
  TAnalysis analysis;
  ASSERT_TRUE(Analyse(first, analysis));
  EXPECT_FALSE(PathIsFile(b));  // the other clip has no transforms yet: it is not stabilised
  const std::vector<TBytes> plain = Frames(second, false);
  EXPECT_EQ(Frames(second, true), plain);
}

// Two ways to no filter: no presets file at all, then a transform file deleted after analysis.
TEST_F(StabilizationTest, VanishedTransformsOrMissingPresetsMeanNoFilter) {
  const std::string clip = CopyClip(ShakyClip(), "vanish.mp4");
  const std::vector<TBytes> plain = Frames(clip, false);
  TAnalysis analysis;
  ASSERT_TRUE(Analyse(clip, analysis));
  // No presets file: neither stabilisation nor denoise, and no equaliser.
  VideoFilterPresetsFile = Path("missing/videofilters.ini");
  {
    TLogRecorder log;
    TVideoExtParams ext;
    ext.Stabilize = ext.Denoise = true;
    TRef<TVideoSource2> source = OpenSource(clip, ext);
    EXPECT_EQ(source->Decoder->FilterDescription, u"");
    EXPECT_EQ(AllFrames(*source, 50), plain);
    EXPECT_FALSE(log.Saw("filter graph"));
  }
  // Clearing the override brings back the presets file the other tests use.
  VideoFilterPresetsFile.clear();
  DeletePath(TrfFileName(FromFileSystemName(clip)));
  ASSERT_FALSE(PathIsFile(TrfFileName(FromFileSystemName(clip))));
  EXPECT_EQ(Frames(clip, true), plain);
}

// The transform folder lies in the caches folder: names the filter parser
// treats specially must reach the filters intact.
TEST_F(StabilizationTest, OddFolderNamesReachTheFilters) {
  // Colon, comma, quote, brackets and semicolon are characters the filter-graph syntax treats
  // specially.
  const std::string odd = Native("odd:dir, it's [x];").string();
  std::filesystem::create_directories(odd + "/cache");
  std::filesystem::create_directories(odd + "/tmp");
  const std::string clip = CopyClip(ShakyClip(), "odd:dir, it's [x];/clip: a, b's.mp4");
  const char* oldCache = std::getenv("XDG_CACHE_HOME");
  const char* oldTmp = std::getenv("TMPDIR");
  // Keeps whether each variable was set at all, so the end can restore either state.
  const std::string savedCache = oldCache ? oldCache : "", savedTmp = oldTmp ? oldTmp : "";
  ::setenv("XDG_CACHE_HOME", (odd + "/cache").c_str(), 1);
  ::setenv("TMPDIR", (odd + "/tmp").c_str(), 1);
  FinalizeKxTempFolders();  // the temporary root follows the new caches folder
  const UString trf = TrfFileName(FromFileSystemName(clip));
  EXPECT_TRUE(trf.starts_with(FromFileSystemName(odd))) << ToFileSystemName(trf);
  TAnalysis analysis;
  EXPECT_TRUE(Analyse(clip, analysis));
  ExpectStabilised(clip);
  // Drops the temporary root built on the odd folder before the variables are restored; the next
  // use builds one from the restored values.
  FinalizeKxTempFolders();
  oldCache ? ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
  oldTmp ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}

// Two layers: the path is quoted with \' for the option value, then the graph escapes the comma
// and the quotes; a colon inside the quotes stays, and a quote in the path closes the quoting,
// adds an escaped quote and opens it again.
TEST(EscapeFilterPathTest, QuotesForTheOptionThenEscapesForTheGraph) {
  EXPECT_EQ(EscapeFilterPath(u"/tmp/a.trf"), u"\\'/tmp/a.trf\\'");
  EXPECT_EQ(EscapeFilterPath(u"/a:b,c"), u"\\'/a:b\\,c\\'");
  EXPECT_EQ(EscapeFilterPath(u"it's"), u"\\'it\\'\\\\\\'\\'s\\'");
}

// --- Hardware ----------------------------------------------------------------------------------------

class HardwareSourceTest : public VideoSource2Test {
protected:
  // Records the slots in use before the test; TearDown requires the same number after, so every
  // source must give its slot back.
  void SetUp() override {
    VideoSource2Test::SetUp();
    fBaseline = HardwareSlotsInUse();
  }
  void TearDown() override {
    EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
    VideoSource2Test::TearDown();
  }
  static TVideoExtParams Hardware() {
    TVideoExtParams ext;
    ext.UseHardware = true;
    return ext;
  }
  int32_t fBaseline = 0;
};

// Three openings that must take no slot: a heavy clip with a filter, a 720p30 clip (1280 × 720 ×
// 30 = 27648000 pixels per second) and a heavy clip named as an MTS file.
TEST_F(HardwareSourceTest, SlotsOnlyForHeavyUnfilteredVideo) {
  const std::string heavy = HeavyClip();
  ASSERT_FALSE(heavy.empty());
  {
    TVideoExtParams ext = Hardware();
    ext.Denoise = true;
    TRef<TVideoSource2> source = OpenSource(heavy, ext);
    EXPECT_FALSE(source->IsHardwareDecoding());
    EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
  }
  {
    const std::string hd = MediaFixture("hd-720p30.mp4", Join(Pattern("1280x720", "30", 0.2), kX264));
    TRef<TVideoSource2> source = OpenSource(hd, Hardware());
    ASSERT_TRUE(source->Decoder);
    EXPECT_FALSE(source->IsHardwareDecoding());
    EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
  }
  {
    TRef<TVideoSource2> source = OpenSource(heavy, Hardware(), HWDevice(), u"/videos/CLIP0001.MTS");
    ASSERT_TRUE(source->Decoder);
    EXPECT_FALSE(source->IsHardwareDecoding());
    EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
  }
}

// Eleven heavy sources: the first ten decode in hardware, the eleventh in software, and dropping
// one frees its slot.
TEST_F(HardwareSourceTest, TenHardwareDecodersAtMost) {
  // The counts below are absolute, so no slot may be taken when the test starts.
  ASSERT_EQ(fBaseline, 0);
  const std::string heavy = HeavyClip();
  std::vector<TRef<TFrameSource>> sources;
  for (int32_t i = 0; i < 11; ++i) {
    sources.push_back(CreateFrameSource(FileStreamOf(heavy).Detach(), true, FromFileSystemName(heavy), Hardware()));
    ASSERT_TRUE(sources.back());
    EXPECT_EQ(sources.back()->IsHardwareDecoding(), i < 10) << i;
  }
  EXPECT_EQ(HardwareSlotsInUse(), 10);
  sources.erase(sources.begin());
  EXPECT_EQ(HardwareSlotsInUse(), 9);
  sources.clear();
}

// A stand-in device whose frames are the clip's own format: every decoded
// frame goes through the seam's transfer.
class StandInSourceTest : public HardwareSourceTest {
protected:
  void SetUp() override {
    HardwareSourceTest::SetUp();
    CreateHWDevice(fDevice, u"vaapi", fStandIn);
    ASSERT_TRUE(fDevice.Available);
    fDevice.PixelFormat = AV_PIX_FMT_YUV420P;
    // A user for the test's lifetime, released in TearDown before the slot check.
    AddHWDeviceUser(fDevice);
  }
  void TearDown() override {
    ReleaseHWDeviceUser(fDevice);
    HardwareSourceTest::TearDown();
  }
  TRef<THWDeviceStandIn> fStandIn = MakeRef<THWDeviceStandIn>();
  THWDeviceState fDevice;
};

// The first transfer, met while opening, fails: the source opens again in software, frees its slot
// and gives the software frames without another transfer.
TEST_F(StandInSourceTest, FailingOpenRetriesInSoftwareAndFreesTheSlot) {
  const std::string heavy = HeavyClip();
  const std::vector<TBytes> software = AllFrames(*OpenSource(heavy), 30);
  ASSERT_EQ(software.size(), 30u);
  fStandIn->FailTransferAt = 1;
  TRef<TVideoSource2> source = OpenSource(heavy, Hardware(), fDevice);
  ASSERT_TRUE(source->Decoder);
  EXPECT_EQ(fStandIn->Transfers, 1);
  EXPECT_FALSE(source->IsHardwareDecoding());
  EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
  EXPECT_EQ(AllFrames(*source, 30), software);
  EXPECT_EQ(fStandIn->Transfers, 1);
}

// From frame 10 every transfer fails: frames 10 to 14 fail, six errors are logged with their
// running count before the fallback line, and from frame 15 on the software decoder's frames
// arrive.
TEST_F(StandInSourceTest, FailingTransfersFallBackToSoftwareOnTheSixth) {
  const std::string heavy = HeavyClip();
  const std::vector<TBytes> software = AllFrames(*OpenSource(heavy), 30);
  ASSERT_EQ(software.size(), 30u);
  fStandIn->FailTransferAt = 11;  // frame 10 and every later one
  fStandIn->FailLaterTransfers = true;
  TLogRecorder log;
  TRef<TVideoSource2> source = OpenSource(heavy, Hardware(), fDevice);
  ASSERT_TRUE(source->IsHardwareDecoding());
  EXPECT_EQ(HardwareSlotsInUse(), fBaseline + 1);
  for (int64_t i = 0; i < 30; ++i) {
    const bool ok = source->SeekFrame(i);
    EXPECT_EQ(ok, i < 10 || i >= 15) << i;
    if (ok) {
      EXPECT_EQ(CurrentFrameOf(*source), software[i]) << "frame " << i;
    }
  }
  EXPECT_FALSE(source->IsHardwareDecoding());
  EXPECT_EQ(HardwareSlotsInUse(), fBaseline);
  std::vector<std::string> hardwareLines;
  for (const std::string& line : log.Lines())
    if (line.starts_with("ffmpeg. ")) hardwareLines.push_back(line);
  EXPECT_EQ(hardwareLines, (std::vector<std::string>{
                               "ffmpeg. fHWErrors = 1", "ffmpeg. fHWErrors = 2", "ffmpeg. fHWErrors = 3",
                               "ffmpeg. fHWErrors = 4", "ffmpeg. fHWErrors = 5", "ffmpeg. fHWErrors = 6",
                               "ffmpeg. Fallback to software decoder"}));
}

// Only transfer 11 fails: frame 10 is lost and the count reaches 1, then the next success sets
// HwErrors back to 0 and hardware decoding goes on.
TEST_F(StandInSourceTest, ASuccessInBetweenStartsTheCountAgain) {
  const std::string heavy = HeavyClip();
  fStandIn->FailTransferAt = 11;  // only frame 10
  TLogRecorder log;
  TRef<TVideoSource2> source = OpenSource(heavy, Hardware(), fDevice);
  for (int64_t i = 0; i < 30; ++i) EXPECT_EQ(source->SeekFrame(i), i != 10) << i;
  EXPECT_TRUE(source->IsHardwareDecoding());
  EXPECT_EQ(source->HwErrors, 0);
  EXPECT_TRUE(log.Saw("ffmpeg. fHWErrors = 1"));
  EXPECT_FALSE(log.Saw("fHWErrors = 2"));
}

// A failed positioning leaves the decoder's place unknown: the next request
// seeks, also for a frame within reach of -1.
TEST_F(StandInSourceTest, AFailedFrameMakesTheNextRequestSeek) {
  const std::string heavy = HeavyClip();
  const std::vector<TBytes> software = AllFrames(*OpenSource(heavy), 30);
  ASSERT_EQ(software.size(), 30u);
  fStandIn->FailTransferAt = 11;  // only frame 10
  TRef<TVideoSource2> source = OpenSource(heavy, Hardware(), fDevice);
  for (int64_t i = 0; i < 10; ++i) ASSERT_TRUE(source->SeekFrame(i)) << i;
  EXPECT_FALSE(source->SeekFrame(10));
  // After the failed frame 10, the request for frame 1 must give the software run's frame 1.
  ASSERT_TRUE(source->SeekFrame(1));
  EXPECT_EQ(CurrentFrameOf(*source), software[1]);
}

}  // namespace
}  // namespace tamrel
