// A frame that is only a clip laid texel for texel over the black
// background takes its 4:2:0 planes straight from the decoded planes; any
// other frame is converted from the drawn picture. Both ways are compared on
// the same frame of the same project.
#include "encoder/render/ZylVideoTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "gpu/screen/Screen3D.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TSlideMedia;

constexpr int32_t kClipMs = 1000;
constexpr double kDrawnAtMs = 520;

// A 1 s clip of the moving test pattern, BT.709 as HD cameras tag it.
std::string PatternClip(TPoint size) {
  const std::string side = std::to_string(size.X) + "x" + std::to_string(size.Y);
  std::vector<std::string> args = TestPattern(size.X, size.Y, 1);
  for (const char* arg : {"-vf", "scale=out_color_matrix=bt709", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                          "-c:v", "libx264", "-crf", "12"})
    args.push_back(arg);
  return MediaFixture("direct_planes_" + side + ".mp4", args);
}

struct TDirectCase {
  const char* Name;
  TPoint Clip;       // fitted into Render by the converter's project
  TPoint Render;
  TPoint Frame;
  TRect Placement;   // of the render in the frame
  bool Rec601;       // the output's matrix; the clip's is BT.709
  bool MoreItems;    // a picture over the clip
  bool Direct;       // the planes come straight from the clip's
};
void PrintTo(const TDirectCase& c, std::ostream* out) { *out << c.Name; }

// One 4:2:0 frame's planes as bytes.
struct TPlanesBytes {
  std::array<std::vector<uint8_t>, 3> Plane;
  int32_t ChromaWidth = 0;
};

class ZylVideoTransformDirectPlanesTest : public TransformGLTest, public ::testing::WithParamInterface<TDirectCase> {
 protected:
  // What rendering a frame did: the frames whose planes came straight from
  // the clip's, and the draws and clears on the transform's screen.
  struct TRendered {
    int32_t DirectFrames = -1;
    uint32_t Operations = 0;
  };

  // The frame at kDrawnAtMs by a new transform (an unchanged show is not
  // drawn again), straight planes allowed or not.
  TRendered RenderFrame(TIniFile* project, bool directAllowed, TPlanesBytes& planes) {
    const TDirectCase& c = GetParam();
    auto transform = MakeRef<TZylVideoTransform>(false, false, false, c.Rec601);
    const TFloatRect viewport{0, 0, static_cast<float>(c.Render.X), static_cast<float>(c.Render.Y)};
    transform->Load(fAccessor.Get(), project, false, c.Render, viewport);
    auto* wrapper = dynamic_cast<T3DWrapper*>(transform->DrawProxy()->Wrapper());
    EXPECT_NE(wrapper, nullptr);
    if (!wrapper) return {};
    wrapper->SetDirectPlanes(directAllowed);
    TRef<TSysBitmap> bitmap = NewYuv420Bitmap(c.Frame);
    EXPECT_TRUE(transform->RenderPlanes(bitmap.Get(), c.Frame, c.Placement, kDrawnAtMs, 0));
    const TYuv420Rows rows(*bitmap);
    planes.ChromaWidth = rows.ChromaWidth();
    for (auto& plane : planes.Plane) plane.clear();
    for (int32_t y = 0; y < c.Frame.Y; ++y)
      planes.Plane[0].insert(planes.Plane[0].end(), bitmap->Row(y), bitmap->Row(y) + c.Frame.X);
    for (int32_t y = 0; y < rows.ChromaHeight(); ++y) {
      const uint8_t* row = bitmap->Row(rows.LumaRows() + y);
      planes.Plane[1].insert(planes.Plane[1].end(), row, row + rows.ChromaWidth());
      planes.Plane[2].insert(planes.Plane[2].end(), row + rows.ChromaWidth(), row + 2 * rows.ChromaWidth());
    }
    return {wrapper->DirectPlanesFrames(), wrapper->Screen()->Operations()};
  }
};

// The first sample more than tolerance apart, or -1.
int32_t FirstApartBy(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t tolerance) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return static_cast<int32_t>(i);
  return -1;
}

// The same for chroma planes of the width, leaving out the blocks on both
// sides of the video's edges (in blocks): the drawn way filters its edge
// with the black beside it, the straight way keeps it sharp.
int32_t FirstApartOffEdges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                           const TRect& video, int32_t tolerance) {
  if (a.size() != b.size()) return 0;
  const auto nearEdge = [](int32_t n, int32_t low, int32_t high) {
    return n == low - 1 || n == low || n == high - 1 || n == high;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<int32_t>(i) % width, y = static_cast<int32_t>(i) / width;
    if (nearEdge(x, video.Left, video.Right) || nearEdge(y, video.Top, video.Bottom)) continue;
    if (std::abs(a[i] - b[i]) > tolerance) return static_cast<int32_t>(i);
  }
  return -1;
}

// The drawn way upsamples chroma bilinearly between its sites and filters
// it back at the same sites with weights that undo that upsampling: the
// drawn chroma is the decoded chroma, up to the roundings of the half-float
// picture and the two 8-bit stores (within 2 code values).
TEST_P(ZylVideoTransformDirectPlanesTest, StraightPlanesAreTheDrawnOnesWithTheDecodedChroma) {
  const TDirectCase& c = GetParam();
  const std::string clip = PatternClip(c.Clip);
  ASSERT_FALSE(clip.empty());
  std::vector<TSlideMedia> more;
  if (c.MoreItems)
    more.push_back({.Kind = TMediaKind::Image, .File = FromFileSystemName(ColourPicture("red", 32, 32))});
  projectfiles::TProjectWriter project = ConverterClipProject(clip, c.Render, kClipMs, 0, std::move(more));

  TPlanesBytes drawn, straight;
  const TRendered drawnWay = RenderFrame(project.Document(), false, drawn);
  const TRendered straightWay = RenderFrame(project.Document(), true, straight);
  EXPECT_EQ(drawnWay.DirectFrames, 0);
  EXPECT_EQ(straightWay.DirectFrames, c.Direct ? 1 : 0) << "frames with straight planes";
  if (!c.Direct) {
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(straight.Plane[i], drawn.Plane[i]) << "plane " << i;
    return;
  }
  // The straight way draws the same but the clip, and one conversion as well.
  EXPECT_EQ(drawnWay.Operations - straightWay.Operations, 1u) << "the clip was drawn";
  EXPECT_EQ(FirstApartBy(straight.Plane[0], drawn.Plane[0], 1), -1) << "Y sample";
  // The clip, fitted and centred in the render, placed in the frame: in blocks.
  const TPoint fitted = c.Clip.X * c.Render.Y >= c.Clip.Y * c.Render.X
                            ? TPoint{c.Render.X, c.Render.X * c.Clip.Y / c.Clip.X}
                            : TPoint{c.Render.Y * c.Clip.X / c.Clip.Y, c.Render.Y};
  const TPoint at{c.Placement.Left + (c.Render.X - fitted.X) / 2, c.Placement.Top + (c.Render.Y - fitted.Y) / 2};
  const TRect blocks{at.X / 2, at.Y / 2, (at.X + fitted.X) / 2, (at.Y + fitted.Y) / 2};
  for (int32_t i = 1; i < 3; ++i)
    EXPECT_EQ(FirstApartOffEdges(straight.Plane[i], drawn.Plane[i], straight.ChromaWidth, blocks, 2), -1)
        << (i == 1 ? "Cb" : "Cr") << " sample";
  // The pattern's colours reach the chroma: the comparison is not of flat planes.
  const auto [low, high] = std::minmax_element(straight.Plane[1].begin(), straight.Plane[1].end());
  EXPECT_GT(*high - *low, 64);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ZylVideoTransformDirectPlanesTest,
    ::testing::Values(
        TDirectCase{"Covering", {320, 180}, {320, 180}, {320, 180}, {0, 0, 320, 180}, false, false, true},
        TDirectCase{"PlacedInFrame", {320, 180}, {320, 180}, {336, 196}, {8, 8, 328, 188}, false, false, true},
        // Fitted between black bands the clip is drawn with a soft edge, whose
        // fringe blends its edge rows into the bands.
        TDirectCase{"Bands", {320, 136}, {320, 180}, {320, 180}, {0, 0, 320, 180}, false, false, false},
        TDirectCase{"Rec601Output", {320, 180}, {320, 180}, {320, 180}, {0, 0, 320, 180}, true, false, false},
        TDirectCase{"PictureOver", {320, 180}, {320, 180}, {320, 180}, {0, 0, 320, 180}, false, true, false},
        // The clip's blocks straddle the frame's.
        TDirectCase{"OddPlacement", {320, 180}, {320, 180}, {334, 194}, {7, 7, 327, 187}, false, false, false}),
    [](const ::testing::TestParamInfo<TDirectCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tamrel
