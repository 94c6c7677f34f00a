// Box objects: reading, filling through the drawer's box record, shadows,
// splitters, and the key frames' colour grading they hand to the drawer.
#include <gtest/gtest.h>


#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/gl/OffscreenScreenTest.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// Fixture over HostedSlideTest, which supplies Load and fSlide. Box casts the slide's child at the
// given index with dynamic_cast, so it gives null when that child is not a TZylBox; each test
// checks this before using the result.
class ZylBoxTest : public HostedSlideTest {
protected:
  TZylBox* Box(int32_t index = 0) { return dynamic_cast<TZylBox*>(fSlide->GetChild(index)); }
};

TEST_F(ZylBoxTest, ReadsItsKeys) {
  // A well-formed box, then a "Frame" whose size is malformed, whose fill mode name is not one the
  // box reads as a gradient, and whose Alpha1 of 300 is beyond a byte.
  Load({Object("Box", 1).Key("Size", "300,200").Key("FillMode", "hgradient").Key("Color1", "#FF0000"),
        Object("Frame", 2).Key("Size", "x").Key("FillMode", "Diagonal").Key("Alpha1", "300").Key("Antialiased", "1")});
  TZylBox* box = Box(0);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->BoxSize.Width, 300);
  EXPECT_EQ(box->GetSize().Height, 200);
  EXPECT_EQ(box->FillMode, TZylBox::kHGradient);
  EXPECT_EQ(box->FillKind(), kFillHGradient);
  EXPECT_EQ(box->Color1, 0xFFFF0000u);  // missing alphas are opaque
  EXPECT_EQ(box->Color2, 0xFF000000u);
  EXPECT_EQ(box->DisplayColor1, box->Color1);  // no colour management in this show
  EXPECT_FALSE(box->IsSplitter);

  TZylBox* frame = Box(1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->BoxSize.Width, 0);  // a malformed size reads 0, 0
  EXPECT_EQ(frame->BoxSize.Height, 0);
  EXPECT_EQ(frame->FillMode, TZylBox::kSolid);
  // Only the low byte of the alpha survives: 300 & 0xFF is 44.
  EXPECT_EQ(ColorAlpha(frame->Color1), 300 & 0xFF);
  EXPECT_TRUE(frame->Antialiased);

  // Changed is cleared first, so only the setters below can raise it. Setting the fill mode and
  // Color1 to the values already held leaves it false, while a different Color2 sets it.
  box->Changed = false;
  box->SetFillMode(TZylBox::kHGradient);
  box->SetColor1(0xFFFF0000);
  EXPECT_FALSE(box->Changed);
  box->SetColor2(0x80000000);
  EXPECT_TRUE(box->Changed);
}

TEST_F(ZylBoxTest, ScreenSizedBoxCoversASlideOfAnotherSize) {
  // The slide is 1280 x 720 (Load's second argument). A box read as 1920 x 1080 gets a Size equal
  // to the slide while BoxSize keeps what was read; the 1920 x 1000 box keeps its own size.
  Load({Object("Box", 1).Key("Size", "1920,1080"), Object("Box", 2).Key("Size", "1920,1000")}, {1280, 720});
  EXPECT_EQ(Box(0)->Size.Width, 1280);
  EXPECT_EQ(Box(0)->Size.Height, 720);
  EXPECT_EQ(Box(0)->BoxSize.Width, 1920);
  EXPECT_EQ(Box(1)->Size.Width, 1920);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Boxes.size(), 2u);
  EXPECT_FLOAT_EQ(drawer.Boxes[0].Origin.X, 0);
  // The drawn width is the axis length times Params.Width, so it comes to 1280 however the scale
  // is split between the two.
  EXPECT_FLOAT_EQ(drawer.Boxes[0].XAxis.X * drawer.Boxes[0].Params.Width, 1280);
  EXPECT_FLOAT_EQ(drawer.Boxes[0].YAxis.Y * drawer.Boxes[0].Params.Height, 720);
}

TEST_F(ZylBoxTest, TransparentBoxesDrawNothing) {
  // A solid box is transparent on Alpha1 alone, even though Alpha2 is 255. A gradient is
  // transparent only when both ends are 0, so only the third box, a gradient with Alpha2
  // defaulting to opaque, reaches the drawer.
  Load({Object("Box", 1).Key("Size", "100,100").Key("Alpha1", "0").Key("Alpha2", "255"),
        Object("Box", 2).Key("Size", "100,100").Key("FillMode", "VGradient").Key("Alpha1", "0").Key("Alpha2", "0"),
        Object("Box", 3).Key("Size", "100,100").Key("FillMode", "VGradient").Key("Alpha1", "0")});
  EXPECT_TRUE(Box(0)->IsTransparent());
  EXPECT_TRUE(Box(1)->IsTransparent());
  EXPECT_FALSE(Box(2)->IsTransparent());
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Boxes.size(), 1u);
  EXPECT_EQ(drawer.Boxes[0].Params.GradientMode, kFillVGradient);
  EXPECT_EQ(ColorAlpha(drawer.Boxes[0].Params.Color1), 0);
  EXPECT_EQ(ColorAlpha(drawer.Boxes[0].Params.Color2), 255);
}

TEST_F(ZylBoxTest, GradientShadowFadesWithTheBox) {
  Load({Object("Box", 1)
            .Key("Size", "400,200")
            .Key("FillMode", "HGradient")
            .Key("Alpha1", "0")
            .Key("Alpha2", "255")
            .Key("ShadowEnable", "1")});
  TTreeDrawer drawer;
  // PrepareTextures builds the shadow and marks its texture before any Draw; the single marked
  // entry is that shadow.
  fSlide->PrepareTextures(&drawer);
  TZylBox* box = Box();
  ASSERT_TRUE(box->BoxShadow);
  EXPECT_EQ(drawer.Marked.size(), 1u);
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Boxes.size(), 1u);
  // The shadow is drawn first, under the box.
  ASSERT_EQ(drawer.Images.size(), 1u);
  // The shadow's gradient copies the box's: from alpha 0 to 255, horizontally, so the shadow fades
  // where the box does.
  ShadowGenerator2::TShadowParams& params = box->BoxShadow->Params();
  EXPECT_EQ(params.GradientFrom(), 0);
  EXPECT_EQ(params.GradientTo(), 255);
  EXPECT_EQ(params.GradientKind(), kFillHGradient);
  EXPECT_TRUE(box->BoxShadow->Normalized);
  // The distance refers to the normalised rectangle of about 40000 pixels.
  EXPECT_NEAR(box->BoxShadow->RefSize, 200, 1);

  // Unchanged parameters keep the shadow.
  ShadowGenerator2::TShadow* kept = box->BoxShadow.Get();
  // Drawing again with nothing changed must reuse the same shadow object; a rebuilt one would have
  // a different address from the one saved above.
  fSlide->Draw(&drawer);
  EXPECT_EQ(box->BoxShadow.Get(), kept);
}

TEST_F(ZylBoxTest, SplitterDrawsNothingAndKeepsItsChildren) {
  // A "Splitter" block loads as a TZylBox with IsSplitter set, and it keeps its nested box as a
  // child.
  Load({Object("Splitter", 1).Key("Size", "100,100").Add(Object("Box", 11).Key("Size", "50,50"))});
  TZylBox* splitter = Box();
  ASSERT_NE(splitter, nullptr);
  EXPECT_TRUE(splitter->IsSplitter);
  ASSERT_EQ(splitter->ChildCount(), 1);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  // Only the child draws.
  EXPECT_EQ(drawer.Boxes.size(), 1u);
  // Visited holds the objects in drawing order, so the child being last shows that the splitter
  // handed drawing on to it.
  EXPECT_EQ(drawer.Visited.back(), splitter->GetChild(0));
}

// Where a drawn box lies: its top-left and bottom-right corners in slide
// space.
std::pair<TFloatPoint, TFloatPoint> DrawnCorners(const TTreeDrawer::TBoxCall& box) {
  const T3DPoint o = box.Origin;
  const float w = box.Params.Width, h = box.Params.Height;
  // The top-left corner subtracts the pivot from the origin as is. The bottom-right corner walks
  // Width along XAxis and Height along YAxis from the origin.
  return {{o.X - box.Pivot.X, o.Y - box.Pivot.Y},
          {o.X + box.XAxis.X * w + box.YAxis.X * h, o.Y + box.XAxis.Y * w + box.YAxis.Y * h}};
}

// A "Rectangle" (the converter's background) is a solid box over its
// fractions of the parent (missing ones: the whole parent) in its one
// colour, the alpha its fourth component (missing colour: opaque black);
// in a box it takes that box's fractions.
TEST_F(ZylBoxTest, ARectangleFillsItsFractionsOfTheParentInItsColour) {
  struct TCase {
    const char* Name;
    TBlockText Block;
    TColor Colour;
    TFloatPoint TopLeft, BottomRight;
  };
  // Example "a part": Left 0.25 × 1280 = 320 and Top 0.5 × 720 = 360. Width 0.5 × 1280 = 640 gives
  // a right edge of 960, and Height 0.25 × 720 = 180 gives a bottom of 540. The colour 255,0,0,128
  // puts the alpha in the top byte: 0x80FF0000. "only a width" shows a lowercase type name is
  // still read, a three-part colour is opaque, and 0.1 × 1280 = 128. In "in a box" the box's
  // Alpha1 of 0 makes it draw nothing, so the one recorded box is the rectangle.
  const TCase cases[] = {
      {"defaults", Object("Rectangle", 1), 0xFF000000, {0, 0}, {1280, 720}},
      {"grey, whole", Object("Rectangle", 1).Key("Color", "128,128,128,255").Key("Left", "0").Key("Top", "0")
                          .Key("Width", "1").Key("Height", "1"),
       0xFF808080, {0, 0}, {1280, 720}},
      {"red, half transparent, a part", Object("Rectangle", 1).Key("Color", "255,0,0,128").Key("Left", "0.25")
                                            .Key("Top", "0.5").Key("Width", "0.5").Key("Height", "0.25"),
       0x80FF0000, {320, 360}, {960, 540}},
      {"only a width", Object("rectangle", 1).Key("Color", "0,0,255").Key("Width", "0.1"), 0xFF0000FF, {0, 0},
       {128, 720}},
      {"in a box", Object("Box", 1).Key("Size", "400,200").Key("Alpha1", "0")
                       .Add(Object("Rectangle", 2).Key("Color", "0,255,0,255").Key("Left", "0.5").Key("Width", "0.5")),
       0xFF00FF00, {640, 40}, {1280, 680}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case reloads the fixture's slide at 1280 x 720, and each uses a fresh drawer, so Boxes
    // holds only that case's calls.
    Load({c.Block}, {1280, 720});
    TTreeDrawer drawer;
    fSlide->Draw(&drawer);
    ASSERT_EQ(drawer.Boxes.size(), 1u);
    const TTreeDrawer::TBoxCall& box = drawer.Boxes[0];
    EXPECT_EQ(box.Params.GradientMode, kFillSolid);
    EXPECT_EQ(box.Params.Color1, c.Colour);
    EXPECT_EQ(box.Params.Color2, c.Colour);
    EXPECT_FLOAT_EQ(box.Params.Opacity, 100);
    const auto [topLeft, bottomRight] = DrawnCorners(box);
    EXPECT_NEAR(topLeft.X, c.TopLeft.X, 0.01);
    EXPECT_NEAR(topLeft.Y, c.TopLeft.Y, 0.01);
    EXPECT_NEAR(bottomRight.X, c.BottomRight.X, 0.01);
    EXPECT_NEAR(bottomRight.Y, c.BottomRight.Y, 0.01);
  }
}

// A rectangle is hit on its part of the parent alone, and it follows a
// parent that changed its size.
TEST_F(ZylBoxTest, ARectangleIsHitOnItsPartAndFollowsItsParentsSize) {
  // Left 0.5 and Width 0.5 cover x 640 to 1280 over the full height. A hit at x 1000 finds the
  // rectangle, and x 300, in the parent's left half, finds nothing.
  Load({Object("Rectangle", 1).Key("Color", "255,0,0,255").Key("Left", "0.5").Key("Width", "0.5")}, {1280, 720});
  TZylObject* rectangle = fSlide->GetChild(0);
  ASSERT_NE(rectangle, nullptr);
  TFloatPoint point;
  EXPECT_EQ(fSlide->FindObjectAt(point, THitFilter(), 1000, 360), rectangle);
  EXPECT_EQ(fSlide->FindObjectAt(point, THitFilter(), 300, 360), nullptr);
  // After the source size changes, SetTime recomputes the tree, so the rectangle becomes 0.5 × 640
  // = 320 wide and the full 480 high.
  fSlide->SetSourceSize({640, 480});
  fSlide->SetTime(true, 1);
  EXPECT_FLOAT_EQ(rectangle->Size.Width, 320);
  EXPECT_FLOAT_EQ(rectangle->Size.Height, 480);
}

// On a 64 x 64 screen, one unit a pixel.
class ZylBoxOnScreen : public DrawingScreenTest {
protected:
  // Viewport, view rectangle and view size are all 64 x 64, so one slide unit is one pixel. SetUp
  // returns early after a fatal failure in the base setup, so no state is set on a screen that
  // failed.
  void SetUp() override {
    DrawingScreenTest::SetUp();
    if (HasFatalFailure()) return;
    TDrawState state;
    state.Viewport = {0, 0, 64, 64};
    state.ViewRect = {0, 0, 64, 64};
    state.ViewSize = {64, 64};
    fScreen->SetDrawState(state);
  }
};

// A first box of one opaque colour over the whole viewport hides the
// slide's background, which is then not drawn; any part left open, any
// see-through colour, gradient, soft edge or shadow draws it.
TEST_F(ZylBoxOnScreen, AnOpaqueBoxOverTheViewportLeavesTheBackgroundOut) {
  // Hidden is true only for a single opaque colour covering all 64 x 64. An alpha of 254, half the
  // width, a gradient, antialiasing or a shadow each make the background draw.
  const auto rectangle = [] { return Object("Rectangle", 1).Key("Color", "128,128,128,255"); };
  const struct {
    const char* Name;
    TBlockText Block;
    bool Hidden;
  } cases[] = {
      {"a rectangle over the whole slide", rectangle(), true},
      {"a box of the slide's size", Object("Box", 1).Key("Size", "64,64").Key("Color1", "#808080"), true},
      {"a rectangle over a part", rectangle().Key("Width", "0.5"), false},
      {"a see-through rectangle", Object("Rectangle", 1).Key("Color", "128,128,128,254"), false},
      {"a gradient", Object("Box", 1).Key("Size", "64,64").Key("FillMode", "HGradient"), false},
      {"soft edges", Object("Box", 1).Key("Size", "64,64").Key("Antialiased", "1"), false},
      {"a shadow", rectangle().Key("ShadowEnable", "1"), false},
  };
  // One host serves every case; it has no accessor and default callbacks.
  auto host = MakeRef<TZylSlideHost>(nullptr, false, UString(), TEffectBufferSizeCallback(), TStoreLookupCallback(),
                                     TEffectResourceCallback());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSlideDocumentText text;
    text.Objects = {c.Block};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document, 0, 0, 0, {64, 64}, host.Get());
    // A solid background style gives the slide a background to draw. Fills records background
    // fills, so an empty Fills means the background was skipped.
    slide->Background.Style = kBackSolid;
    slide->SetTime(true, 0);
    TTreeDrawer drawer(fScreen.Get());
    slide->Draw(&drawer);
    EXPECT_EQ(drawer.Boxes.size(), 1u);
    EXPECT_EQ(drawer.Fills.empty(), c.Hidden);
  }
}

class ZylBoxGrading : public GLTest {
protected:
  // Creates a 64 x 48 offscreen device and a screen on it. TearDown resets the screen before the
  // device it was given, then runs the base teardown.
  void SetUp() override {
    GLTest::SetUp();
    fDevice = Device3DInfo()->CreateOffscreenDevice(64, 48);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_TRUE(fScreen->IsReady());
  }
  void TearDown() override {
    fScreen.Reset();
    fDevice.Reset();
    GLTest::TearDown();
  }
  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
};

TEST_F(ZylBoxGrading, KeyFrameFiltersBlendTwoLookupTextures) {
  TSlideDocumentText text;
  // Three key frames, each with one filter: Levels at 0, Invert at 1000 and HSL at 2000.
  text.Objects = {Object("Box", 1)
                      .Key("Size", "100,100")
                      .Add(KeyPoint("0").Add(Block("Filter", "Levels").Key("Min", "20")))
                      .Add(KeyPoint("1000").Add(Block("Filter", "Invert")))
                      .Add(KeyPoint("2000").Add(Block("Filter", "HSL").Key("Hue", "30")))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  TTreeDrawer drawer(fScreen.Get());

  // Between two per-channel key frames: ramps, blended by the fraction.
  slide->SetTime(true, 500);
  slide->Draw(&drawer);
  ASSERT_EQ(drawer.Boxes.size(), 1u);
  const TColorGradeParams& ramps = drawer.Boxes[0].Params.Grade;
  EXPECT_EQ(ramps.Mode, 2);
  EXPECT_FLOAT_EQ(ramps.Strength, 0.5f);
  ASSERT_NE(ramps.TableA, nullptr);
  ASSERT_NE(ramps.TableB, nullptr);
  EXPECT_NE(ramps.TableA, ramps.TableB);
  EXPECT_NE(ramps.TableA->Kind(), 7);

  // Towards the HSL key frame: volumes.
  slide->SetTime(true, 1250);
  slide->Draw(&drawer);
  // The drawer is not cleared between draws, so this draw's box is the second one recorded.
  ASSERT_EQ(drawer.Boxes.size(), 2u);
  const TColorGradeParams& cubes = drawer.Boxes[1].Params.Grade;
  EXPECT_EQ(cubes.Mode, 1);
  EXPECT_FLOAT_EQ(cubes.Strength, 0.25f);
  ASSERT_NE(cubes.TableA, nullptr);
  EXPECT_EQ(cubes.TableA->Kind(), 7);
  auto* box = dynamic_cast<TZylBox*>(slide->GetChild(0));
  ASSERT_NE(box, nullptr);
  // The box keeps one colour grade per key-frame filter, three in all.
  EXPECT_EQ(box->ColorGrades.size(), 3u);
}

}  // namespace
}  // namespace tamrel
