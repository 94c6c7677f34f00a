/*
 * Checks the slide object tree that LoadSlide builds from test documents. Each test composes a
 * TSlideDocumentText out of Object, KeyPoint and Block builders, loads it into a TZylSlide, and
 * moves time with SetTime or UpdateTime. It then inspects drawing through the recording
 * TTreeDrawer, hit testing, parameter parsing, change and dirty flags, the object factory and the
 * ownership of objects across reload and release. fDrawer belongs to the fixture, so its Boxes and
 * Visited lists pile up across draws within one test, and tests that draw repeatedly clear them.
 */
#include <gtest/gtest.h>

#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// Hit filter predicate bound through THitFilter::Of. It accepts every object except the one bound
// as refused.
bool AllButThis(TZylObject* refused, TZylObject* object) { return object != refused; }

class ZylObjectTreeTest : public ::testing::Test {
protected:
  // dynamic_cast yields null when the child at that index is not a TTestBox, so a wrong tree shape
  // shows up as a null pointer.
  TTestBox* Box(TZylObject* parent, int32_t index) { return dynamic_cast<TTestBox*>(parent->GetChild(index)); }

  TTestKinds fKinds;
  // Records what Draw emits: Boxes holds drawn content with its params, Visited holds the objects
  // entered. Neither list is cleared between draws.
  TTreeDrawer fDrawer;
};

TEST_F(ZylObjectTreeTest, NestedOpacityAtZeroDrawsNothingButRecordsTheSubtree) {
  // The same tree is run twice. With NestedOpacity the parent draws as a group, and its zero
  // opacity hides everything. Without it, each object draws by its own opacity.
  for (bool nested : {true, false}) {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 1)
                        .Key("W", "100")
                        .Key("H", "100")
                        .Key("NestedOpacity", nested ? "1" : "0")
                        .Add(KeyPoint("0").Key("Opacity", "0"))
                        .Add(Object("Box", 2).Key("W", "50").Key("H", "50"))};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document);
    // Time 1000 lies after the key point at 0, so the parent's Opacity 0 is in force.
    slide->SetTime(true, 1000);
    TTestBox* parent = Box(slide.Get(), 0);
    TTestBox* child = Box(parent, 0);
    // The parent has a child, so UsesGroupOpacity simply follows NestedOpacity here.
    ASSERT_TRUE(parent->UsesGroupOpacity() == nested);
    ASSERT_TRUE(child->IsChanged());

    slide->Draw(&fDrawer);
    if (nested) {
      // The group is invisible: no content, the child not even visited.
      EXPECT_TRUE(fDrawer.Boxes.empty());
      // Only the parent is entered; the skipped child never appears in Visited.
      EXPECT_EQ(fDrawer.Visited.size(), 1u);
    } else {
      // Without a group the child decides by its own opacity.
      ASSERT_EQ(fDrawer.Boxes.size(), 2u);
      // Even at opacity 0 the parent still yields a box in this mode, so the child's 50-wide box
      // comes second.
      EXPECT_EQ(fDrawer.Boxes[1].Params.Width, 50);
    }
    // Both objects finish their frame even when the child was skipped, and the child still records
    // DrawnOpacity 100. This is the subtree bookkeeping the test name refers to.
    EXPECT_FALSE(parent->IsChanged());
    EXPECT_FALSE(child->IsChanged());
    EXPECT_EQ(child->DrawnOpacity, 100);
    // The fixture's drawer outlives the loop, so its lists are emptied before the second pass.
    fDrawer.Boxes.clear();
    fDrawer.Visited.clear();
  }
}

// A group is made only when there is something to group. Box 1 has no child and no shadow; box 2
// qualifies through ShadowEnable alone.
TEST_F(ZylObjectTreeTest, NestedOpacityWithoutChildrenOrShadowMakesNoGroup) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Key("NestedOpacity", "1"),
                  Object("Box", 2).Key("NestedOpacity", "1").Key("ShadowEnable", "1")};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  EXPECT_FALSE(slide->GetChild(0)->UsesGroupOpacity());
  EXPECT_TRUE(slide->GetChild(1)->UsesGroupOpacity());
}

// DeltaTime1 3000 keeps the parent out of time at 1000 while its child stays in time. Only the
// child's box is drawn.
TEST_F(ZylObjectTreeTest, ChildrenOfAnObjectOutsideItsTimeAreDrawn) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1)
                      .Key("W", "100")
                      .Key("H", "100")
                      .Key("DeltaTime1", "3000")
                      .Add(Object("Box", 2).Key("W", "50").Key("H", "50"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->SetTime(true, 1000);
  EXPECT_FALSE(slide->GetChild(0)->InTime);
  EXPECT_TRUE(slide->GetChild(0)->GetChild(0)->InTime);
  slide->Draw(&fDrawer);
  ASSERT_EQ(fDrawer.Boxes.size(), 1u);
  EXPECT_EQ(fDrawer.Boxes[0].Params.Width, 50);
}

TEST_F(ZylObjectTreeTest, HiddenFacesAndChildInvis) {
  struct TCase {
    const char* HideMode;
    const char* ChildInvis;
    size_t Boxes;  // the parent's and the child's
  };
  // Each case is HideMode, ChildInvis and the expected box count at time 0. Modes 2 and 3 hide the
  // parent's face, leaving one box, and ChildInvis 1 then takes the child away as well. Modes 0
  // and 1 draw both boxes even with ChildInvis 1.
  const TCase cases[] = {{"3", "0", 1}, {"3", "1", 0}, {"1", "1", 2}, {"2", "1", 0}, {"2", "0", 1}, {"0", "1", 2}};
  for (const TCase& c : cases) {
    TSlideDocumentText text;
    text.Objects = {Object("Box", 1)
                        .Key("W", "100")
                        .Key("H", "100")
                        .Key("HideMode", c.HideMode)
                        .Key("ChildInvis", c.ChildInvis)
                        .Add(Object("Box", 2).Key("W", "50").Key("H", "50"))};
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document);
    slide->SetTime(true, 0);
    // Cleared before drawing because the drawer keeps boxes from the previous case.
    fDrawer.Boxes.clear();
    slide->Draw(&fDrawer);
    EXPECT_EQ(fDrawer.Boxes.size(), c.Boxes) << "HideMode " << c.HideMode << " ChildInvis " << c.ChildInvis;
  }
}

TEST_F(ZylObjectTreeTest, InTimeHasATolerance) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Key("DeltaTime1", "1000").Key("DeltaTime2", "1000")};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);  // 0 .. 5000: the object lives 1000 .. 4000
  TZylObject* object = slide->GetChild(0);
  struct TCase {
    double Time;
    bool InTime;
  };
  // The range edges allow a small slack. Being 0.000005 outside still counts as in time; 0.00002
  // outside does not.
  const TCase cases[] = {{1000 - 0.000005, true}, {1000 - 0.00002, false}, {4000 + 0.000005, true},
                         {4000 + 0.00002, false}, {2500, true}};
  for (const TCase& c : cases) {
    object->UpdateTime(false, c.Time);
    EXPECT_EQ(object->InTime, c.InTime) << c.Time;
  }
  // Entering the range asks for a redraw even when nothing else moved.
  object->UpdateTime(false, 0);
  // FinishFrame clears Dirty. A further update at 0, still out of range, leaves it clear, so the
  // later true can only come from entering the range at 2000.
  object->FinishFrame(false);
  object->UpdateTime(false, 0);
  EXPECT_FALSE(object->Dirty);
  object->UpdateTime(false, 2000);
  EXPECT_TRUE(object->Dirty);
}

TEST_F(ZylObjectTreeTest, ReadinessCombines) {
  struct TCase {
    int32_t A, B, Result;
  };
  // In every listed case the result equals the smaller of the two values: any 0 gives 0, and 1
  // with 2 gives 1.
  for (const TCase& c : {TCase{1, 2, 1}, {2, 1, 1}, {2, 2, 2}, {1, 1, 1}, {0, 2, 0}, {2, 0, 0}, {1, 0, 0}})
    EXPECT_EQ(CombineReadiness(c.A, c.B), c.Result) << c.A << " " << c.B;

  TSlideDocumentText text;
  // Box 2 is ready as 1 but holds a child that reports 0. Boxes 1 and 4 have no Ready key.
  text.Objects = {Object("Box", 1), Object("Box", 2).Key("Ready", "1").Add(Object("Box", 3).Key("Ready", "0")),
                  Object("Box", 4)};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  // A box with no Ready key reports 2.
  EXPECT_EQ(slide->GetChild(0)->GetReadiness(&fDrawer, 0), 2);
  // The slide combines readiness over its whole tree, so the nested 0 decides the result.
  EXPECT_EQ(slide->GetReadiness(&fDrawer, 0), 0);
}

TEST_F(ZylObjectTreeTest, FindObjectAtAnswersTheTopmostChild) {
  // Two overlapping boxes in a parent covering the slide's centre.
  TSlideDocumentText text;
  // The parent is placed into the slide at 2.7 (1080 pixels square); each
  // child fills the parent at a quarter of its size.
  auto quarter = [](int32_t guid) {
    return Object("Box", guid).Key("W", "400").Key("H", "400").Add(KeyPoint("0").Key("ScaleX", "25").Key("ScaleY", "25"));
  };
  text.Objects = {Object("Box", 1).Key("W", "400").Key("H", "400").Add(quarter(2)).Add(quarter(3))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->SetTime(true, 0);
  TZylObject* parent = slide->GetChild(0);
  TFloatPoint at{0, 0};
  // At the slide centre both children overlap. The later child, index 1, is on top, and the hit
  // point's u is 0 because object units are centred.
  EXPECT_EQ(slide->FindObjectAt(at, THitFilter(), 960, 540), parent->GetChild(1));
  EXPECT_NEAR(at.X, 0, 1e-3);

  // A filter that refuses the top one finds the one below.
  TZylObject* refused = parent->GetChild(1);
  EXPECT_EQ(slide->FindObjectAt(at, THitFilter::Of<&AllButThis>(refused), 960, 540), parent->GetChild(0));

  // Beside the children only the parent is hit; the slide never is.
  EXPECT_EQ(slide->FindObjectAt(at, THitFilter(), 960 + 300, 540), parent);
  // The parent's 1080-pixel square spans x from 420 to 1500, so (10, 10) hits nothing.
  EXPECT_EQ(slide->FindObjectAt(at, THitFilter(), 10, 10), nullptr);

  // HitTest without depth asks the object alone and always gives (u, v) in
  // the object's units.
  EXPECT_EQ(parent->HitTest(at, false, 960 + 27, 540 + 54), parent);
  // 27 and 54 pixels divided by the scale 2.7 give u 10 and v 20.
  EXPECT_NEAR(at.X, 10, 1e-3);
  EXPECT_NEAR(at.Y, 20, 1e-3);
  // 675 / 2.7 = 250 units, beyond the parent's half width of 200, so nothing is hit. The point is
  // still filled in.
  EXPECT_EQ(parent->HitTest(at, false, 960 + 675, 540), nullptr);
  EXPECT_NEAR(at.X, 250, 1e-3);
}

TEST_F(ZylObjectTreeTest, FailedContentIsDiscardedAndChildrenStillDrawn) {
  TSlideDocumentText text;
  // The Throw key makes the parent's content fail. Its box is dropped while the child is still
  // drawn.
  text.Objects = {Object("Box", 1).Key("W", "100").Key("H", "100").Key("Throw", "1").Add(
      Object("Box", 2).Key("W", "50").Key("H", "50"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  slide->SetTime(true, 0);
  slide->Draw(&fDrawer);
  ASSERT_EQ(fDrawer.Boxes.size(), 1u);
  EXPECT_EQ(fDrawer.Boxes[0].Params.Width, 50);
  EXPECT_FALSE(slide->GetChild(0)->Changed);  // its frame was finished all the same
}

TEST_F(ZylObjectTreeTest, ReadParamsDefaultsAndConversions) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1),
                  Object("Box", 2)
                      .Key("FitMode", "cOVER")
                      .Key("PosMode", "Absolute")
                      .Key("CenterMode", "bogus")
                      .Key("HideMode", "2")
                      .Key("ShadowEnable", "1")
                      .Key("ShadowColor", "#FF8000")
                      .Key("ShadowSize", "x")
                      .Key("ShadowSpreadIndex", "3")
                      .Key("3DShadow", "1")
                      .Key("BlurMode", "2")
                      .Key("TreeNode", "0")
                      .Key("TranspForClick", "1")
                      .Key("Action", "GoTo(3)")};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  TZylObject* plain = slide->GetChild(0);
  // An object with no keys gets these defaults, including a shadow of size 16.
  EXPECT_EQ(plain->FitMode, kFitPlaceInto);
  EXPECT_EQ(plain->PosMode, kPosPercent);
  EXPECT_EQ(plain->CenterMode, kPosPercent);
  EXPECT_FALSE(plain->ShadowEnable);
  EXPECT_EQ(plain->ShadowDistance, 1.5f);
  EXPECT_EQ(plain->ShadowAngle, 45);
  EXPECT_EQ(plain->ShadowOpacity, 59);
  EXPECT_EQ(plain->Shadow->Size(), 16);
  EXPECT_TRUE(plain->TreeNode);
  EXPECT_FALSE(plain->HideFront || plain->HideBack);

  TZylObject* set = slide->GetChild(1);
  // FitMode is matched case-insensitively ("cOVER"), while the unknown CenterMode "bogus" falls
  // back to kPosPercent.
  EXPECT_EQ(set->FitMode, kFitCover);
  EXPECT_EQ(set->PosMode, kPosAbsolute);
  EXPECT_EQ(set->CenterMode, kPosPercent);
  // HideMode 2 sets only HideFront.
  EXPECT_TRUE(set->HideFront);
  EXPECT_FALSE(set->HideBack);
  EXPECT_TRUE(set->ShadowEnable);
  // Only the low 24 colour bits are compared, so the alpha byte plays no part.
  EXPECT_EQ(set->ShadowColor & 0xFFFFFF, StrToColor(TByteString::FromText(u"#FF8000"), 0) & 0xFFFFFF);
  EXPECT_EQ(set->Shadow->Size(), 16);  // unparsable: the default
  EXPECT_EQ(set->Shadow->SpreadIndex(), 3);
  EXPECT_TRUE(set->Shadow->Shadow3D);
  EXPECT_EQ(set->BlurMode, 2);
  EXPECT_EQ(set->GetBlurKind(), 2);
  EXPECT_FALSE(set->TreeNode);
  EXPECT_TRUE(set->TranspForClick);
  EXPECT_EQ(set->Action, u"GoTo(3)");
  // The name is the GUID text built from the number given to Object.
  EXPECT_EQ(set->GetName(), UString(u"{00000000-0000-0000-0000-000000000002}"));
}

TEST_F(ZylObjectTreeTest, SettersMarkChangedOnlyOnARealChange) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1)};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  TZylObject* object = slide->GetChild(0);
  // FinishFrame clears Changed, so the check below sees only what the setters did.
  object->FinishFrame(false);
  object->SetShadowDistance(1.5f);
  object->SetShadowAngle(45);
  object->SetShadowEnable(false);
  object->SetTreeNode(false);
  object->SetSourceSize({10, 10});
  EXPECT_FALSE(object->Changed);
  object->SetShadowAngle(46);
  // A different angle from the 45 set just before marks the object changed.
  EXPECT_TRUE(object->Changed);
}

TEST_F(ZylObjectTreeTest, DrawerAnswersComeFromTheCurrentValues) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Add(
      KeyPoint("0").Key("Opacity", "40").Key("Blur", "0.01").Key("BlurDir", "90").Key("Bokeh", "30"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  // At time 0 the single key point supplies all the current values.
  slide->SetTime(true, 0);
  TZylObject* object = slide->GetChild(0);
  EXPECT_FLOAT_EQ(object->GetOpacity(), 40);
  // Blur is a fraction scaled by 1920: 0.01 gives 19.2.
  EXPECT_FLOAT_EQ(object->GetBlurAmount(), 0.01f * 1920);
  // BlurDir 90 degrees arrives in radians as pi / 2.
  EXPECT_NEAR(object->GetBlurParam2(), std::numbers::pi / 2, 1e-6);
  // Bokeh 30 arrives as 0.3.
  EXPECT_NEAR(object->GetBlurParam1(), 0.3, 1e-6);
  EXPECT_FALSE(object->GetBlurSwitch());
  TColorGradeParams grade;
  grade.Mode = 7;
  object->GetColorGrade(grade, &fDrawer);
  // With no colour grade, GetColorGrade overwrites the Mode 7 set above with 0 and leaves TableA
  // null.
  EXPECT_EQ(grade.Mode, 0);
  EXPECT_EQ(grade.TableA, nullptr);
}

TEST_F(ZylObjectTreeTest, KeyFrameParamFallsBackToTheDefault) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Add(KeyPoint("0").Key("grps", "1").Key("Opacity", "30").Key("ScaleX", "50"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  const TZylKeyFrame* keyFrame = slide->GetChild(0)->Props()->KeyFrames().At(0);
  // The key frame's own Opacity, 30, is returned.
  EXPECT_EQ(KeyFrameParam(keyFrame, kParamOpacity), 30);
  EXPECT_EQ(KeyFrameParam(keyFrame, kParamScaleX), 100);  // its group is not set
  // A null key frame yields the parameter's default, 100.
  EXPECT_EQ(KeyFrameParam(nullptr, kParamFrameS), 100);
}

// Filter maker installed through ObjectFilterHook, so the Filter block becomes a plain
// TKeyFrameLink.
TRef<TKeyFrameLink> MakePlainFilter(TIniObject*) { return MakeRef<TKeyFrameLink>(); }

TEST_F(ZylObjectTreeTest, ColourKeyFrameStateIsComparedWithTheDrawnOne) {
  // InstallHook returns the hook it replaced. It is put back right after LoadSlide, since the hook
  // only matters while objects are built.
  const TObjectFilterMaker previous = InstallHook(ObjectFilterHook, TObjectFilterMaker::Of<&MakePlainFilter>());
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Add(KeyPoint("0").Add(Block("Filter", "Grey"))).Add(KeyPoint("2000"))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  ObjectFilterHook = previous;
  TZylObject* object = slide->GetChild(0);

  // KeyFramesMoved compares the current colour-filter state with the one saved by the last
  // FinishFrame.
  object->UpdateTime(false, 0);
  EXPECT_TRUE(object->ColorFiltersApply());
  EXPECT_TRUE(object->KeyFramesMoved());  // nothing drawn yet
  object->FinishFrame(false);
  EXPECT_FALSE(object->KeyFramesMoved());

  // Between the filtered key frame and the plain one, filters still apply. The state still counts
  // as moved until the frame is finished.
  object->UpdateTime(false, 1000);  // between a filtered and a plain key frame
  EXPECT_TRUE(object->ColorFiltersApply());
  EXPECT_TRUE(object->KeyFramesMoved());
  object->FinishFrame(false);
  object->UpdateTime(false, 1000);
  EXPECT_FALSE(object->KeyFramesMoved());

  object->UpdateTime(false, 3000);  // past the plain key frame
  // Past 2000 only the plain key frame applies, so filters stop.
  EXPECT_FALSE(object->ColorFiltersApply());
  EXPECT_TRUE(object->KeyFramesMoved());
  object->FinishFrame(false);
  // 4000 has the same filter state as the finished frame at 3000, so nothing moved.
  object->UpdateTime(false, 4000);
  EXPECT_FALSE(object->KeyFramesMoved());
}

// --- The factory ---

TEST_F(ZylObjectTreeTest, UnknownKindsAreSkippedWithTheirSubtree) {
  TSlideDocumentText text;
  // "Gizmo" is no known kind. It and its Box child get no objects, and the Splitter moves up to
  // object index 1.
  text.Objects = {Object("Box", 1), Object("Gizmo", 2).Add(Object("Box", 3)), Object("Splitter", 4)};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  ASSERT_EQ(slide->ChildCount(), 2);
  EXPECT_EQ(slide->GetChild(0)->Props()->Kind(), kKindBox);
  EXPECT_EQ(slide->GetChild(1)->Props()->Kind(), kKindSplitter);
  EXPECT_TRUE(slide->GetChild(1)->IsSplitter);
  // The props tree keeps the Gizmo entry at position 1, with objects for neither it nor its child.
  TZylObjectProps* gizmo = slide->Props()->Children().At(1);
  EXPECT_EQ(gizmo->Object(), nullptr);
  EXPECT_EQ(gizmo->Children().At(0)->Object(), nullptr);
  // IndexInParent counts objects only, giving 1 rather than the props position 2.
  EXPECT_EQ(slide->GetChild(1)->IndexInParent(), 1);
  EXPECT_EQ(slide->GetChild(0)->GetSlide(), slide.Get());
}

TEST_F(ZylObjectTreeTest, WithoutTestKindsTheBaseFactoryMakesItsOwnKindsOnly) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1), Object("Image", 2), Object("Video", 3)};
  TSlideDocument document(text);
  // The test factory is saved, CreateStandardObject is swapped in for the load, and the saved
  // factory is put back afterwards.
  const TSlideObjectFactory test = SlideObjectFactory;
  SlideObjectFactory = TSlideObjectFactory::Of<&CreateStandardObject>();
  TRef<TZylSlide> slide = LoadSlide(document);
  SlideObjectFactory = test;
  // Video is not among the standard factory's kinds, so only the Box and the Image get objects.
  ASSERT_EQ(slide->ChildCount(), 2);
  EXPECT_NE(dynamic_cast<TZylBox*>(slide->GetChild(0)), nullptr);
  EXPECT_NE(dynamic_cast<TZylImage*>(slide->GetChild(1)), nullptr);
}

TEST_F(ZylObjectTreeTest, ReloadKeepsObjectsOfEntriesThatRemain) {
  TSlideDocumentText first;
  first.Objects = {Object("Box", 1).Add(Object("Box", 11)), Object("Box", 2), Object("Box", 3)};
  TSlideDocument document1(first);
  TRef<TZylSlide> slide = LoadSlide(document1);
  TZylObject* one = slide->GetChild(0);
  TZylObject* oneChild = one->GetChild(0);
  TZylObject* three = slide->GetChild(2);
  // Sharing box 2's props keeps them alive past the reload, so the test can see them lose their
  // object.
  TRef<TZylObjectProps> twoProps = TRef<TZylObjectProps>::Share(slide->GetChild(1)->Props());

  TSlideDocumentText second;
  second.Objects = {Object("Box", 1).Add(Object("Box", 11)), Object("Box", 3), Object("Box", 4)};
  TSlideDocument document2(second);
  // Loading a second document into the same slide matches entries by GUID. Box 1, its child 11 and
  // box 3 keep their objects, box 2 goes, and box 4 is made new.
  slide->Load(document2.Main(), document2.Slide(), document2.Times(), false, 0, 0, 0, false);
  ASSERT_EQ(slide->ChildCount(), 3);
  EXPECT_EQ(slide->GetChild(0), one);
  EXPECT_EQ(one->GetChild(0), oneChild);
  EXPECT_EQ(slide->GetChild(1), three);
  EXPECT_EQ(slide->GetChild(2)->Props()->GUID().ToText(), UString(u"{00000000-0000-0000-0000-000000000004}"));
  // The object of the entry that went is released; its props forget it.
  EXPECT_EQ(twoProps->Object(), nullptr);
}

TEST_F(ZylObjectTreeTest, ReleasingTheSlideReleasesTheTree) {
  TSlideDocumentText text;
  text.Objects = {Object("Box", 1).Add(Object("Box", 2))};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  TRef<TZylObjectProps> childProps = TRef<TZylObjectProps>::Share(slide->GetChild(0)->GetChild(0)->Props());
  // This extra reference keeps box 1 alive after the slide is released.
  TRef<TZylObject> kept = TRef<TZylObject>::Share(slide->GetChild(0));
  slide.Reset();
  // A holder outside keeps its object, which no longer has a parent.
  EXPECT_EQ(kept->Parent(), nullptr);
  // The detached object still owns its child.
  EXPECT_EQ(kept->ChildCount(), 1);
  kept.Reset();
  // Dropping the last reference to box 1 releases its subtree too, and the child's props no longer
  // point to an object.
  EXPECT_EQ(childProps->Object(), nullptr);
}

TEST_F(ZylObjectTreeTest, MainPictureLookUps) {
  TSlideDocumentText text;
  text.Objects = {Object("Image", 1).Key("PicW", "10").Key("PicH", "20"),
                  Object("Box", 2).Add(Object("Image", 3).Key("ImageIndex", "2").Key("PicW", "30").Key("PicH", "40")),
                  Object("Image", 4).Key("ImageIndex", "5")};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document);
  UString name;
  TPoint size{0, 0};
  TZylObject* second = slide->GetChild(1)->GetChild(0);
  // The main picture found is the nested image with guid 3, and size receives its PicW and PicH.
  EXPECT_EQ(FindMainPictureHook(slide.Get(), name, size), second);
  EXPECT_EQ(size.X, 30);
  EXPECT_EQ(size.Y, 40);
  // Search by index descends into children, and an index no image carries, here 7, gives null.
  EXPECT_EQ(FindPictureByIndexHook(slide.Get(), 5, name, size), slide->GetChild(2));
  EXPECT_EQ(FindPictureByIndexHook(slide.Get(), 2, name, size), second);
  EXPECT_EQ(FindPictureByIndexHook(slide.Get(), 7, name, size), nullptr);
}

}  // namespace
}  // namespace tamrel
