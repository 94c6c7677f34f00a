/*
 * Tests how key frames are evaluated over time: values and group cursors (Lo, Hi, Frac, Last)
 * between, before, after and on key frames, smoothing, zoom-dependent panning, modifiers and
 * identifier lookup. Each test builds object text with the helpers from KeyFrameDocuments.h, loads
 * it, calls SetTime and compares Value and Cursor against numbers worked out by hand. A fixture
 * swaps in a simple multiplying modifier through ObjectModHook. A randomized test checks that
 * evaluating step by step from earlier cursors gives exactly the state of a fresh evaluation.
 */
#include "slides/keyframes/kxZylKeyFrameEval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/calc/kxCalcUtils.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// %g gives the short form, so 10 is written as "10" rather than "10.000000".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Key frame that carries only an opacity value, with grps set to 1.
TBlockText OpacityAt(const std::string& time, const std::string& opacity) {
  return KeyPoint(time).Key("grps", "1").Key("Opacity", opacity);
}

TEST(ZylKeyFrameEval, OpacityBetweenTwoKeyFrames) {
  const TBlockDocument document(Block("Image").Add(OpacityAt("0", "0")).Add(OpacityAt("1000", "100")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  const struct {
    double Time;
    float Opacity;
    double Frac;
  } cases[] = {{250, 25, 0.25}, {-100, 0, 0}, {1500, 100, 0.25}, {1000, 100, 0}, {999, 99.9f, 0.999},
               {3000, 100, 1},  {4000, 100, 1}, {0, 0, 0}};
  for (const auto& c : cases) {
    props->SetTime(c.Time, false);
    EXPECT_FLOAT_EQ(props->Value(kParamOpacity), c.Opacity) << c.Time;
    EXPECT_DOUBLE_EQ(props->Cursor(kGroupOpacity).Frac, c.Frac) << c.Time;
    EXPECT_EQ(props->LastTime(), c.Time);
    // Groups that no key frame sets keep their defaults.
    EXPECT_EQ(props->Value(kParamScaleX), 100);
    // A group no key frame sets keeps Last at -1.
    EXPECT_EQ(props->Cursor(kGroupScale).Last, -1);
  }
}

TEST(ZylKeyFrameEval, AGroupSetByOneKeyFrameHoldsItsValueWhileTheFractionRunsToTheEnd) {
  const TBlockDocument document(
      Block("Image").Add(OpacityAt("0", "0")).Add(KeyPoint("1000").Key("grps", "5").Key("ScaleX", "300")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  const struct {
    double Time;
    double Frac;
  } cases[] = {{500, 0}, {1000, 0}, {2000, 0.5}, {3000, 1}, {100, 0}};
  for (const auto& c : cases) {
    props->SetTime(c.Time, false);
    EXPECT_EQ(props->Value(kParamScaleX), 300) << c.Time;
    EXPECT_DOUBLE_EQ(props->Cursor(kGroupScale).Frac, c.Frac) << c.Time;
  }
}

TEST(ZylKeyFrameEval, KeyFramesAtTheSameTime) {
  const TBlockDocument document(
      Block("Image").Add(OpacityAt("0", "0")).Add(OpacityAt("1000", "20")).Add(OpacityAt("1000", "80")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  // Before 1000 the value rises toward the first of the two key frames at that time (20). From
  // 1000 on, the later one (80) holds. The times go back and forth to move the cursors both ways.
  for (double time : {999.0, 1000.0, 2000.0, 500.0, 1000.0, 0.0}) {
    props->SetTime(time, false);
    const float expected = time < 1000 ? static_cast<float>(20 * time / 1000) : 80;
    EXPECT_FLOAT_EQ(props->Value(kParamOpacity), expected) << time;
  }
}

TEST(ZylKeyFrameEval, OneKeyFrameSetsItsValuesOnceAndTimeLeavesThem) {
  const TBlockDocument document(Block("Image").Add(KeyPoint("500").Key("grps", "3").Key("Opacity", "30").Key("Position", "5,6")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  EXPECT_EQ(props->Value(kParamOpacity), 30);
  EXPECT_EQ(props->Value(kParamPosY), 6);
  EXPECT_EQ(props->Value(kParamScaleY), 100);
  // With a single key frame its values are set at load, and later SetTime calls leave a value set
  // by hand untouched while still updating LastTime.
  props->SetValue(kParamOpacity, 42);
  props->SetTime(2000, false);
  EXPECT_EQ(props->Value(kParamOpacity), 42);
  props->SetTime(-5, false);
  EXPECT_EQ(props->Value(kParamOpacity), 42);
  EXPECT_EQ(props->LastTime(), -5);
}

TEST(ZylKeyFrameEval, PanInsideTheFrameFollowsTheZoom) {
  const TBlockDocument zooming(Block("Image")
                                   .Add(KeyPoint("0").Key("Zoom", "100").Key("OffsX", "0"))
                                   .Add(KeyPoint("1000").Key("Zoom", "200").Key("OffsX", "50")));
  const TRef<TZylObjectProps> props = LoadProps(zooming, Timing(1000));
  for (double f : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
    props->SetTime(1000 * f, false);
    const double zoom = 100 + 100 * f;
    EXPECT_FLOAT_EQ(props->Value(kParamFrameS), static_cast<float>(zoom));
    // With zoom = 100 + 100 f the denominator equals f, so every f above 0 expects FrameX 50. For
    // f = 0.25 that is 1 × 12.5 / 0.25. At f = 0 the formula would divide by zero, so 0 is
    // expected.
    const double expected = f == 0 ? 0 : (0.01 * 200 - 1) * 50 * f / (0.01 * zoom - 1);
    EXPECT_NEAR(props->Value(kParamFrameX), expected, 1e-4) << f;
  }
  const TBlockDocument flat(Block("Image")
                                .Add(KeyPoint("0").Key("Zoom", "100").Key("OffsX", "0"))
                                .Add(KeyPoint("1000").Key("Zoom", "100").Key("OffsX", "50")));
  const TRef<TZylObjectProps> linear = LoadProps(flat, Timing(1000));
  linear->SetTime(300, false);
  // With zoom held at 100 the pan is plain linear: 50 × 0.3 = 15.
  EXPECT_FLOAT_EQ(linear->Value(kParamFrameX), 15);
}

// Cubic Bézier in Bernstein form with end points p0 and p3 and control points c1 and c2.
double Bezier(double p0, double c1, double c2, double p3, double f) {
  const double u = 1 - f;
  return p0 * u * u * u + 3 * c1 * f * u * u + 3 * c2 * f * f * u + p3 * f * f * f;
}

TEST(ZylKeyFrameEval, SmoothingOneGivesTheCatmullRomCurve) {
  const double p[] = {10, 40, 100, 60};
  TBlockText block = Block("Image");
  for (int32_t i = 0; i < 4; ++i) block.Add(KeyPoint(std::to_string(1000 * i)).Key("Position", Number(p[i]) + ",0"));
  const TBlockDocument document(block);
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(4000));
  for (int32_t i = 0; i < 4; ++i) props->KeyFrames().At(i)->SetSmooth(1);
  for (double f : {0.0, 0.2, 0.5, 0.75, 1.0}) {
    props->SetTime(1000 + 1000 * f, false);
    // Catmull-Rom segment from p[1] to p[2]: f = 0 gives 40 and f = 1 gives 0.5 × (80 + 90 + 160 -
    // 130) = 100.
    const double catmullRom = 0.5 * (2 * p[1] + (-p[0] + p[2]) * f + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * f * f +
                                     (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * f * f * f);
    EXPECT_NEAR(props->Value(kParamPosX), catmullRom, 1e-4) << f;
    EXPECT_FLOAT_EQ(props->Value(kParamPosY), 0);
  }
}

TEST(ZylKeyFrameEval, AMiddleKeyFrameWithoutTheGroupIsSkippedButNeighboursTheCurve) {
  const TBlockDocument document(Block("Image")
                                    .Add(KeyPoint("0").Key("Position", "40,0"))
                                    .Add(OpacityAt("500", "50"))
                                    .Add(KeyPoint("1000").Key("Position", "0,0"))
                                    .Add(KeyPoint("2000").Key("Position", "100,0")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(500, false);
  // The key frame at 500 sets only opacity, so the position cursor spans key frames 0 and 2, and
  // 500 is halfway from 40 to 0.
  EXPECT_FLOAT_EQ(props->Value(kParamPosX), 20);  // straight from 40 to 0
  EXPECT_EQ(props->Cursor(kGroupPos).Lo, 0);
  EXPECT_EQ(props->Cursor(kGroupPos).Hi, 2);

  props->KeyFrames().At(2)->SetSmooth(1);
  props->KeyFrames().At(3)->SetSmooth(1);
  props->SetTime(1500, false);
  // The neighbour before key frame 2 sets no position: it contributes 0.
  const double c1 = 0 + (100 - 0) / 6.0;
  const double c2 = 100 - (100 - 0) / 6.0;
  // With these control points the value at 0.5 is 6.25 + 31.25 + 12.5 = 50.
  EXPECT_NEAR(props->Value(kParamPosX), Bezier(0, c1, c2, 100, 0.5), 1e-4);
}

// A multiplier standing in for an expression modifier.
class TFactorModifier : public TKeyFrameLink {
public:
  // Reads the factor from k (default 1) and the square flag from the modifier block. It counts as
  // active unless it aims at a whole group, and a group target is active only when it is the
  // group's time.
  bool Attach(TZylKeyFrame*, TIniObject* block, const TModTarget& target) override {
    TargetsGroup = target.TargetsGroup();
    Active = !TargetsGroup || target.IsTime;
    fSquare = IniGetBool(IniFindItem(block, u"square"), false);
    fFactor = IniGetFloat(IniFindItem(block, u"k"), 1);
    return true;
  }
  // Squares the value when the square flag is set, otherwise multiplies it by the factor.
  double Transform(double value) override { return fSquare ? value * value : value * fFactor; }

private:
  bool fSquare = false;
  double fFactor = 1;
};

TRef<TKeyFrameLink> MakeFactorModifier(TZylObjectProps*) { return MakeRef<TFactorModifier>(); }

class ZylKeyFrameEvalModifiers : public ::testing::Test {
protected:
  // Installs the factor modifier for each test and puts the previous maker back afterwards, so
  // other tests see the original hook.
  void SetUp() override { fPrevious = InstallHook(ObjectModHook, TObjectModMaker::Of<&MakeFactorModifier>()); }
  void TearDown() override { ObjectModHook = fPrevious; }

private:
  TObjectModMaker fPrevious;
};

TEST_F(ZylKeyFrameEvalModifiers, ModifiersOfTheLowKeyFrameBendValuesAndFractions) {
  const TBlockDocument document(
      Block("Image")
          .Add(KeyPoint("0")
                   .Key("Opacity", "0")
                   .Key("ScaleX", "100")
                   .Add(Block("Mod", "M").Key("dst", "Opacity").Key("k", "0.5"))
                   .Add(Block("Mod", "M").Key("dst", "Opacity").Key("k", "3"))
                   .Add(Block("Mod", "M").Key("dst", "Scale.t").Key("square", "1")))
          .Add(KeyPoint("1000").Key("Opacity", "100").Key("ScaleX", "200"))
          .Add(KeyPoint("2000").Key("Opacity", "40").Key("ScaleX", "200")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(500, false);
  // Both opacity modifiers of key frame 0 apply in block order.
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 75);            // 50 × 0.5 × 3
  EXPECT_DOUBLE_EQ(props->Cursor(kGroupScale).Frac, 0.25);     // squared
  // Scale.t squares the fraction 0.5 to 0.25, giving 100 + 100 × 0.25 for ScaleX; ScaleY is in no
  // key frame and keeps 100.
  EXPECT_FLOAT_EQ(props->Value(kParamScaleX), 125);
  EXPECT_FLOAT_EQ(props->Value(kParamScaleY), 100);
  props->SetTime(1500, false);
  // Halfway from 100 to 40.
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 70);  // key frame 1 has no modifier
  EXPECT_DOUBLE_EQ(props->Cursor(kGroupScale).Frac, 0.5);
}

TEST_F(ZylKeyFrameEvalModifiers, ASingleKeyFrameWithModifiersRunsThemAfterItsTime) {
  const TBlockDocument document(Block("Image").Add(KeyPoint("1000")
                                                       .Key("Opacity", "80")
                                                       .Add(Block("Mod", "M").Key("dst", "Opacity").Key("k", "0.5"))
                                                       .Add(Block("Mod", "M").Key("dst", "Pos.t").Key("square", "1"))));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  EXPECT_EQ(props->Value(kParamOpacity), 80);
  // After the single key frame at 1000 the fraction runs to the slide end: (2000 - 1000) / 2000 =
  // 0.5. Pos.t squares it to 0.25, and opacity is 80 × 0.5.
  props->SetTime(2000, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 40);
  EXPECT_DOUBLE_EQ(props->Cursor(kGroupPos).Frac, 0.25);
  EXPECT_DOUBLE_EQ(props->Cursor(kGroupOpacity).Frac, 0.5);
  EXPECT_EQ(props->Cursor(kGroupColor).Last, 0);
  // Before the key frame's time its modifiers are not applied.
  props->SetTime(500, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 80);
}

// Clears the cursors of the whole tree, so the next SetTime starts from nothing.
void ResetAllCursors(TZylObjectProps* props) {
  props->ResetCursors();
  for (int32_t i = 0; i < props->Children().Count(); ++i) ResetAllCursors(props->Children().At(i));
}

// Compares every value exactly and every group cursor, recursing through the children in order.
void ExpectSameState(const TZylObjectProps* a, const TZylObjectProps* b, double time) {
  for (int32_t p = 0; p < kParamCount; ++p) {
    ASSERT_EQ(a->Value(p), b->Value(p)) << "param " << p << " at " << time;
    // Without modifiers every value is its parameter's interpolation (with
    // one key frame or none the cursors are not moved).
    if (a->KeyFrames().Count() >= 2) {
      ASSERT_EQ(a->Value(p), a->InterpolateParam(p, a->Cursor(ParamInfo(p).Group))) << "param " << p << " at " << time;
    }
  }
  for (int32_t g = 0; g < kGroupCount; ++g) {
    ASSERT_EQ(a->Cursor(g).Lo, b->Cursor(g).Lo) << "group " << g << " at " << time;
    ASSERT_EQ(a->Cursor(g).Hi, b->Cursor(g).Hi) << "group " << g << " at " << time;
    ASSERT_EQ(a->Cursor(g).Frac, b->Cursor(g).Frac) << "group " << g << " at " << time;
  }
  ASSERT_EQ(a->Children().Count(), b->Children().Count());
  for (int32_t i = 0; i < a->Children().Count(); ++i)
    ExpectSameState(a->Children().At(i), b->Children().At(i), time);
}

TBlockText RandomObject(std::mt19937& random, int32_t depth, int32_t& serial) {
  // Times from -200 to 5200 reach beyond the 5000 slide, and zoom is kept at 100 or more.
  std::uniform_int_distribution<int32_t> count(0, 7), time(-200, 5200), groups(0, 255), value(-500, 500);
  TBlockText block = Child(depth == 0 ? "Image" : "Video", GuidText(++serial));
  const int32_t keyFrames = count(random);
  for (int32_t k = 0; k < keyFrames; ++k) {
    TBlockText keyPoint = KeyPoint(std::to_string(time(random)));
    keyPoint.Key("grps", std::to_string(groups(random)));
    keyPoint.Key("Opacity", std::to_string(value(random)))
        .Key("Position", std::to_string(value(random)) + "," + std::to_string(value(random)))
        .Key("ScaleX", std::to_string(value(random)))
        .Key("Zoom", std::to_string(100 + std::abs(value(random))))
        .Key("OffsX", std::to_string(value(random)))
        .Key("Blur", std::to_string(value(random)));
    // Every third key frame, starting at index 1, is stored after SlideEnd to mix origins.
    if (k % 3 == 1) keyPoint.Key("Origin", "SlideEnd");
    block.Add(keyPoint);
  }
  if (depth < 2)
    for (int32_t c = count(random) / 2; c > 0; --c) block.Add(RandomObject(random, depth + 1, serial));
  return block;
}

TEST(ZylKeyFrameEval, IncrementalEvaluationEqualsAFreshOne) {
  // A fixed seed makes the random document and times the same on every run.
  std::mt19937 random(20261215);
  int32_t serial = 0;
  const TBlockDocument document(RandomObject(random, 0, serial));
  const TRef<TZylObjectProps> moving = LoadProps(document, Timing(5000, 300, 400));
  const TRef<TZylObjectProps> fresh = LoadProps(document, Timing(5000, 300, 400));
  for (TZylObjectProps* props : {moving.Get(), fresh.Get()}) {
    props->UpdateAspect(640, 480);
    for (int32_t i = 0; i < props->KeyFrames().Count(); i += 2) props->KeyFrames().At(i)->SetSmooth(0.7f);
  }
  std::uniform_real_distribution<double> time(-500, 5500);
  for (int32_t i = 0; i < 500; ++i) {
    // Times are rounded to quarters and every 50th step returns to 900. The moving tree keeps its
    // cursors between steps, while the fresh one is reset each time.
    const double t = i % 50 == 0 ? 900 : std::nearbyint(time(random) * 4) / 4;
    moving->SetTime(t, true);
    ResetAllCursors(fresh.Get());
    fresh->SetTime(t, true);
    ExpectSameState(moving.Get(), fresh.Get(), t);
  }
}

TEST(ZylKeyFrameEval, ResolvePropsIdentifier) {
  const TBlockDocument document(Block("Image")
                                    .Add(KeyPoint("0").Key("Opacity", "10").Key("Position", "1,2").Key("ScaleY", "70"))
                                    .Add(KeyPoint("1000").Key("Opacity", "30")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  props->SetTime(250, false);
  const struct {
    const char* Text;
    bool TimeFlag;
    bool Found;
    double Value;
  } cases[] = {
      {"Opacity", false, true, 15}, {"pos.y", false, true, 1.5}, {"Scale.Y", false, true, 77.5},
      {"Pos", false, false, 0},     {"Pos", true, true, 0.25},  {"opacity", true, true, 0.25},
      {"Bogus", true, false, 0},    {"Pos.Q", false, false, 0}, {"Pos.X.Y", false, false, 0},
  };
  for (const auto& c : cases) {
    // The identifier is wrapped in other text and given by offset 2 and its length, so the lookup
    // must use only that span.
    const std::string text = std::string("((") + c.Text + "))";
    const TByteString bytes = TByteString::FromText(UString(text.begin(), text.end()));
    const TRef<TCalcFunc> getter =
        ResolvePropsIdentifier(props.Get(), bytes, 2, static_cast<int32_t>(std::string(c.Text).size()), c.TimeFlag);
    ASSERT_EQ(getter.Get() != nullptr, c.Found) << c.Text;
    if (!getter) continue;
    EXPECT_EQ(getter->ArgCount(), 0);
    EXPECT_FALSE(getter->CanFold());
    EXPECT_EQ(getter->Name().ToAnsi(), c.Text);
    // The returned getter is the only reference to itself, cannot be folded to a constant, and
    // pushes one value.
    EXPECT_EQ(getter->RefCount(), 1);
    TCalcStack stack;
    getter->Evaluate(stack);
    ASSERT_EQ(stack.Count, 1);
    EXPECT_DOUBLE_EQ(stack.Pop(), c.Value) << c.Text;
  }
}

}  // namespace
}  // namespace tamrel
