// The 4:2:0 planes the GPU writes for the encoder against the CPU's repack
// of the 4:4:4 picture of the same frame: every conversion, the picture in
// bars at an odd place, a frame of odd sides.
#include "encoder/render/ZylVideoTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/job/ZylEncoder.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;

// A picture with colour in every block: one of the tool's test sources.
std::string PatternPicture(const std::string& source, TPoint size) {
  const std::string side = std::to_string(size.X) + "x" + std::to_string(size.Y);
  return MediaFixture("planes_" + source + "_" + side + ".png",
                      {"-f", "lavfi", "-i", source + "=size=" + side + ":rate=25", "-frames:v", "1"});
}

// Two patterns, the first for 10 ms: at 25 frames per second the fields of
// frame 0 (0 and 20 ms) show one each.
TProjectWriter PatternProject(TPoint size) {
  TProjectWriter writer(size.X, size.Y);
  for (const auto& [source, ms] : {std::pair{"testsrc2", 10}, std::pair{"smptehdbars", 2000}})
    writer.Slide(TSlide{.Duration = ms,
                        .Media = TSlideMedia{.Kind = TMediaKind::Image,
                                             .File = FromFileSystemName(PatternPicture(source, size))}});
  return writer;
}

// A planar 4:2:0 picture over its own memory, as the encoder hands one.
class TPlanarFrame {
 public:
  explicit TPlanarFrame(TPoint size) {
    const int32_t chromaWidth = (size.X + 1) / 2, chromaHeight = (size.Y + 1) / 2;
    fPlanes[0].assign(static_cast<std::size_t>(size.X * size.Y), 0);
    fPlanes[1].assign(static_cast<std::size_t>(chromaWidth * chromaHeight), 0);
    fPlanes[2] = fPlanes[1];
    fFrame.width = size.X;
    fFrame.height = size.Y;
    fFrame.format = kPixelFormatYUV420P;
    for (int32_t i = 0; i < 3; ++i) {
      fFrame.data[i] = fPlanes[i].data();
      fFrame.linesize[i] = i == 0 ? size.X : chromaWidth;
    }
  }
  AVFrame* Frame() { return &fFrame; }
  const std::vector<uint8_t>& Plane(int32_t i) const { return fPlanes[i]; }

 private:
  std::vector<uint8_t> fPlanes[3];
  AVFrame fFrame{};
};

// The first sample of the plane more than one code value apart, or -1.
int32_t FirstApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > 1) return static_cast<int32_t>(i);
  return -1;
}

struct TPlanesCase {
  const char* Name;
  bool Interlaced, LineAveraging, Rec601;
  TPoint Frame;
  TPoint Render;
  TRect Placement;
};
void PrintTo(const TPlanesCase& c, std::ostream* out) { *out << c.Name; }

class ZylVideoTransformPlanesTest : public TransformGLTest, public ::testing::WithParamInterface<TPlanesCase> {
 protected:
  // A transform of the case with the project loaded; each frame of a test
  // has its own, since a transform does not draw an unchanged show again.
  TRef<TZylVideoTransform> Loaded(TIniFile* project) {
    const TPlanesCase& c = GetParam();
    auto transform = MakeRef<TZylVideoTransform>(c.Interlaced, c.LineAveraging, false, c.Rec601);
    const TFloatRect viewport{0, 0, static_cast<float>(c.Render.X), static_cast<float>(c.Render.Y)};
    transform->Load(fAccessor.Get(), project, false, c.Render, viewport);
    return transform;
  }
};

TEST_P(ZylVideoTransformPlanesTest, TheGpuPlanesAreTheRepackOfThePictureWithinOneCodeValue) {
  const TPlanesCase& c = GetParam();
  TProjectWriter writer = PatternProject(c.Render);
  constexpr double kFirst = 0, kSecond = 20;

  // The CPU's way: the 4:4:4 picture placed in a frame of video black, repacked.
  TRef<TSysBitmap> picture = NewSysDirectWrapper(c.Render.X, c.Render.Y, FormatR8G8B8);
  ASSERT_TRUE(Loaded(writer.Document())->Render(picture.Get(), kFirst, kSecond));
  TRef<TSysBitmap> framed = NewSysDirectWrapper(c.Frame.X, c.Frame.Y, FormatR8G8B8);
  framed->FillRect(framed->Bounds(), 0xFF108080);
  framed->CopyRect(c.Placement, picture.Get(), {0, 0});
  TPlanarFrame repacked(c.Frame);
  RepackYUV420P(framed.Get(), repacked.Frame(), {c.Placement, c.Interlaced});

  TRef<TSysBitmap> planes = NewYuv420Bitmap(c.Frame);
  ASSERT_TRUE(Loaded(writer.Document())->RenderPlanes(planes.Get(), c.Frame, c.Placement, kFirst, kSecond));
  TPlanarFrame drawn(c.Frame);
  CopyYuv420Planes(*planes, drawn.Frame());

  const char* names[] = {"Y", "Cb", "Cr"};
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(FirstApart(drawn.Plane(i), repacked.Plane(i)), -1) << names[i] << " sample";
  // The patterns' colours reach the chroma: the comparison is not of flat planes.
  const auto [low, high] = std::minmax_element(drawn.Plane(1).begin(), drawn.Plane(1).end());
  EXPECT_GT(*high - *low, 64);
}

// The rows of a planes bitmap, end to end.
std::vector<uint8_t> PlanesBytes(const TSysBitmap& planes) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < planes.Height(); ++y) bytes.insert(bytes.end(), planes.Row(y), planes.Row(y) + planes.Width());
  return bytes;
}

// Read back later through the ring, a frame is the one read at once; an
// unchanged frame queued again is the same frame, not an empty buffer.
TEST_P(ZylVideoTransformPlanesTest, QueuedPlanesAreThePlanesReadAtOnce) {
  const TPlanesCase& c = GetParam();
  TProjectWriter writer = PatternProject(c.Render);
  constexpr double kFirst = 0, kSecond = 20;
  TRef<TSysBitmap> planes = NewYuv420Bitmap(c.Frame);
  ASSERT_TRUE(Loaded(writer.Document())->RenderPlanes(planes.Get(), c.Frame, c.Placement, kFirst, kSecond));
  const std::vector<uint8_t> expected = PlanesBytes(*planes);

  TRef<TZylVideoTransform> queuing = Loaded(writer.Document());
  constexpr int32_t kDepth = 2;
  for (int32_t tag = 0; tag < kDepth; ++tag)
    ASSERT_TRUE(queuing->QueuePlanes(c.Frame, c.Placement, kFirst, kSecond, tag, kDepth)) << "frame " << tag;
  EXPECT_FALSE(queuing->QueuePlanes(c.Frame, c.Placement, kFirst, kSecond, kDepth, kDepth)) << "a full ring";
  for (int32_t tag = 0; tag < kDepth; ++tag) {
    int32_t taken = -1;
    ASSERT_TRUE(queuing->TakeQueuedPlanes([&](int32_t frameTag, TSysBitmap& queued) {
      taken = frameTag;
      EXPECT_EQ(PlanesBytes(queued), expected) << "frame " << tag;
    }));
    EXPECT_EQ(taken, tag);
  }
  EXPECT_EQ(queuing->QueuedPlanes(), 0);
  EXPECT_FALSE(GLCheckError("queued planes"));
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, ZylVideoTransformPlanesTest,
    ::testing::Values(TPlanesCase{"BT709", false, false, false, {64, 36}, {64, 36}, {0, 0, 64, 36}},
                      TPlanesCase{"BT601", false, false, true, {64, 36}, {64, 36}, {0, 0, 64, 36}},
                      TPlanesCase{"RowsAveraged", false, true, true, {64, 36}, {64, 36}, {0, 0, 64, 36}},
                      TPlanesCase{"Fields", true, false, true, {64, 36}, {64, 36}, {0, 0, 64, 36}},
                      TPlanesCase{"FieldsAveraged", true, true, true, {64, 36}, {64, 36}, {0, 0, 64, 36}},
                      // Bars at an odd column and row: blocks across the picture's edge.
                      TPlanesCase{"OddBars", false, false, false, {64, 36}, {48, 30}, {7, 3, 55, 33}},
                      // A frame of odd sides repeats its last column and row in its blocks.
                      TPlanesCase{"OddFrame", false, false, false, {63, 35}, {63, 35}, {0, 0, 63, 35}},
                      // Sizes where the chroma filter's five columns and four rows
                      // reach past the frame's edges on both sides at once.
                      TPlanesCase{"OddNarrow", false, false, true, {11, 41}, {11, 41}, {0, 0, 11, 41}},
                      TPlanesCase{"WideStrip", false, false, false, {130, 6}, {130, 6}, {0, 0, 130, 6}},
                      TPlanesCase{"TallOddBars", false, true, true, {34, 61}, {30, 56}, {3, 3, 33, 59}}),
    [](const ::testing::TestParamInfo<TPlanesCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tamrel
