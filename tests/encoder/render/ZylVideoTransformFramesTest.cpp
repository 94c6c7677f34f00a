// Projects as the converter writes them, rendered frame by frame off screen
// through the video transform, read back as RGB and compared with pictures
// the ffmpeg tool makes of the same sources.
#include "encoder/render/ZylVideoTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/producer/kxSlideProducer.h"
#include "core/files/linuxFolders.h"
#include "formats/objtext/kxIni.h"
#include "gpu/effects/EffectShaders.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/video/kxVideoSource.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;

constexpr int32_t kFramesWidth = 320, kFramesHeight = 180;
constexpr double kFps = 25;

// A picture made by the tool from a lavfi source, as a PNG file and as the
// tool's own BGRA pixels of the same frame.
struct TPicture {
  std::string Png;
  std::vector<uint8_t> Bgra;
};

TPicture Picture(const std::string& name, const std::string& source) {
  const std::string input = source + "=size=" + std::to_string(kFramesWidth) + "x" + std::to_string(kFramesHeight) + ":rate=25";
  TPicture picture;
  picture.Png = MediaFixture(name + ".png", {"-f", "lavfi", "-i", input, "-frames:v", "1"});
  const std::string raw =
      MediaFixture(name + ".bgra", {"-f", "lavfi", "-i", input, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra"});
  picture.Bgra = FileBytes(raw);
  return picture;
}

// A 32-bit bitmap of the frame's size holding the BGRA bytes.
TRef<TSysBitmap> BitmapOf(const uint8_t* bgra) {
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kFramesWidth, kFramesHeight, FormatA8R8G8B8);
  for (int32_t y = 0; y < kFramesHeight; ++y)
    std::memcpy(bitmap->Rows()[static_cast<size_t>(y)], bgra + static_cast<size_t>(y) * kFramesWidth * 4, kFramesWidth * 4);
  return bitmap;
}

// The two pictures mixed half and half, as a dissolve's middle.
std::vector<uint8_t> Mix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> mix(a.size());
  for (size_t i = 0; i < a.size(); ++i) mix[i] = static_cast<uint8_t>(std::nearbyint((a[i] + b[i]) / 2.0));
  return mix;
}

TSlide MediaSlide(TMediaKind kind, const std::string& file, int32_t duration, const UString& transition,
                  int32_t time) {
  return TSlide{.Duration = duration,
                .Media = TSlideMedia{.Kind = kind, .File = FromFileSystemName(file)},
                .Transition = TTransition{.Ref = transition, .Time = time}};
}

class ZylVideoTransformFramesTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    fAccessor = NewDefaultAccessor();
    fFrame = NewSysDirectWrapper(kFramesWidth, kFramesHeight, FormatA8R8G8B8);
  }
  void TearDown() override {
    fTransform.Reset();
    fAccessor.Reset();
    GLTest::TearDown();
  }

  // The show of the document drawn at the frame's size, its frames read back
  // as RGB to compare with the tool's pictures.
  TZylVideoTransform* Load(TIniFile* document) {
    fTransform = MakeRef<TZylVideoTransform>(false, false, false, false);
    fTransform->Load(fAccessor.Get(), document, false, {kFramesWidth, kFramesHeight}, {0, 0, kFramesWidth, kFramesHeight});
    EXPECT_TRUE(fTransform->DrawProxy()->Wrapper()->Setup({kFramesWidth, kFramesHeight}, false, false, false, false, false));
    return fTransform.Get();
  }
  bool Render(double t) { return fTransform->Render(fFrame.Get(), t, 0); }

  TRef<TZylFileAccessor> fAccessor;
  TRef<TSysDirectWrapper> fFrame;
  TRef<TZylVideoTransform> fTransform;
};

// Two pictures of 3000 ms, the second entered by a 1000 ms dissolve that
// starts at the first one's sync point.
TProjectWriter DissolveProject(const TPicture& first, const TPicture& second) {
  TProjectWriter writer(kFramesWidth, kFramesHeight);
  writer.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"1000"}}});
  writer.Slide(MediaSlide(TMediaKind::Image, first.Png, 3000, u"quick", 0));
  writer.Slide(MediaSlide(TMediaKind::Image, second.Png, 3000, u"dissolve", 1000));
  return writer;
}

TEST_F(ZylVideoTransformFramesTest, TwoPicturesWithADissolveGiveThePicturesAndTheirMix) {
  const TPicture first = Picture("producer_pattern", "testsrc2");
  const TPicture second = Picture("producer_bars", "smptehdbars");
  ASSERT_EQ(first.Bgra.size(), static_cast<size_t>(kFramesWidth * kFramesHeight * 4));
  ASSERT_EQ(second.Bgra.size(), first.Bgra.size());
  TProjectWriter writer = DissolveProject(first, second);
  Load(writer.Document());
  const std::vector<uint8_t> mix = Mix(first.Bgra, second.Bgra);
  const struct {
    double T;
    const uint8_t* Expected;
    const char* Name;
  } cases[] = {{500, first.Bgra.data(), "first"},
               {2500, first.Bgra.data(), "first before the sync point"},
               {3500, mix.data(), "the dissolve's middle"},
               {4500, second.Bgra.data(), "second"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Render(c.T)) << c.Name;
    EXPECT_TRUE(BitmapsNear(fFrame.Get(), BitmapOf(c.Expected).Get(), 2)) << c.Name << " at " << c.T;
  }
}

// A still moment is not drawn again, a running transition on every frame:
// the picture follows the time only where something moves.
TEST_F(ZylVideoTransformFramesTest, OnlyARunningTransitionIsDrawnFrameByFrame) {
  const TPicture first = Picture("producer_pattern", "testsrc2");
  const TPicture second = Picture("producer_bars", "smptehdbars");
  TProjectWriter writer = DissolveProject(first, second);
  Load(writer.Document());
  ASSERT_TRUE(Render(1000));
  std::memset(fFrame->Row(0), 0, kFramesWidth * 4);
  ASSERT_TRUE(Render(1040));
  EXPECT_EQ(PixelAt(fFrame.Get(), 0, 0), 0u) << "a still frame was drawn again";
  ASSERT_TRUE(Render(3400));
  std::memset(fFrame->Row(0), 0, kFramesWidth * 4);
  ASSERT_TRUE(Render(3440));
  EXPECT_NE(PixelAt(fFrame.Get(), 0, 0), 0u) << "a dissolve frame was not drawn";
}

// Two 2 s clips of the test pattern (the second mirrored), BT.709 as HD
// cameras write them, one slide each with a plain cut.
struct TClipProject {
  std::string Clips[2];
  TProjectWriter Writer{kFramesWidth, kFramesHeight};
};

struct TClipLayout {
  bool KeyPoints;  // the converter gives every object a key point
  bool ClipStore;  // the video objects name clips of the store
  const char* Name;
};

void MakeClipProject(TClipProject& project, const TClipLayout& layout) {
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args = TestPattern(kFramesWidth, kFramesHeight, 2);
    const std::string filter = std::string(k == 1 ? "hflip," : "") + "scale=out_color_matrix=bt709";
    for (const char* arg : {"-vf", filter.c_str(), "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-c:v", "libx264",
                            "-g", "25", "-crf", "12"})
      args.push_back(arg);
    project.Clips[k] = MediaFixture("producer_clip709_" + std::to_string(k) + ".mp4", args);
    ASSERT_FALSE(project.Clips[k].empty());
  }
  const UString guids[] = {u"{B0000000-0000-0000-0000-000000000001}", u"{B0000000-0000-0000-0000-000000000002}"};
  for (size_t k = 0; k < 2; ++k) {
    TSlide slide = MediaSlide(TMediaKind::Video, project.Clips[k], 2000, u"quick", 0);
    slide.Media->Keys = {{u"Duration", u"2000"}};
    if (layout.KeyPoints) slide.Media->KeyPoints = {projectfiles::TKeyPoint{}};
    if (layout.ClipStore) {
      // Each clip tied to the slide of its video object, as the clip
      // store's normalisation leaves it: clip times count from that
      // slide's begin.
      project.Writer.Clip({.GUID = guids[k], .FileName = FromFileSystemName(project.Clips[k]), .LoadFromDisk = true,
                           .Keys = {{u"Duration", u"2000"}, {u"StartSlideIdx", IntegerToText(static_cast<int32_t>(k))}}});
      slide.Media->ClipGUID = guids[k];
    }
    project.Writer.Slide(slide);
  }
}

// Frame n of a clip as the tool decodes it (its 4:2:0 planes), turned into
// BGRA the way the frame is drawn: BT.709 studio range, chroma sited on the
// left column of its 2 x 2 pixels, halfway down, and read bilinearly.
std::vector<uint8_t> ToolFrameBgra(const std::vector<uint8_t>& planes, size_t n) {
  const size_t lumaBytes = static_cast<size_t>(kFramesWidth) * kFramesHeight;
  const int32_t cw = kFramesWidth / 2, ch = kFramesHeight / 2;
  const uint8_t* y0 = planes.data() + n * lumaBytes * 3 / 2;
  const uint8_t* u0 = y0 + lumaBytes;
  const uint8_t* v0 = u0 + lumaBytes / 4;
  auto chroma = [&](const uint8_t* plane, int32_t x, int32_t y) {
    const double cx = std::clamp(x / 2.0, 0.0, cw - 1.0);
    const double cy = std::clamp((y + 0.5) / 2 - 0.5, 0.0, ch - 1.0);
    const int32_t x1 = static_cast<int32_t>(cx), y1 = static_cast<int32_t>(cy);
    const int32_t x2 = std::min(x1 + 1, cw - 1), y2 = std::min(y1 + 1, ch - 1);
    const double fx = cx - x1, fy = cy - y1;
    auto at = [&](int32_t px, int32_t py) { return plane[py * cw + px] / 255.0; };
    return (at(x1, y1) * (1 - fx) + at(x2, y1) * fx) * (1 - fy) + (at(x1, y2) * (1 - fx) + at(x2, y2) * fx) * fy;
  };
  const float* k = kYuvBT709;
  std::vector<uint8_t> bgra(lumaBytes * 4);
  for (int32_t y = 0; y < kFramesHeight; ++y)
    for (int32_t x = 0; x < kFramesWidth; ++x) {
      const double l = (y0[y * kFramesWidth + x] / 255.0 - 0.0625) * 1.16438;
      const double u = chroma(u0, x, y) - 0.50196, v = chroma(v0, x, y) - 0.50196;
      const double rgb[3] = {l + v * k[0], l - v * k[1] - u * k[2], l + u * k[3]};
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kFramesWidth + x) * 4];
      for (int c = 0; c < 3; ++c) p[2 - c] = static_cast<uint8_t>(std::nearbyint(std::clamp(rgb[c], 0.0, 1.0) * 255));
      p[3] = 255;
    }
  return bgra;
}

// Frame i of 25 fps is drawn at round(i / 25 x 1000) ms with the clip slide
// of that moment and is the clip's frame of that time as the tool decodes
// it, within 3/255. A plain cut shows the new slide from its start: the
// first clip's last frame at 1960 ms, the second clip's first at 2000 ms.
TEST_F(ZylVideoTransformFramesTest, ClipSlidesGiveTheToolsFramesAtTheRoundedFrameTimes) {
  // FFmpeg of the bundle the build lays beside the test program.
  if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  ASSERT_TRUE(LoadFFmpeg(0));
  const size_t frameBytes = static_cast<size_t>(kFramesWidth) * kFramesHeight * 4;
  const TClipLayout layouts[] = {{true, true, "clips of the store, a key point each"},
                                 {false, false, "own files, no key points: drawn without grading"}};
  for (const TClipLayout& layout : layouts) {
    SCOPED_TRACE(layout.Name);
    TClipProject project;
    MakeClipProject(project, layout);
    std::vector<uint8_t> planes[2];
    for (int k = 0; k < 2; ++k) {
      planes[k] = ToolFrames(project.Clips[k]);
      ASSERT_EQ(planes[k].size(), 50 * frameBytes * 3 / 8);
    }
    Load(project.Writer.Document());
    TSlideCache* cache = fTransform->SlideCache();
    const struct {
      int32_t Frame, Ms, Slide, Clip, ClipFrame;
    } cases[] = {{0, 0, 0, 0, 0},     {1, 40, 0, 0, 1},     {37, 1480, 0, 0, 37}, {49, 1960, 0, 0, 49},
                 {50, 2000, 1, 1, 0},  {51, 2040, 1, 1, 1}, {63, 2520, 1, 1, 13}, {99, 3960, 1, 1, 49}};
    for (const auto& c : cases) {
      const int32_t ms = static_cast<int32_t>(std::nearbyint(c.Frame / kFps * 1000));
      EXPECT_EQ(ms, c.Ms);
      ASSERT_TRUE(Render(ms)) << "frame " << c.Frame;
      TDrawContainer* current = nullptr;
      for (int32_t k = 0; k < cache->Count(); ++k)
        if (cache->Container(k)->Timing.Start <= ms) current = cache->Container(k);
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->Index, c.Slide) << "frame " << c.Frame;
      ASSERT_NE(current->Slide(), nullptr);
      EXPECT_EQ(current->Slide()->ChildCount(), 1);
      const std::vector<uint8_t> expected = ToolFrameBgra(planes[c.Clip], static_cast<size_t>(c.ClipFrame));
      EXPECT_TRUE(BitmapsNear(fFrame.Get(), BitmapOf(expected.data()).Get(), 3))
          << "frame " << c.Frame << " at " << ms << " ms: clip " << c.Clip << ", frame " << c.ClipFrame;
    }
  }
}

// A frame source passed through, counting the sources made and the
// positionings that are not the frame after the one before (a decoder
// seeks for those).
class TCountingSource : public TFrameSource {
 public:
  explicit TCountingSource(TRef<TFrameSource> inner) : fInner(std::move(inner)) { Params = fInner->Params; }
  void Cleanup() override {
    fInner.Reset();
    TFrameSource::Cleanup();
  }
  bool SeekFrame(int64_t index) override {
    if (fLast >= 0 && index != fLast && index != fLast + 1) ++Jumps;
    fLast = index;
    return fInner->SeekFrame(index);
  }
  UString GetPixelFormatName() override { return fInner->GetPixelFormatName(); }
  bool CopyToYUVImage(TYUVImage* image) override { return fInner->CopyToYUVImage(image); }
  bool CopyToBitmap(TBitmap* bitmap) override { return fInner->CopyToBitmap(bitmap); }
  bool IsHardwareDecoding() override { return fInner->IsHardwareDecoding(); }

  static inline std::atomic<int32_t> Made{0}, Jumps{0};

 private:
  TRef<TFrameSource> fInner;
  int64_t fLast = -1;
};

TFrameSourceFactory gInnerFactory;

TRef<TFrameSource> CountingFactory(TStream* stream, bool ownsStream, const UString& fileName,
                                   const TVideoExtParams& ext) {
  TRef<TFrameSource> source = gInnerFactory(stream, ownsStream, fileName, ext);
  if (!source) return nullptr;
  ++TCountingSource::Made;
  return MakeRef<TCountingSource>(std::move(source));
}

// Joined clips drawn frame after frame: each clip's decoder is opened once
// and steps from frame to frame, never seeking, so a frame costs a decode
// and the drawing.
TEST_F(ZylVideoTransformFramesTest, ConsecutiveFramesOfClipSlidesNeitherReopenNorSeek) {
  if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  ASSERT_TRUE(LoadFFmpeg(0));
  TClipProject project;
  MakeClipProject(project, {true, true, "clips of the store"});
  gInnerFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&CountingFactory>());
  struct TRestore {
    ~TRestore() { FrameSourceFactory = gInnerFactory; }
  } restore;
  TCountingSource::Made = 0;
  TCountingSource::Jumps = 0;
  Load(project.Writer.Document());
  int32_t madeAfterFirstFrames[2] = {-1, -1};
  for (int32_t frame = 0; frame < 100; ++frame) {
    ASSERT_TRUE(Render(std::nearbyint(frame / kFps * 1000))) << "frame " << frame;
    if (frame == 5) madeAfterFirstFrames[0] = TCountingSource::Made;
    if (frame == 55) madeAfterFirstFrames[1] = TCountingSource::Made;
    if (frame == 49) {
      EXPECT_EQ(TCountingSource::Made, madeAfterFirstFrames[0]) << "the first clip was opened again";
    }
  }
  EXPECT_GE(madeAfterFirstFrames[0], 1);
  EXPECT_EQ(TCountingSource::Made, madeAfterFirstFrames[1]) << "the second clip was opened again";
  EXPECT_EQ(TCountingSource::Jumps, 0);
}

// A show without its times has no slides: nothing is drawn, the frame keeps
// its picture and nothing crashes.
TEST_F(ZylVideoTransformFramesTest, AProjectWithoutTimesRendersNothing) {
  TProjectWriter writer(kFramesWidth, kFramesHeight);
  TIniList* times = IniFindSection(writer.Document(), u"Times");
  ASSERT_TRUE(IniDetachItem(times));
  Load(writer.Document());
  for (int32_t y = 0; y < kFramesHeight; ++y) std::memset(fFrame->Row(y), 0, kFramesWidth * 4);
  for (double t : {0.0, 40.0, 5000.0}) {
    EXPECT_TRUE(Render(t));
    EXPECT_EQ(fTransform->SlideCache()->Count(), 0);
    EXPECT_EQ(PixelAt(fFrame.Get(), 0, 0), 0u);
  }
}

}  // namespace
}  // namespace tamrel
