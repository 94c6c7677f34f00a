// The encode job end to end on real OpenGL and FFmpeg: projects written by
// the project writer, encoded into files in a private folder and read back
// with ffprobe and the ffmpeg tool.
#include "encoder/job/ZylEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "core/threads/kxMonitors.h"
#include "core/time/kxClock.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderMonitor.h"
#include "encoder/render/RenderTiming.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/audio/kxAudioSource.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/video/kxVideoSource.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/files/UnwritableFolder.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;

constexpr int32_t kJobWidth = 160, kJobHeight = 90;
constexpr TRGB kLime{0, 255, 0};
constexpr int32_t kThreadEndMs = 120000;

TEncoderParams SmallParams() {
  TEncoderParams params;
  params.VideoCodec = u"libx264";
  params.AudioCodec = u"aac";
  params.CodecOptions = u"-preset ultrafast";
  params.FrameWidth = kJobWidth;
  params.FrameHeight = kJobHeight;
  params.VideoRate = 1000;
  params.FrameRateNum = 25;
  params.FrameRateDen = 1;
  params.AudioRate = 128;
  params.SampleRate = 44100;
  return params;
}

// A WAV of 2 s of stereo silence with a click of 2 ms at exactly 1000 ms.
std::string ClickWav() {
  return MediaFixture("job_click_1000ms.wav",
                      {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,1\\,1.002)\\,0.9\\,0)|if(between(t\\,1\\,1.002)\\,0.9\\,0):s=44100:d=2",
                       "-c:a", "pcm_s16le"});
}

// A job that treats libx264 as a hardware codec, so its frames go out as NV12.
class TNV12Job : public TZylEncoder {
 protected:
  bool IsHardwareCodec(const UString&) const override { return true; }
};

// A render monitor whose frames never render.
class TNeverDrawingMonitor : public TRenderMonitor {
 protected:
  bool DrawFrame(int32_t, double, double) override { return false; }
};

class TFailingRenderJob : public TZylEncoder {
 protected:
  TRef<TRenderMonitor> NewRenderMonitor() override { return MakeRef<TNeverDrawingMonitor>(); }
};

TRef<TStream> FullStreamHook(const UString&, bool) { return TRef<TStream>::Adopt(new TFullStream(20000)); }

// The clock the job reads, moved by hand.
std::atomic<int64_t> gClockMs{0};
int64_t TestClock() { return gClockMs.load(); }

class ZylEncoderTest : public GLTest {
 protected:
  void TearDown() override {
    for (TRef<TZylEncoder>& job : fJobs) {
      job->Stop();
      job->WaitForThreadMs(kThreadEndMs);
    }
    fJobs.clear();
    GLTest::TearDown();
  }

  UString Save(const TProjectWriter& writer, const std::string& name = "show.zyl") {
    const std::string path = fFolder.File(name);
    EXPECT_TRUE(writer.SaveTo(FromFileSystemName(path)));
    return FromFileSystemName(path);
  }

  template <class Job = TZylEncoder>
  TZylEncoder* NewJob() {
    fJobs.push_back(MakeRef<Job>());
    return fJobs.back().Get();
  }

  // Encodes the project into the file and waits for the thread's end.
  TZylEncoder* Encode(const TProjectWriter& writer, const std::string& output, const TEncoderParams& params,
                      TZylEncoder* job = nullptr) {
    if (!job) job = NewJob();
    EXPECT_TRUE(job->Encode2(Save(writer), FromFileSystemName(fFolder.File(output)), params));
    EXPECT_TRUE(job->WaitForThreadMs(kThreadEndMs)) << "the encoder thread did not end";
    EXPECT_TRUE(job->IsThreadEnded());
    return job;
  }

  TTempFolder fFolder;
  std::vector<TRef<TZylEncoder>> fJobs;
};

TYUV CentreOf(const std::vector<uint8_t>& frame) {
  const int32_t x = kJobWidth / 2, y = kJobHeight / 2;
  const size_t luma = static_cast<size_t>(kJobWidth) * kJobHeight;
  const size_t chroma = static_cast<size_t>(y / 2) * (kJobWidth / 2) + x / 2;
  return {frame[static_cast<size_t>(y) * kJobWidth + x], frame[luma + chroma], frame[luma + luma / 4 + chroma]};
}

bool Near(TYUV a, TYUV b, int32_t tolerance) {
  return std::abs(a.Y - b.Y) <= tolerance && std::abs(a.U - b.U) <= tolerance && std::abs(a.V - b.V) <= tolerance;
}

// --- Main road -----------------------------------------------------------------------

TEST_F(ZylEncoderTest, AShowWithMusicBecomesAFileWithPictureAndSoundInSync) {
  const std::string click = ClickWav();
  ASSERT_FALSE(click.empty());
  TProjectWriter writer = ColourProject(kJobWidth, kJobHeight, {{"red", 1000}, {"lime", 500}, {"blue", 500}});
  writer.MusicTrack({{.FileName = FromFileSystemName(click), .Duration = 2000}});
  TZylEncoder* job = Encode(writer, "show.mp4", SmallParams());
  EXPECT_TRUE(job->HasSound());
  EXPECT_TRUE(job->IsDone());
  EXPECT_DOUBLE_EQ(job->GetProgress(), 100);

  const std::string file = fFolder.File("show.mp4");
  const auto streams = ProbeStreams(file);
  ASSERT_EQ(streams.size(), 2u);
  const int32_t frames = DeliveredFrameCount(2000, 25);
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
  EXPECT_EQ(streams[0].at("pix_fmt"), "yuv420p");
  EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
  EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(frames));
  EXPECT_NEAR(std::stod(streams[0].at("duration")), 2.0, 0.04);
  EXPECT_EQ(streams[1].at("codec_name"), "aac");
  EXPECT_EQ(streams[1].at("channels"), "2");
  EXPECT_EQ(streams[1].at("sample_rate"), "44100");

  const auto decoded = DecodeVideo(file, kJobWidth, kJobHeight);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(frames));
  // A frame of standard definition is written with BT.601.
  const TYUV red = VideoYUV(kRed, true), lime = VideoYUV(kLime, true), blue = VideoYUV(kBlue, true);
  int32_t lastRed = -1, firstLime = -1;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const int32_t ms = RenderFrameTimeMs(static_cast<int32_t>(i), 25, 2000);
    const TYUV got = CentreOf(decoded[i]);
    const bool isRed = Near(got, red, 4), isLime = Near(got, lime, 4), isBlue = Near(got, blue, 4);
    if (isRed) lastRed = static_cast<int32_t>(i);
    if (isLime && firstLime < 0) firstLime = static_cast<int32_t>(i);
    // A frame at a slide's exact start may still show the slide before it.
    const bool expected = ms == 1000   ? isRed || isLime
                          : ms == 1500 ? isLime || isBlue
                          : ms < 1000  ? isRed
                          : ms < 1500  ? isLime
                                       : isBlue;
    EXPECT_TRUE(expected) << "frame " << i << " at " << ms << " ms: YUV (" << got.Y << ", " << got.U << ", " << got.V
                          << ")";
  }
  ASSERT_GE(lastRed, 0);
  ASSERT_EQ(firstLime, lastRed + 1);

  // Slide 2 begins at 1000 ms, and so does the click: it lies between the
  // last frame of slide 1 and the first of slide 2, within one AAC frame.
  const std::vector<int16_t> sound = DecodeSound(file);
  const int64_t onset = ToneOnset(sound);
  ASSERT_GE(onset, 0) << "no click in the sound";
  const double aacFrame = 1024.0 / 44100, clickSeconds = static_cast<double>(onset) / 44100;
  EXPECT_NEAR(clickSeconds, 1.0, aacFrame);
  EXPECT_GE(clickSeconds, lastRed / 25.0 - aacFrame);
  EXPECT_LE(clickSeconds, firstLime / 25.0 + aacFrame);

  // The preview is the last frame, in RGB.
  TRef<TImage> preview = job->GetPreview();
  ASSERT_TRUE(preview);
  TSysBitmap* bitmap = preview->GetSysBitmap(false, false, false);
  ASSERT_TRUE(bitmap);
  const uint8_t* centre = bitmap->Row(kJobHeight / 2) + (kJobWidth / 2) * 3;
  EXPECT_LE(centre[2], 8);    // red
  EXPECT_LE(centre[1], 8);    // green
  EXPECT_GE(centre[0], 235);  // blue
  EXPECT_FALSE(job->GetPreview()) << "the preview was taken out";
}

TEST_F(ZylEncoderTest, AShowWithoutSoundHasOneStream) {
  TZylEncoder* job = NewJob();
  // The preview is made at the window's size, the last frame kept.
  job->SetPreviewArea({kJobWidth / 2, kJobHeight / 2});
  Encode(ColourProject(kJobWidth, kJobHeight, {{"red", 400}}), "silent.mp4", SmallParams(), job);
  TRef<TImage> preview = job->GetPreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->Params().Size.X, kJobWidth / 2);
  EXPECT_EQ(preview->Params().Size.Y, kJobHeight / 2);
  EXPECT_FALSE(job->HasSound());
  EXPECT_TRUE(job->IsDone());
  const auto streams = ProbeStreams(fFolder.File("silent.mp4"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_type"), "video");
  // 400 ms at 25 frames per second: ten frames, none at the end.
  EXPECT_EQ(streams[0].at("nb_read_frames"), "10");
}

// Preview pictures are converted only for the window: with nobody asking,
// the first picture and the show's last are all the job converts, however
// long it runs.
TEST_F(ZylEncoderTest, APreviewIsConvertedOnlyWhenTheWindowTookTheLastOne) {
  TZylEncoder* job = Encode(ColourProject(kJobWidth, kJobHeight, {{"red", 24000}, {"blue", 2000}}), "long.mp4",
                            SmallParams());
  EXPECT_TRUE(job->IsDone());
  EXPECT_EQ(job->PreviewsMade(), 2);
  TRef<TImage> preview = job->GetPreview();
  ASSERT_TRUE(preview);
  TSysBitmap* bitmap = preview->GetSysBitmap(false, false, false);
  ASSERT_TRUE(bitmap);
  EXPECT_GE(bitmap->Row(bitmap->Height() / 2)[(bitmap->Width() / 2) * 3], 235) << "the last frame is blue";
}

// A frame taller than standard definition is written with BT.709; its
// preview reads it so and shows the slide's red, which BT.601 would dim to
// about 233.
TEST_F(ZylEncoderTest, AnHDPreviewShowsTheColoursOfItsFrames) {
  constexpr int32_t kTallWidth = 160, kTallHeight = 600;
  TEncoderParams params = SmallParams();
  params.FrameWidth = kTallWidth;
  params.FrameHeight = kTallHeight;
  TZylEncoder* job = Encode(ColourProject(kTallWidth, kTallHeight, {{"red", 200}}), "tall.mp4", params);
  EXPECT_TRUE(job->IsDone());
  TRef<TImage> preview = job->GetPreview();
  ASSERT_TRUE(preview);
  TSysBitmap* bitmap = preview->GetSysBitmap(false, false, false);
  ASSERT_TRUE(bitmap);
  const uint8_t* centre = bitmap->Row(bitmap->Height() / 2) + (bitmap->Width() / 2) * 3;
  EXPECT_GE(centre[2], 250);  // red
  EXPECT_LE(centre[1], 6);    // green
  EXPECT_LE(centre[0], 6);    // blue
}

TEST_F(ZylEncoderTest, AtNtscRateAOneSecondShowEndsAtFrame29) {
  TEncoderParams params = SmallParams();
  params.FrameRateNum = 30000;
  params.FrameRateDen = 1001;
  Encode(ColourProject(kJobWidth, kJobHeight, {{"blue", 1000}}), "ntsc.mp4", params);
  const auto streams = ProbeStreams(fFolder.File("ntsc.mp4"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("r_frame_rate"), "30000/1001");
  EXPECT_EQ(streams[0].at("nb_read_frames"), "30");  // frames 0 to 28 and the closing frame 29
}

TEST_F(ZylEncoderTest, PlanarAndNV12OutputsDecodeToTheSameFrames) {
  const std::string pattern = MediaFixture(
      "job_pattern_160x90.png", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", "1"});
  ASSERT_FALSE(pattern.empty());
  TProjectWriter writer(kJobWidth, kJobHeight);
  writer.Slide(TSlide{.Duration = 200, .Media = TSlideMedia{.Kind = TMediaKind::Image,
                                                             .File = FromFileSystemName(pattern)}});
  TEncoderParams params = SmallParams();
  params.Flags = ef_Lossless;
  Encode(writer, "planar.mp4", params);
  TZylEncoder* nv12Job = NewJob<TNV12Job>();
  Encode(writer, "nv12.mp4", params, nv12Job);
  EXPECT_EQ(nv12Job->Encoder()->PixelFormat, kPixelFormatNV12);
  const auto planar = DecodeVideo(fFolder.File("planar.mp4"), kJobWidth, kJobHeight);
  const auto nv12 = DecodeVideo(fFolder.File("nv12.mp4"), kJobWidth, kJobHeight);
  ASSERT_EQ(planar.size(), 5u);  // 200 ms at 25 frames per second
  ASSERT_EQ(nv12.size(), planar.size());
  for (size_t i = 0; i < planar.size(); ++i) EXPECT_TRUE(planar[i] == nv12[i]) << "frame " << i;
}

// --- Repacking and preview ------------------------------------------------------------

// A 4:4:4 frame of the size with Y, Cb and Cr of each pixel from the
// functions, in the "R8G8B8" bytes Cr, Cb, Y.
template <class Luma, class Cb, class Cr>
TRef<TSysBitmap> Frame444(int32_t w, int32_t h, Luma&& luma, Cb&& cb, Cr&& cr) {
  TRef<TSysBitmap> source = NewSysDirectWrapper(w, h, FormatR8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* pixel = source->Row(y) + x * 3;
      pixel[0] = static_cast<uint8_t>(cr(x, y));
      pixel[1] = static_cast<uint8_t>(cb(x, y));
      pixel[2] = static_cast<uint8_t>(luma(x, y));
    }
  return source;
}

// A planar picture of w x h and one of NV12 over vectors of 8-byte rows.
struct TRepacked {
  std::vector<uint8_t> Luma, Cb, Cr, Pairs;
  AVFrame Planar{}, Nv12{};

  TRepacked(int32_t w, int32_t h, int32_t stride)
      : Luma(static_cast<std::size_t>(stride * h), 0),
        Cb(static_cast<std::size_t>(stride * ((h + 1) / 2)), 0),
        Cr(Cb),
        Pairs(Cb) {
    Planar.width = Nv12.width = w;
    Planar.height = Nv12.height = h;
    Planar.data[0] = Nv12.data[0] = Luma.data();
    Planar.data[1] = Cb.data();
    Planar.data[2] = Cr.data();
    Nv12.data[1] = Pairs.data();
    Planar.linesize[0] = Planar.linesize[1] = Planar.linesize[2] = Nv12.linesize[0] = Nv12.linesize[1] = stride;
  }
  void From(TSysBitmap* source) {
    RepackYUV420P(source, &Planar);
    RepackNV12(source, &Nv12);
  }
  // NV12's pairs are the planar samples interleaved.
  bool PairsInterleaved(int32_t chromaWidth) const {
    for (std::size_t row = 0; row < Cb.size() / static_cast<std::size_t>(Planar.linesize[1]); ++row)
      for (int32_t c = 0; c < chromaWidth; ++c) {
        const std::size_t at = row * static_cast<std::size_t>(Planar.linesize[1]);
        if (Pairs[at + 2 * c] != Cb[at + c] || Pairs[at + 2 * c + 1] != Cr[at + c]) return false;
      }
    return true;
  }
};

// A 5 x 3 frame: the odd last column and row repeat past the frame's edge.
// Y is copied pixel for pixel; a flat colour's chroma stays that colour
// whatever the luma under it (the filter's weights sum to one), Cb and Cr
// apart.
TEST(ZylEncoderRepackTest, LumaIsCopiedAndAFlatColourKeepsItsChroma) {
  constexpr int32_t w = 5, h = 3;
  const auto source = Frame444(
      w, h, [](int32_t x, int32_t y) { return 10 + y * w + x; }, [](int32_t, int32_t) { return 90; },
      [](int32_t, int32_t) { return 200; });
  TRepacked repacked(w, h, 8);
  repacked.From(source.Get());
  EXPECT_EQ((std::vector<uint8_t>{10, 11, 12, 13, 14, 0, 0, 0, 15, 16, 17, 18, 19, 0, 0, 0,
                                  20, 21, 22, 23, 24, 0, 0, 0}),
            repacked.Luma);
  EXPECT_EQ((std::vector<uint8_t>{90, 90, 90, 0, 0, 0, 0, 0, 90, 90, 90, 0, 0, 0, 0, 0}), repacked.Cb);
  EXPECT_EQ((std::vector<uint8_t>{200, 200, 200, 0, 0, 0, 0, 0, 200, 200, 200, 0, 0, 0, 0, 0}), repacked.Cr);
  EXPECT_TRUE(repacked.PairsInterleaved(3));
}

// Chroma upsampled as the video programs read it (sited on each block's
// left column halfway down its rows, bilinear between the samples, the
// plane's edges repeated) comes back as it was: a clip drawn texel for
// texel keeps its decoded chroma. Averaging each block would have mixed a
// quarter of the next sample into every one.
TEST(ZylEncoderRepackTest, ChromaUpsampledAsVideoIsDrawnComesBackWhole) {
  constexpr int32_t w = 12, h = 8, cw = w / 2, ch = h / 2;
  // Multiples of 8: the upsampled samples are whole numbers.
  const auto sample = [](int32_t c, int32_t r, int32_t plane) { return 8 * ((c * 7 + r * 5 + plane * 3) % 29); };
  // Across, pixel x lies at sample x / 2; down, pixel y at sample
  // (y - 0.5) / 2: a quarter of the way between two rows.
  const auto upsampled = [&](int32_t plane) {
    return [&, plane](int32_t x, int32_t y) {
      const auto at = [&](int32_t c, int32_t r) {
        return sample(std::clamp(c, 0, cw - 1), std::clamp(r, 0, ch - 1), plane);
      };
      const int32_t c = x / 2;
      const auto across = [&](int32_t r) { return x % 2 == 0 ? 2 * at(c, r) : at(c, r) + at(c + 1, r); };
      const int32_t upper = y % 2 == 0 ? y / 2 - 1 : y / 2;
      const int32_t upperWeight = y % 2 == 0 ? 1 : 3;
      return (upperWeight * across(upper) + (4 - upperWeight) * across(upper + 1)) / 8;
    };
  };
  const auto source = Frame444(
      w, h, [](int32_t x, int32_t y) { return 16 + 9 * x + 11 * y; }, upsampled(1), upsampled(2));
  constexpr int32_t kStride = 16;
  TRepacked repacked(w, h, kStride);
  repacked.From(source.Get());
  for (int32_t r = 0; r < ch; ++r)
    for (int32_t c = 0; c < cw; ++c) {
      const auto at = static_cast<std::size_t>(r * kStride + c);
      EXPECT_EQ(repacked.Cb[at], sample(c, r, 1)) << "Cb " << c << ", " << r;
      EXPECT_EQ(repacked.Cr[at], sample(c, r, 2)) << "Cr " << c << ", " << r;
    }
  EXPECT_TRUE(repacked.PairsInterleaved(cw));
}

// The GPU's planes of a 5 x 3 frame (a 6 x 6 bitmap: four Y rows, then Cb
// and Cr side by side) reach the encoder's picture as they are: planar row
// by row, NV12 with Cb and Cr interleaved; the rounded-up column and row stay out.
TEST(ZylEncoderRepackTest, PlanesAreCopiedIntoThePictureAsTheyAre) {
  constexpr int32_t w = 5, h = 3;
  TRef<TSysBitmap> planes = NewYuv420Bitmap({w, h});
  const TYuv420Rows rows(*planes);
  for (int32_t y = 0; y < rows.LumaRows(); ++y)
    for (int32_t x = 0; x < planes->Width(); ++x) rows.Luma(y)[x] = static_cast<uint8_t>(10 * y + x);
  for (int32_t r = 0; r < rows.ChromaHeight(); ++r)
    for (int32_t c = 0; c < rows.ChromaWidth(); ++c) {
      rows.Cb(r)[c] = static_cast<uint8_t>(100 + 10 * r + c);
      rows.Cr(r)[c] = static_cast<uint8_t>(200 + 10 * r + c);
    }
  std::vector<uint8_t> luma(8 * h, 0), cb(8 * 2, 0), cr(8 * 2, 0), pairs(8 * 2, 0);
  AVFrame planar{};
  planar.width = w;
  planar.height = h;
  planar.format = kPixelFormatYUV420P;
  planar.data[0] = luma.data();
  planar.data[1] = cb.data();
  planar.data[2] = cr.data();
  planar.linesize[0] = planar.linesize[1] = planar.linesize[2] = 8;
  CopyYuv420Planes(*planes, &planar);
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 4, 0, 0, 0, 10, 11, 12, 13, 14, 0, 0, 0, 20, 21, 22, 23, 24, 0, 0, 0}),
            luma);
  EXPECT_EQ((std::vector<uint8_t>{100, 101, 102, 0, 0, 0, 0, 0, 110, 111, 112, 0, 0, 0, 0, 0}), cb);
  EXPECT_EQ((std::vector<uint8_t>{200, 201, 202, 0, 0, 0, 0, 0, 210, 211, 212, 0, 0, 0, 0, 0}), cr);

  AVFrame nv12 = planar;
  nv12.format = kPixelFormatNV12;
  nv12.data[1] = pairs.data();
  nv12.data[2] = nullptr;
  CopyYuv420Planes(*planes, &nv12);
  EXPECT_EQ((std::vector<uint8_t>{100, 200, 101, 201, 102, 202, 0, 0, 110, 210, 111, 211, 112, 212, 0, 0}), pairs);
}

// The preview reads a pixel with the matrix the frame was written with: the
// same values give other colours under each.
TEST(ZylEncoderRepackTest, PreviewPixelsAreStudioRangeOfTheirMatrix) {
  const struct {
    TVideoColorSpace Matrix;
    uint8_t Cr, Cb, Y;
    uint8_t B, G, R;
  } cases[] = {
      {vcs_BT601, 128, 128, 16, 0, 0, 0},
      {vcs_BT601, 128, 128, 235, 255, 255, 255},  // 1.1644 x 219 = 255.0036, clamped
      {vcs_BT601, 128, 128, 126, 128, 128, 128},  // 128.08 cut toward zero
      {vcs_BT601, 250, 90, 81, 0, 0, 255},        // R above 255, G and B below 0
      {vcs_BT601, 170, 100, 120, 64, 97, 188},
      {vcs_BT709, 170, 100, 120, 61, 104, 196},
      {vcs_BT2020, 170, 100, 120, 61, 99, 191},
      // Pure red as BT.709 writes it, which BT.601 would show as (233, 0, 2).
      {vcs_BT709, 240, 102, 63, 0, 0, 255},
      {vcs_BT709, 128, 128, 235, 255, 255, 255},
  };
  for (const auto& c : cases) {
    const uint8_t yuv[3] = {c.Cr, c.Cb, c.Y};
    uint8_t bgr[3] = {1, 1, 1};
    PreviewPixel(yuv, bgr, c.Matrix);
    const std::vector<int> expected = {c.B, c.G, c.R}, got = {bgr[0], bgr[1], bgr[2]};
    EXPECT_EQ(got, expected) << "matrix " << c.Matrix << ", YCbCr " << int(c.Y) << " " << int(c.Cb) << " " << int(c.Cr);
  }
}

TEST(ZylEncoderPreviewTest, ThePreviewFitsTheAreaKeepingTheFramesAspect) {
  const struct {
    TPoint Frame, Area, Expected;
  } cases[] = {
      {{1920, 1080}, {480, 270}, {480, 270}}, {{160, 90}, {480, 270}, {160, 90}},
      {{1080, 1920}, {480, 270}, {151, 270}}, {{1920, 800}, {480, 270}, {480, 200}},
      {{4000, 2}, {480, 270}, {480, 1}},      {{1920, 1080}, {0, 270}, {0, 0}},
  };
  for (const auto& c : cases) {
    const TPoint size = PreviewSizeFor(c.Frame, c.Area);
    EXPECT_EQ(size.X, c.Expected.X) << c.Frame.X << "x" << c.Frame.Y;
    EXPECT_EQ(size.Y, c.Expected.Y) << c.Frame.X << "x" << c.Frame.Y;
  }
}

// Each preview pixel is the rounded mean of the luma and chroma samples it
// covers, converted as one pixel; planar and NV12 pictures give the same.
TEST(ZylEncoderPreviewTest, EachPreviewPixelIsTheMeanOfTheSamplesItCovers) {
  constexpr int32_t kW = 8, kH = 4;
  std::vector<uint8_t> luma(kW * kH), cb(kW / 2 * kH / 2), cr(cb.size()), pairs(2 * cb.size());
  for (int32_t i = 0; i < kW * kH; ++i) luma[static_cast<size_t>(i)] = static_cast<uint8_t>(16 + 7 * i);
  for (size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<uint8_t>(60 + 20 * i);
    cr[i] = static_cast<uint8_t>(200 - 15 * i);
    pairs[2 * i] = cb[i];
    pairs[2 * i + 1] = cr[i];
  }
  AVFrame planar{};
  planar.width = kW;
  planar.height = kH;
  planar.format = kPixelFormatYUV420P;
  planar.data[0] = luma.data();
  planar.data[1] = cb.data();
  planar.data[2] = cr.data();
  planar.linesize[0] = kW;
  planar.linesize[1] = planar.linesize[2] = kW / 2;
  AVFrame nv12 = planar;
  nv12.format = kPixelFormatNV12;
  nv12.data[1] = pairs.data();
  nv12.data[2] = nullptr;
  nv12.linesize[1] = kW;
  // 4 x 2: each pixel covers 2 x 2 luma samples and one chroma sample.
  for (const AVFrame* frame : {&planar, &nv12}) {
    TRef<TSysBitmap> preview = PreviewBitmapOfFrame(frame, {4, 2}, vcs_BT601);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->Width(), 4);
    ASSERT_EQ(preview->Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const auto at = [&](int32_t lx, int32_t ly) { return luma[static_cast<size_t>(ly * kW + lx)]; };
        const int32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
        const size_t c = static_cast<size_t>(y * 4 + x);
        const uint8_t crCbY[3] = {cr[c], cb[c], static_cast<uint8_t>((sum + 2) / 4)};
        uint8_t expected[3];
        PreviewPixel(crCbY, expected, vcs_BT601);
        const uint8_t* got = preview->Row(y) + 3 * x;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(expected, expected + 3))
            << (frame == &nv12 ? "NV12 " : "planar ") << x << "," << y;
      }
  }
  EXPECT_FALSE(PreviewBitmapOfFrame(&planar, {0, 0}, vcs_BT601));
  // Reduced by an uneven ratio, 7 x 5 into 3 x 2, the boxes are columns
  // [0, 2), [2, 4), [4, 7) and rows [0, 2), [2, 5).
  {
    constexpr int32_t kOddW = 7, kOddH = 5;
    std::vector<uint8_t> oddLuma(kOddW * kOddH), neutral(4 * 3, 128);
    for (int32_t i = 0; i < kOddW * kOddH; ++i) oddLuma[static_cast<size_t>(i)] = static_cast<uint8_t>(20 + 6 * i);
    AVFrame odd{};
    odd.width = kOddW;
    odd.height = kOddH;
    odd.format = kPixelFormatYUV420P;
    odd.data[0] = oddLuma.data();
    odd.data[1] = odd.data[2] = neutral.data();
    odd.linesize[0] = kOddW;
    odd.linesize[1] = odd.linesize[2] = 4;
    TRef<TSysBitmap> reduced = PreviewBitmapOfFrame(&odd, {3, 2}, vcs_BT601);
    ASSERT_TRUE(reduced);
    const int32_t columns[4] = {0, 2, 4, 7}, rows[3] = {0, 2, 5};
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        int32_t sum = 0, count = 0;
        for (int32_t ly = rows[y]; ly < rows[y + 1]; ++ly)
          for (int32_t lx = columns[x]; lx < columns[x + 1]; ++lx, ++count) sum += oddLuma[static_cast<size_t>(ly * kOddW + lx)];
        const uint8_t crCbY[3] = {128, 128, static_cast<uint8_t>((sum + count / 2) / count)};
        uint8_t expected[3];
        PreviewPixel(crCbY, expected, vcs_BT601);
        const uint8_t* got = reduced->Row(y) + 3 * x;
        EXPECT_TRUE(std::equal(expected, expected + 3, got)) << "uneven " << x << "," << y;
      }
  }
  // A bitmap that held another picture gets every pixel of this one.
  TRef<TSysBitmap> fresh = PreviewBitmapOfFrame(&planar, {4, 2}, vcs_BT601);
  TRef<TSysDirectWrapper> used = NewSysDirectWrapper(4, 2, FormatR8G8B8);
  used->FillRect({0, 0, 4, 2}, 0xFF123456);
  ASSERT_TRUE(DrawPreviewOfFrame(&nv12, *used, vcs_BT601));
  for (int32_t y = 0; y < 2; ++y)
    EXPECT_TRUE(std::equal(fresh->Row(y), fresh->Row(y) + 4 * 3, used->Row(y))) << "row " << y;
}

// A 4:2:0 picture in memory, planar or NV12, its rows padded past their
// samples as a decoder's are; the samples of a place come from functions.
struct TPreviewSource {
  std::vector<uint8_t> Luma, Chroma, CrPlane;
  AVFrame Frame{};

  TPreviewSource(TPoint size, bool nv12, const std::function<uint8_t(int32_t x, int32_t y)>& luma,
                 const std::function<std::pair<uint8_t, uint8_t>(int32_t cx, int32_t cy)>& cbCr) {
    constexpr int32_t kPadding = 5;
    const int32_t cw = (size.X + 1) / 2, ch = (size.Y + 1) / 2;
    const int32_t lumaStride = size.X + kPadding, chromaStride = (nv12 ? 2 * cw : cw) + kPadding;
    Luma.assign(static_cast<size_t>(lumaStride * size.Y), 0xEE);
    Chroma.assign(static_cast<size_t>(chromaStride * ch), 0xEE);
    CrPlane.assign(nv12 ? 0 : Chroma.size(), 0xEE);
    for (int32_t y = 0; y < size.Y; ++y)
      for (int32_t x = 0; x < size.X; ++x) Luma[static_cast<size_t>(y * lumaStride + x)] = luma(x, y);
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        const auto [cb, cr] = cbCr(x, y);
        if (nv12) {
          Chroma[static_cast<size_t>(y * chromaStride + 2 * x)] = cb;
          Chroma[static_cast<size_t>(y * chromaStride + 2 * x + 1)] = cr;
        } else {
          Chroma[static_cast<size_t>(y * chromaStride + x)] = cb;
          CrPlane[static_cast<size_t>(y * chromaStride + x)] = cr;
        }
      }
    Frame.width = size.X;
    Frame.height = size.Y;
    Frame.format = nv12 ? kPixelFormatNV12 : kPixelFormatYUV420P;
    Frame.data[0] = Luma.data();
    Frame.data[1] = Chroma.data();
    Frame.data[2] = nv12 ? nullptr : CrPlane.data();
    Frame.linesize[0] = lumaStride;
    Frame.linesize[1] = chromaStride;
    Frame.linesize[2] = nv12 ? 0 : chromaStride;
  }
};

// Full-intensity colour bars, white to black, each an eighth of the width.
constexpr uint32_t kColourBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

// (Y, Cb, Cr) of a 0xRRGGBB colour as the matrix writes it in studio range.
std::array<uint8_t, 3> StudioYCbCr(uint32_t rgb, TVideoColorSpace matrix) {
  const double kr = matrix == vcs_BT601 ? 0.299 : matrix == vcs_BT2020 ? 0.2627 : 0.2126;
  const double kb = matrix == vcs_BT601 ? 0.114 : matrix == vcs_BT2020 ? 0.0593 : 0.0722;
  const double r = (rgb >> 16 & 0xFF) / 255.0, g = (rgb >> 8 & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  const auto level = [](double v) { return static_cast<uint8_t>(std::lround(v)); };
  return {level(16 + 219 * y), level(128 + 224 * (b - y) / (2 * (1 - kb))), level(128 + 224 * (r - y) / (2 * (1 - kr)))};
}

struct TColourBarsCase {
  TVideoColorSpace Matrix;
  TPoint Frame, Area;
  bool Nv12;
};

void PrintTo(const TColourBarsCase& c, std::ostream* out) {
  *out << "matrix " << c.Matrix << ", " << c.Frame.X << "x" << c.Frame.Y << " in " << c.Area.X << "x" << c.Area.Y
       << (c.Nv12 ? " NV12" : " planar");
}

class ZylEncoderPreviewBarsTest : public ::testing::TestWithParam<TColourBarsCase> {};

// Colour bars written with the frame's matrix come back as their colours in
// the preview at the size the window asks for: the middle column of every
// bar, over all rows, within the levels that 8-bit Y'CbCr loses.
TEST_P(ZylEncoderPreviewBarsTest, EachBarShowsItsColour) {
  const TColourBarsCase& c = GetParam();
  const auto barOf = [&](int32_t x) { return kColourBars[x * 8 / c.Frame.X]; };
  const TPreviewSource source(
      c.Frame, c.Nv12, [&](int32_t x, int32_t) { return StudioYCbCr(barOf(x), c.Matrix)[0]; },
      [&](int32_t cx, int32_t) {
        const auto ycc = StudioYCbCr(barOf(std::min(2 * cx, c.Frame.X - 1)), c.Matrix);
        return std::pair{ycc[1], ycc[2]};
      });
  const TPoint size = PreviewSizeFor(c.Frame, c.Area);
  TRef<TSysBitmap> preview = PreviewBitmapOfFrame(&source.Frame, size, c.Matrix);
  ASSERT_TRUE(preview);
  for (int32_t bar = 0; bar < 8; ++bar) {
    const int32_t x = static_cast<int32_t>((2 * bar + 1) * static_cast<int64_t>(size.X) / 16);
    const uint32_t colour = kColourBars[bar];
    const int expected[3] = {static_cast<int>(colour & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                             static_cast<int>(colour >> 16)};
    for (int32_t y = 0; y < size.Y; ++y) {
      const uint8_t* bgr = preview->Row(y) + 3 * x;
      for (int i = 0; i < 3; ++i)
        ASSERT_NEAR(bgr[i], expected[i], 3) << "bar " << bar << " at " << x << "," << y << ", byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MatricesAndSizes, ZylEncoderPreviewBarsTest,
    ::testing::Values(TColourBarsCase{vcs_BT709, {1920, 1080}, {480, 270}, false},
                      TColourBarsCase{vcs_BT709, {1920, 1080}, {480, 270}, true},
                      TColourBarsCase{vcs_BT709, {1281, 719}, {480, 270}, true},  // odd: uneven boxes
                      TColourBarsCase{vcs_BT601, {720, 576}, {480, 270}, false},
                      TColourBarsCase{vcs_BT601, {653, 487}, {301, 173}, true},
                      TColourBarsCase{vcs_BT601, {97, 55}, {480, 270}, false},  // fits: not reduced
                      TColourBarsCase{vcs_BT2020, {2049, 1153}, {480, 270}, false}));

// The preview of a busy picture, every sample different, is pixel for pixel
// the rounded box means of luma and chroma converted as one pixel: odd
// sizes, uneven and growing boxes, padded rows, planar and NV12.
TEST(ZylEncoderPreviewTest, ABusyPictureGivesTheBoxMeansOfEveryPixel) {
  const struct {
    TPoint Frame, Preview;
    TVideoColorSpace Matrix;
  } cases[] = {
      {{37, 23}, {11, 7}, vcs_BT601}, {{37, 23}, {11, 7}, vcs_BT709}, {{64, 36}, {16, 9}, vcs_BT2020},
      {{101, 3}, {9, 1}, vcs_BT709},  {{5, 3}, {7, 2}, vcs_BT601},    {{33, 17}, {33, 17}, vcs_BT709},
  };
  const auto lumaAt = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 37 + y * 91 + x * y) % 256); };
  const auto cbAt = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 53 + y * 29 + 7) % 256); };
  const auto crAt = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 17 + y * 113 + 200) % 256); };
  // The source samples [first, end) of output i of n over a run of `of`.
  const auto box = [](int32_t i, int32_t n, int32_t of) {
    const int32_t first = static_cast<int32_t>(int64_t{i} * of / n);
    return std::pair{first, std::max(static_cast<int32_t>(int64_t{i + 1} * of / n), first + 1)};
  };
  const auto mean = [&](const auto& at, std::pair<int32_t, int32_t> columns, std::pair<int32_t, int32_t> rows) {
    int32_t sum = 0, count = 0;
    for (int32_t y = rows.first; y < rows.second; ++y)
      for (int32_t x = columns.first; x < columns.second; ++x, ++count) sum += at(x, y);
    return static_cast<uint8_t>((sum + count / 2) / count);
  };
  for (const auto& c : cases)
    for (const bool nv12 : {false, true}) {
      const TPreviewSource source(c.Frame, nv12, lumaAt, [&](int32_t x, int32_t y) {
        return std::pair{cbAt(x, y), crAt(x, y)};
      });
      TRef<TSysBitmap> preview = PreviewBitmapOfFrame(&source.Frame, c.Preview, c.Matrix);
      ASSERT_TRUE(preview);
      const TPoint chroma{(c.Frame.X + 1) / 2, (c.Frame.Y + 1) / 2};
      int32_t mismatches = 0;
      for (int32_t y = 0; y < c.Preview.Y; ++y)
        for (int32_t x = 0; x < c.Preview.X; ++x) {
          const auto chromaColumns = box(x, c.Preview.X, chroma.X), chromaRows = box(y, c.Preview.Y, chroma.Y);
          const uint8_t crCbY[3] = {mean(crAt, chromaColumns, chromaRows), mean(cbAt, chromaColumns, chromaRows),
                                    mean(lumaAt, box(x, c.Preview.X, c.Frame.X), box(y, c.Preview.Y, c.Frame.Y))};
          uint8_t expected[3];
          PreviewPixel(crCbY, expected, c.Matrix);
          mismatches += !std::equal(expected, expected + 3, preview->Row(y) + 3 * x);
        }
      EXPECT_EQ(mismatches, 0) << c.Frame.X << "x" << c.Frame.Y << " into " << c.Preview.X << "x" << c.Preview.Y
                               << (nv12 ? " NV12" : " planar");
    }
}

// Whether every pixel of the preview is the colour, 0xRRGGBB.
::testing::AssertionResult PreviewIs(const TRef<TImage>& preview, TPoint size, uint32_t colour) {
  if (!preview) return ::testing::AssertionFailure() << "no preview";
  TSysBitmap* bitmap = preview->GetSysBitmap(false, false, false);
  if (!bitmap || bitmap->Width() != size.X || bitmap->Height() != size.Y)
    return ::testing::AssertionFailure() << "not a bitmap of " << size.X << " x " << size.Y;
  const uint8_t bgr[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
  for (int32_t y = 0; y < size.Y; ++y)
    for (int32_t x = 0; x < size.X; ++x) {
      const uint8_t* pixel = bitmap->Row(y) + 3 * x;
      if (!std::equal(bgr, bgr + 3, pixel))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(pixel[2]) << ","
                                             << int(pixel[1]) << "," << int(pixel[0]);
    }
  return ::testing::AssertionSuccess();
}

// The job keeps its preview bitmaps and paints later pictures into them,
// but never into one the window still shows: every picture taken shows its
// own colours, one the window holds keeps its own, and a picture of
// another size gets a bitmap of that size.
TEST(ZylEncoderPreviewTest, KeptPreviewBitmapsShowOnlyTheirOwnPicture) {
  TRef<TZylEncoder> job = MakeRef<TZylEncoder>();
  const auto show = [&job](TPoint size, uint32_t colour) {
    TRef<TSysDirectWrapper> picture = NewSysDirectWrapper(size.X, size.Y, FormatR8G8B8);
    picture->FillRect({0, 0, size.X, size.Y}, 0xFF000000 | colour);
    job->EncoderPrePassCallback(picture.Get(), 0.5, 0.5);
  };
  constexpr TPoint kSize{8, 6};
  show(kSize, 0xFF0000);
  TRef<TImage> shown = job->GetPreview();
  EXPECT_TRUE(PreviewIs(shown, kSize, 0xFF0000));
  // Green is replaced before the window takes it; red is still shown.
  show(kSize, 0x00FF00);
  show(kSize, 0x0000FF);
  TRef<TImage> next = job->GetPreview();
  EXPECT_TRUE(PreviewIs(next, kSize, 0x0000FF));
  EXPECT_TRUE(PreviewIs(shown, kSize, 0xFF0000)) << "a picture the window holds was painted over";
  // The window lets go of red; the later pictures fill whatever they reuse.
  shown.Reset();
  for (const uint32_t colour : {0xFFFFFFu, 0x336699u, 0x996633u}) {
    show(kSize, colour);
    TRef<TImage> taken = job->GetPreview();
    EXPECT_TRUE(PreviewIs(taken, kSize, colour));
    EXPECT_TRUE(PreviewIs(next, kSize, 0x0000FF)) << "a picture the window holds was painted over";
  }
  show({5, 3}, 0xFFFF00);
  EXPECT_TRUE(PreviewIs(job->GetPreview(), {5, 3}, 0xFFFF00));
  show(kSize, 0x00FFFF);
  EXPECT_TRUE(PreviewIs(job->GetPreview(), kSize, 0x00FFFF));
  EXPECT_TRUE(PreviewIs(next, kSize, 0x0000FF));
}

// --- Options and progress ------------------------------------------------------------

TEST(ZylEncoderOptionsTest, VideoOptionsFollowLosslessAndQualityMode) {
  const struct {
    int32_t Flags;
    int32_t VideoRate;
    const char16_t* Template;
    const char16_t* Expected;
  } cases[] = {
      {ef_QualityMode, 235, u"-crf", u" -crf 23.5 -preset ultrafast"},
      {ef_QualityMode, 230, u"-crf", u" -crf 23 -preset ultrafast"},
      {ef_QualityMode, 180, u"-q:v %quality% -qmax %quality%", u" -q:v 18 -qmax 18 -preset ultrafast"},
      {ef_Lossless | ef_QualityMode, 235, u"-crf", u"-crf 0 -preset ultrafast"},
      {0, 5000, u"-crf", u"-preset ultrafast"},
  };
  for (const auto& c : cases) {
    TEncoderParams params;
    params.Flags = c.Flags;
    params.VideoRate = c.VideoRate;
    params.QualityTemplate = c.Template;
    params.CodecOptions = u"-preset ultrafast";
    EXPECT_EQ(EncoderVideoOptions(params), UString(c.Expected));
  }
  EXPECT_EQ(FillQualityTemplate(u"-crf", u"23.5"), UString(u" -crf 23.5"));
}

TEST(ZylEncoderOptionsTest, OnlyTheThreeHardwareEncodersTakeNV12) {
  EXPECT_TRUE(IsHardwareVideoCodec(u"h264_nvenc"));
  EXPECT_TRUE(IsHardwareVideoCodec(u"h264_qsv"));
  EXPECT_TRUE(IsHardwareVideoCodec(u"h264_amf"));
  EXPECT_FALSE(IsHardwareVideoCodec(u"hevc_nvenc"));
  EXPECT_FALSE(IsHardwareVideoCodec(u"H264_NVENC"));
  EXPECT_FALSE(IsHardwareVideoCodec(u"libx264"));
}

TEST(ZylEncoderProgressTest, ThePrePassShareLeadsTheFrames) {
  // 2000 ms at 25 fps: 50 frames, the middle one is 25.
  EXPECT_NEAR(EncodeProgress(0, 2000, 25, 0.2), 19.98, 1e-9);
  EXPECT_NEAR(EncodeProgress(25, 2000, 25, 0.2), 59.94, 1e-9);
  EXPECT_NEAR(EncodeProgress(25, 2000, 25, 0), 49.95, 1e-9);

  // The pre-pass callback reports its share and keeps its picture as it is.
  TRef<TZylEncoder> job = MakeRef<TZylEncoder>();
  TRef<TSysDirectWrapper> picture = NewSysDirectWrapper(8, 6, FormatR8G8B8);
  picture->FillRect({0, 0, 8, 6}, 0xFF336699);
  job->EncoderPrePassCallback(picture.Get(), 0.7, 0.2);
  EXPECT_TRUE(job->IsPrePass());
  EXPECT_NEAR(job->GetProgress(), 19.98, 1e-9);
  TRef<TImage> preview = job->GetPreview();
  ASSERT_TRUE(preview);
  TSysBitmap* bitmap = preview->GetSysBitmap(false, false, false);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 8);
  const uint8_t* pixel = bitmap->Row(3) + 3 * 3;
  EXPECT_EQ(pixel[0], 0x99);
  EXPECT_EQ(pixel[1], 0x66);
  EXPECT_EQ(pixel[2], 0x33);
}

// --- Control -----------------------------------------------------------------------

TEST_F(ZylEncoderTest, PausedTimeDoesNotCount) {
  const TMillisecondClock previous = InstallHook(MillisecondClock, TMillisecondClock::Of<&TestClock>());
  struct TRestore {
    TMillisecondClock Previous;
    ~TRestore() { MillisecondClock = Previous; }
  } restore{previous};
  gClockMs = 100000;
  TZylEncoder* job = NewJob();
  job->SetPaused(true);
  ASSERT_TRUE(job->Encode2(Save(ColourProject(kJobWidth, kJobHeight, {{"red", 1000}})),
                           FromFileSystemName(fFolder.File("paused.mp4")), SmallParams()));
  gClockMs += 5000;
  EXPECT_EQ(job->GetElapsedMs(), 0);
  EXPECT_FALSE(job->IsThreadEnded()) << "a paused job waits";
  job->SetPaused(false);
  gClockMs += 300;
  ASSERT_TRUE(job->WaitForThreadMs(kThreadEndMs));
  EXPECT_TRUE(job->IsDone());
  EXPECT_LE(job->GetElapsedMs(), 300);
}

TEST_F(ZylEncoderTest, AStoppedJobEndsNotDoneAndLeavesNoFile) {
  TZylEncoder* job = NewJob();
  ASSERT_TRUE(job->Encode2(Save(ColourProject(kJobWidth, kJobHeight, {{"red", 60000}})),
                           FromFileSystemName(fFolder.File("stopped.mp4")), SmallParams()));
  while (job->GetProgress() < 2 && !job->IsThreadEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  job->Stop();
  ASSERT_TRUE(job->WaitForThreadMs(kThreadEndMs));
  EXPECT_TRUE(job->IsThreadEnded());
  EXPECT_FALSE(job->IsDone());
  // A partial video under the output's name would pass for the whole one.
  EXPECT_FALSE(std::filesystem::exists(fFolder.File("stopped.mp4")));
  EXPECT_FALSE(std::filesystem::exists(fFolder.File(".stopped.mp4.part")));
}

// Polls the condition until it holds or the limit passed.
bool WaitFor(const std::function<bool()>& condition, int32_t limitMs) {
  for (int64_t start = ClockMs(); ClockMs() - start < limitMs;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST_F(ZylEncoderTest, StopAndReleaseWhileTheRenderThreadWaitsEndsBothThreads) {
  const int32_t workers = StartedWorkerCount();
  TRef<TZylEncoder> job = MakeRef<TZylEncoder>();
  job->SetPaused(true);
  ASSERT_TRUE(job->Encode2(Save(ColourProject(kJobWidth, kJobHeight, {{"red", 10000}})),
                           FromFileSystemName(fFolder.File("released.mp4")), SmallParams()));
  // The render thread fills the pool's three slots and waits.
  ASSERT_TRUE(WaitFor([&] { return job->RenderMonitor()->Pool()->PutIndexLocked() == TRenderMonitor::kPoolSlots; },
                      kThreadEndMs));
  job->Stop();
  job.Reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadEndMs);
  while (StartedWorkerCount() > workers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(StartedWorkerCount(), workers) << "a worker of the job is still running";
}

// --- Failures ---------------------------------------------------------------------

TEST_F(ZylEncoderTest, BadSettingsAndMissingFilesRefuseTheJob) {
  const UString project = Save(ColourProject(kJobWidth, kJobHeight, {{"red", 400}}));
  const UString output = FromFileSystemName(fFolder.File("refused.mp4"));
  struct TCase {
    const char* Name;
    UString Project;
    UString Output;
    TEncoderParams Params;
    UString Reason;  // how the job's failure text starts
  };
  std::vector<TCase> cases;
  auto with = [](auto change) {
    TEncoderParams params = SmallParams();
    change(params);
    return params;
  };
  const UString notSet = u"The frame size or rate is not set";
  cases.push_back({"missing project", FromFileSystemName(fFolder.File("none.zyl")), output, SmallParams(),
                   u"The project could not be opened: "});
  cases.push_back({"zero width", project, output, with([](TEncoderParams& p) { p.FrameWidth = 0; }), notSet});
  cases.push_back({"negative height", project, output, with([](TEncoderParams& p) { p.FrameHeight = -2; }), notSet});
  cases.push_back({"zero rate", project, output, with([](TEncoderParams& p) { p.FrameRateNum = 0; }), notSet});
  cases.push_back({"zero rate base", project, output, with([](TEncoderParams& p) { p.FrameRateDen = 0; }), notSet});
  cases.push_back({"missing folder", project, FromFileSystemName(fFolder.File("no/such/out.mp4")), SmallParams(),
                   SystemErrorText(ENOENT)});
  cases.push_back({"unknown codec", project, output, with([](TEncoderParams& p) { p.VideoCodec = u"nosuchcodec"; }),
                   u"avcodec_find_encoder_by_name(nosuchcodec) failed"});
  cases.push_back({"hardware codec without device", project, output,
                   with([](TEncoderParams& p) { p.VideoCodec = u"h264_nvenc"; }), u"avcodec_open2(video) failed: "});
  // x264 cannot be lossless in the baseline profile: the encoder does not open.
  cases.push_back({"options the encoder refuses", project, output,
                   with([](TEncoderParams& p) { p.CodecOptions = u"-profile baseline -crf 0"; }),
                   u"avcodec_open2(video) failed: Invalid argument"});
  for (const TCase& c : cases) {
    TZylEncoder* job = NewJob();
    EXPECT_FALSE(job->Encode2(c.Project, c.Output, c.Params)) << c.Name;
    EXPECT_EQ(job->State(), as_NotStarted) << c.Name;
    EXPECT_FALSE(job->RenderMonitor()) << c.Name << ": the render thread was kept";
    EXPECT_FALSE(std::filesystem::exists(fFolder.File("refused.mp4"))) << c.Name << ": a failed file was left";
    EXPECT_EQ(job->FailureText().substr(0, c.Reason.size()), c.Reason) << c.Name;
  }
}

TEST_F(ZylEncoderTest, AFrameSizeBeyondTheLimitIsRefusedAndLogged) {
  // A damaged task can hold any size; no frame bitmap may be made for it.
  const UString project = Save(ColourProject(kJobWidth, kJobHeight, {{"red", 400}}));
  const std::pair<int32_t, int32_t> sizes[] = {{100000, 100000}, {INT32_MAX, INT32_MAX}, {30000, 30000},
                                               {kMaxEncodeFrameSide + 2, 2}};
  for (const auto& [width, height] : sizes) {
    TEncoderParams params = SmallParams();
    params.FrameWidth = width;
    params.FrameHeight = height;
    TLogRecorder log;
    TZylEncoder* job = NewJob();
    EXPECT_FALSE(job->Encode2(project, FromFileSystemName(fFolder.File("huge.mp4")), params)) << width;
    EXPECT_FALSE(job->RenderMonitor()) << width;
    EXPECT_TRUE(log.Saw("Frame size too large: " + std::to_string(width) + "x" + std::to_string(height))) << width;
  }
}

TEST_F(ZylEncoderTest, SoundThatCannotBeMadeOrOpenedIsLogged) {
  const std::string click = ClickWav();
  ASSERT_FALSE(click.empty());
  // A MIDI file drops the whole soundtrack.
  const std::string midi = fFolder.File("tune.mid");
  ASSERT_TRUE(SaveFileBytes(FromFileSystemName(midi), std::vector<uint8_t>(64, 1)));
  TProjectWriter midiShow = ColourProject(kJobWidth, kJobHeight, {{"red", 400}});
  midiShow.MusicTrack({{.FileName = FromFileSystemName(midi), .Duration = 400}});
  TProjectWriter clickShow = ColourProject(kJobWidth, kJobHeight, {{"red", 400}});
  clickShow.MusicTrack({{.FileName = FromFileSystemName(click), .Duration = 400}});
  TEncoderParams noRate = SmallParams();
  noRate.SampleRate = 0;
  TEncoderParams badAudio = SmallParams();
  badAudio.AudioCodec = u"nosuchaudio";
  const UString noSound = u"The sound could not be converted to the output's format";
  const struct {
    const char* Name;
    TProjectWriter* Writer;
    TEncoderParams Params;
    const char* Line;
    UString Reason;
  } cases[] = {
      {"no soundtrack", &midiShow, SmallParams(), "Exit by audio format", noSound},
      {"no conversion", &clickShow, noRate, "Exit by audio format", noSound},
      {"output not opened", &clickShow, badAudio, "Failed to CreateFile",
       u"avcodec_find_encoder_by_name(nosuchaudio) failed"},
  };
  for (const auto& c : cases) {
    TLogRecorder log;
    TZylEncoder* job = NewJob();
    EXPECT_FALSE(job->Encode2(Save(*c.Writer), FromFileSystemName(fFolder.File("sound.mp4")), c.Params)) << c.Name;
    EXPECT_TRUE(log.Saw(c.Line)) << c.Name;
    EXPECT_EQ(job->FailureText(), c.Reason) << c.Name;
  }
}

// A second of a tone at 48 kHz: the soundtrack's 44.1 kHz needs a converter.
std::string Tone48kWav() {
  return MediaFixture("job_tone_48k_1s.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                              "-ac", "2", "-c:a", "pcm_s16le"});
}

// The converter raises for its first calls, as a failing read would.
TAudioConverterHook gNextConverter;
std::atomic<int32_t> gConversions{0};
std::atomic<int32_t> gRaisingConversions{0};

TRef<TAudioSource> RaisingConverter(const TRef<TAudioSource>& source, const TAudioFormat& format) {
  if (gConversions.fetch_add(1) < gRaisingConversions.load()) throw std::runtime_error("Input/output error");
  return gNextConverter(source, format);
}

// The show's first sound file opens on Encode2's caller while the encoder
// thread waits for it. An opening that raises there leaves the file to open
// when read, or to fail there: either way the encode ends by itself.
TEST_F(ZylEncoderTest, SoundWhoseOpeningAheadRaisesOpensWhenReadAndTheEncodeEnds) {
  const std::string tone = Tone48kWav();
  ASSERT_FALSE(tone.empty());
  TProjectWriter writer = ColourProject(kJobWidth, kJobHeight, {{"red", 1000}});
  writer.MusicTrack({{.FileName = FromFileSystemName(tone), .Duration = 1000}});
  const UString project = Save(writer);
  gNextConverter = InstallHook(AudioConverterHook, TAudioConverterHook::Of<&RaisingConverter>());
  struct TRestore {
    ~TRestore() { AudioConverterHook = gNextConverter; }
  } restore;
  const struct {
    const char* Name;
    int32_t RaisingConversions;
    bool Done;
  } cases[] = {
      {"raises once", 1, true},
      {"raises always", INT32_MAX, false},
  };
  for (const auto& c : cases) {
    gConversions = 0;
    gRaisingConversions = c.RaisingConversions;
    const std::string output = fFolder.File(std::string(c.Name) + ".mp4");
    TLogRecorder log;
    TZylEncoder* job = NewJob();
    bool started = false;
    EXPECT_NO_THROW(started = job->Encode2(project, FromFileSystemName(output), SmallParams())) << c.Name;
    ASSERT_TRUE(started) << c.Name;
    ASSERT_TRUE(job->WaitForThreadMs(kThreadEndMs)) << c.Name << ": the encode waits for the sound";
    EXPECT_TRUE(log.Saw("Sound not opened ahead: Input/output error")) << c.Name;
    EXPECT_GE(gConversions.load(), 2) << c.Name << ": the file was opened again when read";
    EXPECT_EQ(job->IsDone(), c.Done) << c.Name;
    if (c.Done) {
      EXPECT_EQ(ProbeStreams(output).size(), 2u) << "the sound is in the file";
    } else {
      EXPECT_FALSE(std::filesystem::exists(output)) << c.Name;
      EXPECT_EQ(job->FailureText(), u"Input/output error") << c.Name << ": the job says why it failed";
    }
  }
}

TEST_F(ZylEncoderTest, AFailingRenderOrOutputEndsTheJobNotDone) {
  // A long show: the job must end long before its frames would be done.
  TProjectWriter writer = ColourProject(kJobWidth, kJobHeight, {{"red", 600000}});
  TZylEncoder* failingRender = Encode(writer, "render.mp4", SmallParams(), NewJob<TFailingRenderJob>());
  EXPECT_FALSE(failingRender->IsDone());
  EXPECT_TRUE(failingRender->RenderMonitor()->Failed());
  EXPECT_EQ(failingRender->FailureText(), u"Frame 0 could not be drawn");

  const TOpenWriteStreamHook previous = InstallHook(OpenWriteStream, TOpenWriteStreamHook::Of<&FullStreamHook>());
  struct TRestore {
    TOpenWriteStreamHook Previous;
    ~TRestore() { OpenWriteStream = Previous; }
  } restore{previous};
  TEncoderParams params = SmallParams();
  params.Flags = ef_Lossless;  // large frames fill the stream soon
  TZylEncoder* failingOutput = Encode(writer, "full.mp4", params);
  EXPECT_FALSE(failingOutput->IsDone());
  EXPECT_TRUE(failingOutput->Encoder()->IsFailed());
  // The encoder's own words: what it was doing and FFmpeg's text of the code.
  const UString reason = failingOutput->FailureText();
  EXPECT_EQ(reason, failingOutput->Encoder()->FailureText());
  EXPECT_NE(reason.find(u" failed"), UString::npos) << ToFileSystemName(reason);
  EXPECT_EQ(reason.find_first_of(u"-0123456789", reason.rfind(u": ") + 2), UString::npos)
      << ToFileSystemName(reason) << ": the code is given in words";
}

// --- The output file -----------------------------------------------------------------

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PartialOutput, IsAHiddenNameBesideTheOutputThatAlwaysFits) {
  EXPECT_EQ(PartialOutputPath(u"/o/movie.mp4"), u"/o/.movie.mp4.part");
  const UString longest = UString(251, u'n') + u".mp4";  // 255 bytes
  const UString partial = PartialOutputPath(u"/o/" + longest);
  EXPECT_EQ(partial.substr(0, 4), u"/o/.");
  EXPECT_LE(ToFileSystemName(ExtractNamePart(partial)).size(), 255u);
  EXPECT_EQ(partial, PartialOutputPath(u"/o/" + longest)) << "the same output, the same partial file";
  EXPECT_EQ(SystemErrorText(ENOSPC), u"No space left on device");
  EXPECT_EQ(SystemErrorText(EACCES), u"Permission denied");
}

TEST_F(ZylEncoderTest, AnEarlierFileIsReplacedOnlyByAFinishedEncode) {
  const std::string output = fFolder.File("kept.mp4");
  const std::string partial = ToFileSystemName(PartialOutputPath(FromFileSystemName(output)));
  std::ofstream(output) << "precious";
  // Stopped half-way: the partial file goes, the earlier file stays.
  TZylEncoder* stopped = NewJob();
  ASSERT_TRUE(stopped->Encode2(Save(ColourProject(kJobWidth, kJobHeight, {{"red", 600000}})),
                               FromFileSystemName(output), SmallParams()));
  EXPECT_TRUE(WaitFor([&] { return stopped->GetProgress() > 0 && std::filesystem::file_size(partial) > 0; }, 60000));
  EXPECT_EQ(FileText(output), "precious") << "written under the partial name only";
  stopped->Stop();
  ASSERT_TRUE(stopped->WaitForThreadMs(kThreadEndMs));
  EXPECT_FALSE(stopped->IsDone());
  EXPECT_EQ(FileText(output), "precious");
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(stopped->FailureText(), u"");

  // Finished: the new video takes the name.
  TZylEncoder* finished = Encode(ColourProject(kJobWidth, kJobHeight, {{"red", 400}}), "kept.mp4", SmallParams());
  EXPECT_TRUE(finished->IsDone());
  EXPECT_FALSE(std::filesystem::exists(partial));
  const auto streams = ProbeStreams(output);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
}

TEST_F(ZylEncoderTest, AFullDiskOrARefusingFolderSaysWhyAndKeepsTheEarlierFile) {
  const std::string output = fFolder.File("kept.mp4");
  const std::string partial = ToFileSystemName(PartialOutputPath(FromFileSystemName(output)));
  std::ofstream(output) << "precious";
  TEncoderParams params = SmallParams();
  params.Flags = ef_Lossless;  // large frames reach the limit soon
  {
    // A size limit fails the writes as a full disk does (with EFBIG for ENOSPC).
    TFileSizeLimit limit(200000);
    TZylEncoder* full = Encode(ColourProject(kJobWidth, kJobHeight, {{"red", 600000}}), "kept.mp4", params);
    EXPECT_FALSE(full->IsDone());
    EXPECT_EQ(full->FailureText(), SystemErrorText(EFBIG));
  }
  EXPECT_EQ(FileText(output), "precious");
  EXPECT_FALSE(std::filesystem::exists(partial));

  // A folder this process may not write to: the job says so before it renders.
  const std::string locked = fFolder.File("locked");
  std::filesystem::create_directory(locked);
  std::ofstream(locked + "/kept.mp4") << "precious";
  const TUnwritableFolder refusing(locked);
  if (!refusing.Refuses()) GTEST_SKIP() << refusing.WhyNot();
  TZylEncoder* refused = NewJob();
  EXPECT_FALSE(refused->Encode2(Save(ColourProject(kJobWidth, kJobHeight, {{"red", 400}})),
                                FromFileSystemName(refusing.File("kept.mp4")), SmallParams()));
  EXPECT_EQ(refused->FailureText(), SystemErrorText(EACCES));
  EXPECT_EQ(FileText(refusing.File("kept.mp4")), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), std::filesystem::directory_iterator()), 1);
}

// The job's output file, noting on the encoder thread how many frames the
// encoder had been sent when the system first refused a write.
std::atomic<TZylEncoder*> gWatchedJob{nullptr};
std::atomic<int32_t> gFramesAtRefusal{-1};

class TWatchedFileStream : public TFileStream {
public:
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    int32_t written = 0;
    try {
      written = TFileStream::WriteData(buffer, offset, count);
    } catch (...) {
      NoteRefusal();
      throw;
    }
    if (written < count) NoteRefusal();
    return written;
  }

private:
  static void NoteRefusal() {
    TZylEncoder* job = gWatchedJob.load();
    int32_t none = -1;
    if (job && job->Encoder()) gFramesAtRefusal.compare_exchange_strong(none, job->Encoder()->VideoFramesSent);
  }
};

TRef<TStream> WatchedStreamHook(const UString& fileName, bool truncate) {
  TRef<TWatchedFileStream> stream = MakeRef<TWatchedFileStream>();
  if (!OpenForWriting(*stream, fileName, truncate)) return nullptr;
  return stream;
}

// The converter's job of a clip with sound: a write the system refuses (a
// size limit, failing as a full disk does) or an output whose folder is
// removed ends the encode at the step it happened in, with the system's
// reason, and leaves nothing but the earlier file.
TEST_F(ZylEncoderTest, ARefusedWriteOrARemovedFolderEndsTheEncodeAtOnce) {
  const std::string clip = PatternWithToneFixture("job-output-320x240-10s.mp4", 320, 240, 10, "ultrafast");
  ASSERT_FALSE(clip.empty());
  TVideoParams facts;
  GetVideoParams(facts, FromFileSystemName(clip));
  const TProjectWriter project = ConverterClipProject(clip, facts.Size, VideoDurationMs(facts));
  TEncoderParams params = SmallParams();
  params.FrameWidth = facts.Size.X;
  params.FrameHeight = facts.Size.Y;
  params.FrameRateNum = facts.FrameRateNum;
  params.FrameRateDen = facts.FrameRateDen;
  const double frames = facts.FrameCount;
  ASSERT_GT(frames, 200);

  {
    SCOPED_TRACE("a refused write");
    const TOpenWriteStreamHook previous = InstallHook(OpenWriteStream, TOpenWriteStreamHook::Of<&WatchedStreamHook>());
    struct TRestore {
      TOpenWriteStreamHook Previous;
      ~TRestore() { OpenWriteStream = Previous; }
    } restore{previous};
    const std::string output = fFolder.File("kept.mp4");
    std::ofstream(output) << "precious";
    gFramesAtRefusal = -1;
    TZylEncoder* job = NewJob();
    gWatchedJob = job;
    {
      TFileSizeLimit limit(100000);
      ASSERT_TRUE(job->Encode2(Save(project), FromFileSystemName(output), params));
      EXPECT_TRUE(job->WaitForThreadMs(kThreadEndMs));
    }
    gWatchedJob = nullptr;
    ASSERT_GT(gFramesAtRefusal.load(), 0) << "no write was refused";
    EXPECT_LT(gFramesAtRefusal.load(), frames / 2);
    EXPECT_EQ(job->Encoder()->VideoFramesSent, gFramesAtRefusal.load()) << "frames sent after the refusal";
    EXPECT_FALSE(job->IsDone());
    EXPECT_EQ(job->FailureText(), SystemErrorText(EFBIG));
    EXPECT_EQ(FileText(output), "precious");
    EXPECT_FALSE(std::filesystem::exists(ToFileSystemName(PartialOutputPath(FromFileSystemName(output)))));
  }
  {
    SCOPED_TRACE("a removed folder");
    const std::string folder = fFolder.File("doomed");
    std::filesystem::create_directory(folder);
    TZylEncoder* job = NewJob();
    ASSERT_TRUE(job->Encode2(Save(project), FromFileSystemName(folder + "/gone.mp4"), params));
    // Held while the folder goes, so that the frames after it can be counted.
    ASSERT_TRUE(WaitFor([&] { return job->GetProgress() > 0; }, 60000));
    job->SetPaused(true);
    const double atRemoval = job->GetProgress();
    std::filesystem::remove_all(folder);
    job->SetPaused(false);
    ASSERT_TRUE(job->WaitForThreadMs(kThreadEndMs));
    // A frame under way when the job paused may still land, and the one
    // that step sends; nothing after them.
    EXPECT_LE(job->GetProgress(), atRemoval + 2 * 99.9 / frames + 1e-9) << "at removal " << atRemoval;
    EXPECT_FALSE(job->IsDone());
    EXPECT_EQ(job->FailureText(), SystemErrorText(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

}  // namespace
}  // namespace tamrel
