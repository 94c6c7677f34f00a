// The video transform on real OpenGL: projects of solid slides drawn at
// chosen moments and read back as video-range YUV.
#include "encoder/render/ZylVideoTransform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/draw/kxRootItem.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;

// Every transform in this suite renders at 64 x 36, and every frame bitmap read back has this
// size.
constexpr int32_t kTransformWidth = 64, kTransformHeight = 36;
// The whole frame, as the area most AreaNear checks cover.
constexpr TRect kFrame{0, 0, kTransformWidth, kTransformHeight};

// The engine's root, counting its drawings.
class TCountingRoot : public TRootItem {
 public:
  using TRootItem::TRootItem;
  // Counts each draw of a root before drawing it, so a test can tell a render that drew the show
  // from one that reused the last picture.
  void Draw(TCustom3DDrawer* drawer) override {
    ++Drawings;
    TRootItem::Draw(drawer);
  }
  // One counter for every counting root of the process. SetUp resets it, so a test's count
  // includes each transform it loads: the reload test expects 2 after two loads.
  static inline int32_t Drawings = 0;
};

// Installed into RootItemFactoryHook in SetUp, so each transform loaded in this suite builds its
// root as a TCountingRoot.
TRef<TCustomRootItem> MakeCountingRoot(uint8_t flags) { return MakeRef<TCountingRoot>(flags); }

class ZylVideoTransformTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // The previous hook is kept so TearDown can restore it, and later suites do not get counting
    // roots.
    fPreviousRoot = RootItemFactoryHook;
    RootItemFactoryHook = TRootItemFactory::Of<&MakeCountingRoot>();
    TCountingRoot::Drawings = 0;
    fAccessor = NewDefaultAccessor();
    fFrame = NewSysDirectWrapper(kTransformWidth, kTransformHeight, FormatR8G8B8);
  }
  void TearDown() override {
    // The transform and the accessor go before the hook is restored, and GLTest::TearDown runs
    // last.
    fTransform.Reset();
    fAccessor.Reset();
    RootItemFactoryHook = fPreviousRoot;
    GLTest::TearDown();
  }

  // Each call replaces fTransform, releasing the transform loaded before. The constructor's second
  // argument (line averaging) is always off here. The viewport is the whole 64 x 36 render.
  TZylVideoTransform* Load(TIniFile* project, bool interlaced = false, bool swapFields = false, bool rec601 = false) {
    fTransform = MakeRef<TZylVideoTransform>(interlaced, false, swapFields, rec601);
    fTransform->Load(fAccessor.Get(), project, false, {kTransformWidth, kTransformHeight}, {0, 0, kTransformWidth, kTransformHeight});
    return fTransform.Get();
  }

  TRootItemFactory fPreviousRoot;
  TRef<TZylFileAccessor> fAccessor;
  TRef<TSysDirectWrapper> fFrame;
  TRef<TZylVideoTransform> fTransform;
};

// Two three-second slides with a change of 1000 ms: 500 and 2900 ms still show red, 3500 ms is
// inside the change, and 4500 ms is blue. The mix gets a tolerance of 2 because it rounds two
// colours.
TEST_F(ZylVideoTransformTest, ADissolveGivesTheTwoColoursAndTheirMixInRec709VideoRange) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 3000}, {"blue", 3000}}, 1000);
  TZylVideoTransform* transform = Load(writer.Document());
  const TYUV red = VideoYUV(kRed), blue = VideoYUV(kBlue);
  // Pins the reference conversion itself, so the frame checks below are not made against a wrong
  // expectation.
  EXPECT_EQ(red.Y, 63);
  EXPECT_EQ(red.U, 102);
  EXPECT_EQ(red.V, 240);
  const struct {
    double T;
    TYUV Expected;
    int32_t Tolerance;
  } cases[] = {{500, red, 1}, {2900, red, 1}, {3500, Mixed(red, blue), 2}, {4500, blue, 1}};
  for (const auto& c : cases) {
    // The second time is the other field's; progressive renders pass 0.
    ASSERT_TRUE(transform->Render(fFrame.Get(), c.T, 0)) << "at " << c.T;
    EXPECT_TRUE(AreaNear(fFrame.Get(), kFrame, c.Expected, c.Tolerance)) << "at " << c.T;
  }
}

TEST_F(ZylVideoTransformTest, Rec601PicksTheOtherMatrix) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 1000}});
  // The fourth argument to Load sets rec601, and the expected colour uses the matching matrix.
  TZylVideoTransform* transform = Load(writer.Document(), false, false, true);
  ASSERT_TRUE(transform->Render(fFrame.Get(), 100, 0));
  EXPECT_TRUE(AreaNear(fFrame.Get(), kFrame, VideoYUV(kRed, true), 1));
}

TEST_F(ZylVideoTransformTest, AStillSlideIsDrawnOnceAndTheFirstRenderAfterALoadAlwaysDraws) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 2000}});
  TZylVideoTransform* transform = Load(writer.Document());
  // Four renders of a still slide at different times must draw the root only once.
  for (double t : {0.0, 40.0, 80.0, 120.0}) ASSERT_TRUE(transform->Render(fFrame.Get(), t, 0)) << "at " << t;
  EXPECT_EQ(TCountingRoot::Drawings, 1);
  EXPECT_TRUE(AreaNear(fFrame.Get(), kFrame, VideoYUV(kRed), 1));

  TProjectWriter blue = ColourProject(kTransformWidth, kTransformHeight, {{"blue", 2000}});
  // Reloads the same transform object rather than making a new one, so the second drawing at the
  // unchanged time 120 comes from the load itself.
  fTransform->Load(fAccessor.Get(), blue.Document(), false, {kTransformWidth, kTransformHeight}, {0, 0, kTransformWidth, kTransformHeight});
  ASSERT_TRUE(transform->Render(fFrame.Get(), 120, 0));
  EXPECT_EQ(TCountingRoot::Drawings, 2);
  EXPECT_TRUE(AreaNear(fFrame.Get(), kFrame, VideoYUV(kBlue), 1));
}

TEST_F(ZylVideoTransformTest, AShowWithoutSlidesDrawsNothingAndKeepsThePicture) {
  TProjectWriter writer(kTransformWidth, kTransformHeight);
  TZylVideoTransform* transform = Load(writer.Document());
  // Fills every byte of the RGB frame with 0x5A, so any write by the render would show in the
  // exact comparison below.
  for (int32_t y = 0; y < kTransformHeight; ++y) std::memset(fFrame->Row(y), 0x5A, kTransformWidth * 3);
  // Render still reports success with no slides, though nothing is drawn.
  for (double t : {0.0, 500.0}) ASSERT_TRUE(transform->Render(fFrame.Get(), t, 0)) << "at " << t;
  EXPECT_EQ(TCountingRoot::Drawings, 0);
  EXPECT_TRUE(AreaNear(fFrame.Get(), kFrame, {0x5A, 0x5A, 0x5A}, 0));
}

TEST_F(ZylVideoTransformTest, LoadingPlaysTheShowOnceAndCopiesTheVideoOptionsIntoTheRoot) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 1000}});
  writer.Option(u"opt_motion_blur_frames", u"3")
      .Option(u"opt_motion_blur_fade", u"20")
      .Option(u"opt_scr_hidercolor", u"255")  // stored 0xBBGGRR: red
      .Option(u"opt_scr_unsharpamount", u"0.5")
      .Option(u"opt_repeat", u"loop");
  TZylVideoTransform* transform = Load(writer.Document());
  // Loading rewrites the project's repeat option from loop to stop in the document itself.
  EXPECT_EQ(IniReadSectionString(writer.Document(), u"Main", u"opt_repeat", u""), u"stop");
  TRootItem* root = transform->Root();
  EXPECT_EQ(root->SubFrames, 3);
  EXPECT_EQ(root->SubFrameScale, 4);
  EXPECT_EQ(root->Exposure, 20);
  // The option holds 255 in 0xBBGGRR order. The root gets it as 0xFF0000, which is red in RGB
  // order.
  EXPECT_EQ(root->HiderColor, 0xFF0000u);
  EXPECT_FLOAT_EQ(root->UnsharpAmount, 0.5f);
  // Motion blur redraws every frame, still or not.
  for (double t : {0.0, 40.0, 80.0}) ASSERT_TRUE(transform->Render(fFrame.Get(), t, 0));
  // Three renders of a still slide give three drawings once motion blur is on.
  EXPECT_EQ(TCountingRoot::Drawings, 3);

  TZylVideoTransform* interlaced = Load(writer.Document(), true);
  // The same options loaded for an interlaced transform leave the root without sub-frames.
  EXPECT_EQ(interlaced->Root()->SubFrames, 0);
}

// The project's logo is part of every frame: here a blue picture half the
// show's height in its centre, over the red slide.
TEST_F(ZylVideoTransformTest, TheLogoIsDrawnOverTheSlides) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 1000}});
  const std::string logo = ColourPicture("blue", 32, 18);
  writer.Option(u"opt_logo", u"1")
      .Option(u"opt_logo_fn", UString(logo.begin(), logo.end()))
      .Option(u"opt_logo_size", u"50")
      .Option(u"opt_logo_pos", u"4");  // the centre
  // A 32 x 18 logo centred in 64 x 36 spans x 16..48 and y 9..27. The blue check below keeps a
  // margin inside that area, and the red checks take two corners well outside it.
  TZylVideoTransform* transform = Load(writer.Document());
  ASSERT_TRUE(transform->Render(fFrame.Get(), 100, 0));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {24, 12, 40, 24}, VideoYUV(kBlue), 2));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {0, 0, 12, 6}, VideoYUV(kRed), 1));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {52, 30, 64, 36}, VideoYUV(kRed), 1));
}

// The overlay lays the logo out in the show's own size, like the slides,
// whatever size the show is drawn at.
TEST_F(ZylVideoTransformTest, TheLogoKeepsItsPlaceWhenTheShowIsDrawnSmaller) {
  // The show is 256 x 144 but is drawn at 64 x 36. The same pixel areas as the test above must
  // hold, so the logo scales with the slides.
  TProjectWriter writer = ColourProject(4 * kTransformWidth, 4 * kTransformHeight, {{"red", 1000}});
  const std::string logo = ColourPicture("blue", 32, 18);
  writer.Option(u"opt_logo", u"1")
      .Option(u"opt_logo_fn", UString(logo.begin(), logo.end()))
      .Option(u"opt_logo_size", u"50")
      .Option(u"opt_logo_pos", u"4");
  TZylVideoTransform* transform = Load(writer.Document());
  ASSERT_TRUE(transform->Render(fFrame.Get(), 100, 0));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {24, 12, 40, 24}, VideoYUV(kBlue), 2));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {0, 0, 12, 6}, VideoYUV(kRed), 1));
  EXPECT_TRUE(AreaNear(fFrame.Get(), {52, 30, 64, 36}, VideoYUV(kRed), 1));
}

// A red slide of 10 ms, then blue: at 25 frames per second the first frame's
// fields lie at 0 and 20 ms, on both sides of the change.
TEST_F(ZylVideoTransformTest, InterlacedFramesTakeAlternateRowsFromTheirTwoFields) {
  TProjectWriter writer = ColourProject(kTransformWidth, kTransformHeight, {{"red", 10}, {"blue", 2000}});
  const TYUV red = VideoYUV(kRed, true), blue = VideoYUV(kBlue, true);
  TYUV rows[2][2];
  for (bool swap : {false, true}) {
    TZylVideoTransform* transform = Load(writer.Document(), true, swap);
    // The two field times straddle the change at 10 ms.
    ASSERT_TRUE(transform->Render(fFrame.Get(), 0, 20));
    // Row 10 is even and row 11 odd; each stands for its field in the row loop below.
    rows[swap][0] = YUVAt(fFrame.Get(), kTransformWidth / 2, 10);
    rows[swap][1] = YUVAt(fFrame.Get(), kTransformWidth / 2, 11);
    for (int32_t y = 0; y < kTransformHeight; ++y) {
      // 10 % 2 is 0, so even rows must match row 10's sample and odd rows must match row 11's.
      const TYUV& expected = (y % 2 == 10 % 2) ? rows[swap][0] : rows[swap][1];
      EXPECT_TRUE(AreaNear(fFrame.Get(), {0, y, kTransformWidth, y + 1}, expected, 1)) << "row " << y;
    }
  }
  // One of the two rows is red and the other blue, and swapping the fields
  // exchanges them.
  const bool evenRed = std::abs(rows[0][0].Y - red.Y) <= 1;
  EXPECT_NEAR(rows[0][0].Y, evenRed ? red.Y : blue.Y, 1);
  EXPECT_NEAR(rows[0][1].Y, evenRed ? blue.Y : red.Y, 1);
  // With the fields swapped, the even and odd rows exchange their colours.
  EXPECT_NEAR(rows[1][0].Y, rows[0][1].Y, 1);
  EXPECT_NEAR(rows[1][1].Y, rows[0][0].Y, 1);
}

}  // namespace
}  // namespace tamrel
