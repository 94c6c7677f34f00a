// Projects as the converter writes them, rendered frame by frame off screen
// through the producer, the cache, the root item and the draw proxy, and
// compared with pictures the ffmpeg tool makes of the same sources.
#include "tests/engine/producer/ProjectFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegDll2.h"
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

constexpr int32_t kWidth = 320, kHeight = 180;
constexpr double kFps = 25;

// A picture made by the tool from a lavfi source, as a PNG file and as the
// tool's own BGRA pixels of the same frame.
struct TPicture {
  std::string Png;
  std::vector<uint8_t> Bgra;
};

TPicture Picture(const std::string& name, const std::string& source) {
  const std::string input = source + "=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25";
  TPicture picture;
  picture.Png = MediaFixture(name + ".png", {"-f", "lavfi", "-i", input, "-frames:v", "1"});
  const std::string raw =
      MediaFixture(name + ".bgra", {"-f", "lavfi", "-i", input, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra"});
  picture.Bgra = FileBytes(raw);
  return picture;
}

// A 32-bit bitmap of the frame's size holding the BGRA bytes.
TRef<TSysBitmap> BitmapOf(const uint8_t* bgra) {
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(bitmap->Rows()[static_cast<size_t>(y)], bgra + static_cast<size_t>(y) * kWidth * 4, kWidth * 4);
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

class ProjectFramesTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    fAccessor = NewDefaultAccessor();
  }
  void TearDown() override {
    fAccessor.Reset();
    GLTest::TearDown();
  }
  TRef<TZylFileAccessor> fAccessor;
};

// Two pictures of 3000 ms, the second entered by a 1000 ms dissolve that
// starts at the first one's sync point.
TProjectWriter DissolveProject(const TPicture& first, const TPicture& second) {
  TProjectWriter writer(kWidth, kHeight);
  writer.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"1000"}}});
  writer.Slide(MediaSlide(TMediaKind::Image, first.Png, 3000, u"quick", 0));
  writer.Slide(MediaSlide(TMediaKind::Image, second.Png, 3000, u"dissolve", 1000));
  return writer;
}

TEST_F(ProjectFramesTest, TwoPicturesWithADissolveGiveThePicturesAndTheirMix) {
  const TPicture first = Picture("producer_pattern", "testsrc2");
  const TPicture second = Picture("producer_bars", "smptehdbars");
  ASSERT_EQ(first.Bgra.size(), static_cast<size_t>(kWidth * kHeight * 4));
  ASSERT_EQ(second.Bgra.size(), first.Bgra.size());
  TProjectWriter writer = DissolveProject(first, second);
  TProjectFrames frames(writer.Document(), fAccessor.Get(), kWidth, kHeight);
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
    ASSERT_TRUE(frames.Render(c.T)) << c.Name;
    EXPECT_TRUE(BitmapsNear(frames.Frame(), BitmapOf(c.Expected).Get(), 2)) << c.Name << " at " << c.T;
  }
}

TEST_F(ProjectFramesTest, TheSameStillFrameDrawnTwiceReportsNoChange) {
  const TPicture first = Picture("producer_pattern", "testsrc2");
  const TPicture second = Picture("producer_bars", "smptehdbars");
  TProjectWriter writer = DissolveProject(first, second);
  TProjectFrames frames(writer.Document(), fAccessor.Get(), kWidth, kHeight);
  frames.Seek(1000);
  EXPECT_TRUE(frames.Changed());
  ASSERT_TRUE(frames.Render(1000));
  EXPECT_FALSE(frames.Seek(1000));
  EXPECT_FALSE(frames.Changed());
  // A running transition is a change on every frame.
  ASSERT_TRUE(frames.Render(3400));
  frames.Seek(3440);
  EXPECT_TRUE(frames.Changed());
}

// Frame i of 25 fps is drawn at round(i / 25 x 1000) ms with the clip slide
// of that moment, whose clip covers the frame.
TEST_F(ProjectFramesTest, ClipSlidesAreDrawnAtTheRoundedFrameTimes) {
  // FFmpeg of the bundle the build lays beside the test program.
  if (LibAVFolder.empty()) LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  ASSERT_TRUE(LoadFFmpeg(0));
  std::string clips[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args = TestPattern(kWidth, kHeight, 2);
    for (const char* arg : {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25", "-crf", "12"}) args.push_back(arg);
    if (k == 1) args.insert(args.end(), {"-vf", "hflip"});
    clips[k] = MediaFixture("producer_clip_" + std::to_string(k) + ".mp4", args);
    ASSERT_FALSE(clips[k].empty());
  }
  // As the converter writes it: each clip in the store, one slide per clip.
  TProjectWriter writer(kWidth, kHeight);
  const UString guids[] = {u"{B0000000-0000-0000-0000-000000000001}", u"{B0000000-0000-0000-0000-000000000002}"};
  for (size_t k = 0; k < 2; ++k) {
    writer.Clip({.GUID = guids[k], .FileName = FromFileSystemName(clips[k]), .LoadFromDisk = true,
                 .Keys = {{u"Duration", u"2000"}}});
    TSlide slide = MediaSlide(TMediaKind::Video, clips[k], 2000, u"quick", 0);
    slide.Media->ClipGUID = guids[k];
    slide.Media->Keys = {{u"Duration", u"2000"}};
    // The converter gives every object a key point; the video's colour
    // cube is drawn through it.
    slide.Media->KeyPoints = {projectfiles::TKeyPoint{}};
    writer.Slide(slide);
  }
  TProjectFrames frames(writer.Document(), fAccessor.Get(), kWidth, kHeight);
  const struct {
    int32_t Frame, Ms, Slide;
  } cases[] = {{0, 0, 0}, {1, 40, 0}, {37, 1480, 0}, {49, 1960, 0}, {50, 2000, 1}, {63, 2520, 1}, {99, 3960, 1}};
  for (const auto& c : cases) {
    const int32_t ms = static_cast<int32_t>(std::nearbyint(c.Frame / kFps * 1000));
    EXPECT_EQ(ms, c.Ms);
    ASSERT_TRUE(frames.Render(ms)) << "frame " << c.Frame;
    TDrawContainer* current = nullptr;
    for (int32_t k = 0; k < frames.Cache()->Count(); ++k)
      if (frames.Cache()->Container(k)->Timing.Start <= ms) current = frames.Cache()->Container(k);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Index, c.Slide) << "frame " << c.Frame;
    ASSERT_NE(current->Slide(), nullptr);
    EXPECT_EQ(current->Slide()->ChildCount(), 1);
    // The clip is drawn over the whole show area: no black pixel is left.
    int32_t black = 0;
    for (int32_t y = 0; y < kHeight; y += 9)
      for (int32_t x = 0; x < kWidth; x += 16) black += (PixelAt(frames.Frame(), x, y) & 0xFFFFFF) == 0 ? 1 : 0;
    EXPECT_EQ(black, 0) << "frame " << c.Frame << " at " << ms << " ms";
  }
}

// A show without slides renders nothing and does not crash.
TEST_F(ProjectFramesTest, AProjectWithoutTimesRendersNothing) {
  TProjectWriter writer(kWidth, kHeight);
  TIniList* times = IniFindSection(writer.Document(), u"Times");
  ASSERT_TRUE(IniDetachItem(times));
  TProjectFrames frames(writer.Document(), fAccessor.Get(), kWidth, kHeight);
  for (double t : {0.0, 40.0, 5000.0}) {
    EXPECT_FALSE(frames.Seek(t));
    EXPECT_FALSE(frames.Render(t));
    EXPECT_EQ(frames.Cache()->Count(), 0);
  }
}

}  // namespace
}  // namespace tamrel
