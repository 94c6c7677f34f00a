// The encode job's picture against its source clip, on real OpenGL and
// FFmpeg: a clip in the project the converter writes for it (the clip over
// the whole frame) keeps its colours, with tags that say what was written,
// and gives every one of its frames once and in order; the frames are
// compared with the ffmpeg tool's decoding of the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "encoder/job/ClipPassThrough.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderMonitor.h"
#include "encoder/render/RenderTiming.h"
#include "formats/objtext/kxIni.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/video/kxVideoSource.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;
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

TProjectWriter ConverterProject(const std::string& clip, const TClipFacts& facts, int32_t startMs = 0) {
  return ConverterClipProject(clip, {facts.Width, facts.Height}, facts.DurationMs, startMs);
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

  // Encodes the project (by a new plain job unless one is given) and waits
  // for its end; the output's path.
  std::string Encode(const TProjectWriter& project, const TEncoderParams& params, const std::string& output,
                     TRef<TZylEncoder> job = nullptr) {
    const std::string projectFile = fFolder.File(output + ".zyl");
    EXPECT_TRUE(project.SaveTo(FromFileSystemName(projectFile)));
    fJobs.push_back(job ? std::move(job) : MakeRef<TZylEncoder>());
    TZylEncoder* encoding = fJobs.back().Get();
    const std::string path = fFolder.File(output);
    EXPECT_TRUE(encoding->Encode2(FromFileSystemName(projectFile), FromFileSystemName(path), params));
    EXPECT_TRUE(encoding->WaitForThreadMs(kPictureJobEndMs)) << "the encoder thread did not end";
    EXPECT_TRUE(encoding->IsDone());
    return path;
  }

  // Converts the clip in a project of the clip store's form, which is
  // always drawn.
  std::string Convert(const std::string& clip, const TClipFacts& facts, const TEncoderParams& params,
                      const std::string& output) {
    return Encode(ClipProject(clip, facts), params, output);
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

// --- Passing the clip through ------------------------------------------------------------

// A job that draws every show.
class TDrawingJob : public TZylEncoder {
 protected:
  bool MayPassClipsThrough() const override { return false; }
};

std::string PlainClip() {
  return MediaFixture("picture-plain-640.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=1",
                                                "-c:v", "libx264", "-preset", "ultrafast", "-crf", "0"});
}

struct TPassCase {
  const char* Name;
  std::function<void(TIniFile*, TEncoderParams&)> Change;
  bool Passes;
};

TIniObject* ContainerOf(TIniFile* project) { return IniFindObject(SlideSection(project, 1), u"container"); }
TIniObject* ClipObjectOf(TIniFile* project) { return IniFindObjectByClass(ContainerOf(project), kVideoClass); }

// The converter's project of a clip at the clip's own size and rate passes
// the clip through; anything drawn over, beside or under it, a trim start,
// another size or rate, or fields keep the drawing.
TEST_F(ZylEncoderPictureTest, OnlyAPlainClipAtItsOwnSizeAndRatePassesThrough) {
  const std::string clip = PlainClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  const std::vector<TPassCase> cases = {
      {"as the converter writes it", [](TIniFile*, TEncoderParams&) {}, true},
      {"a logo",
       [](TIniFile* p, TEncoderParams&) {
         IniWriteString(MainSection(p), u"opt_logo", u"1");
         IniWriteString(MainSection(p), u"opt_logo_fn", u"logo.png");
       },
       false},
      {"a text over the clip",
       [](TIniFile* p, TEncoderParams&) { MakeRef<TIniObject>(ContainerOf(p), u"Title", u"Text"); }, false},
      {"a key of its own on the clip",
       [](TIniFile* p, TEncoderParams&) { IniWriteString(ClipObjectOf(p), u"ColorGrade", u"warm"); }, false},
      {"a key point on the clip",
       [](TIniFile* p, TEncoderParams&) { MakeRef<TIniObject>(ClipObjectOf(p), u"KeyPoint1", u"KeyPoint"); },
       false},
      {"a trim start within the clip",
       [](TIniFile* p, TEncoderParams&) {
         IniWriteString(ClipObjectOf(p), u"StartVideoTime", u"200");
         IniWriteString(TimesSection(p), u"opt_synchpos1", u"800");
       },
       true},
      {"a trim start past the clip's end",
       [](TIniFile* p, TEncoderParams&) { IniWriteString(ClipObjectOf(p), u"StartVideoTime", u"200"); }, false},
      {"a dissolve",
       [](TIniFile* p, TEncoderParams&) {
         IniWriteString(IniFindObject(SlideSection(p, 1), u"TheEffect"), u"ref", u"dissolve");
       },
       false},
      {"a second slide",
       [](TIniFile* p, TEncoderParams&) { IniWriteString(TimesSection(p), u"opt_slidescount", u"2"); }, false},
      {"another size",
       [](TIniFile* p, TEncoderParams& params) {
         params.FrameWidth = 320;
         params.FrameHeight = 240;
         IniWriteString(MainSection(p), u"opt_scr_width", u"320");
         IniWriteString(MainSection(p), u"opt_scr_height", u"240");
       },
       false},
      {"another rate", [](TIniFile*, TEncoderParams& params) { params.FrameRateNum = 30; }, false},
      {"fields", [](TIniFile*, TEncoderParams& params) { params.Flags |= ef_Interlaced; }, false},
  };
  for (const TPassCase& c : cases) {
    TProjectWriter project = ConverterProject(clip, facts);
    TEncoderParams params = ParamsFor(facts, u"");
    c.Change(project.Document(), params);
    EXPECT_EQ(PassThroughClipOf(project.Document(), params).File.empty(), !c.Passes) << c.Name;
  }
}

// The decoder that feeds the encoder keeps to two threads (each frame
// thread holds pictures of its own), fewer only where the processors give
// fewer.
TEST_F(ZylEncoderPictureTest, APassedClipDecodesOnTwoThreadsAtMost) {
  const std::string clip = PlainClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  TVideoExtParams threaded;
  threaded.MultiThread = true;
  const UString file = FromFileSystemName(clip);
  auto uncapped = MakeRef<TVideoSource2>(
      TFileStream::CreateOpen(file, am_Read, dm_DenyNone, om_OpenExisting).Detach(), true, file, threaded);
  ASSERT_TRUE(uncapped->Decoder);
  TRef<TClipPassThrough> passThrough =
      TClipPassThrough::Open({file, 0}, 25, facts.DurationMs);
  ASSERT_TRUE(passThrough);
  EXPECT_EQ(passThrough->DecodingThreads(), std::min(uncapped->Decoder->ThreadCount, 2));
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

class PassedClipTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<int32_t> {};

// The clip passed through is the clip, frame for frame from its trim start
// and code for code (without loss in the encoder), and it is the picture
// the drawing gives at its best: the same frames within a mean of one code
// value.
TEST_P(PassedClipTest, APassedClipIsTheDrawnPicture) {
  const int32_t startMs = GetParam();
  const std::string clip = PlainClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  const TEncoderParams params = ParamsFor(facts, u"-preset ultrafast -crf 0");
  const std::string passed = Encode(ConverterProject(clip, facts, startMs), params, "passed.mp4");
  // Nothing was made ready for drawing: no transform, so no GL context.
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr);
  const std::string drawn =
      Encode(ConverterProject(clip, facts, startMs), params, "drawn.mp4", MakeRef<TDrawingJob>());
  EXPECT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr);

  const std::vector<uint8_t> source = ToolFrames(clip);
  const auto passedFrames = DecodeVideo(passed, facts.Width, facts.Height);
  const auto drawnFrames = DecodeVideo(drawn, facts.Width, facts.Height);
  ASSERT_EQ(passedFrames.size(), static_cast<size_t>(DeliveredFrameCount(facts.DurationMs - startMs, 25)));
  ASSERT_EQ(drawnFrames.size(), passedFrames.size());
  const size_t frameBytes = static_cast<size_t>(facts.Width) * facts.Height * 3 / 2;
  const size_t first = static_cast<size_t>(startMs / 40);
  for (size_t i = 0; i < passedFrames.size(); ++i) {
    const size_t shown = std::min<size_t>(first + i, static_cast<size_t>(facts.FrameCount) - 1);
    const std::vector<uint8_t> original(source.begin() + static_cast<std::ptrdiff_t>(shown * frameBytes),
                                        source.begin() + static_cast<std::ptrdiff_t>((shown + 1) * frameBytes));
    EXPECT_TRUE(passedFrames[i] == original) << "frame " << i << " is not the clip's frame " << shown;
    EXPECT_LE(MeanDifference(drawnFrames[i], passedFrames[i]), 1.0) << "frame " << i;
  }
  const auto passedStreams = ProbeStreams(passed), drawnStreams = ProbeStreams(drawn);
  ASSERT_FALSE(passedStreams.empty());
  ASSERT_FALSE(drawnStreams.empty());
  for (const char* tag : {"color_space", "color_primaries", "color_transfer", "color_range"})
    EXPECT_EQ(passedStreams[0].at(tag), drawnStreams[0].at(tag)) << tag;
}

INSTANTIATE_TEST_SUITE_P(TrimStarts, PassedClipTest, ::testing::Values(0, 200));

// --- Damage --------------------------------------------------------------------------

struct TDamagedCase {
  const char* Name;
  bool Sound;
  bool Drawn;  // else the clip passes through
};
void PrintTo(const TDamagedCase& c, std::ostream* out) { *out << c.Name; }

class DamagedClipTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TDamagedCase> {};

// A clip with noise over the middle third of its bytes converts whole, as
// the ffmpeg tool converts it: every frame of the show is written, the
// frames before the damage and those after the next key frame are the
// clip's own at their own times (code for code when passed through), and
// the sound lasts as long as the picture.
TEST_P(DamagedClipTest, ConvertsWholeWithItsUndamagedFramesAtTheirTimes) {
  const TDamagedCase& c = GetParam();
  const std::string clip = KeyedClipFixture(c.Sound);
  const std::string damaged =
      DamagedCopyFixture(clip, std::string(c.Sound ? "keyed-8s-tone" : "keyed-8s") + "-damaged.mp4");
  ASSERT_FALSE(damaged.empty());
  const TClipFacts facts = FactsOf(damaged);
  ASSERT_EQ(facts.FrameCount, 200);
  const std::string output = Encode(ConverterProject(damaged, facts), ParamsFor(facts, u"-preset ultrafast -crf 0"),
                                    "damaged.mp4", c.Drawn ? MakeRef<TDrawingJob>() : nullptr);
  EXPECT_EQ(fJobs.back()->FailureText(), u"");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform() != nullptr, c.Drawn);

  const std::vector<uint8_t> source = ToolFrames(clip);
  const auto frames = DecodeVideo(output, facts.Width, facts.Height);
  ASSERT_EQ(frames.size(), static_cast<size_t>(DeliveredFrameCount(facts.DurationMs, 25)));
  const size_t frameBytes = static_cast<size_t>(facts.Width) * facts.Height * 3 / 2;
  const double tolerance = c.Drawn ? 1.5 : 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i >= frames.size() / 4 && i < frames.size() * 17 / 20) continue;  // the damage and the rest of its GOP
    const std::vector<uint8_t> original(source.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                                        source.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
    EXPECT_LE(MeanDifference(frames[i], original), tolerance) << "frame " << i;
  }
  // The converter's clip is audible: a clip without sound gets silence.
  const auto streams = ProbeStreams(output);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].at("codec_type"), "audio");
  EXPECT_NEAR(std::stod(streams[1].at("duration")), facts.DurationMs / 1000.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Clips, DamagedClipTest,
                         ::testing::Values(TDamagedCase{"passed through with sound", true, false},
                                           TDamagedCase{"passed through without sound", false, false},
                                           TDamagedCase{"drawn with sound", true, true}));

// --- The seams of a join ------------------------------------------------------------

// A clip of a join whose every frame is one flat colour: its luma tells the
// frame (kSeamLumaStep apart from kSeamLumaBase), its chroma the clip.
struct TSeamClip {
  const char* Name;
  int32_t Width, Height;
  int32_t Rate;  // frames per second
  int32_t DurationMs;
  int32_t U, V;

  int32_t FrameCount() const { return DurationMs * Rate / 1000; }
};
constexpr int32_t kSeamLumaBase = 20, kSeamLumaStep = 4;
// Output frames this near a seam are checked.
constexpr double kSeamReach = 0.2;

std::string SeamClipFile(const TSeamClip& clip) {
  const std::string size = std::to_string(clip.Width) + "x" + std::to_string(clip.Height);
  return MediaFixture(std::string("picture-seam-") + clip.Name + "-" + size + "-" + std::to_string(clip.Rate) + "-" +
                          std::to_string(clip.DurationMs) + ".mp4",
                      {"-f", "lavfi", "-i",
                       "color=c=black:size=" + size + ":rate=" + std::to_string(clip.Rate) +
                           ":duration=" + std::to_string(clip.DurationMs / 1000.0),
                       "-vf",
                       "format=yuv420p,geq=lum=" + std::to_string(kSeamLumaBase) + "+" +
                           std::to_string(kSeamLumaStep) + "*N:cb=" + std::to_string(clip.U) +
                           ":cr=" + std::to_string(clip.V),
                       "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
}

// Three clips of other shapes and rates joined into 320 x 180, 3 s together.
const TSeamClip kSeamClips[] = {{"a", 160, 120, 25, 1000, 90, 160},
                                {"b", 256, 144, 50, 800, 160, 90},
                                {"c", 108, 192, 30, 1200, 110, 110}};
constexpr TPoint kSeamFrame{320, 180};

// Where output frame i of a join at the rate falls: the slot (clip) of its
// time and the clip's frames that may show then, the one running at that
// time or, past its middle, the next.
struct TSeamPlace {
  int32_t Clip = -1;
  int32_t First = 0, Last = 0;
  bool NearSeam = false;
};

TSeamPlace SeamPlaceOf(const std::vector<TSeamClip>& clips, int32_t index, double fps) {
  const double t = index / fps;
  TSeamPlace place;
  double begin = 0;
  for (size_t k = 0; k < clips.size(); ++k) {
    const double end = begin + clips[k].DurationMs / 1000.0;
    if (std::fabs(t - begin) <= kSeamReach + 1e-9 || std::fabs(t - end) <= kSeamReach + 1e-9) place.NearSeam = true;
    if (place.Clip < 0 && t < end - 1e-9) {
      place.Clip = static_cast<int32_t>(k);
      const double position = (t - begin) * clips[k].Rate;
      const double running = std::floor(position + 1e-6);
      const int32_t last = clips[k].FrameCount() - 1;
      place.First = std::min(static_cast<int32_t>(running), last);
      place.Last = std::min(static_cast<int32_t>(position - running >= 0.5 ? running + 1 : running), last);
    }
    begin = end;
  }
  return place;
}

// The mean of a plane of a yuv420p frame over the square of the side (in
// luma pixels) at the frame's centre.
double CentreMean(const std::vector<uint8_t>& frame, TPoint size, int32_t plane, int32_t side) {
  const int32_t shift = plane == 0 ? 0 : 1;
  const int32_t width = size.X >> shift, height = size.Y >> shift, half = (side >> shift) / 2;
  const size_t offset = plane == 0 ? 0 : static_cast<size_t>(size.X) * size.Y * (plane == 1 ? 4 : 5) / 4;
  double sum = 0;
  for (int32_t y = height / 2 - half; y < height / 2 + half; ++y)
    for (int32_t x = width / 2 - half; x < width / 2 + half; ++x) sum += frame[offset + static_cast<size_t>(y) * width + x];
  return sum / (4.0 * half * half);
}

// PSNR of luma between two frames, in dB (99 for equal frames).
double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t lumaBytes) {
  double squares = 0;
  for (size_t i = 0; i < lumaBytes; ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(lumaBytes) / squares);
}

struct TJoinRate {
  const char* Name;
  int32_t Num, Den;
  size_t Frames;  // the join's whole length at the rate
};
void PrintTo(const TJoinRate& c, std::ostream* out) { *out << c.Name; }

class JoinSeamsTest : public ZylEncoderPictureTest {
 protected:
  // Encodes the join of the clips through the drawn path: every slot is
  // drawn on the GPU.
  std::string EncodeDrawnJoin(const std::vector<TJoinedClip>& clips, TPoint frame, int32_t rateNum, int32_t rateDen,
                              const std::string& output) {
    const TEncoderParams params =
        ParamsFor({frame.X, frame.Y, rateNum, rateDen, 0, 0}, u"-preset ultrafast -crf 0");
    const std::string path = Encode(ConverterJoinProject(clips, frame), params, output, MakeRef<TDrawingJob>());
    EXPECT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the join was not drawn";
    return path;
  }
};

class JoinSeamsAtRateTest : public JoinSeamsTest, public ::testing::WithParamInterface<TJoinRate> {};

// Clips of other shapes and rates joined at the output's rate: every frame
// within 0.2 s of a seam (the show's start and end included) shows its own
// clip's frame of that time, the first frame of each slot the clip's first,
// never a neighbour's frame or a repeat; the join is as long as its slots
// together (3 s at 25 fps: 75 frames).
TEST_P(JoinSeamsAtRateTest, EveryFrameAtASeamIsItsOwnClips) {
  const TJoinRate& rate = GetParam();
  const std::vector<TSeamClip> clips(std::begin(kSeamClips), std::end(kSeamClips));
  std::vector<TJoinedClip> joined;
  for (const TSeamClip& clip : clips) {
    joined.push_back({SeamClipFile(clip), clip.DurationMs});
    ASSERT_FALSE(joined.back().File.empty()) << clip.Name;
    ASSERT_EQ(FactsOf(joined.back().File).FrameCount, clip.FrameCount()) << clip.Name;
  }
  const std::string output = EncodeDrawnJoin(joined, kSeamFrame, rate.Num, rate.Den, "join.mp4");
  const auto frames = DecodeVideo(output, kSeamFrame.X, kSeamFrame.Y);
  EXPECT_EQ(frames.size(), rate.Frames);

  const double fps = static_cast<double>(rate.Num) / rate.Den;
  int32_t checked = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TSeamPlace place = SeamPlaceOf(clips, static_cast<int32_t>(i), fps);
    if (!place.NearSeam || place.Clip < 0) continue;
    ++checked;
    const TSeamClip& clip = clips[static_cast<size_t>(place.Clip)];
    const double y = CentreMean(frames[i], kSeamFrame, 0, 16);
    const double u = CentreMean(frames[i], kSeamFrame, 1, 16), v = CentreMean(frames[i], kSeamFrame, 2, 16);
    const double shown = (y - kSeamLumaBase) / kSeamLumaStep;
    const bool ownClip = std::fabs(u - clip.U) <= 3 && std::fabs(v - clip.V) <= 3;
    const bool ownFrame = shown > place.First - 0.4 && shown < place.Last + 0.4;
    EXPECT_TRUE(ownClip && ownFrame) << "output frame " << i << " (" << i / fps << " s) should show clip "
                                     << clip.Name << "'s frame " << place.First
                                     << (place.Last != place.First ? " or the next" : "") << "; it shows YUV ("
                                     << y << ", " << u << ", " << v << "), frame " << shown << " by its luma";
  }
  EXPECT_GT(checked, 30);
}

INSTANTIATE_TEST_SUITE_P(Rates, JoinSeamsAtRateTest,
                         ::testing::Values(TJoinRate{"At25", 25, 1, 75}, TJoinRate{"AtNtsc", 30000, 1001, 90}));

// Two noisy clips, a wide one and a narrower one between borders, joined at
// their own rate: each frame near a seam is its own source frame at the
// drawing's quality, not a neighbour, a repeat or a degraded picture, and
// the join ends with the last clip's last frame.
TEST_F(JoinSeamsTest, NoisyClipsKeepEveryFrameAtTheSeam) {
  struct TNoisy {
    int32_t Width, Height;
    std::string File;
  };
  std::vector<TNoisy> clips = {{384, 216, {}}, {288, 216, {}}};
  std::vector<TJoinedClip> joined;
  std::vector<std::vector<uint8_t>> sources;
  constexpr TPoint kFrame{384, 216};
  constexpr size_t lumaBytes = static_cast<size_t>(kFrame.X) * kFrame.Y, frameBytes = lumaBytes * 3 / 2;
  for (TNoisy& clip : clips) {
    const std::string size = std::to_string(clip.Width) + "x" + std::to_string(clip.Height);
    clip.File = MediaFixture("picture-seam-noisy-" + size + "-800.mp4",
                             {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.8", "-vf",
                              "noise=alls=40:allf=t", "-c:v", "libx264", "-preset", "veryfast", "-qp", "0"});
    ASSERT_FALSE(clip.File.empty());
    joined.push_back({clip.File, 800});
    // The clip as it lies in the output: centred between black borders.
    sources.push_back(ToolFrames(clip.File, "pad=" + std::to_string(kFrame.X) + ":" + std::to_string(kFrame.Y) +
                                                ":(ow-iw)/2:(oh-ih)/2"));
    ASSERT_EQ(sources.back().size(), frameBytes * 20);
  }
  const std::string output = EncodeDrawnJoin(joined, kFrame, 25, 1, "noisy-join.mp4");
  const auto frames = DecodeVideo(output, kFrame.X, kFrame.Y);
  ASSERT_EQ(frames.size(), 40u);

  struct TSource {
    int32_t Clip, Frame;
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = i / 25.0;
    if (t > kSeamReach + 1e-9 && std::fabs(t - 0.8) > kSeamReach + 1e-9 && t < 1.6 - kSeamReach - 1e-9) continue;
    const TSource want{static_cast<int32_t>(i / 20), static_cast<int32_t>(i % 20)};
    // The source frame nearest to the output frame among both clips'.
    TSource best{-1, -1};
    double bestPsnr = 0;
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < 20; ++k) {
        const double psnr = LumaPsnr(frames[i].data(), sources[static_cast<size_t>(c)].data() + k * frameBytes, lumaBytes);
        if (psnr > bestPsnr) {
          bestPsnr = psnr;
          best = {c, k};
        }
      }
    const double wanted =
        LumaPsnr(frames[i].data(), sources[static_cast<size_t>(want.Clip)].data() + want.Frame * frameBytes, lumaBytes);
    EXPECT_TRUE(best.Clip == want.Clip && best.Frame == want.Frame)
        << "output frame " << i << " is nearest to frame " << best.Frame << " of clip " << best.Clip << ", not to "
        << want.Frame << " of clip " << want.Clip;
    EXPECT_GE(wanted, 38) << "output frame " << i << " against frame " << want.Frame << " of clip " << want.Clip;
  }
}

// --- Quality -------------------------------------------------------------------------

// The mean over the frames of the PSNR of luma of the video against the
// clip (through the filter, e.g. a scale), by the tool's psnr filter.
double MeanLumaPsnr(const std::string& video, const std::string& clip, const std::string& clipFilter,
                    const std::string& statsFile) {
  const std::string graph = "[1:v]" + (clipFilter.empty() ? std::string("null") : clipFilter) +
                            "[ref];[0:v][ref]psnr=stats_file=" + statsFile;
  if (!RunFFmpegTool({"-i", video, "-i", clip, "-lavfi", graph, "-f", "null", "-"})) return 0;
  std::ifstream stats(statsFile);
  std::string line;
  double sum = 0;
  int32_t frames = 0;
  while (std::getline(stats, line)) {
    const size_t at = line.find("psnr_y:");
    if (at == std::string::npos) continue;
    sum += std::stod(line.substr(at + 7));
    ++frames;
  }
  return frames > 0 ? sum / frames : 0;
}

std::string QualityClip() {
  std::vector<std::string> source = TestPattern(1920, 1080, 1);
  for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "0"}) source.push_back(arg);
  return MediaFixture("picture-quality-1080.mp4", source);
}

struct TQualityCase {
  const char* Name;
  int32_t Width, Height;  // the output's size; the clip's own when 0
  double Margin;          // dB below the tool's score the conversion may be
};
void PrintTo(const TQualityCase& c, std::ostream* out) { *out << c.Name; }

class QualityTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TQualityCase> {};

// An untagged 1080p clip converted with the default preset's x264 settings
// scores a mean PSNR of luma near the tool's own encode of the clip at the
// same settings and size: at its own size (passed through) within 0.5 dB;
// reduced to 720p (drawn, the tool scaling with its default bicubic filter)
// within 1.5 dB.
TEST_P(QualityTest, AConversionHasTheToolsQuality) {
  const TQualityCase& c = GetParam();
  const std::string clip = QualityClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  TProjectWriter project = ConverterProject(clip, facts);
  TEncoderParams params = ParamsFor(facts, u"-preset medium -profile:v high -crf 23");
  std::string scale;
  if (c.Width > 0) {
    params.FrameWidth = c.Width;
    params.FrameHeight = c.Height;
    IniWriteString(MainSection(project.Document()), u"opt_scr_width", IntegerToText(c.Width));
    IniWriteString(MainSection(project.Document()), u"opt_scr_height", IntegerToText(c.Height));
    scale = "scale=" + std::to_string(c.Width) + ":" + std::to_string(c.Height);
  }
  const std::string ours = Encode(project, params, "ours.mp4");
  // The clip at its own size is passed through, a reduced one drawn.
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform() == nullptr, c.Width == 0);
  const std::string tool = fFolder.File("tool.mp4");
  std::vector<std::string> toolArgs = {"-i", clip};
  if (!scale.empty()) toolArgs.insert(toolArgs.end(), {"-vf", scale});
  toolArgs.insert(toolArgs.end(),
                  {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "23", "-pix_fmt", "yuv420p", tool});
  ASSERT_TRUE(RunFFmpegTool(toolArgs));
  const double ourPsnr = MeanLumaPsnr(ours, clip, scale, fFolder.File("ours.psnr"));
  const double toolPsnr = MeanLumaPsnr(tool, clip, scale, fFolder.File("tool.psnr"));
  RecordProperty("psnr_y_ours", std::to_string(ourPsnr));
  RecordProperty("psnr_y_tool", std::to_string(toolPsnr));
  ASSERT_GT(toolPsnr, 30);
  EXPECT_GE(ourPsnr, toolPsnr - c.Margin) << "ours " << ourPsnr << " dB, the tool's " << toolPsnr << " dB";
}

INSTANTIATE_TEST_SUITE_P(Sizes, QualityTest,
                         ::testing::Values(TQualityCase{"OwnSize", 0, 0, 0.5}, TQualityCase{"Reduced720p", 1280, 720, 1.5}));

}  // namespace
}  // namespace tamrel
