#include <gtest/gtest.h>

#include <vector>

#include "effects/convert/kxAnchorPosition.h"
#include "effects/convert/kxDeleteIniObject.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::Value;

// Two pictures, of which only "Main" is expected to change below; its single key point at 100 by
// 100 lets a scale of 80 be read back as "80" on both axes.
constexpr const char* kSlideWithOneKeyPoint =
    "object Back:Image\n  ImageIndex=5\n  object KeyPoint1:KeyPoint\n  end\nend\n"
    "object Main:Image\n  ImageIndex=1\n  FitMode=None\n"
    "  object KeyPoint1:KeyPoint\n    ScaleX=100\n    ScaleY=100\n  end\nend\n";

// A main picture with two key points; the test using it expects the scale, shadow and fit-mode
// edits all to leave such a picture as it is.
constexpr const char* kSlideWithTwoKeyPoints =
    "object Main:Image\n  ImageIndex=1\n  FitMode=None\n"
    "  object KeyPoint1:KeyPoint\n    ScaleX=100\n  end\n"
    "  object KeyPoint2:KeyPoint\n    ScaleX=120\n  end\nend\n";

// Project-wide shadow settings under an opt_global_ prefix; CopyGlobalShadow is expected to write
// them onto the main picture without the prefix, so opt_global_ShadowColor=1,2,3 becomes
// ShadowColor=1,2,3.
constexpr const char* kMainWithShadow =
    "opt_global_ShadowEnable=1\nopt_global_ShadowSize=7\nopt_global_ShadowColor=1,2,3\n"
    "opt_global_ShadowOpacity=60\nopt_global_ShadowDistance=4\nopt_global_ShadowAngle=30\n"
    "opt_global_ShadowSpreadIndex=2\n";

TEST(MainPictureOperations, EditTheMainPictureWithOneKeyPoint) {
  TRef<TIniSection> slide = Section(kSlideWithOneKeyPoint);
  TRef<TIniSection> main = Section(kMainWithShadow);
  // A scale of 80 replaces both ScaleX and ScaleY of the one key point, 100 each, with 80.
  SetMainImageScale(slide.Get(), 80);
  CopyGlobalShadow(slide.Get(), main.Get());
  // FitMode=None on the picture becomes "Cover".
  SetMainImageCover(slide.Get());

  TIniObject* picture = ObjectAt(slide.Get(), "Main");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Main:KeyPoint1"), u"ScaleX"), "80");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Main:KeyPoint1"), u"ScaleY"), "80");
  EXPECT_EQ(Value(picture, u"FitMode"), "Cover");
  EXPECT_EQ(Value(picture, u"ShadowColor"), "1,2,3");
  EXPECT_EQ(Value(picture, u"ShadowSpreadIndex"), "2");
  // The other picture is not the main one.
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Back"), u"ShadowSize"), "<none>");
  // Fit mode 0 maps to "PlaceInto", and the one-key-point picture takes it even after being set to
  // Cover.
  SetMainImageFitMode(slide.Get(), 0);
  EXPECT_EQ(Value(picture, u"FitMode"), "PlaceInto");
}

TEST(MainPictureOperations, LeaveAPictureWithTwoKeyPointsUnchanged) {
  TRef<TIniSection> slide = Section(kSlideWithTwoKeyPoints);
  TRef<TIniSection> main = Section(kMainWithShadow);
  SetMainImageScale(slide.Get(), 80);
  CopyGlobalShadow(slide.Get(), main.Get());
  // Even fit mode 1 leaves FitMode=None in place, like every other call on this two-key-point
  // picture.
  SetMainImageFitMode(slide.Get(), 1);
  TIniObject* picture = ObjectAt(slide.Get(), "Main");
  EXPECT_EQ(Value(picture, u"FitMode"), "None");
  EXPECT_EQ(Value(picture, u"ShadowEnable"), "<none>");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Main:KeyPoint1"), u"ScaleX"), "100");
  EXPECT_EQ(Value(ObjectAt(slide.Get(), "Main:KeyPoint2"), u"ScaleX"), "120");
}

TEST(MainPictureOperations, MissingGlobalShadowKeyWritesAnEmptyValue) {
  TRef<TIniSection> slide = Section(kSlideWithOneKeyPoint);
  // Only ShadowEnable exists in the project section; the other shadow keys are still written, as
  // empty values rather than left out.
  TRef<TIniSection> main = Section("opt_global_ShadowEnable=1\n");
  CopyGlobalShadow(slide.Get(), main.Get());
  TIniObject* picture = ObjectAt(slide.Get(), "Main");
  EXPECT_EQ(Value(picture, u"ShadowEnable"), "1");
  EXPECT_EQ(Value(picture, u"ShadowSize"), "");
}

TEST(MainPictureOperations, SlideWithoutMainPictureIsLeftAlone) {
  // The only object is a Text with one key point; neither the scale nor the key-point call treats
  // it as the main picture.
  TRef<TIniSection> slide = Section("object Text1:Text\n  object KeyPoint1:KeyPoint\n  end\nend\n");
  SetMainImageScale(slide.Get(), 50);
  SetMainImageKeyPoints(slide.Get(), 100, 100, 120, 120);
  EXPECT_EQ(CountKeyPoints(ObjectAt(slide.Get(), "Text1")), 1);
}

TEST(MainPictureOperations, KeyPointsAreReplacedThroughoutThePicturesTree) {
  // KeyPoint2's class is written in lower case and another key point sits inside a nested Text, to
  // show that class names match regardless of case and that the replacement reaches the whole
  // subtree.
  TRef<TIniSection> slide = Section(
      "object Main:Image\n  ImageIndex=1\n  object KeyPoint1:KeyPoint\n  end\n"
      "  object Inner:Text\n    object KeyPoint1:KeyPoint\n    end\n  end\n"
      "  object KeyPoint2:keypoint\n  end\nend\n");
  // The four numbers come back as begin ScaleY 110 and end ScaleX 130, so they read as begin X,
  // begin Y, end X, end Y.
  SetMainImageKeyPoints(slide.Get(), 100, 110, 130, 140);
  TIniObject* picture = ObjectAt(slide.Get(), "Main");
  TIniObject* first = nullptr;
  // Two key points remain directly under Main, the nested one under Inner is gone, and the first
  // is handed back through the out pointer.
  EXPECT_EQ(CountKeyPoints(picture, &first), 2);
  EXPECT_EQ(CountKeyPoints(ObjectAt(slide.Get(), "Main:Inner")), 0);
  EXPECT_EQ(first, ObjectAt(slide.Get(), "Main:KeyPoint1"));
  const TIniObject* end = ObjectAt(slide.Get(), "Main:KeyPoint2");
  EXPECT_EQ(Value(first, u"Origin"), "SlideBegin");
  EXPECT_EQ(Value(first, u"ScaleY"), "110");
  EXPECT_EQ(Value(end, u"Origin"), "SlideEnd");
  EXPECT_EQ(Value(end, u"ScaleX"), "130");
  // The end key point sits at the centre, "0,0", with ZPos 0, and is marked SlideEnd while the
  // first is SlideBegin.
  EXPECT_EQ(Value(end, u"Position"), "0,0");
  EXPECT_EQ(Value(end, u"ZPos"), "0");
}

TEST(IniObjectDelete, RemovesNestedObjectsOfTheClass) {
  // Key points at three depths, one of them spelled KEYPOINT, plus the top-level K3.
  TRef<TIniSection> list = Section(
      "object A:Image\n  object K1:KeyPoint\n  end\n  object B:Text\n    object K2:KEYPOINT\n    end\n  end\nend\n"
      "object K3:KeyPoint\nend\n");
  // The class is given in lower case and still matches all three spellings; true means the delete
  // ran with no veto.
  EXPECT_TRUE(TIniObjectDelete().DeleteObjects(list.Get(), u"keypoint"));
  // Only A is left at the top, since K3 was deleted.
  EXPECT_EQ(IniObjectListCount(list->ChildObjects()), 1);
  EXPECT_EQ(CountKeyPoints(ObjectAt(list.Get(), "A")), 0);
  EXPECT_EQ(CountKeyPoints(ObjectAt(list.Get(), "A:B")), 0);
}

// Collects the key of every object the delete asks about and answers each call with KeepFirst.
struct TVetoRecorder {
  std::vector<UString> Seen;
  bool KeepFirst = true;
};

// Setting keep to true asks for the object to stay; the test below shows that one such answer
// stops the whole delete.
void VetoFirst(TVetoRecorder* recorder, TIniObject* object, bool& keep) {
  recorder->Seen.push_back(IniGetKey(object));
  keep = recorder->KeepFirst;
}

TEST(IniObjectDelete, AVetoOnTheFirstObjectStopsEverything) {
  TRef<TIniSection> list = Section(
      "object A:Image\n  object B:Text\n    object K1:KeyPoint\n    end\n  end\n  object K2:KeyPoint\n  end\nend\n"
      "object K3:KeyPoint\nend\n");
  TVetoRecorder recorder;
  TIniObjectDelete remover;
  // Of binds VetoFirst to &recorder, so each callback reads whatever recorder holds at that
  // moment, including the reset further down.
  remover.OnVeto = TIniObjectDeleteVeto::Of<&VetoFirst>(&recorder);
  EXPECT_FALSE(remover.DeleteObjects(list.Get(), u"KeyPoint"));
  // Only K1, the deepest key point inside A:B, was asked about before the veto ended the run, and
  // all three key points remain.
  ASSERT_EQ(recorder.Seen.size(), 1u);
  EXPECT_EQ(recorder.Seen[0], u"K1");
  EXPECT_NE(ObjectAt(list.Get(), "A:B:K1"), nullptr);
  EXPECT_NE(ObjectAt(list.Get(), "A:K2"), nullptr);
  EXPECT_NE(ObjectAt(list.Get(), "K3"), nullptr);

  // A veto that keeps nothing sees every object, deepest first.
  recorder = {{}, false};
  // After the reset every answer lets the object go, so the delete returns true and K3 is removed.
  EXPECT_TRUE(remover.DeleteObjects(list.Get(), u"KeyPoint"));
  EXPECT_EQ(recorder.Seen, (std::vector<UString>{u"K1", u"K2", u"K3"}));
  EXPECT_EQ(ObjectAt(list.Get(), "K3"), nullptr);
}

// Each write returns whether it wrote; a refused value must leave an existing key untouched and
// create no new one.
TEST(ConvertedValues, NonFiniteNumbersAreNeverWritten) {
  TRef<TIniSection> list = Section("Kept=7\n");
  const double zero = 0;
  // Dividing by a const double variable yields +infinity at run time rather than a constant
  // division by zero in the source.
  EXPECT_FALSE(WriteFloatKey(list.Get(), u"Kept", 1 / zero));
  EXPECT_FALSE(WriteFloatKey(list.Get(), u"New", zero / zero));
  EXPECT_FALSE(WriteFloatPairKey(list.Get(), u"Pair", 1, 1 / zero));
  // 1e12 is finite, yet WriteRoundedKey still refuses it.
  EXPECT_FALSE(WriteRoundedKey(list.Get(), u"Rounded", 1e12));
  EXPECT_EQ(Value(list.Get(), u"Kept"), "7");
  EXPECT_EQ(Value(list.Get(), u"New"), "<none>");
  EXPECT_EQ(Value(list.Get(), u"Pair"), "<none>");
  EXPECT_EQ(Value(list.Get(), u"Rounded"), "<none>");
  // 19.53125 is exact in binary and comes back with all its digits.
  EXPECT_TRUE(WriteFloatKey(list.Get(), u"Kept", 19.53125));
  EXPECT_TRUE(WriteRoundedKey(list.Get(), u"Rounded", 2.5));
  EXPECT_EQ(Value(list.Get(), u"Kept"), "19.53125");
  // 2.5 is written as "2", not "3".
  EXPECT_EQ(Value(list.Get(), u"Rounded"), "2");
}

// With a margin of 5 each anchor puts Position 5 in from the edge, at ±95, and CenterPos on the
// edge, at ±100, with negative Y at the top; values outside the anchor set, -1 and 42, fall back
// to the centre.
TEST(PositionFromAnchor, TheNineAnchors) {
  const struct {
    int32_t Anchor;
    TFloatPoint Position;
    TFloatPoint Center;
  } cases[] = {
      {anLeftTop, {-95, -95}, {-100, -100}}, {anTop, {0, -95}, {0, -100}},    {anRightTop, {95, -95}, {100, -100}},
      {anRight, {95, 0}, {100, 0}},          {anRightBottom, {95, 95}, {100, 100}}, {anBottom, {0, 95}, {0, 100}},
      {anLeftBottom, {-95, 95}, {-100, 100}}, {anLeft, {-95, 0}, {-100, 0}},   {anCenter, {0, 0}, {0, 0}},
      {-1, {0, 0}, {0, 0}},                   {42, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    const TAnchorPosition place = PositionFromAnchor(c.Anchor, 5);
    EXPECT_EQ(place.Position.X, c.Position.X) << c.Anchor;
    EXPECT_EQ(place.Position.Y, c.Position.Y) << c.Anchor;
    EXPECT_EQ(place.CenterPos.X, c.Center.X) << c.Anchor;
    EXPECT_EQ(place.CenterPos.Y, c.Center.Y) << c.Anchor;
  }
}

}  // namespace
}  // namespace tamrel
