// Speed curves (parsing, text, the mapping of output times to source
// times) and the speed source through the "VideoWithSpeed|" name form.
#include "media/video/SpeedVideoSource.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/kits/media/TestYUVImage.h"

namespace tamrel {
namespace {

TSpeedPoints Curve(const UString& text) {
  TSpeedPoints points;
  EXPECT_TRUE(points.Parse(text, u','));
  points.Accumulate();
  return points;
}

TEST(SpeedPoints, MapTimeFollowsTheRampBetweenPoints) {
  struct Case {
    const char16_t* Text;
    double Output, Source;
  } cases[] = {
      {u"0,1,1000,2", 500, 625},   {u"0,1,1000,2", 1000, 1500}, {u"0,1,1000,2", 2000, 3500},
      {u"0,1,1000,2", 0, 0},       {u"1000,2", 0, 0},           {u"1000,2", 700, 1400},
      {u"0,0.5", 0, 0},            {u"0,0.5", 333, 166.5},      {u"0,0.5", 90000, 45000},
      {u"1000,1,2000,3", 500, 500}, {u"1000,1,2000,3", 1500, 1750}, {u"1000,1,2000,0", 3000, 1500},
      {u"0,1,0,2", 100, 200},      {u"0,1,0,2", 0, 0},
  };
  for (const Case& c : cases) {
    const double mapped = Curve(c.Text).MapTime(c.Output);
    EXPECT_FALSE(std::isnan(mapped));
    EXPECT_DOUBLE_EQ(mapped, c.Source) << Utf16ToUtf8(c.Text) << " at " << c.Output;
  }
}

TEST(SpeedPoints, AccumulateSumsTheSourceTimeAtEachPoint) {
  TSpeedPoints points = Curve(u"0,1,1000,2,3000,2");
  ASSERT_EQ(points.Count(), 3);
  EXPECT_EQ(points[0].SourceTime, 0);
  EXPECT_EQ(points[1].SourceTime, 1500);
  EXPECT_EQ(points[2].SourceTime, 5500);
  EXPECT_DOUBLE_EQ(SpeedArea(0, 1000, 2, 1), 1500);
}

TEST(SpeedPoints, TextRoundTripsWithAtMostSixDecimals) {
  TSpeedPoints points;
  points.Add(0, 1);
  points.Add(5000, 1.5);
  EXPECT_EQ(points.ToText(u','), u"0,1,5000,1.5");
  TSpeedPoints parsed;
  ASSERT_TRUE(parsed.Parse(points.ToText(u','), u','));
  ASSERT_EQ(parsed.Count(), 2);
  EXPECT_EQ(parsed[0].Time, 0);
  EXPECT_EQ(parsed[0].Speed, 1);
  EXPECT_EQ(parsed[1].Time, 5000);
  EXPECT_EQ(parsed[1].Speed, 1.5);
  TSpeedPoints thirds;
  thirds.Add(-20, 1.0 / 3);
  thirds.Add(40, 0.25);
  EXPECT_EQ(thirds.ToText(u';'), u"-20;0.333333;40;0.25");
}

TEST(SpeedPoints, BadTextPlaysAtNormalSpeed) {
  TSpeedPoints points;
  EXPECT_FALSE(points.Parse(u"0,2,1000", u','));  // odd field count
  EXPECT_EQ(points.Count(), 0);
  EXPECT_EQ(points.MapTime(1234), 1234);
  EXPECT_FALSE(points.Parse(u"", u','));
  ASSERT_TRUE(points.Parse(u"x,2,1000,fast", u','));  // malformed numbers read 0
  EXPECT_EQ(points[0].Time, 0);
  EXPECT_EQ(points[1].Speed, 0);
  ASSERT_TRUE(points.Parse(u",", u','));  // empty fields count
  EXPECT_EQ(points.Count(), 1);
}

TEST(SpeedName, SplitsOnlyTheFullForm) {
  UString speeds = u"kept", name = u"kept";
  EXPECT_TRUE(SplitSpeedName(u"VideoWithSpeed|0,2|/clips/a|b.mp4", speeds, name));
  EXPECT_EQ(speeds, u"0,2");
  EXPECT_EQ(name, u"/clips/a|b.mp4");
  EXPECT_TRUE(SplitSpeedName(u"VideoWithSpeed||x.mp4", speeds, name));
  EXPECT_EQ(speeds, u"");
  EXPECT_EQ(name, u"x.mp4");
  speeds = name = u"kept";
  for (const char16_t* other : {u"VideoWithSpeed|0,2", u"videowithspeed|0,2|x.mp4", u"/clips/a.mp4", u""}) {
    EXPECT_FALSE(SplitSpeedName(other, speeds, name)) << Utf16ToUtf8(other);
    EXPECT_EQ(speeds, u"kept");
  }
}

TRef<TFrameSource> OpenNamed(const std::string& path, const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(FromFileSystemName(path), am_Read, dm_DenyNone, om_OpenExisting);
  return CreateFrameSourceDefault(stream.Detach(), true, name);
}

std::vector<uint8_t> Luma(const TTestYUVImage& image) {
  std::vector<uint8_t> bytes;
  const TSysBitmap* plane = image.Planes[fc_y].Get();
  for (int32_t y = 0; y < plane->Height(); ++y) bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->Width());
  return bytes;
}

TEST(SpeedVideoSource, TheNameFormPlaysTheFileThroughItsCurve) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  const std::vector<uint8_t> tool = ToolFrames(clip);
  EXPECT_TRUE(FrameSourceFileFilter(u"VideoWithSpeed|0,2|" + FromFileSystemName(clip)));
  TRef<TFrameSource> opened = OpenNamed(clip, u"VideoWithSpeed|0,1,1000,2|" + FromFileSystemName(clip));
  auto* source = dynamic_cast<TSpeedVideoSource*>(opened.Get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->SpeedsText(), u"0,1,1000,2");
  EXPECT_EQ(source->Params.FrameCount, 50);
  EXPECT_EQ(source->GetPixelFormatName(), u"PF_BGRA8");
  const TPoint size = source->Params.Size;
  const std::size_t frameBytes = static_cast<std::size_t>(size.X) * size.Y * 3 / 2;
  for (const double t : {0.0, 200.0, 500.0, 760.0, 1000.0}) {
    const int64_t index = source->TimeToFrame(t);
    EXPECT_EQ(index, static_cast<int64_t>(source->MapTime(t) * 25 * 0.001)) << t;
    kxVideoSource::TFrameInfo info;
    ASSERT_TRUE(source->GetFrame(index, info)) << t;
    TTestYUVImage image(size.X, size.Y, TTestYUVImage::kYUV8);
    ASSERT_TRUE(source->CopyToYUVImage(&image));
    const auto at = tool.begin() + static_cast<std::ptrdiff_t>(index * frameBytes);
    EXPECT_TRUE(Luma(image) == std::vector<uint8_t>(at, at + size.X * size.Y)) << "output time " << t;
  }
  EXPECT_EQ(source->TimeToFrame(500), 15);  // 625 ms of the source
}

TEST(SpeedVideoSource, WithoutTheSecondBarTheNameIsAnOrdinaryFile) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  TRef<TFrameSource> source = OpenNamed(clip, u"VideoWithSpeed|0,2");
  ASSERT_TRUE(source);
  EXPECT_EQ(dynamic_cast<TSpeedVideoSource*>(source.Get()), nullptr);
  EXPECT_EQ(source->TimeToFrame(1000), 25);
  EXPECT_TRUE(FrameSourceFileFilter(FromFileSystemName(clip)));
}

TEST(SpeedVideoSource, AnInnerFileThatCannotOpenGivesNoSource) {
  const std::string text = MediaFixture("not-a-video.txt", {"-f", "lavfi", "-i", "anullsrc", "-t", "0.1", "-f", "s16le"});
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(OpenNamed(text, u"VideoWithSpeed|0,2|" + FromFileSystemName(text)));
}

}  // namespace
}  // namespace tamrel
