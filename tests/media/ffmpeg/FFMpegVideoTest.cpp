#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/HWDeviceStandIn.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int64_t kStep = 40000;  // 25 frames per second
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// The frame's planes packed as the tool writes them.
std::vector<uint8_t> PackedPlanes(const AVFrame& frame) {
  std::vector<uint8_t> bytes;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? frame.width : (frame.width + 1) / 2;
    const int h = plane == 0 ? frame.height : (frame.height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
      bytes.insert(bytes.end(), row, row + w);
    }
  }
  return bytes;
}

class FFMpegVideoTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(LoadFFmpeg(0)); }

  bool OpenClip(const std::string& path) {
    if (path.empty()) return false;
    fStream = FileStreamOf(path);
    return fVideo->Open(fStream.Get(), FromFileSystemName(path));
  }

  TRef<TStream> fStream;
  TRef<TFFMpegVideo> fVideo = MakeRef<TFFMpegVideo>();
};

// --- Every frame in order ----------------------------------------------------------

struct TVideoClipCase {
  const char* Name;
  std::string (*Fixture)();
  int32_t Threads;
};
void PrintTo(const TVideoClipCase& c, std::ostream* out) { *out << c.Name << "/" << c.Threads; }

class EveryFrameTest : public FFMpegVideoTest, public ::testing::WithParamInterface<TVideoClipCase> {};

TEST_P(EveryFrameTest, FramesComeInOrderWithTheToolsPixels) {
  const std::string path = GetParam().Fixture();
  ASSERT_TRUE(OpenClip(path));
  const std::vector<uint8_t> expected = ToolFrames(path);
  ASSERT_EQ(expected.size(), 50 * kFrameBytes);
  fVideo->ThreadsRequested = GetParam().Threads;
  int64_t index = 0;
  while (fVideo->DecodeNextFrame(0)) {
    ASSERT_NE(fVideo->OutputFrame, nullptr);
    ASSERT_LT(index, 50);
    EXPECT_EQ(fVideo->FrameInfo.FrameTime, index * kStep) << "frame " << index;
    EXPECT_TRUE(fVideo->FrameInfo.Valid);
    EXPECT_EQ(fVideo->FrameInfo.Width, kWidth);
    if (index == 0) {
      EXPECT_TRUE(fVideo->FrameInfo.KeyFrame);
    }
    EXPECT_EQ(fVideo->FrameInfo.PixelFormat, AV_PIX_FMT_YUV420P);
    const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), expected.begin() + index * kFrameBytes))
        << "frame " << index;
    ++index;
  }
  EXPECT_EQ(index, 50);
  EXPECT_TRUE(fVideo->EndReached);
  EXPECT_EQ(fVideo->ThreadCount, GetParam().Threads);
  EXPECT_EQ(fVideo->SelectedStream, fVideo->FirstVideoStream);
  EXPECT_FALSE(fVideo->DecodeNextFrame(0));  // stays at the end
}

INSTANTIATE_TEST_SUITE_P(Clips, EveryFrameTest,
                         ::testing::Values(TVideoClipCase{"H264", H264Fixture, 1}, TVideoClipCase{"H264", H264Fixture, 2},
                                           TVideoClipCase{"MPEG4", Mpeg4Fixture, 1}, TVideoClipCase{"MPEG4", Mpeg4Fixture, 2},
                                           TVideoClipCase{"VP9", Vp9Fixture, 1}, TVideoClipCase{"VP9", Vp9Fixture, 2},
                                           TVideoClipCase{"VideoSecond", VideoSecondFixture, 1},
                                           TVideoClipCase{"VideoSecond", VideoSecondFixture, 2}),
                         [](const auto& info) {
                           return std::string(info.param.Name) + "_" + std::to_string(info.param.Threads);
                         });

TEST_F(FFMpegVideoTest, ThreadsAreClampedAndSupportedCodecsKnown) {
  ASSERT_TRUE(OpenClip(H264Fixture()));
  fVideo->ThreadsRequested = 40;
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_EQ(fVideo->ThreadCount, 8);
  EXPECT_TRUE(fVideo->SupportsThreads());
  EXPECT_FALSE(fVideo->IsHighLoad());  // 25 x 320 x 240
  ASSERT_TRUE(OpenClip(Mpeg4Fixture()));
  fVideo->ThreadsRequested = -3;
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_EQ(fVideo->ThreadCount, 1);
  EXPECT_FALSE(fVideo->SupportsThreads());
}

// --- Stream facts ------------------------------------------------------------------------

std::string H264WithRotation(int degrees) {
  const std::string base = H264Fixture();
  if (base.empty()) return {};
  return MediaFixture("rotate" + std::to_string(degrees) + ".mp4",
                      {"-i", base, "-c", "copy", "-metadata:s:v", "rotate=" + std::to_string(degrees)});
}

struct TFactsCase {
  const char* Name;
  std::string (*Fixture)();
  const char* CodecName;
  int32_t BitDepth;
  bool HasAlpha;
  int32_t Rotation;
  float DisplayAspect;
};
void PrintTo(const TFactsCase& c, std::ostream* out) { *out << c.Name; }

class StreamFactsTest : public FFMpegVideoTest, public ::testing::WithParamInterface<TFactsCase> {};

TEST_P(StreamFactsTest, FactsOfTheDefaultStream) {
  const TFactsCase& c = GetParam();
  ASSERT_TRUE(OpenClip(c.Fixture()));
  const TVideoStreamInfo& info = fVideo->StreamInfo;
  EXPECT_EQ(Utf16ToUtf8(info.CodecName), c.CodecName);
  EXPECT_EQ(info.BitDepth, c.BitDepth);
  EXPECT_EQ(info.HasAlpha, c.HasAlpha);
  EXPECT_EQ(info.Rotation, c.Rotation);
  EXPECT_NEAR(info.DisplayAspect, c.DisplayAspect, 1e-4);
  EXPECT_EQ(info.Width, kWidth);
  EXPECT_EQ(info.Height, kHeight);
  EXPECT_EQ(info.FrameRate.Num, 25);
  EXPECT_EQ(info.FrameRate.Den, 1);
  EXPECT_EQ(fVideo->FrameCount, 50);
  EXPECT_NEAR(fVideo->Duration, 2000000, 50000);
  TVideoStreamInfo again;
  EXPECT_TRUE(fVideo->GetVideoStreamInfo(again, fVideo->FirstVideoStream));
  EXPECT_EQ(again.CodecName, info.CodecName);
}

std::string TenBitFixture() {
  return MediaFixture("h264-10bit.mp4", Join(TestPattern(kWidth, kHeight, 2), {"-c:v", "libx264", "-preset",
                                                                              "ultrafast", "-pix_fmt", "yuv420p10le"}));
}
std::string QtrleFixture() {
  return MediaFixture("qtrle-argb.mov", Join(TestPattern(kWidth, kHeight, 2), {"-c:v", "qtrle", "-pix_fmt", "argb"}));
}
std::string PngFixture() {
  return MediaFixture("png-rgba.mov", Join(TestPattern(kWidth, kHeight, 2), {"-c:v", "png", "-pix_fmt", "rgba"}));
}
std::string WideFixture() {
  return MediaFixture("wide.mp4", Join(TestPattern(kWidth, kHeight, 2),
                                       {"-c:v", "libx264", "-preset", "ultrafast", "-vf", "setsar=4/3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, StreamFactsTest,
    ::testing::Values(TFactsCase{"H264", H264Fixture, "H.264", 8, false, 0, 4.0f / 3},
                      TFactsCase{"MPEG4", Mpeg4Fixture, "MPEG4", 8, false, 0, 4.0f / 3},
                      TFactsCase{"VP9", Vp9Fixture, "VP9", 8, false, 0, 4.0f / 3},
                      TFactsCase{"TenBit", TenBitFixture, "H.264", 10, false, 0, 4.0f / 3},
                      TFactsCase{"QtrleArgb", QtrleFixture, "QTRLE", 8, true, 0, 4.0f / 3},
                      TFactsCase{"PngRgba", PngFixture, "PNG", 8, true, 0, 4.0f / 3},
                      // The tool writes rotate=N as a matrix of angle +N (counter-clockwise):
                      // angle -90 is rotate=270, and it reads as 90 degrees clockwise.
                      TFactsCase{"AngleMinus90", [] { return H264WithRotation(270); }, "H.264", 8, false, 90, 4.0f / 3},
                      TFactsCase{"Angle90", [] { return H264WithRotation(90); }, "H.264", 8, false, 270, 4.0f / 3},
                      TFactsCase{"Angle180", [] { return H264WithRotation(180); }, "H.264", 8, false, 180, 4.0f / 3},
                      TFactsCase{"SampleAspect", WideFixture, "H.264", 8, false, 0, 16.0f / 9}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FFMpegVideoTest, InterlacedSixtyIsHalvedWithItsFrameCount) {
  const std::string path = MediaFixture(
      "interlaced.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=60000/1001:duration=1", "-c:v", "libx264",
                        "-preset", "ultrafast", "-flags", "+ildct+ilme"});
  ASSERT_TRUE(OpenClip(path));
  EXPECT_EQ(fVideo->StreamInfo.FrameRate.Num, 60000);
  EXPECT_EQ(fVideo->StreamInfo.FrameRate.Den, 1001);
  const int64_t frames = fVideo->FrameCount;
  EXPECT_GT(frames, 50);
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_TRUE(fVideo->FrameInfo.InterlacedFrame);
  EXPECT_EQ(fVideo->StreamInfo.FrameRate.Num, 30000);
  EXPECT_EQ(fVideo->FrameCount, frames / 2);
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_EQ(fVideo->StreamInfo.FrameRate.Num, 30000);  // halved once
  // A filter leaves the facts as decoded.
  fVideo->Close();
  fStream->SetPosition(0);
  ASSERT_TRUE(fVideo->Open(fStream.Get(), u"interlaced.ts"));
  fVideo->FilterDescription = u"hqdn3d";
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_TRUE(fVideo->FrameInfo.InterlacedFrame);
  EXPECT_EQ(fVideo->FrameInfo.Width, kWidth);
  EXPECT_EQ(fVideo->StreamInfo.FrameRate.Num, 30000);
}

TEST_F(FFMpegVideoTest, WrongStreamIndexesAreLogged) {
  ASSERT_TRUE(OpenClip(VideoSecondFixture()));
  EXPECT_EQ(fVideo->FirstVideoStream, 1);
  EXPECT_EQ(fVideo->VideoStreamCount, 1);
  EXPECT_EQ(fVideo->StreamCount, 2);
  TLogRecorder log;
  TVideoStreamInfo info;
  EXPECT_FALSE(fVideo->GetVideoStreamInfo(info, 0));
  EXPECT_FALSE(fVideo->GetVideoStreamInfo(info, 5));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ffmpeg: stream #0 is not video stream.",
                                                    "ffmpeg: stream index #5 is invalid."}));
  EXPECT_EQ(info.Width, -1);
}

// --- Bad input ------------------------------------------------------------------------------

TEST_F(FFMpegVideoTest, CoverPictureIsNoVideoStream) {
  const std::string picture =
      MediaFixture("cover.png", Join(TestPattern(64, 64, 1), {"-frames:v", "1"}));
  const std::string path =
      MediaFixture("cover.mp3", Join(Join(SineTone(1), {"-i", picture}),
                                     {"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png",
                                      "-disposition:v", "attached_pic", "-id3v2_version", "3"}));
  TLogRecorder log;
  ASSERT_TRUE(OpenClip(path));
  EXPECT_TRUE(log.Saw("ffmpeg: no video stream."));
  EXPECT_EQ(fVideo->FirstVideoStream, -1);
  EXPECT_EQ(fVideo->VideoStreamCount, 0);
  EXPECT_EQ(fVideo->StreamCount, 2);
  EXPECT_EQ(fVideo->FrameCount, 0);
  EXPECT_FALSE(fVideo->DecodeNextFrame(0));
  EXPECT_FALSE(fVideo->CopyToBitmap(NewSysBitmap(64, 64, FormatA8R8G8B8).Get()));
}

TEST_F(FFMpegVideoTest, TextFileHasNoVideoStream) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a plain text file\n";
  TRef<TStream> stream = MemoryStreamOf(std::vector<uint8_t>(text.begin(), text.end()));
  TLogRecorder log;
  // Not named .txt: FFmpeg reads files of that name as ANSI art.
  EXPECT_FALSE(fVideo->Open(stream.Get(), u"notes"));
  EXPECT_FALSE(fVideo->DecodeNextFrame(0));
  EXPECT_TRUE(log.Saw("ffmpeg: no video stream."));
  EXPECT_EQ(fVideo->StreamCount, -1);
  EXPECT_EQ(fVideo->FirstVideoStream, -1);
}

TEST_F(FFMpegVideoTest, TruncatedClipGivesTheFramesBeforeTheCut) {
  std::vector<uint8_t> bytes = FileBytes(Mpeg4Fixture());
  ASSERT_FALSE(bytes.empty());
  bytes.resize(bytes.size() / 2);
  TRef<TStream> stream = MemoryStreamOf(bytes);
  ASSERT_TRUE(fVideo->Open(stream.Get(), u"cut.avi"));
  int32_t frames = 0;
  for (int32_t calls = 0; calls < 200 && !fVideo->EndReached; ++calls)
    if (fVideo->DecodeNextFrame(0)) ++frames;
  EXPECT_TRUE(fVideo->EndReached);
  EXPECT_GT(frames, 5);
  EXPECT_LT(frames, 50);
}

TEST_F(FFMpegVideoTest, GarbageInTheMiddleStillReachesTheEnd) {
  std::vector<uint8_t> bytes = FileBytes(H264Fixture());
  ASSERT_FALSE(bytes.empty());
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 2; ++i) bytes[i] = static_cast<uint8_t>(i * 7919 >> 3);
  TRef<TStream> stream = MemoryStreamOf(bytes);
  ASSERT_TRUE(fVideo->Open(stream.Get(), u"garbled.mp4"));
  int32_t frames = 0;
  for (int32_t calls = 0; calls < 500 && !fVideo->EndReached; ++calls)
    if (fVideo->DecodeNextFrame(0)) ++frames;
  EXPECT_TRUE(fVideo->EndReached);
  EXPECT_GT(frames, 10);
}

// A damaged file may carry colour values FFmpeg has no name for; they read
// as unspecified, the named ones as they are.
TEST_F(FFMpegVideoTest, ColourValuesBeyondFFmpegsListsReadAsUnspecified) {
  const std::string clip =
      MediaFixture("colour-bt709.mkv", Join(TestPattern(64, 48, 0.2), {"-c:v", "mpeg4", "-colorspace", "bt709",
                                                                      "-color_primaries", "bt709", "-color_trc",
                                                                      "bt709"}));
  ASSERT_TRUE(OpenClip(clip));
  EXPECT_EQ(fVideo->StreamInfo.ColorSpace, AVCOL_SPC_BT709);
  EXPECT_EQ(fVideo->StreamInfo.ColorPrimaries, AVCOL_PRI_BT709);
  EXPECT_EQ(fVideo->StreamInfo.ColorTransfer, AVCOL_TRC_BT709);

  // The track's matrix, transfer and primaries elements: a two-byte ID, a
  // one-byte size and the value 1 (BT.709), which becomes 205.
  std::vector<uint8_t> bytes = FileBytes(clip);
  for (const uint8_t id : {0xB1, 0xBA, 0xBB}) {
    const std::vector<uint8_t> element = {0x55, id, 0x81, 0x01};
    auto at = std::search(bytes.begin(), bytes.end(), element.begin(), element.end());
    ASSERT_NE(at, bytes.end()) << "element 0x55" << std::hex << int{id};
    at[3] = 205;
  }
  TRef<TFFMpegVideo> damaged = MakeRef<TFFMpegVideo>();
  TRef<TStream> stream = MemoryStreamOf(bytes);
  ASSERT_TRUE(damaged->Open(stream.Get(), u"colour-205.mkv"));
  EXPECT_EQ(damaged->StreamInfo.ColorSpace, AVCOL_SPC_UNSPECIFIED);
  EXPECT_EQ(damaged->StreamInfo.ColorPrimaries, AVCOL_PRI_UNSPECIFIED);
  EXPECT_EQ(damaged->StreamInfo.ColorTransfer, AVCOL_TRC_UNSPECIFIED);
  EXPECT_TRUE(damaged->DecodeNextFrame(0));
}

// --- Seeking ----------------------------------------------------------------------------------

class SeekTest : public FFMpegVideoTest, public ::testing::WithParamInterface<int32_t> {};

// Frame threads keep seeks exact too.
INSTANTIATE_TEST_SUITE_P(Threads, SeekTest, ::testing::Values(1, 4));

TEST_P(SeekTest, SeeksLandOnTheFrameWithinHalfAStep) {
  const std::string path = VideoSecondFixture();  // B-frames
  ASSERT_TRUE(OpenClip(path));
  fVideo->ThreadsRequested = GetParam();
  const std::vector<uint8_t> expected = ToolFrames(path);
  ASSERT_EQ(expected.size(), 50 * kFrameBytes);
  // Backwards too, so every seek has to go back to a key frame.
  for (int64_t frame : {0, 7, 14, 21, 28, 35, 42, 49, 21, 3}) {
    for (int64_t offset : {int64_t{0}, kStep / 3, -kStep / 3}) {
      const int64_t time = frame * kStep + offset;
      if (time < 0) continue;
      ASSERT_TRUE(fVideo->SeekToTime(time)) << time;
      EXPECT_EQ(fVideo->FrameInfo.FrameTime, frame * kStep) << time;
      ASSERT_NE(fVideo->OutputFrame, nullptr);
      const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
      EXPECT_TRUE(std::equal(planes.begin(), planes.end(), expected.begin() + frame * kFrameBytes)) << time;
    }
  }
  // Decoding goes on from the frame found.
  ASSERT_TRUE(fVideo->SeekToTime(10 * kStep));
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_EQ(fVideo->FrameInfo.FrameTime, 11 * kStep);
}

TEST_F(FFMpegVideoTest, FramesBeforeMinTimeAreSkippedWithoutOutput) {
  ASSERT_TRUE(OpenClip(H264Fixture()));
  ASSERT_TRUE(fVideo->DecodeNextFrame(5 * kStep));
  EXPECT_EQ(fVideo->OutputFrame, nullptr);
  EXPECT_EQ(fVideo->CurrentFrame, nullptr);
  EXPECT_FALSE(fVideo->FrameInfo.Valid);
  EXPECT_EQ(fVideo->FrameInfo.FrameTime, 0);
  EXPECT_FALSE(fVideo->CopyToBitmap(NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8).Get()));
}

// The end of the file answers false and leaves the last frame the output,
// with its facts, for a reader that steps past it.
TEST_F(FFMpegVideoTest, TheLastFrameStaysTheOutputAtTheEnd) {
  const std::string path = H264Fixture();
  ASSERT_TRUE(OpenClip(path));
  const std::vector<uint8_t> expected = ToolFrames(path);
  ASSERT_EQ(expected.size(), 50 * kFrameBytes);
  int64_t frames = 0;
  while (fVideo->DecodeNextFrame(0)) ++frames;
  ASSERT_EQ(frames, 50);
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(fVideo->OutputFrame, nullptr) << round;
    EXPECT_TRUE(fVideo->FrameInfo.Valid);
    EXPECT_EQ(fVideo->FrameInfo.FrameTime, 49 * kStep);
    const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), expected.begin() + 49 * kFrameBytes)) << round;
    EXPECT_FALSE(fVideo->DecodeNextFrame(0));
  }
}

TEST_F(FFMpegVideoTest, SeekPastTheEndFailsThenSeekingBackWorks) {
  ASSERT_TRUE(OpenClip(H264Fixture()));
  EXPECT_FALSE(fVideo->SeekToTime(60000000));
  EXPECT_TRUE(fVideo->EndReached);
  ASSERT_TRUE(fVideo->SeekToTime(kStep));
  EXPECT_FALSE(fVideo->EndReached);
  EXPECT_EQ(fVideo->FrameInfo.FrameTime, kStep);
}

// --- Copies ------------------------------------------------------------------------------------

TEST_F(FFMpegVideoTest, CopyToBitmapNeedsAFrameOfTheBitmapsSize) {
  ASSERT_TRUE(OpenClip(H264Fixture()));
  TRef<TSysBitmap> bitmap32 = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  EXPECT_FALSE(fVideo->CopyToBitmap(bitmap32.Get()));  // nothing delivered yet
  ASSERT_TRUE(fVideo->DecodeNextFrame(0));
  EXPECT_TRUE(fVideo->CopyToBitmap(bitmap32.Get()));
  TRef<TSysBitmap> expected = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  TRef<TFFVideoFormatConvertor> convertor;
  ASSERT_TRUE(CopyFrameToBitmap32(expected.Get(), fVideo->OutputPlanes(), fVideo->OutputFrame->format, convertor));
  for (int32_t y = 0; y < kHeight; ++y)
    ASSERT_EQ(std::memcmp(bitmap32->Row(y), expected->Row(y), kWidth * 4), 0) << y;
  TRef<TSysBitmap> bitmap24 = NewSysBitmap(kWidth, kHeight, FormatR8G8B8);
  EXPECT_TRUE(fVideo->CopyToBitmap(bitmap24.Get()));
  EXPECT_FALSE(fVideo->CopyToBitmap(NewSysBitmap(kWidth / 2, kHeight, FormatA8R8G8B8).Get()));
}

// --- Filters -------------------------------------------------------------------------------------

TEST_F(FFMpegVideoTest, DenoiseKeepsCountTimesAndFactsAndChangesPixels) {
  const std::string path = H264Fixture();
  const std::vector<uint8_t> plain = ToolFrames(path);
  const std::vector<uint8_t> denoised = ToolFrames(path, "hqdn3d=8:8:12:12");
  ASSERT_EQ(denoised.size(), 50 * kFrameBytes);
  ASSERT_TRUE(OpenClip(path));
  fVideo->FilterDescription = u"hqdn3d=8:8:12:12";
  TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  int64_t index = 0;
  while (fVideo->DecodeNextFrame(0)) {
    EXPECT_EQ(fVideo->FrameInfo.FrameTime, index * kStep);
    EXPECT_EQ(fVideo->FrameInfo.Width, kWidth);
    EXPECT_EQ(fVideo->FrameInfo.Height, kHeight);
    EXPECT_TRUE(fVideo->CopyToBitmap(bitmap.Get())) << index;
    const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), denoised.begin() + index * kFrameBytes)) << index;
    if (index == 10) {
      EXPECT_FALSE(std::equal(planes.begin(), planes.end(), plain.begin() + index * kFrameBytes));
    }
    ++index;
  }
  EXPECT_EQ(index, 50);
}

TEST_F(FFMpegVideoTest, UnparsableDescriptionFallsBackToTheEqualiser) {
  const std::string path = Mpeg4Fixture();
  const std::vector<uint8_t> equalised = ToolFrames(path, TFFMpegVideo::kEqualiserFallback);
  ASSERT_EQ(equalised.size(), 50 * kFrameBytes);
  ASSERT_TRUE(OpenClip(path));
  fVideo->FilterDescription = u"no such filter ((";
  TLogRecorder log;
  int64_t index = 0;
  while (fVideo->DecodeNextFrame(0)) {
    const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), equalised.begin() + index * kFrameBytes)) << index;
    ++index;
  }
  EXPECT_EQ(index, 50);
  EXPECT_TRUE(log.Saw("ffmpeg: Error while parsing filter graph"));
}

class TNoFilterVideo : public TFFMpegVideo {
protected:
  bool FilterLibraryReady() override { return false; }
};

TEST_F(FFMpegVideoTest, WithoutTheFilterLibraryFramesPassUnfiltered) {
  const std::string path = H264Fixture();
  const std::vector<uint8_t> plain = ToolFrames(path);
  fVideo = MakeRef<TNoFilterVideo>();
  ASSERT_TRUE(OpenClip(path));
  fVideo->FilterDescription = u"hqdn3d";
  TLogRecorder log;
  int64_t index = 0;
  while (fVideo->DecodeNextFrame(0)) {
    const std::vector<uint8_t> planes = PackedPlanes(*fVideo->OutputFrame);
    EXPECT_TRUE(std::equal(planes.begin(), planes.end(), plain.begin() + index * kFrameBytes)) << index;
    ++index;
  }
  EXPECT_EQ(index, 50);
  EXPECT_TRUE(log.Saw("frames pass unfiltered"));
}

// --- Hardware ---------------------------------------------------------------------------------------

class FFMpegVideoHardwareTest : public FFMpegVideoTest {
protected:
  TRef<THWDeviceStandIn> fStandIn = MakeRef<THWDeviceStandIn>();
  THWDeviceState fDevice;
};

TEST_F(FFMpegVideoHardwareTest, StandInDeviceDecodesOnOneThreadAndIsReleasedAfterTheLastDecoder) {
  CreateHWDevice(fDevice, u"vaapi", fStandIn);
  ASSERT_TRUE(fDevice.Available);
  {
    TRef<TFFMpegVideo> first = MakeRef<TFFMpegVideo>(fDevice);
    TRef<TFFMpegVideo> second = MakeRef<TFFMpegVideo>(fDevice);
    EXPECT_EQ(first->HWDeviceUsers(), 2);
    // PNG frames never reach the device: they come in memory and are handed on.
    TRef<TStream> stream = FileStreamOf(PngFixture());
    ASSERT_TRUE(first->Open(stream.Get(), u"png.mov"));
    first->HwRequested = true;
    first->ThreadsRequested = 4;
    ASSERT_TRUE(first->DecodeNextFrame(0));
    EXPECT_TRUE(first->HwActive);
    EXPECT_EQ(first->Decoder->thread_count, 1);
    EXPECT_EQ(fStandIn->Attaches, 1);
    EXPECT_TRUE(first->CopyToBitmap(NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8).Get()));
    first->HwRequested = false;  // latched until Close
    ASSERT_TRUE(first->SeekToTime(0));
    EXPECT_TRUE(first->HwActive);
    first->Close();
    EXPECT_FALSE(first->HwLatched);
    stream->SetPosition(0);
    ASSERT_TRUE(first->Open(stream.Get(), u"png.mov"));
    ASSERT_TRUE(first->DecodeNextFrame(0));
    EXPECT_FALSE(first->HwActive);
    EXPECT_EQ(first->Decoder->thread_count, 4);  // software again
    first.Reset();
    EXPECT_EQ(fStandIn->Releases, 0);
    EXPECT_EQ(second->HWDeviceUsers(), 1);
  }
  EXPECT_EQ(fDevice.Users.load(), 0);
  EXPECT_EQ(fStandIn->Releases, 1);
  EXPECT_EQ(fDevice.Context, nullptr);
}

TEST_F(FFMpegVideoHardwareTest, RealDeviceMatchesSoftware) {
  CreateHWDevice(fDevice, u"vaapi", NewFFmpegHWDeviceSeam());
  if (!fDevice.Available) GTEST_SKIP() << "no VA device";
  AddHWDeviceUser(fDevice);
  {
    const std::string path = H264Fixture();
    const std::vector<uint8_t> expected = ToolFrames(path);
    TRef<TFFMpegVideo> video = MakeRef<TFFMpegVideo>(fDevice);
    TRef<TStream> stream = FileStreamOf(path);
    ASSERT_TRUE(video->Open(stream.Get(), u"h264.mp4"));
    video->HwRequested = true;
    TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
    int64_t index = 0;
    while (video->DecodeNextFrame(0)) {
      EXPECT_TRUE(video->CopyToBitmap(bitmap.Get()));
      const AVFrame& frame = *video->OutputFrame;
      // NV12: compare the luma plane.
      int64_t difference = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          difference += std::abs(frame.data[0][y * frame.linesize[0] + x] -
                                 expected[index * kFrameBytes + y * kWidth + x]);
      EXPECT_LT(difference / (kWidth * kHeight), 3) << index;
      ++index;
    }
    EXPECT_EQ(index, 50);
  }
  ReleaseHWDeviceUser(fDevice);
}

}  // namespace
}  // namespace tamrel
