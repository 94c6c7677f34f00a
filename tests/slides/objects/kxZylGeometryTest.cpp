/*
 * Checks how slide objects place themselves: fit factors and small vector and matrix helpers,
 * pivots from a centre key, positions in percent or absolute units, picture framing, back-face
 * hiding, hit mapping, the projection of corners, and the measuring of extents over time.
 * ZylGeometryTest::Load wraps one object in a parent box of a given size on a 400 x 400 slide and
 * sets the time to 0, so every computed field is in place before a test reads it. Tests that need
 * another slide size or a host of their own build the document and slide directly. IsFiniteMatrix
 * and IsFiniteBasis guard the cases with zero sizes, where a division could leave infinities or
 * NaNs in the geometry.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

bool IsFiniteMatrix(const TMatrix3& m) {
  // Returns false as soon as any entry of the 3 x 3 matrix is infinite or NaN.
  for (const auto& row : m)
    for (float value : row)
      if (!std::isfinite(value)) return false;
  return true;
}

// Checks the origin, all three axes and InvDet, which the basis keeps beside its axes.
bool IsFiniteBasis(const T3DBasis& b) {
  for (float value : {b.Origin.X, b.Origin.Y, b.Origin.Z, b.AxisX.X, b.AxisX.Y, b.AxisX.Z, b.AxisY.X, b.AxisY.Y,
                      b.AxisY.Z, b.AxisZ.X, b.AxisZ.Y, b.AxisZ.Z})
    if (!std::isfinite(value)) return false;
  return std::isfinite(b.InvDet);
}

// The host's answer on degenerate hits, and whom it was asked about.
struct TDegenerateAnswer {
  bool Accept;
  TRefObject* Asked = nullptr;
  // Has the shape TDegenerateHitCallback::Of binds: the bound object comes first. It records the
  // object asked about and answers with Accept.
  static bool Ask(TDegenerateAnswer* self, TRefObject* object) {
    self->Asked = object;
    return self->Accept;
  }
};

class ZylGeometryTest : public ::testing::Test {
protected:
  // One object under a parent box of the given size that fills a 400 x 400
  // slide unscaled.
  TZylObject* Load(TBlockText object, const char* parentWidth = "400", const char* parentHeight = "400") {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 100).Key("W", parentWidth).Key("H", parentHeight).Add(std::move(object))};
    fDocument = std::make_unique<TSlideDocument>(text);
    fSlide = LoadSlide(*fDocument, 0, 0, 0, {400, 400});
    fSlide->SetTime(true, 0);
    return fSlide->GetChild(0)->GetChild(0);
  }

  TTestKinds fKinds;
  std::unique_ptr<TSlideDocument> fDocument;
  TRef<TZylSlide> fSlide;
};

TEST_F(ZylGeometryTest, SmallOperations) {
  // The factor here is 2, which is 400 / 200, the smaller of the ratios 2 and 4. Any zero side
  // gives 0 instead of a division by zero.
  EXPECT_EQ(FitFactor({400, 400}, {200, 100}), 2);
  EXPECT_EQ(FitFactor({400, 400}, {0, 100}), 0);
  EXPECT_EQ(FitFactor({400, 400}, {200, 0}), 0);

  const TMatrix3 a{{{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}};
  const TMatrix3 b{{{0, 1, 0}, {1, 0, 0}, {0, 0, 3}}};
  // Row 0 of a is {1,2,0}. Against b's column 0, {0,1,0}, it gives 2, and against column 1,
  // {1,0,0}, it gives 1. The bottom-right entry is 2 × 3 = 6.
  const TMatrix3 ab = MultiplyMatrix3(a, b);
  EXPECT_EQ(ab[0][0], 2);
  EXPECT_EQ(ab[0][1], 1);
  EXPECT_EQ(ab[2][2], 6);
  const T3DVector v = TransformVector3({1, 1, 1}, a);  // a row vector: the sum of the rows
  // The rows summed: (1+0+0, 2+1+0, 0+0+2) = (1, 3, 2).
  EXPECT_EQ(v.X, 1);
  EXPECT_EQ(v.Y, 3);
  EXPECT_EQ(v.Z, 2);

  const T3DVector n = Normalize3D({3, 0, 4});
  EXPECT_FLOAT_EQ(n.X, 0.6f);
  EXPECT_FLOAT_EQ(n.Z, 0.8f);
  // A vector of length 5e-7 falls below the cut-off and normalises to zero, not to a unit vector.
  const T3DVector zero = Normalize3D({0.0000005f, 0, 0});
  EXPECT_EQ(zero.X, 0);

  float target = 1;
  // A difference of 5e-7 counts as unchanged, so the call returns false, yet the target still
  // takes the new value. A step of 0.01 counts as a change.
  EXPECT_FALSE(SetIfChanged(target, 1.0000005f));
  EXPECT_EQ(target, 1.0000005f);
  EXPECT_TRUE(SetIfChanged(target, 1.01f));
}

TEST_F(ZylGeometryTest, FitFactorPerMode) {
  struct TCase {
    const char* FitMode;
    const char* Width;
    const char* Height;
    const char* ParentSide;
    double K;
  };
  // With a 200 x 100 object in a 400 x 400 parent, None and Cover give 4 (400 / 100, the larger
  // ratio) and PlaceInto gives 2 (the smaller). A zero side on the object or on the parent gives 0
  // in every mode, and the matrix and basis must still be finite.
  const TCase cases[] = {
      {"None", "200", "100", "400", 4},     {"Cover", "200", "100", "400", 4},  {"PlaceInto", "200", "100", "400", 2},
      {"None", "0", "100", "400", 0},       {"Cover", "200", "0", "400", 0},    {"PlaceInto", "0", "100", "400", 0},
      {"None", "200", "100", "0", 0},       {"Cover", "200", "100", "0", 0},    {"PlaceInto", "200", "100", "0", 0},
  };
  for (const TCase& c : cases) {
    TZylObject* object =
        Load(Object("Box", 1).Key("W", c.Width).Key("H", c.Height).Key("FitMode", c.FitMode), c.ParentSide,
             c.ParentSide);
    EXPECT_DOUBLE_EQ(object->ScaleFactorX, c.K) << c.FitMode << " " << c.Width << "x" << c.Height;
    EXPECT_DOUBLE_EQ(object->ScaleFactorY, c.K) << c.FitMode << " " << c.Width << "x" << c.Height;
    EXPECT_TRUE(IsFiniteMatrix(object->WorldMatrix)) << c.FitMode << " " << c.Width << "x" << c.Height;
    EXPECT_TRUE(IsFiniteBasis(object->Basis)) << c.FitMode << " " << c.Width << "x" << c.Height;
  }
}

TEST_F(ZylGeometryTest, CenterMovesThePivot) {
  // On a 200 x 100 box, CenterPos 100,0 moves the X origin from −100 (half the width) by a further
  // 100 to −200; Y stays at −50, half the height.
  TZylObject* object =
      Load(Object("Box", 1).Key("W", "200").Key("H", "100").Add(KeyPoint("0").Key("CenterPos", "100,0")));
  EXPECT_FLOAT_EQ(object->RectOrigin.X, -200);
  EXPECT_FLOAT_EQ(object->RectOrigin.Y, -50);
}

TEST_F(ZylGeometryTest, PositionInPercentOrAbsolute) {
  // A parent of 1920 x 1080 placed unscaled in a slide of the same size.
  struct TCase {
    const char* PosMode;
    T3DPoint Origin;
  };
  // Percent takes the Position as a percentage of the parent's half-size: 100 % of 960 added to
  // 960, and −100 % of 540 added to 540. Absolute adds the same values as units: 960 + 100 and 540
  // − 100. Z is the same in both modes.
  for (const TCase& c : {TCase{"Percent", {960 + 960, 540 - 540, 270}}, TCase{"Absolute", {960 + 100, 540 - 100, 270}}}) {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 100).Key("W", "1920").Key("H", "1080").Add(
        Object("Box", 1).Key("PosMode", c.PosMode).Add(KeyPoint("0").Key("Position", "100,-100").Key("ZPos", "50")))};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document);
    slide->SetTime(true, 0);
    const T3DPoint origin = slide->GetChild(0)->GetChild(0)->Basis.Origin;
    EXPECT_FLOAT_EQ(origin.X, c.Origin.X) << c.PosMode;
    EXPECT_FLOAT_EQ(origin.Y, c.Origin.Y) << c.PosMode;
    EXPECT_FLOAT_EQ(origin.Z, c.Origin.Z) << c.PosMode;
  }
}

TEST_F(ZylGeometryTest, FrameZoomSetsThePictureFraming) {
  // The Zoom key of 200 reads back as FrameBorder.Zoom 50 and turns FitAspect on. Without the key
  // an image frames at 100 and its ContentRect is the whole 200 x 100 picture.
  TZylObject* zoomed = Load(Object("Image", 1).Key("W", "200").Key("H", "100").Key("PicW", "200").Key("PicH", "100").Add(
      KeyPoint("0").Key("Zoom", "200")));
  EXPECT_FLOAT_EQ(zoomed->FrameBorder.Zoom, 50);
  EXPECT_TRUE(zoomed->FrameBorder.FitAspect);
  EXPECT_FLOAT_EQ(zoomed->ContentSize.Width, FloatRectWidth(zoomed->ContentRect));

  TZylObject* plain = Load(Object("Image", 1).Key("W", "200").Key("H", "100").Key("PicW", "200").Key("PicH", "100"));
  EXPECT_FLOAT_EQ(plain->FrameBorder.Zoom, 100);
  EXPECT_FALSE(plain->FrameBorder.FitAspect);
  EXPECT_FLOAT_EQ(plain->ContentRect.Right, 200);
  EXPECT_FLOAT_EQ(plain->ContentRect.Bottom, 100);

  // Boxes are not framed.
  TZylObject* box = Load(Object("Box", 1).Key("W", "200").Key("H", "100").Add(KeyPoint("0").Key("Zoom", "200")));
  EXPECT_EQ(box->FrameBorder.Zoom, 0);
}

TEST_F(ZylGeometryTest, TurnedObjectsShowTheirBack) {
  struct TCase {
    const char* AngleY;
    const char* HideMode;
    bool Shown;
  };
  // HideMode 1 hides the object at 180 degrees and shows it at 0; HideMode 2 does the reverse. At
  // 100 degrees the object counts as turned away.
  const TCase cases[] = {{"180", "1", false}, {"180", "2", true}, {"0", "1", true}, {"0", "2", false}, {"100", "1", false}};
  for (const TCase& c : cases) {
    TZylObject* object = Load(Object("Box", 1).Key("W", "200").Key("H", "100").Key("HideMode", c.HideMode).Add(
        KeyPoint("0").Key("AngleY", c.AngleY)));
    EXPECT_EQ(object->IsFaceShown(), c.Shown) << c.AngleY << " " << c.HideMode;
  }
}

TEST_F(ZylGeometryTest, HitsOnTheEdgeCount) {
  // 200 x 100 at the centre of a 400 x 400 slide, unscaled.
  TZylObject* object = Load(Object("Box", 1).Key("W", "200").Key("H", "100").Key("FitMode", "None").Add(
      KeyPoint("0").Key("ScaleX", "25").Key("ScaleY", "25")));
  ASSERT_DOUBLE_EQ(object->ScaleFactorX, 1);
  float u = 0, v = 0;
  struct TCase {
    TFloatPoint Point;
    bool Hit;
  };
  // The edges are inclusive: both corners hit, points 0.1 outside miss, and the centre (200, 200)
  // hits.
  const TCase cases[] = {{{100, 150}, true},  {{300, 250}, true},  {{99.9f, 200}, false},
                         {{200, 149.9f}, false}, {{300.1f, 200}, false}, {{200, 200}, true}};
  for (const TCase& c : cases)
    EXPECT_EQ(object->MapScreenPoint(u, v, c.Point), c.Hit) << c.Point.X << "," << c.Point.Y;
}

TEST_F(ZylGeometryTest, DegenerateObjectsAreHitOnlyWhenTheHostAllows) {
  auto accessor = MakeRef<TSlidesTestAccessor>();
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                     TStoreLookupCallback(), TEffectResourceCallback());
  TSlideDocumentText text;
  // ScaleX 0 flattens the object, so its basis cannot be inverted and BasisValid is false.
  text.Objects = {Object("Box", 1).Key("W", "200").Key("H", "100").Add(KeyPoint("0").Key("ScaleX", "0"))};
  TSlideDocument document(text);
  auto slide = MakeRef<TZylSlide>(host.Get(), 0, nullptr);
  slide->SetSourceSize({1920, 1080});
  slide->Load(document.Main(), document.Slide(), document.Times(), false, 0, 0, 0, false);
  slide->SetTime(true, 0);
  TZylObject* object = slide->GetChild(0);
  ASSERT_FALSE(object->BasisValid);

  float u = 0, v = 0;
  // With no callback set, a degenerate object is never hit. With one set, the host is asked about
  // this object, and only an accepting answer gives a hit.
  EXPECT_FALSE(object->MapScreenPoint(u, v, {960, 540}));
  TDegenerateAnswer refuse{false}, accept{true};
  // The callback holds a pointer to a local object, so it is cleared at the end before that object
  // goes out of scope.
  host->DegenerateHitCallback = TDegenerateHitCallback::Of<&TDegenerateAnswer::Ask>(&refuse);
  EXPECT_FALSE(object->MapScreenPoint(u, v, {960, 540}));
  EXPECT_EQ(refuse.Asked, object);
  host->DegenerateHitCallback = TDegenerateHitCallback::Of<&TDegenerateAnswer::Ask>(&accept);
  EXPECT_TRUE(object->MapScreenPoint(u, v, {960, 540}));
  EXPECT_EQ(object->Basis.InvDet, 0);  // the stand-in determinant was for that call only
  host->DegenerateHitCallback = TDegenerateHitCallback();
}

TEST_F(ZylGeometryTest, ScreenCornersMapBackOntoTheRectangle) {
  // Each rotation is combined with an offset and a depth. The screen corners, mapped back through
  // MapScreenPoint, must land on the object's rectangle corners within 1e-3, which checks that
  // projection and inverse mapping agree.
  const char* rotations[][2] = {{"AngleX", "30"}, {"AngleY", "-40"}, {"Angle", "25"}, {"AngleX", "60"}};
  for (const auto& rotation : rotations) {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 1).Key("W", "600").Key("H", "300").Add(
        KeyPoint("0").Key(rotation[0], rotation[1]).Key("Position", "10,-20").Key("ZPos", "30"))};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document);
    slide->SetTime(true, 0);
    TZylObject* object = slide->GetChild(0);
    TFloatPoint screen[4];
    object->GetScreenCorners(screen, 0);
    const TFloatPoint r0 = object->RectOrigin;
    const TFloatPoint corners[4] = {r0,
                                    {r0.X + object->Size.Width, r0.Y},
                                    {r0.X + object->Size.Width, r0.Y + object->Size.Height},
                                    {r0.X, r0.Y + object->Size.Height}};
    for (int i = 0; i < 4; ++i) {
      float u = 0, v = 0;
      object->MapScreenPoint(u, v, screen[i]);
      EXPECT_NEAR(u, corners[i].X, 1e-3) << rotation[0] << " corner " << i;
      EXPECT_NEAR(v, corners[i].Y, 1e-3) << rotation[0] << " corner " << i;
    }
    // A margin moves the corners outwards.
    T3DPoint plain[4], wide[4];
    object->GetCorners(plain, 0);
    object->GetCorners(wide, 10);
    // A margin of 10 moves each corner 10 outwards along both edges, so it travels sqrt(10² + 10²)
    // = sqrt(200).
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Distance3D(wide[i], plain[i]), std::sqrt(200.0f), 1e-3);
  }
}

TEST_F(ZylGeometryTest, MeasuringFindsTheLargestExtentAndThePerspectiveFactor) {
  TSlideDocumentText text;
  // Grows from 100 % to 200 % between 0 and 2000; a second object lies
  // nearer than the eye's plane.
  text.Objects = {Object("Box", 1).Key("W", "192").Key("H", "108").Add(KeyPoint("0")).Add(KeyPoint("2000").Key(
                      "ScaleX", "200").Key("ScaleY", "200")),
                  Object("Box", 2).Key("W", "192").Key("H", "108").Add(KeyPoint("0").Key("ZPos", "-400"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->SetTime(true, 500);
  TZylObject* growing = slide->GetChild(0);
  TZylObject* near = slide->GetChild(1);
  EXPECT_FLOAT_EQ(growing->MaxExtent.Width, 2 * 1920);  // placed into the slide at 10
  EXPECT_FLOAT_EQ(growing->MaxExtent.Height, 2 * 1080);
  EXPECT_DOUBLE_EQ(growing->NearestDepth, 1);  // in the screen plane: factor 1
  EXPECT_FLOAT_EQ(growing->TextureSize.Width, 2 * 1920);
  EXPECT_DOUBLE_EQ(near->NearestDepth, 10);
  EXPECT_FLOAT_EQ(near->TextureSize.Width, 10 * near->MaxExtent.Width);
  EXPECT_FLOAT_EQ(slide->TextureSize.Width, 1920);
  // The tree is back at its time.
  EXPECT_GT(growing->CurrentScaleX(), 100);
  EXPECT_LT(growing->CurrentScaleX(), 200);
}

}  // namespace
}  // namespace tamrel
