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
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "slides/objects/kxZylObjects4.h"
#include <cstdio>

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;

constexpr int32_t kWidth = 320, kHeight = 180;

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
    for (int32_t k = 0; k < frames.Cache()->Count(); ++k) {
      TDrawContainer* ct = frames.Cache()->Container(k);
      fprintf(stderr, "DBG idx %d slide %p children %d size %g %g\n", ct->Index, (void*)ct->Slide(),
              ct->Slide() ? ct->Slide()->ChildCount() : -1, ct->Size.Width, ct->Size.Height);
      if (ct->Slide() && ct->Slide()->ChildCount() > 0) {
        TZylObject* o = ct->Slide()->GetChild(0);
        fprintf(stderr, "DBG child0 %d kids size %g %g\n", o->ChildCount(), o->GetSize().Width, o->GetSize().Height);
      }
    }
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

TEST_F(ProjectFramesTest, ClipSlidesShowTheClipFrameOfEachFrameTime) {
  const std::string clipA = MediaFixture(
      "producer_clip_a.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-pix_fmt", "yuv420p",
                              "-c:v", "libx264", "-g", "25", "-crf", "12"});
  const std::string clipB = MediaFixture(
      "producer_clip_b.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-vf", "hflip",
                              "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25", "-crf", "12"});
  ASSERT_FALSE(clipA.empty());
  ASSERT_FALSE(clipB.empty());
  const struct {
    const std::string* Clip;
    const char* Raw;
  } clips[] = {{&clipA, "producer_clip_a.bgra"}, {&clipB, "producer_clip_b.bgra"}};
  std::vector<std::vector<uint8_t>> toolFrames;
  for (const auto& c : clips)
    toolFrames.push_back(FileBytes(MediaFixture(c.Raw, {"-i", *c.Clip, "-f", "rawvideo", "-pix_fmt", "bgra"})));
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
  ASSERT_EQ(toolFrames[0].size(), 50 * frameBytes);

  TProjectWriter writer(kWidth, kHeight);
  writer.Slide(MediaSlide(TMediaKind::Video, clipA, 2000, u"quick", 0));
  writer.Slide(MediaSlide(TMediaKind::Video, clipB, 2000, u"quick", 0));
  TProjectFrames frames(writer.Document(), fAccessor.Get(), kWidth, kHeight);
  for (int32_t i : {0, 1, 12, 37, 49, 50, 51, 63, 99}) {
    const int32_t ms = static_cast<int32_t>(std::nearbyint(i / 25.0 * 1000));
    const int32_t clip = ms < 2000 ? 0 : 1;
    const int32_t clipMs = ms - clip * 2000;
    const int32_t clipFrame = static_cast<int32_t>(std::nearbyint(clipMs * 25 / 1000.0));
    ASSERT_TRUE(frames.Render(ms)) << "frame " << i;
    EXPECT_TRUE(BitmapsNear(frames.Frame(),
                            BitmapOf(toolFrames[static_cast<size_t>(clip)].data() + clipFrame * frameBytes).Get(), 3))
        << "frame " << i << " at " << ms << " ms";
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
