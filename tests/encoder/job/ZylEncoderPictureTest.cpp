// The encode job's picture against its source clip, on real OpenGL and
// FFmpeg: a clip in the project the converter writes for it (the clip over
// the whole frame) keeps its colours, with tags that say what was written,
// and gives every one of its frames once and in order; the frames are
// compared with the ffmpeg tool's decoding of the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/params/EncoderParams.h"
#include "media/video/kxVideoSource.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TVideoClip;

constexpr int32_t kPictureJobEndMs = 240000;

// The clip's facts the converter reads: size, rate and duration.
struct TClipFacts {
  int32_t Width, Height, RateNum, RateDen, DurationMs, FrameCount;
};

TClipFacts FactsOf(const std::string& clip) {
  TVideoParams params;
  GetVideoParams(params, FromFileSystemName(clip));
  return {params.Size.X,        params.Size.Y,          params.FrameRateNum,
          params.FrameRateDen, VideoDurationMs(params), params.FrameCount};
}

// The slide the converter writes for a clip: the clip over the whole frame
// for its whole duration.
TProjectWriter ClipProject(const std::string& clip, const TClipFacts& facts) {
  TProjectWriter writer(facts.Width, facts.Height);
  const UString file = FromFileSystemName(clip);
  const UString duration = IntegerToText(facts.DurationMs);
  TVideoClip store;
  store.GUID = u"{C1000000-0000-0000-0000-000000000001}";
  store.FileName = file;
  store.LoadFromDisk = true;
  store.Keys = {{u"Duration", duration}, {u"StartSlideIdx", u"0"}};
  writer.Clip(store);
  TSlideMedia media;
  media.Kind = TMediaKind::Video;
  media.File = file;
  media.ClipGUID = store.GUID;
  media.Keys = {{u"Duration", duration}};
  media.KeyPoints = {projectfiles::TKeyPoint{}};
  TSlide slide;
  slide.Duration = facts.DurationMs;
  slide.Media = media;
  writer.Slide(slide);
  return writer;
}

// x264 at the clip's own size and rate, as the converter asks with the
// frame rate "auto".
TEncoderParams ParamsFor(const TClipFacts& facts, const char16_t* options) {
  TEncoderParams params;
  params.VideoCodec = u"libx264";
  params.AudioCodec = u"aac";
  params.CodecOptions = options;
  params.FrameWidth = facts.Width;
  params.FrameHeight = facts.Height;
  params.FrameRateNum = facts.RateNum;
  params.FrameRateDen = facts.RateDen;
  params.AudioRate = 128;
  params.SampleRate = 44100;
  return params;
}

// One 4:2:0 frame of a raw stream of frames.
struct TPlanes {
  const uint8_t* Y;
  const uint8_t* U;
  const uint8_t* V;
  int32_t Width;

  TYUV At(int32_t x, int32_t y) const {
    const int32_t c = (y / 2) * (Width / 2) + x / 2;
    return {Y[y * Width + x], U[c], V[c]};
  }
};

TPlanes PlanesOf(const uint8_t* frame, int32_t width, int32_t height) {
  const size_t luma = static_cast<size_t>(width) * height;
  return {frame, frame + luma, frame + luma + luma / 4, width};
}

int32_t Distance(TYUV a, TYUV b) {
  return std::max({std::abs(a.Y - b.Y), std::abs(a.U - b.U), std::abs(a.V - b.V)});
}

// The centres of the runs of one colour along row y that are at least 16
// pixels wide: the bars of a bar chart.
std::vector<int32_t> BarCentres(const TPlanes& frame, int32_t y) {
  std::vector<int32_t> centres;
  int32_t start = 0;
  for (int32_t x = 1; x <= frame.Width; ++x) {
    if (x < frame.Width && Distance(frame.At(x, y), frame.At(start, y)) <= 1) continue;
    if (x - start >= 16) centres.push_back((start + x) / 2 & ~1);
    start = x;
  }
  return centres;
}

class ZylEncoderPictureTest : public GLTest {
 protected:
  void TearDown() override {
    for (TRef<TZylEncoder>& job : fJobs) {
      job->Stop();
      job->WaitForThreadMs(kPictureJobEndMs);
    }
    fJobs.clear();
    GLTest::TearDown();
  }

  // Converts the clip as the converter would; the output's path.
  std::string Convert(const std::string& clip, const TClipFacts& facts, const TEncoderParams& params,
                      const std::string& output) {
    const std::string project = fFolder.File(output + ".zyl");
    EXPECT_TRUE(ClipProject(clip, facts).SaveTo(FromFileSystemName(project)));
    fJobs.push_back(MakeRef<TZylEncoder>());
    TZylEncoder* job = fJobs.back().Get();
    const std::string path = fFolder.File(output);
    EXPECT_TRUE(job->Encode2(FromFileSystemName(project), FromFileSystemName(path), params));
    EXPECT_TRUE(job->WaitForThreadMs(kPictureJobEndMs)) << "the encoder thread did not end";
    EXPECT_TRUE(job->IsDone());
    return path;
  }

  TTempFolder fFolder;
  std::vector<TRef<TZylEncoder>> fJobs;
};

// --- Colour --------------------------------------------------------------------------

struct TBarsCase {
  const char* Name;
  std::vector<std::string> Source;  // the tool's arguments after the input
  const char* Matrix;               // ffprobe's name of the output's matrix tag
  const char* Primaries;
};
void PrintTo(const TBarsCase& c, std::ostream* out) { *out << c.Name; }

class BarsTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TBarsCase> {};

// Bars keep their code values (within 3) through the drawing, whatever
// matrix the source has, and the output is tagged with the matrix its
// values are in: standard definition as players assume it, BT.601.
TEST_P(BarsTest, EveryBarKeepsItsCodeValues) {
  const TBarsCase& c = GetParam();
  const std::string clip = MediaFixture(std::string("picture-bars-") + c.Name + ".mp4", c.Source);
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  ASSERT_GT(facts.FrameCount, 0);
  const std::string output = Convert(clip, facts, ParamsFor(facts, u"-preset ultrafast -crf 10"), "bars.mp4");

  const auto streams = ProbeStreams(output);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].at("color_space"), c.Matrix);
  EXPECT_EQ(streams[0].at("color_primaries"), c.Primaries);
  EXPECT_EQ(streams[0].at("color_transfer"), c.Primaries);
  EXPECT_EQ(streams[0].at("color_range"), "tv");

  const std::vector<uint8_t> source = ToolFrames(clip);
  const auto converted = DecodeVideo(output, facts.Width, facts.Height);
  ASSERT_FALSE(converted.empty());
  const TPlanes want = PlanesOf(source.data(), facts.Width, facts.Height);
  const TPlanes got = PlanesOf(converted[0].data(), facts.Width, facts.Height);
  // The seven top bars, the patches below them and those of the bottom row.
  size_t compared = 0;
  for (const int32_t y : {facts.Height / 4 & ~1, facts.Height * 17 / 24 & ~1, facts.Height * 7 / 8 & ~1}) {
    for (const int32_t x : BarCentres(want, y)) {
      const TYUV a = want.At(x, y), b = got.At(x, y);
      // The pluge's patch below black has no colour to be drawn with.
      if (a.Y < 16) continue;
      ++compared;
      EXPECT_LE(Distance(a, b), 3) << "bar at (" << x << ", " << y << "): source (" << a.Y << ", " << a.U << ", "
                                   << a.V << "), output (" << b.Y << ", " << b.U << ", " << b.V << ")";
    }
  }
  EXPECT_GE(compared, 12u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BarsTest,
    ::testing::Values(
        TBarsCase{"UntaggedSD",
                  {"-f", "lavfi", "-i", "smptebars=size=640x480:rate=25:duration=0.2", "-c:v", "libx264", "-crf", "0"},
                  "smpte170m", "smpte170m"},
        TBarsCase{"TaggedHD",
                  {"-f", "lavfi", "-i", "smptehdbars=size=1280x720:rate=25:duration=0.2", "-c:v", "libx264", "-crf",
                   "0", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
                  "bt709", "bt709"}));

// --- Frames --------------------------------------------------------------------------

// The index of the source frame nearest to the frame (least mean luma
// difference).
int32_t NearestSourceFrame(const std::vector<uint8_t>& source, const std::vector<uint8_t>& frame, size_t lumaBytes) {
  const size_t frameBytes = lumaBytes * 3 / 2;
  const size_t count = source.size() / frameBytes;
  int32_t best = -1;
  uint64_t bestSum = 0;
  for (size_t k = 0; k < count; ++k) {
    uint64_t sum = 0;
    const uint8_t* luma = source.data() + k * frameBytes;
    for (size_t i = 0; i < lumaBytes; ++i) sum += static_cast<uint64_t>(std::abs(luma[i] - frame[i]));
    if (best < 0 || sum < bestSum) {
      best = static_cast<int32_t>(k);
      bestSum = sum;
    }
  }
  return best;
}

class FramesTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<const char*> {};

// At the clip's own rate each of its frames comes out once and in order,
// the last one too; a closing frame after them repeats the last.
TEST_P(FramesTest, EverySourceFrameAppearsOnceInOrder) {
  const std::string rate = GetParam();
  const std::string clip =
      MediaFixture("picture-frames-" + std::to_string(std::hash<std::string>()(rate)) + ".mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=" + rate, "-frames:v", "50", "-c:v", "libx264",
                    "-preset", "ultrafast", "-crf", "0"});
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  ASSERT_EQ(facts.FrameCount, 50);
  const std::string output = Convert(clip, facts, ParamsFor(facts, u"-preset ultrafast -crf 0"), "frames.mp4");

  const std::vector<uint8_t> source = ToolFrames(clip);
  const auto converted = DecodeVideo(output, facts.Width, facts.Height);
  ASSERT_GE(converted.size(), 50u);
  ASSERT_LE(converted.size(), 51u);
  const size_t lumaBytes = static_cast<size_t>(facts.Width) * facts.Height;
  for (size_t i = 0; i < converted.size(); ++i) {
    const int32_t expected = std::min<int32_t>(static_cast<int32_t>(i), 49);
    EXPECT_EQ(NearestSourceFrame(source, converted[i], lumaBytes), expected) << "output frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FramesTest, ::testing::Values("25", "30000/1001"));

}  // namespace
}  // namespace tamrel
