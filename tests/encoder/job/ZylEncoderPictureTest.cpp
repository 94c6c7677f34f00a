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
#include <tuple>
#include <utility>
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
    return EncodeFile(projectFile, params, output, std::move(job));
  }
  // The same for a project file as it stands.
  std::string EncodeFile(const std::string& projectFile, const TEncoderParams& params, const std::string& output,
                         TRef<TZylEncoder> job = nullptr) {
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

// The plain clip with a rotation in its file, as a phone writes it.
std::string TurnedPlainClip(int32_t degrees) {
  const std::string clip = PlainClip(), turn = std::to_string(degrees);
  if (clip.empty()) return clip;
  return MediaFixture("picture-plain-640-turned-" + turn + ".mp4",
                      {"-i", clip, "-c", "copy", "-metadata:s:v", "rotate=" + turn});
}

struct TPassCase {
  const char* Name;
  std::function<void(TIniFile*, TEncoderParams&)> Change;
  bool Passes;
};

TIniObject* ContainerOf(TIniFile* project) { return IniFindObject(SlideSection(project, 1), u"container"); }
TIniObject* ClipObjectOf(TIniFile* project) { return IniFindObjectByClass(ContainerOf(project), kVideoClass); }

void Resize(TIniFile* project, TEncoderParams& params, int32_t width, int32_t height) {
  params.FrameWidth = width;
  params.FrameHeight = height;
  IniWriteString(MainSection(project), u"opt_scr_width", IntegerToText(width));
  IniWriteString(MainSection(project), u"opt_scr_height", IntegerToText(height));
}

TIniObject* BackgroundOf(TIniFile* project) { return IniFindObjectByClass(ContainerOf(project), u"Rectangle"); }

// A second background rectangle over the whole frame, between the first
// and the clip.
TIniObject* ExtraRectangle(TIniFile* project) {
  TIniObject* container = ContainerOf(project);
  const TRef<TIniObject> rectangle = MakeRef<TIniObject>(nullptr, u"Shade", u"Rectangle");
  IniWriteString(rectangle.Get(), u"Color", u"0,0,0,255");
  container->Insert(ClipObjectOf(project)->Index(), rectangle.Get());
  return rectangle.Get();
}

// The 640 x 480 clip fitted into 1280 x 720: bars beside it.
void FitIntoHD(TIniFile* project, TEncoderParams& params) {
  Resize(project, params, 1280, 720);
  IniWriteString(ClipObjectOf(project), u"FitMode", u"PlaceInto");
}

// The converter's project of a clip placed whole goes the scaler path, at
// any size and rate, from a trim start and turned as its file says (placed
// at its turned size), on the chroma grid where the drawing's edges are off
// it, over background rectangles of any colour that cover the frame;
// anything drawn over or beside it, a rectangle under it that may leave
// part of the frame uncovered where bars show, or fields keep the drawing.
TEST_F(ZylEncoderPictureTest, OnlyPlainPlacedClipsGoTheScalerPath) {
  const std::string clip = PlainClip(), quarter = TurnedPlainClip(90), half = TurnedPlainClip(180);
  ASSERT_FALSE(clip.empty());
  ASSERT_FALSE(quarter.empty());
  ASSERT_FALSE(half.empty());
  const TClipFacts facts = FactsOf(clip);
  // The slide's clip another file, placed by the fit mode.
  const auto turned = [](const std::string& file, const char16_t* fitMode) {
    return [file, fitMode](TIniFile* p, TEncoderParams&) {
      IniWriteString(ClipObjectOf(p), u"FileName", FromFileSystemName(file));
      IniWriteString(ClipObjectOf(p), u"FitMode", fitMode);
    };
  };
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
      // The drawing gives a slide without an effect the default transition,
      // and knows the cut only by its exact name.
      {"no effect",
       [](TIniFile* p, TEncoderParams&) { IniDetachItem(IniFindObject(SlideSection(p, 1), u"TheEffect")); }, false},
      {"the cut named in capitals",
       [](TIniFile* p, TEncoderParams&) {
         IniWriteString(IniFindObject(SlideSection(p, 1), u"TheEffect"), u"ref", u"QUICK");
       },
       false},
      {"a second slide",
       [](TIniFile* p, TEncoderParams&) { IniWriteString(TimesSection(p), u"opt_slidescount", u"2"); }, false},
      {"another size",
       [](TIniFile* p, TEncoderParams& params) { Resize(p, params, 320, 240); }, true},
      {"fitted between bars",
       [](TIniFile* p, TEncoderParams& params) {
         Resize(p, params, 1280, 720);
         IniWriteString(ClipObjectOf(p), u"FitMode", u"PlaceInto");
       },
       true},
      {"filled and cropped",
       [](TIniFile* p, TEncoderParams& params) {
         Resize(p, params, 1280, 720);
         IniWriteString(ClipObjectOf(p), u"FitMode", u"Cover");
       },
       true},
      // Bars of any colour, over which the rectangles cover the frame.
      {"bars of another colour",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(BackgroundOf(p), u"Color", u"255,0,0,255");
       },
       true},
      {"a background without its edges",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         for (const char16_t* edge : {u"Left", u"Top", u"Width", u"Height"})
           IniDetachItem(IniFindItem(BackgroundOf(p), edge));
       },
       true},
      {"a translucent rectangle over the background",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(ExtraRectangle(p), u"Color", u"0,0,255,128");
       },
       true},
      {"a background rectangle short of the frame's width",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(BackgroundOf(p), u"Width", u"0.5");
       },
       false},
      {"a background rectangle moved down",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(BackgroundOf(p), u"Top", u"0.25");
       },
       false},
      {"a rectangle over the background short of the frame",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(ExtraRectangle(p), u"Height", u"0.5");
       },
       false},
      {"a key of its own on the background",
       [](TIniFile* p, TEncoderParams& params) {
         FitIntoHD(p, params);
         IniWriteString(BackgroundOf(p), u"Radius", u"20");
       },
       false},
      // A clip that covers the frame hides whatever lies under it.
      {"a background short of the frame under a filled clip",
       [](TIniFile* p, TEncoderParams& params) {
         Resize(p, params, 1280, 720);
         IniWriteString(ClipObjectOf(p), u"FitMode", u"Cover");
         IniWriteString(BackgroundOf(p), u"Width", u"0.5");
       },
       true},
      {"a bar edge off the chroma grid, moved onto it",
       [](TIniFile* p, TEncoderParams& params) {
         Resize(p, params, 642, 360);
         IniWriteString(ClipObjectOf(p), u"FitMode", u"PlaceInto");
       },
       true},
      {"another rate", [](TIniFile*, TEncoderParams& params) { params.FrameRateNum = 30; }, true},
      // 480x640 when turned: fitted between bars, or at its own size.
      {"turned a quarter, fitted", turned(quarter, u"PlaceInto"), true},
      {"turned a half", turned(half, u"Cover"), true},
      // 640x853 1/3 when filled: moved onto the grid.
      {"turned a quarter, filled", turned(quarter, u"Cover"), true},
      {"turned a quarter, shown unturned",
       [&](TIniFile* p, TEncoderParams& params) {
         turned(quarter, u"Cover")(p, params);
         IniWriteString(ClipObjectOf(p), u"AutoRotate", u"0");
       },
       true},
      {"fields", [](TIniFile*, TEncoderParams& params) { params.Flags |= ef_Interlaced; }, false},
  };
  for (const TPassCase& c : cases) {
    TProjectWriter project = ConverterProject(clip, facts);
    TEncoderParams params = ParamsFor(facts, u"");
    c.Change(project.Document(), params);
    EXPECT_EQ(PlainShowOf(project.Document(), params).empty(), !c.Passes) << c.Name;
  }
}

// The bars take the background rectangles' colours composited in order over
// black: an opaque one is its own colour, a translucent one lets what lies
// under it through.
TEST_F(ZylEncoderPictureTest, TheBarsAreTheBackgroundCompositedOverBlack) {
  const std::string clip = PlainClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  struct TCase {
    const char* Name;
    const char16_t* Background;
    const char16_t* Over;  // a second rectangle's colour, if any
    TColor Bars;
  };
  const TCase cases[] = {
      {"the preset's black", u"0,0,0,255", nullptr, MakeRGB(0, 0, 0)},
      {"grey", u"128,128,128,255", nullptr, MakeRGB(128, 128, 128)},
      {"half-transparent grey", u"128,128,128,128", nullptr, MakeRGB(64, 64, 64)},
      {"half-transparent blue over red", u"255,0,0,255", u"0,0,255,128", MakeRGB(127, 0, 128)},
      {"clear over red", u"255,0,0,255", u"0,255,0,0", MakeRGB(255, 0, 0)},
      {"opaque green over red", u"255,0,0,255", u"0,255,0,255", MakeRGB(0, 255, 0)},
  };
  for (const TCase& c : cases) {
    TProjectWriter project = ConverterProject(clip, facts);
    TEncoderParams params = ParamsFor(facts, u"");
    FitIntoHD(project.Document(), params);
    IniWriteString(BackgroundOf(project.Document()), u"Color", c.Background);
    if (c.Over) IniWriteString(ExtraRectangle(project.Document()), u"Color", c.Over);
    const TPlainShow show = PlainShowOf(project.Document(), params);
    ASSERT_EQ(show.size(), 1u) << c.Name;
    EXPECT_FALSE(show[0].Drawn) << c.Name;
    EXPECT_EQ(show[0].Bars, c.Bars) << c.Name << ": 0x" << std::hex << show[0].Bars;
  }
}

// A small clip as costly to decode as a camera's (lossless noise, about
// 20 Mbit/s at 320 x 240).
std::string DenseClip() {
  return MediaFixture("picture-dense-320.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-vf",
                                                "noise=alls=20:allf=t", "-c:v", "libx264", "-preset", "ultrafast",
                                                "-crf", "0"});
}

// The threads of the decoder the pass-through opens for the clip (0 when it
// opens none), and those the clip's stream and the processors give.
std::pair<int32_t, int32_t> PassedAndWantedThreads(const std::string& clip) {
  const TClipFacts facts = FactsOf(clip);
  const UString file = FromFileSystemName(clip);
  auto probe = MakeRef<TVideoSource2>(TFileStream::CreateOpen(file, am_Read, dm_DenyNone, om_OpenExisting).Detach(),
                                      true, file, DefaultVideoExtParams);
  if (!probe->Decoder) return {0, -1};
  const int32_t wanted =
      FeedingDecodingThreads({facts.Width, facts.Height}, static_cast<double>(facts.RateNum) / facts.RateDen,
                             probe->Decoder->StreamInfo.BitRate, UsableProcessorCount());
  TRef<TClipPassThrough> passThrough = TClipPassThrough::Open(
      {{file, 0, 0, {0, 0, facts.Width, facts.Height}}}, {facts.Width, facts.Height}, 25, facts.DurationMs, false);
  return {passThrough ? passThrough->DecodingThreads() : 0, wanted};
}

// The decoder that feeds the encoder takes the threads the clip's cost and
// the processors of the process give: a flat clip two, one as dense as a
// camera's more where the processors allow.
TEST_F(ZylEncoderPictureTest, APassedClipDecodesOnTheThreadsItsCostGives) {
  const std::string plain = PlainClip(), dense = DenseClip();
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(dense.empty());
  const auto [plainThreads, plainWanted] = PassedAndWantedThreads(plain);
  EXPECT_EQ(plainThreads, plainWanted);
  EXPECT_EQ(plainThreads, std::min(UsableProcessorCount(), 2));
  const auto [denseThreads, denseWanted] = PassedAndWantedThreads(dense);
  EXPECT_EQ(denseThreads, denseWanted);
  if (UsableProcessorCount() > 2) {
    EXPECT_GT(denseThreads, 2);
  }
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
  std::string EncodeDrawnJoin(const std::vector<TConverterClip>& clips, TPoint frame, int32_t rateNum, int32_t rateDen,
                              const std::string& output) {
    const TEncoderParams params =
        ParamsFor({frame.X, frame.Y, rateNum, rateDen, 0, 0}, u"-preset ultrafast -crf 0");
    const std::string path = Encode(ConverterShowProject(clips, frame), params, output, MakeRef<TDrawingJob>());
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
  std::vector<TConverterClip> joined;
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
  std::vector<TConverterClip> joined;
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

// The means over the frames of the PSNR of each plane of the video (through
// its filter, e.g. a crop) against the clip (through its filter, e.g. a
// scale), by the tool's psnr filter; zeros when the tool fails.
struct TPlanePsnr {
  double Y = 0, U = 0, V = 0;
};
std::ostream& operator<<(std::ostream& out, const TPlanePsnr& p) {
  return out << "Y " << p.Y << " / U " << p.U << " / V " << p.V << " dB";
}

TPlanePsnr MeanPsnr(const std::string& video, const std::string& videoFilter, const std::string& clip,
                    const std::string& clipFilter, const std::string& statsFile) {
  const auto chain = [](const std::string& filter) { return filter.empty() ? std::string("null") : filter; };
  const std::string graph = "[0:v]" + chain(videoFilter) + "[ours];[1:v]" + chain(clipFilter) +
                            "[ref];[ours][ref]psnr=stats_file=" + statsFile;
  if (!RunFFmpegTool({"-i", video, "-i", clip, "-lavfi", graph, "-f", "null", "-"})) return {};
  std::ifstream stats(statsFile);
  std::string line;
  TPlanePsnr sum;
  int32_t frames = 0;
  // A plane equal to the reference has no error: "inf", counted as 99 dB.
  const auto value = [&](const char* name) {
    const size_t at = line.find(name);
    return at == std::string::npos ? 0.0 : std::min(std::stod(line.substr(at + std::string(name).size())), 99.0);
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
// reduced to 720p (scaled, as the tool scales with its default bicubic
// filter) within 1.5 dB.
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
  // The clip at its own size is passed through, a reduced one scaled: neither is drawn.
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr);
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

// --- The scaler path ----------------------------------------------------------------

// x264 at a size and rate of the output's own.
TEncoderParams OutputParams(int32_t width, int32_t height, int32_t rate, const char16_t* options) {
  TEncoderParams params = ParamsFor({width, height, rate, 1, 0, 0}, options);
  return params;
}

// The clip's rectangle is the drawing's: centred, fitted inside the frame or
// covering it; an edge the drawing puts between pixels or off the chroma
// grid lies where the tool's scale and pad (or crop) put it.
TEST(PlainPlacementTest, CentresTheClipOnTheChromaGrid) {
  struct TCase {
    TPoint Clip, Frame;
    bool Fit;
    bool Placed;
    TRect Rect;
  };
  const TCase cases[] = {
      {{1440, 1080}, {1280, 720}, true, true, {160, 0, 1120, 720}},
      {{1440, 1080}, {1280, 720}, false, true, {0, -120, 1280, 840}},
      {{1920, 1080}, {1280, 720}, true, true, {0, 0, 1280, 720}},
      {{640, 360}, {1920, 1080}, false, true, {0, 0, 1920, 1080}},
      {{720, 480}, {1280, 720}, true, true, {100, 0, 1180, 720}},
      // Off the grid: bars 81 wide, a picture 533 1/3 high, 607 1/2 wide, and
      // 853 1/3 high filled (the tool crops 186 1/2 rows above it).
      {{480, 360}, {642, 360}, true, true, {80, 0, 560, 360}},
      {{1920, 800}, {1280, 720}, true, true, {0, 92, 1280, 626}},
      {{1080, 1920}, {1920, 1080}, true, true, {656, 0, 1264, 1080}},
      {{480, 640}, {640, 480}, false, true, {0, -186, 640, 668}},
      {{0, 360}, {640, 360}, true, false, {}},
      {{640, 360}, {641, 360}, true, false, {}},  // an odd frame has no chroma grid
  };
  for (const TCase& c : cases) {
    TRect placed{};
    const bool done = PlainPlacement(c.Clip, c.Frame, c.Fit, placed);
    const std::string name = std::to_string(c.Clip.X) + "x" + std::to_string(c.Clip.Y) + " in " +
                             std::to_string(c.Frame.X) + "x" + std::to_string(c.Frame.Y) + (c.Fit ? " fit" : " fill");
    EXPECT_EQ(done, c.Placed) << name;
    if (!done || !c.Placed) continue;
    EXPECT_EQ(placed.Left, c.Rect.Left) << name;
    EXPECT_EQ(placed.Top, c.Rect.Top) << name;
    EXPECT_EQ(placed.Right, c.Rect.Right) << name;
    EXPECT_EQ(placed.Bottom, c.Rect.Bottom) << name;
  }
}

// A noisy 4:3 clip: the detail a scaler keeps or loses.
std::string NoisyClip() {
  return MediaFixture("picture-noisy-480x360.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=480x360:rate=25:duration=2", "-vf", "noise=alls=24:allf=t",
                       "-c:v", "libx264", "-preset", "ultrafast", "-crf", "0"});
}

constexpr char16_t kFittedOptions[] = u"-preset veryfast -crf 18";

// A 4:3 clip fitted between bars into a 16:9 frame goes the scaler path,
// and its picture is as near to the clip as the tool's scale and pad of it
// (each plane within 1 dB, against the clip scaled to the picture's size by
// a sharper filter). Both sizes are standard definition: the values keep
// their matrix.
TEST_F(ZylEncoderPictureTest, AFittedClipHasTheToolsScaleAndPad) {
  const std::string clip = NoisyClip();
  ASSERT_FALSE(clip.empty());
  const TClipFacts facts = FactsOf(clip);
  const std::string ours = Encode(ConverterShowProject({{clip, facts.DurationMs}}, {960, 540}),
                                  OutputParams(960, 540, 25, kFittedOptions), "fitted.mp4");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the fitted clip was drawn";
  const std::string tool = fFolder.File("tool.mp4");
  ASSERT_TRUE(RunFFmpegTool({"-i", clip, "-vf",
                             "scale=960:540:force_original_aspect_ratio=decrease,pad=960:540:(ow-iw)/2:(oh-ih)/2",
                             "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", tool}));
  const std::string picture = "crop=720:540:120:0";
  const std::string reference = "scale=720:540:flags=lanczos";
  const TPlanePsnr ourPsnr = MeanPsnr(ours, picture, clip, reference, fFolder.File("ours.psnr"));
  const TPlanePsnr toolPsnr = MeanPsnr(tool, picture, clip, reference, fFolder.File("tool.psnr"));
  RecordProperty("psnr_ours", std::to_string(ourPsnr.Y) + " " + std::to_string(ourPsnr.U) + " " +
                                  std::to_string(ourPsnr.V));
  RecordProperty("psnr_tool", std::to_string(toolPsnr.Y) + " " + std::to_string(toolPsnr.U) + " " +
                                  std::to_string(toolPsnr.V));
  ASSERT_GT(toolPsnr.Y, 25);
  EXPECT_GE(ourPsnr.Y, toolPsnr.Y - 1) << "Y";
  EXPECT_GE(ourPsnr.U, toolPsnr.U - 1) << "U";
  EXPECT_GE(ourPsnr.V, toolPsnr.V - 1) << "V";
  // The bars are black: the frame beside the picture against black.
  const auto frames = DecodeVideo(ours, 960, 540);
  ASSERT_FALSE(frames.empty());
  const TPlanes first = PlanesOf(frames[0].data(), 960, 540);
  for (const int32_t x : {0, 64, 896, 958})
    for (const int32_t y : {0, 270, 538}) EXPECT_LE(Distance(first.At(x, y), {16, 128, 128}), 2) << x << ", " << y;
}

// --- Bars of the background's colour ------------------------------------------------

// A noisy clip of the size, a second long at 25 fps, optionally turned by a
// rotation in its file as a phone writes it.
std::string BarsSourceClip(int32_t width, int32_t height, int32_t rotate = 0) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string clip = MediaFixture(
      "picture-background-" + size + ".mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-vf", "noise=alls=12:allf=t",
       "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0"});
  if (clip.empty() || rotate == 0) return clip;
  return MediaFixture("picture-background-" + size + "-turned-" + std::to_string(rotate) + ".mp4",
                      {"-i", clip, "-c", "copy", "-metadata:s:v", "rotate=" + std::to_string(rotate)});
}

struct TBackgroundColour {
  const char* Name;
  TRGB Colour;
  const char16_t* Setting;  // the preset's value
  const char* Tool;         // the tool's pad colour
};

// One slide of the shape: its clip and where the output shows it.
struct TBarsSlide {
  int32_t Width, Height, Rotate;
  TRect Picture;  // the clip's area in the 1280 x 720 frame
};

struct TBarsShape {
  const char* Name;
  std::vector<TBarsSlide> Slides;  // a second long each
};

void PrintTo(const std::tuple<TBackgroundColour, TBarsShape>& c, std::ostream* out) {
  *out << std::get<0>(c).Name << " " << std::get<1>(c).Name;
}

class BackgroundBarsTest : public ZylEncoderPictureTest,
                           public ::testing::WithParamInterface<std::tuple<TBackgroundColour, TBarsShape>> {};

// The mean Y, Cb and Cr of the frames' areas.
TYUV MeanOver(const std::vector<std::vector<uint8_t>>& frames, size_t first, size_t last, TPoint size,
              const std::vector<TRect>& areas) {
  double sums[3] = {};
  double counts[3] = {};
  for (size_t f = first; f < last && f < frames.size(); ++f) {
    const TPlanes planes = PlanesOf(frames[f].data(), size.X, size.Y);
    for (const TRect& area : areas)
      for (int32_t y = area.Top; y < area.Bottom; ++y)
        for (int32_t x = area.Left; x < area.Right; ++x) {
          const TYUV at = planes.At(x, y);
          const int32_t values[3] = {at.Y, at.U, at.V};
          for (int32_t k = 0; k < 3; ++k) {
            sums[k] += values[k];
            ++counts[k];
          }
        }
  }
  const auto mean = [&](int32_t k) {
    return counts[k] > 0 ? static_cast<int32_t>(std::lround(sums[k] / counts[k])) : -1;
  };
  return {mean(0), mean(1), mean(2)};
}

// The bars beside or above and below the picture, 4 pixels off its edges.
std::vector<TRect> BarsAround(const TRect& picture, TPoint frame) {
  constexpr int32_t kOff = 4;
  std::vector<TRect> bars;
  if (picture.Left > kOff) bars.push_back({0, 0, picture.Left - kOff, frame.Y});
  if (picture.Right < frame.X - kOff) bars.push_back({picture.Right + kOff, 0, frame.X, frame.Y});
  if (picture.Top > kOff) bars.push_back({0, 0, frame.X, picture.Top - kOff});
  if (picture.Bottom < frame.Y - kOff) bars.push_back({0, picture.Bottom + kOff, frame.X, frame.Y});
  return bars;
}

// The chosen background shows as bars wherever the clip does not cover the
// frame, for a fitted clip, a turned one and each clip of a join, and those
// slides go the scaler path: the bars are the colour in the output's
// matrix and range (BT.709, studio range, at 1280 x 720) within a level,
// as the ffmpeg tool's scale and pad make them, and each clip's picture is
// as near the clip as the tool's (each plane within 1 dB). This build of
// the tool's pad converts its colour by BT.601 whatever the frames'
// matrix: its frames are scaled and padded in BT.601, then carried into
// BT.709 as a whole.
TEST_P(BackgroundBarsTest, TheBarsAreTheChosenColourAsTheToolPadsThem) {
  const TBackgroundColour& colour = std::get<0>(GetParam());
  const TBarsShape& shape = std::get<1>(GetParam());
  constexpr TPoint kFrame{1280, 720};
  constexpr int32_t kRate = 25;
  std::vector<std::string> clips;
  std::vector<TConverterClip> slides;
  for (const TBarsSlide& slide : shape.Slides) {
    clips.push_back(BarsSourceClip(slide.Width, slide.Height, slide.Rotate));
    ASSERT_FALSE(clips.back().empty());
    slides.push_back({.File = clips.back(), .SlideMs = 1000, .Background = colour.Setting});
  }
  const std::string ours = Encode(ConverterShowProject(slides, kFrame),
                                  OutputParams(kFrame.X, kFrame.Y, kRate, u"-preset ultrafast -qp 0"), "ours.mp4");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the slides were drawn";

  // The tool: each clip (its values in BT.601, as these clips are) scaled
  // and padded, the clips joined. Its pad colours in BT.601 only: for the
  // bars its frames are padded in BT.601 and carried into BT.709 as a
  // whole; for the picture they are scaled into BT.709 in one pass, as ours.
  const std::string size = std::to_string(kFrame.X) + ":" + std::to_string(kFrame.Y);
  const std::string fit = "scale=" + size + ":force_original_aspect_ratio=decrease";
  const std::string pad = ",pad=" + size + ":(ow-iw)/2:(oh-ih)/2:color=" + colour.Tool + ",setsar=1";
  const std::string carry = "in_color_matrix=bt601:out_color_matrix=bt709";
  const auto toolEncode = [&](const std::string& place, const std::string& output) {
    std::vector<std::string> args;
    std::string graph;
    for (size_t k = 0; k < clips.size(); ++k) {
      args.insert(args.end(), {"-i", clips[k]});
      graph += "[" + std::to_string(k) + ":v]" + place + "[v" + std::to_string(k) + "];";
    }
    for (size_t k = 0; k < clips.size(); ++k) graph += "[v" + std::to_string(k) + "]";
    graph += "concat=n=" + std::to_string(clips.size()) + ":v=1:a=0[v]";
    const std::string path = fFolder.File(output);
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                             "0", "-pix_fmt", "yuv420p", path});
    EXPECT_TRUE(RunFFmpegTool(args)) << output;
    return path;
  };
  const std::string tool = toolEncode(fit + pad + ",scale=" + carry, "tool.mp4");
  const std::string toolPicture = toolEncode(fit + ":" + carry + pad, "tool-picture.mp4");

  const TYUV expected = VideoYUV(colour.Colour, false);
  const auto ourFrames = DecodeVideo(ours, kFrame.X, kFrame.Y), toolFrames = DecodeVideo(tool, kFrame.X, kFrame.Y);
  ASSERT_EQ(ourFrames.size(), static_cast<size_t>(kRate) * shape.Slides.size());
  ASSERT_EQ(toolFrames.size(), ourFrames.size());
  for (size_t k = 0; k < shape.Slides.size(); ++k) {
    const TBarsSlide& slide = shape.Slides[k];
    const size_t first = k * kRate, last = first + kRate;
    const std::vector<TRect> bars = BarsAround(slide.Picture, kFrame);
    ASSERT_FALSE(bars.empty());
    const TYUV ourBars = MeanOver(ourFrames, first, last, kFrame, bars);
    const TYUV toolBars = MeanOver(toolFrames, first, last, kFrame, bars);
    const auto text = [](TYUV c) {
      return "(" + std::to_string(c.Y) + ", " + std::to_string(c.U) + ", " + std::to_string(c.V) + ")";
    };
    EXPECT_LE(Distance(ourBars, expected), 1) << "slide " << k << ": ours " << text(ourBars) << ", expected "
                                              << text(expected);
    EXPECT_LE(Distance(toolBars, expected), 1) << "slide " << k << ": the tool's " << text(toolBars)
                                               << ", expected " << text(expected);

    // The slide's picture against its clip scaled to the picture's size by
    // a sharper filter (the tool turns a turned clip as it decodes it).
    const TRect& p = slide.Picture;
    const std::string area = std::to_string(p.Right - p.Left) + ":" + std::to_string(p.Bottom - p.Top);
    const std::string cut = "trim=start_frame=" + std::to_string(first) + ":end_frame=" + std::to_string(last) +
                            ",setpts=PTS-STARTPTS,crop=" + area + ":" + std::to_string(p.Left) + ":" +
                            std::to_string(p.Top);
    const std::string reference = "scale=" + area + ":flags=lanczos:in_color_matrix=bt601:out_color_matrix=bt709";
    const std::string tag = std::to_string(k);
    const TPlanePsnr ourPsnr = MeanPsnr(ours, cut, clips[k], reference, fFolder.File("ours" + tag + ".psnr"));
    const TPlanePsnr toolPsnr =
        MeanPsnr(toolPicture, cut, clips[k], reference, fFolder.File("tool" + tag + ".psnr"));
    RecordProperty("psnr_ours_" + tag, ::testing::PrintToString(ourPsnr));
    RecordProperty("psnr_tool_" + tag, ::testing::PrintToString(toolPsnr));
    ASSERT_GT(toolPsnr.Y, 25) << "slide " << k;
    EXPECT_NEAR(ourPsnr.Y, toolPsnr.Y, 1) << "slide " << k << ": ours " << ourPsnr << ", the tool's " << toolPsnr;
    EXPECT_NEAR(ourPsnr.U, toolPsnr.U, 1) << "slide " << k << ": ours " << ourPsnr << ", the tool's " << toolPsnr;
    EXPECT_NEAR(ourPsnr.V, toolPsnr.V, 1) << "slide " << k << ": ours " << ourPsnr << ", the tool's " << toolPsnr;
  }
}

// A 4:3 clip fitted: 960 x 720 at 160; turned a quarter (480 x 640 shown):
// 540 x 720 at 370; a wide clip (720 x 304) in a join: 1280 x 540 at 90.
const TBarsSlide kFourThirds{640, 480, 0, {160, 0, 1120, 720}};
const TBarsSlide kTurned{640, 480, 90, {370, 0, 910, 720}};
const TBarsSlide kWide{720, 304, 0, {0, 90, 1280, 630}};

INSTANTIATE_TEST_SUITE_P(
    ColoursAndShapes, BackgroundBarsTest,
    ::testing::Combine(::testing::Values(TBackgroundColour{"Black", {0, 0, 0}, u"0,0,0,255", "0x000000"},
                                         TBackgroundColour{"Grey", {128, 128, 128}, u"128,128,128,255", "0x808080"},
                                         TBackgroundColour{"Red", {255, 0, 0}, u"255,0,0,255", "0xFF0000"}),
                       ::testing::Values(TBarsShape{"Fitted", {kFourThirds}}, TBarsShape{"Turned", {kTurned}},
                                         TBarsShape{"Joined", {kFourThirds, kWide}})),
    [](const ::testing::TestParamInfo<std::tuple<TBackgroundColour, TBarsShape>>& info) {
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

struct TPlacementCase {
  const char* Name;
  TConverterClip Clip;  // the file filled in by the test
  int32_t Width, Height, Rate;
  const char* Matrix;  // the scale's options that carry the clip's values into the output's matrix
  int32_t Rotate = 0;  // the rotation tag written into the clip's file (anticlockwise degrees)
  // How much further (dB) the drawn chroma may lie from the clip than the
  // scaler path's: a turned clip's chroma planes are turned as they are by
  // the tool and the scaler path, the site of each 2 x 2 block moving with
  // them, where the drawing reads chroma at its sites before it turns.
  double ChromaSlack = 0;
  // The drawing puts an edge between pixels or off the chroma grid; the
  // scaler path puts it where the tool does, up to a pixel away.
  bool OffTheGrid = false;
};
void PrintTo(const TPlacementCase& c, std::ostream* out) { *out << c.Name; }

// A clip of high definition in a frame of standard definition.
constexpr char kToSD[] = ":in_color_matrix=bt709:out_color_matrix=bt601";

// Two encodes of one picture at the converter's quality lie at least this
// near each other.
constexpr double kSamePicturePsnr = 35;

class ScalerPathTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TPlacementCase> {};

// A noisy 4:3 clip of high definition, its colours softened so that none
// leaves the RGB the drawing passes them through.
std::string NoisyHDClip() {
  return MediaFixture("picture-noisy-soft-960x720.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=960x720:rate=25:duration=1", "-vf",
                       "eq=contrast=0.7:saturation=0.5,noise=alls=12:allf=t",
                       "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12"});
}

// The same clip as a phone writes it turned: the pictures as they were
// taken, a rotation in the file that players (and the tool) turn them by.
std::string TurnedNoisyHDClip(int32_t degrees) {
  const std::string clip = NoisyHDClip(), turn = std::to_string(degrees);
  if (clip.empty()) return clip;
  return MediaFixture("picture-noisy-soft-960x720-turned-" + turn + ".mp4",
                      {"-i", clip, "-c", "copy", "-metadata:s:v", "rotate=" + turn});
}

// The scaler path gives the drawing's picture where the drawing reduces the
// clip (by the same scaler) before it places it: the same frames, placed in
// the same rectangle, in the output's matrix, each plane within 1 dB of the
// drawn one's PSNR against the clip. (An enlarged clip is drawn enlarged by
// the GPU's bilinear filter; the scaler path enlarges it as the tool does.)
// A turned clip is turned as the drawing turns it and the tool turns it by
// default, then placed at its turned size.
TEST_P(ScalerPathTest, GivesTheDrawnPicture) {
  const TPlacementCase& c = GetParam();
  const std::string clip = c.Rotate == 0 ? NoisyHDClip() : TurnedNoisyHDClip(c.Rotate);
  ASSERT_FALSE(clip.empty());
  TVideoParams facts;
  GetVideoParams(facts, FromFileSystemName(clip));
  ASSERT_EQ(facts.Rotation, (360 - c.Rotate) % 360) << "the clip's turn, clockwise";
  TConverterClip placed = c.Clip;
  placed.File = clip;
  const TEncoderParams params = OutputParams(c.Width, c.Height, c.Rate, u"-preset veryfast -crf 23");
  const std::string scaled = Encode(ConverterShowProject({placed}, {c.Width, c.Height}), params, "scaled.mp4");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr);
  const std::string drawn =
      Encode(ConverterShowProject({placed}, {c.Width, c.Height}), params, "drawn.mp4", MakeRef<TDrawingJob>());
  EXPECT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr);
  ASSERT_EQ(DecodeVideo(scaled, c.Width, c.Height).size(), DecodeVideo(drawn, c.Width, c.Height).size());

  // The clip as both show it: from the trim start, at the output's rate,
  // scaled and placed as the tool places it.
  const bool fit = std::u16string_view(placed.FitMode) == u"PlaceInto";
  const std::string size = std::to_string(c.Width) + ":" + std::to_string(c.Height);
  const std::string reference = "trim=start=" + std::to_string(placed.StartMs / 1000.0) +
                                ",setpts=PTS-STARTPTS,fps=" + std::to_string(c.Rate) + ",scale=" + size +
                                ":force_original_aspect_ratio=" + (fit ? "decrease" : "increase") +
                                ":flags=lanczos" + c.Matrix + "," + (fit ? "pad=" : "crop=") + size +
                                (fit ? ":(ow-iw)/2:(oh-ih)/2" : "");
  const TPlanePsnr scaledPsnr = MeanPsnr(scaled, {}, clip, reference, fFolder.File("scaled.psnr"));
  const TPlanePsnr drawnPsnr = MeanPsnr(drawn, {}, clip, reference, fFolder.File("drawn.psnr"));
  RecordProperty("psnr_scaled", std::to_string(scaledPsnr.Y) + " " + std::to_string(scaledPsnr.U) + " " +
                                    std::to_string(scaledPsnr.V));
  RecordProperty("psnr_drawn", std::to_string(drawnPsnr.Y) + " " + std::to_string(drawnPsnr.U) + " " +
                                   std::to_string(drawnPsnr.V));
  ASSERT_GT(drawnPsnr.Y, 20);
  if (c.OffTheGrid) {
    // The scaler path is the tool's picture, not one a pixel aside, and at
    // least as near the clip as the drawing's edges between pixels.
    EXPECT_GE(scaledPsnr.Y, kSamePicturePsnr) << "Y";
    EXPECT_GE(scaledPsnr.Y, drawnPsnr.Y - 0.5) << "Y";
    EXPECT_GE(scaledPsnr.U, drawnPsnr.U - 1.0) << "U";
    EXPECT_GE(scaledPsnr.V, drawnPsnr.V - 1.0) << "V";
    return;
  }
  // Each plane of either path lies as near the clip as the other's; the
  // drawing's luma, carried into the other matrix through RGB, may lose a
  // little more than the scaler's.
  EXPECT_GE(scaledPsnr.Y, drawnPsnr.Y - 0.5) << "Y";
  EXPECT_LE(scaledPsnr.Y, drawnPsnr.Y + 1.5) << "Y";
  EXPECT_GE(scaledPsnr.U, drawnPsnr.U - 1.0) << "U";
  EXPECT_LE(scaledPsnr.U, drawnPsnr.U + 1.0 + c.ChromaSlack) << "U";
  EXPECT_GE(scaledPsnr.V, drawnPsnr.V - 1.0) << "V";
  EXPECT_LE(scaledPsnr.V, drawnPsnr.V + 1.0 + c.ChromaSlack) << "V";
  // And it is the drawn picture: another frame, or the picture a pixel
  // aside, would be far below the encoder's own loss.
  const TPlanePsnr between = MeanPsnr(scaled, {}, drawn, {}, fFolder.File("between.psnr"));
  RecordProperty("psnr_between", std::to_string(between.Y) + " " + std::to_string(between.U) + " " +
                                     std::to_string(between.V));
  EXPECT_GE(between.Y, kSamePicturePsnr) << "Y";
  EXPECT_GE(between.U, kSamePicturePsnr - c.ChromaSlack) << "U";
  EXPECT_GE(between.V, kSamePicturePsnr - c.ChromaSlack) << "V";
}

INSTANTIATE_TEST_SUITE_P(
    Placements, ScalerPathTest,
    ::testing::Values(TPlacementCase{"FittedBetweenBars", {{}, 1000, 0, u"PlaceInto"}, 640, 360, 25, kToSD},
                      TPlacementCase{"FilledAndCropped", {{}, 1000, 0, u"Cover"}, 640, 360, 25, kToSD},
                      TPlacementCase{"TrimmedAtAnotherRate", {{}, 600, 400, u"PlaceInto"}, 640, 360, 30, kToSD},
                      // Bars 81 pixels wide, drawn between the chroma samples.
                      TPlacementCase{"FittedOffTheGrid", {{}, 1000, 0, u"PlaceInto"}, 642, 360, 25, kToSD, 0, 0, true},
                      // Turned at their own size (the drawing reduces a turned clip by
                      // its own filter), and turned and reduced.
                      TPlacementCase{"TurnedAQuarterFitted", {{}, 1000, 0, u"PlaceInto"}, 960, 960, 25, "", 90, 4},
                      TPlacementCase{"TurnedHalfFitted", {{}, 1000, 0, u"PlaceInto"}, 960, 800, 25, "", 180, 4},
                      TPlacementCase{"TurnedThreeQuartersFilledAndReduced", {{}, 1000, 0, u"Cover"}, 540, 360, 25,
                                     kToSD, 270, 4}));

// A flat-free clip of a size and rate whose frames differ one from the next.
std::string PatternClip(int32_t width, int32_t height, int32_t rate, int32_t seconds) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return MediaFixture("picture-join-" + size + "-" + std::to_string(rate) + ".mp4",
                      {"-f", "lavfi", "-i",
                       "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" +
                           std::to_string(seconds),
                       "-c:v", "libx264", "-preset", "ultrafast", "-crf", "0"});
}

struct TJoinedClip {
  std::string File;
  int32_t Seconds, Rate;
  std::string Shown;  // the tool's filter that places it in the output
};

// "Join all files" of clips of different shapes and rates goes the scaler
// path with one frame for each frame time of the show, and every frame
// within 0.2 s of a seam is its own clip's: the last ones of a clip are its
// last, the first of the next its first.
TEST_F(ZylEncoderPictureTest, EveryFrameAtTheSeamsOfAJoinIsItsOwnClips) {
  constexpr int32_t kWidth = 640, kHeight = 360, kRate = 25;
  const std::vector<TJoinedClip> clips = {
      {PatternClip(320, 180, 25, 3), 3, 25, "scale=640:360"},
      {PatternClip(640, 360, 50, 4), 4, 50, "null"},
      {PatternClip(480, 360, 30, 5), 5, 30, "pad=640:360:80:0"}};
  std::vector<TConverterClip> slides;
  for (const TJoinedClip& clip : clips) {
    ASSERT_FALSE(clip.File.empty());
    slides.push_back({clip.File, clip.Seconds * 1000});
  }
  const std::string output = Encode(ConverterShowProject(slides, {kWidth, kHeight}),
                                    OutputParams(kWidth, kHeight, kRate, u"-preset ultrafast -crf 0"), "joined.mp4");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the join was drawn";
  const auto frames = DecodeVideo(output, kWidth, kHeight);
  ASSERT_EQ(frames.size(), 300u);  // 3 + 4 + 5 s at 25 fps

  // Every frame of every clip as the output shows it, one after another.
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  std::vector<uint8_t> all;
  std::vector<std::pair<int32_t, int32_t>> origin;  // clip and frame of each
  for (size_t k = 0; k < clips.size(); ++k) {
    const std::vector<uint8_t> shown = ToolFrames(clips[k].File, clips[k].Shown);
    ASSERT_EQ(shown.size(), frameBytes * static_cast<size_t>(clips[k].Seconds * clips[k].Rate));
    all.insert(all.end(), shown.begin(), shown.end());
    for (int32_t f = 0; f < clips[k].Seconds * clips[k].Rate; ++f) origin.emplace_back(static_cast<int32_t>(k), f);
  }
  const auto expected = [&](int32_t index) {
    int32_t startMs = 0;
    const int32_t ms = index * 1000 / kRate;
    for (size_t k = 0; k < clips.size(); ++k) {
      const int32_t endMs = startMs + clips[k].Seconds * 1000;
      if (ms < endMs || k + 1 == clips.size()) {
        // A frame's time picks the clip's frame it falls in (a little
        // early, against rounding).
        const auto frame = static_cast<int32_t>(std::floor((ms - startMs) * clips[k].Rate / 1000.0 + 0.27));
        return std::make_pair(static_cast<int32_t>(k), std::min(frame, clips[k].Seconds * clips[k].Rate - 1));
      }
      startMs = endMs;
    }
    return std::make_pair(-1, -1);
  };
  const size_t lumaBytes = static_cast<size_t>(kWidth) * kHeight;
  constexpr int32_t kNearSeam = kRate / 5;  // 0.2 s
  int32_t checked = 0;
  for (const int32_t seam : {3 * kRate, 7 * kRate}) {
    for (int32_t index = seam - kNearSeam; index < seam + kNearSeam; ++index) {
      const std::vector<uint8_t>& frame = frames[static_cast<size_t>(index)];
      const auto got = origin[static_cast<size_t>(NearestSourceFrame(all, frame, lumaBytes))];
      const auto want = expected(index);
      EXPECT_EQ(got, want) << "output frame " << index << " shows frame " << got.second << " of clip " << got.first
                           << ", not frame " << want.second << " of clip " << want.first;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 20);
  // The show's last frame is the last clip's last.
  EXPECT_EQ(origin[static_cast<size_t>(NearestSourceFrame(all, frames.back(), lumaBytes))], std::make_pair(2, 149));
}

// Something drawn in one slide of a join has that slide drawn, the others
// passed through; a transition anywhere keeps the whole show drawn.
TEST_F(ZylEncoderPictureTest, AJoinDrawsItsDrawnSlidesAndAllOfItWithATransition) {
  const std::string first = PatternClip(320, 180, 25, 3), second = PatternClip(640, 360, 50, 4);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const TEncoderParams params = OutputParams(640, 360, 25, u"-preset ultrafast");
  struct TCase {
    const char* Name;
    std::function<void(TIniFile*)> Change;
    std::vector<bool> Drawn;  // each slide's; none when the whole show is drawn
  };
  const std::vector<TCase> cases = {
      {"plain", [](TIniFile*) {}, {false, false}},
      {"a dissolve into the second",
       [](TIniFile* p) { IniWriteString(IniFindObject(SlideSection(p, 2), u"TheEffect"), u"ref", u"dissolve"); },
       {}},
      {"a text over the second",
       [](TIniFile* p) { MakeRef<TIniObject>(IniFindObject(SlideSection(p, 2), u"container"), u"Title", u"Text"); },
       {false, true}},
      {"a first slide longer than its trimmed clip",
       [](TIniFile* p) {
         IniWriteString(IniFindObjectByClass(IniFindObject(SlideSection(p, 1), u"container"), kVideoClass),
                        u"StartVideoTime", u"500");
       },
       {true, false}},
      {"both drawn",
       [](TIniFile* p) {
         for (const int32_t slide : {1, 2})
           MakeRef<TIniObject>(IniFindObject(SlideSection(p, slide), u"container"), u"Title", u"Text");
       },
       {}},
  };
  for (const TCase& c : cases) {
    TProjectWriter project = ConverterShowProject({{first, 3000}, {second, 4000}}, {640, 360});
    c.Change(project.Document());
    std::vector<bool> drawn;
    for (const TPlainClip& slide : PlainShowOf(project.Document(), params)) drawn.push_back(slide.Drawn);
    EXPECT_EQ(drawn, c.Drawn) << c.Name;
  }
  // And the job draws it.
  TProjectWriter dissolved = ConverterShowProject({{first, 3000}, {second, 4000}}, {640, 360});
  dissolved.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"1000"}}});
  IniWriteString(IniFindObject(SlideSection(dissolved.Document(), 2), u"TheEffect"), u"ref", u"dissolve");
  Encode(dissolved, params, "dissolved.mp4");
  EXPECT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr);
}

// A join with a text over its middle clip: the other clips' frames are the
// scaler path's (bit for bit those of the same join without the text), the
// middle one's the drawing's (as the whole show drawn gives them), every
// frame in its place across both seams.
TEST_F(ZylEncoderPictureTest, AJoinPassesItsPlainSlidesThroughAndDrawsTheOther) {
  constexpr int32_t kWidth = 640, kHeight = 360, kRate = 25;
  const std::vector<TConverterClip> clips = {
      {PatternClip(320, 180, 25, 3), 3000}, {PatternClip(640, 360, 50, 4), 4000}, {PatternClip(480, 360, 30, 5), 5000}};
  for (const TConverterClip& clip : clips) ASSERT_FALSE(clip.File.empty());
  const TEncoderParams params = OutputParams(kWidth, kHeight, kRate, u"-preset ultrafast -crf 0");
  const auto withText = [&] {
    TProjectWriter project = ConverterShowProject(clips, {kWidth, kHeight});
    MakeRef<TIniObject>(IniFindObject(SlideSection(project.Document(), 2), u"container"), u"Title", u"Text");
    return project;
  };
  const std::string mixed = Encode(withText(), params, "mixed.mp4");
  EXPECT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "the middle slide was not drawn";
  const std::string plain = Encode(ConverterShowProject(clips, {kWidth, kHeight}), params, "plain.mp4");
  EXPECT_EQ(fJobs.back()->RenderMonitor()->Transform(), nullptr);
  const std::string drawn = Encode(withText(), params, "drawn.mp4", MakeRef<TDrawingJob>());

  const auto mixedFrames = DecodeVideo(mixed, kWidth, kHeight), plainFrames = DecodeVideo(plain, kWidth, kHeight),
             drawnFrames = DecodeVideo(drawn, kWidth, kHeight);
  ASSERT_EQ(mixedFrames.size(), 300u);  // 3 + 4 + 5 s at 25 fps
  ASSERT_EQ(plainFrames.size(), mixedFrames.size());
  ASSERT_EQ(drawnFrames.size(), mixedFrames.size());
  const size_t lumaBytes = static_cast<size_t>(kWidth) * kHeight;
  for (size_t i = 0; i < mixedFrames.size(); ++i) {
    const bool middle = i >= 3 * kRate && i < 7 * kRate;
    if (middle) {
      // The drawn whole show went through RGB as well: the same picture.
      EXPECT_GE(LumaPsnr(mixedFrames[i].data(), drawnFrames[i].data(), lumaBytes), 45) << "frame " << i;
      EXPECT_NE(mixedFrames[i], plainFrames[i]) << "frame " << i << " is not drawn";
    } else {
      EXPECT_EQ(mixedFrames[i], plainFrames[i]) << "frame " << i << " is not the scaler path's";
    }
  }
}

// --- The background colour ---------------------------------------------------------

// The project a waiting task holds, as the converter wrote it from its
// template: the "Background" rectangle with the chosen colour under the
// clip, fitted into the frame.
std::string TemplateProjectText(const std::string& clip, const std::string& colour, TPoint frame, int32_t lengthMs) {
  const std::string length = std::to_string(lengthMs);
  return "[Times]\nopt_slidescount=1\nopt_synchpos1=" + length +
         "\n\n[Slide1]\nSlideID={1EBC419C-1E4B-4610-B25D-1F639BD2FBF7}\n"
         "object Container:Root\n  GUID={57A14ECC-7E37-412F-B5F7-BBE5BDB3D06F}\n"
         "  object Background:Rectangle\n    Color=" + colour +
         "\n    Left=0\n    Top=0\n    Width=1\n    Height=1\n"
         "    GUID={78190258-E5A9-4D80-B34F-BDC79AD1A4AB}\n  end\n"
         "  object Clip:Video\n    ImageIndex=1\n    FileName=" + clip +
         "\n    AutoRotate=1\n    FitMode=PlaceInto\n    Volume=100\n    Duration=" + length +
         "\n    StartVideoTime=0\n    GUID={89FF2F9B-7EA6-46B5-935D-B20721958560}\n  end\nend\n"
         "object TheEffect:AnEffect\n  caption=quick\n  group=GroupBasic\n  islocal=1\n  ref=quick\n  time=\n"
         "  smoothline=\n  checked=1\nend\n"
         "[Main]\nfiletype=Project file of ZYL Orbis\nZylVersion=1.0\nglobalversion=1\nminorversion=34\ntype=save\n"
         "opt_scr_width=" + std::to_string(frame.X) + "\nopt_scr_height=" + std::to_string(frame.Y) +
         "\nopt_scr_hidercolor=0,0,0,255\nCreationTool=1.0 Beta 1\nProgramID=VideoConverter\n";
}

// The means of Y, U and V of a yuv420p frame over a rectangle of luma
// pixels on the chroma grid.
TYUV AreaMeans(const std::vector<uint8_t>& frame, TPoint size, const TRect& area) {
  double sums[3] = {0, 0, 0};
  for (int32_t plane = 0; plane < 3; ++plane) {
    const int32_t shift = plane == 0 ? 0 : 1;
    const int32_t width = size.X >> shift;
    const size_t offset = plane == 0 ? 0 : static_cast<size_t>(size.X) * size.Y * (plane == 1 ? 4 : 5) / 4;
    for (int32_t y = area.Top >> shift; y < area.Bottom >> shift; ++y)
      for (int32_t x = area.Left >> shift; x < area.Right >> shift; ++x)
        sums[plane] += frame[offset + static_cast<size_t>(y) * width + x];
    sums[plane] /= static_cast<double>((area.Right - area.Left) >> shift) * ((area.Bottom - area.Top) >> shift);
  }
  auto level = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  return {level(sums[0]), level(sums[1]), level(sums[2])};
}

struct TBackgroundCase {
  const char* Name;
  const char* Colour;  // as the template's rectangle holds it
  TRGB Rgb;
};
void PrintTo(const TBackgroundCase& c, std::ostream* out) { *out << c.Name; }

class BackgroundColourTest : public ZylEncoderPictureTest, public ::testing::WithParamInterface<TBackgroundCase> {};

// A waiting task's project of the template's form, drawn: the bars beside
// the fitted clip, their outermost rows and columns too, have the
// rectangle's colour in the output's matrix and range.
TEST_P(BackgroundColourTest, TheBarsOfADrawnTemplateProjectHaveItsColour) {
  const TBackgroundCase& c = GetParam();
  const std::string clip = MediaFixture("picture-white-160x120.mp4",
                                        {"-f", "lavfi", "-i", "color=c=white:size=160x120:rate=25:duration=1", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  ASSERT_FALSE(clip.empty());
  const TPoint frame{320, 180};  // the clip 240 wide between bars of 40
  const std::string projectFile = fFolder.File("waiting.zyl");
  {
    std::ofstream file(projectFile, std::ios::binary);
    file << TemplateProjectText(clip, c.Colour, frame, FactsOf(clip).DurationMs);
  }
  const std::string output = EncodeFile(projectFile, OutputParams(frame.X, frame.Y, 25, u"-preset ultrafast -crf 0"),
                                        "background.mp4", MakeRef<TDrawingJob>());
  ASSERT_NE(fJobs.back()->RenderMonitor()->Transform(), nullptr) << "not drawn";

  const auto streams = ProbeStreams(output);
  ASSERT_FALSE(streams.empty());
  ASSERT_EQ(streams[0].at("color_range"), "tv");
  const TYUV expected = VideoYUV(c.Rgb, streams[0].at("color_space") != "bt709");
  const auto frames = DecodeVideo(output, frame.X, frame.Y);
  ASSERT_GE(frames.size(), 25u);
  const struct {
    const char* Name;
    TRect Area;
  } areas[] = {{"left bar", {0, 0, 36, 180}},        {"right bar", {284, 0, 320, 180}},
               {"left column", {0, 0, 2, 180}},      {"right column", {318, 0, 320, 180}},
               {"top row", {0, 0, 36, 2}},           {"bottom row", {284, 178, 320, 180}}};
  for (const auto* picture : {&frames.front(), &frames.back()})
    for (const auto& a : areas) {
      const TYUV got = AreaMeans(*picture, frame, a.Area);
      EXPECT_LE(Distance(got, expected), 1) << a.Name << ": (" << got.Y << ", " << got.U << ", " << got.V
                                            << ") where (" << expected.Y << ", " << expected.U << ", "
                                            << expected.V << ") was expected";
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, BackgroundColourTest,
                         ::testing::Values(TBackgroundCase{"Black", "0,0,0,255", {0, 0, 0}},
                                           TBackgroundCase{"Grey", "128,128,128,255", {128, 128, 128}},
                                           TBackgroundCase{"Red", "255,0,0,255", {255, 0, 0}}),
                         [](const ::testing::TestParamInfo<TBackgroundCase>& info) {
                           return std::string(info.param.Name);
                         });

// --- Chroma of drawn frames ---------------------------------------------------------

// A 4:3 clip of the moving pattern under noise that changes every frame, in
// chroma as in luma, kept whole (lossless): what reducing a camera's clip
// meets, where any blur of chroma shows.
std::string NoisyLosslessClip() {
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
// picture. Filling the frame alone, the clip goes the scaler path; between
// borders under a picture it is drawn, where chroma upsampled and then
// averaged over blocks falls several dB short.
TEST_P(FittedClipTest, ItsPlanesAreAsNearTheClipAsTheToolsScale) {
  const TFittedCase& c = GetParam();
  const std::string clip = NoisyLosslessClip();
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
  ASSERT_EQ(fJobs.back()->RenderMonitor()->Transform() != nullptr, c.PictureOver) << "drawn or scaled";
  const std::string tool = fFolder.File("tool.mp4");
  const std::string fitted = "240:180";
  ASSERT_TRUE(RunFFmpegTool({"-i", clip, "-vf", "scale=" + fitted, "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                             "0", "-pix_fmt", "yuv420p", tool}));

  // The clip's top rows, off its edges: the picture lies at the middle.
  const std::string area = "crop=224:64:8:8";
  const std::string reference = "scale=" + fitted + ":flags=lanczos," + area;
  const TPlanePsnr ourPsnr = MeanPsnr(ours, "crop=" + fitted + ":" + std::to_string(c.Left) + ":0," + area, clip,
                                       reference, fFolder.File("ours.psnr"));
  const TPlanePsnr toolPsnr = MeanPsnr(tool, area, clip, reference, fFolder.File("tool.psnr"));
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
