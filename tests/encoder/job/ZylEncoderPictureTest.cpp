// The encode job's picture against its source clip, on real OpenGL and
// FFmpeg: a clip in the project the converter writes for it (the clip over
// the whole frame) keeps its colours, with tags that say what was written,
// and gives every one of its frames once and in order; the frames are
// compared with the ffmpeg tool's decoding of the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// --- Quality -------------------------------------------------------------------------

// The means over the frames of the PSNR of Y, U and V of the video (through
// its filter, e.g. a crop) against the clip (through its filter, e.g. a
// scale), by the tool's psnr filter; zeros when the tool fails.
struct TPlanesPsnr {
  double Y = 0, U = 0, V = 0;
};
std::ostream& operator<<(std::ostream& out, const TPlanesPsnr& p) {
  return out << "Y " << p.Y << " / U " << p.U << " / V " << p.V << " dB";
}

TPlanesPsnr MeanPsnr(const std::string& video, const std::string& videoFilter, const std::string& clip,
                     const std::string& clipFilter, const std::string& statsFile) {
  const auto filter = [](const std::string& f) { return f.empty() ? std::string("null") : f; };
  const std::string graph = "[0:v]" + filter(videoFilter) + "[out];[1:v]" + filter(clipFilter) +
                            "[ref];[out][ref]psnr=stats_file=" + statsFile;
  if (!RunFFmpegTool({"-i", video, "-i", clip, "-lavfi", graph, "-f", "null", "-"})) return {};
  std::ifstream stats(statsFile);
  std::string line;
  TPlanesPsnr sum;
  int32_t frames = 0;
  const auto value = [&line](const char* key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? 0.0 : std::stod(line.substr(at + std::strlen(key)));
  };
  while (std::getline(stats, line)) {
    if (line.find("psnr_y:") == std::string::npos) continue;
    sum.Y += value("psnr_y:");
    sum.U += value("psnr_u:");
    sum.V += value("psnr_v:");
    ++frames;
  }
  if (frames == 0) return {};
  return {sum.Y / frames, sum.U / frames, sum.V / frames};
}

// The mean PSNR of luma of the video against the clip through the filter.
double MeanLumaPsnr(const std::string& video, const std::string& clip, const std::string& clipFilter,
                    const std::string& statsFile) {
  return MeanPsnr(video, {}, clip, clipFilter, statsFile).Y;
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

// --- Chroma of drawn frames ---------------------------------------------------------

// A 4:3 clip of the moving pattern under noise that changes every frame, in
// chroma as in luma, kept whole (lossless): what reducing a camera's clip
// meets, where any blur of chroma shows.
std::string NoisyClip() {
  std::vector<std::string> source = TestPattern(320, 240, 1);
  for (const char* arg : {"-vf", "noise=alls=24:allf=t", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                          "ultrafast", "-qp", "0"})
    source.push_back(arg);
  return MediaFixture("picture-noisy-4x3.mp4", source);
}

struct TFittedCase {
  const char* Name;
  TPoint Frame;       // the 320 x 240 clip is fitted: 240 x 180 from Left
  int32_t Left;
  bool PictureOver;   // a small picture over the clip's middle
};
void PrintTo(const TFittedCase& c, std::ostream* out) { *out << c.Name; }

class FittedClipTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TFittedCase> {};

// The clip reduced to 240 x 180 keeps every plane of its area as near the
// clip as the tool's scale of it to that size does, within 1 dB, both
// encoded losslessly; measured off the clip's soft edge and away from the
// picture. Filling the frame alone, its planes come straight from the
// decoder's scaling; between borders under a picture they are drawn, where
// chroma upsampled and then averaged over blocks falls several dB short.
TEST_P(FittedClipTest, ItsPlanesAreAsNearTheClipAsTheToolsScale) {
  const TFittedCase& c = GetParam();
  const std::string clip = NoisyClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  std::vector<TSlideMedia> over;
  if (c.PictureOver)
    over.push_back({.Kind = TMediaKind::Image,
                    .File = FromFileSystemName(ColourPicture("red", 16, 16)),
                    .KeyPoints = {projectfiles::TKeyPoint{.ScaleX = 10, .ScaleY = 10}}});
  TProjectWriter project = ConverterClipProject(clip, c.Frame, facts.DurationMs, 0, std::move(over));
  TEncoderParams params = ParamsFor(facts, u"-preset ultrafast -qp 0");
  params.FrameWidth = c.Frame.X;
  params.FrameHeight = c.Frame.Y;
  const std::string ours = Encode(project, params, "ours.mp4");
  ASSERT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the frames were not drawn";
  const std::string tool = fFolder.File("tool.mp4");
  const std::string fitted = "240:180";
  ASSERT_TRUE(RunFFmpegTool({"-i", clip, "-vf", "scale=" + fitted, "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                             "0", "-pix_fmt", "yuv420p", tool}));

  // The clip's top rows, off its edges: the picture lies at the middle.
  const std::string area = "crop=224:64:8:8";
  const std::string reference = "scale=" + fitted + ":flags=lanczos," + area;
  const TPlanesPsnr ourPsnr = MeanPsnr(ours, "crop=" + fitted + ":" + std::to_string(c.Left) + ":0," + area, clip,
                                       reference, fFolder.File("ours.psnr"));
  const TPlanesPsnr toolPsnr = MeanPsnr(tool, area, clip, reference, fFolder.File("tool.psnr"));
  RecordProperty("psnr_ours", ::testing::PrintToString(ourPsnr));
  RecordProperty("psnr_tool", ::testing::PrintToString(toolPsnr));
  ASSERT_GT(toolPsnr.U, 30);
  EXPECT_GE(ourPsnr.Y, toolPsnr.Y - 1) << "ours " << ourPsnr << ", the tool's " << toolPsnr;
  EXPECT_GE(ourPsnr.U, toolPsnr.U - 1) << "ours " << ourPsnr << ", the tool's " << toolPsnr;
  EXPECT_GE(ourPsnr.V, toolPsnr.V - 1) << "ours " << ourPsnr << ", the tool's " << toolPsnr;
}

INSTANTIATE_TEST_SUITE_P(Clips, FittedClipTest,
                         ::testing::Values(TFittedCase{"FillingTheFrame", {240, 180}, 0, false},
                                           TFittedCase{"DrawnBetweenBordersUnderAPicture", {320, 180}, 40, true}),
                         [](const ::testing::TestParamInfo<TFittedCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tamrel
