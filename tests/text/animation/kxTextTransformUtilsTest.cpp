/*
 * Tests the glyph animator, which turns a progress between 0 and 1 into draw parameters for one
 * piece of text. It covers the built-in and resource-backed styles turned into JSON, the smoothing
 * modes, reading key frames and parameter values from JSON, evaluating at a progress, and writing
 * back. The helpers build an animator from a style name or a JSON text and draw it into a piece of
 * given corner and size. A fixture routes resource lookups to a map for its tests and restores the
 * previous hook afterwards.
 */
#include "text/animation/kxTextTransformUtils.h"

#include <gtest/gtest.h>

#include <map>

#include "core/text/kxByteString.h"
#include "core/text/macStringUtils.h"
#include "formats/json/kxJSON.h"
#include "text/animation/EffectResourceText.h"

namespace tamrel {
namespace {

// `index` is an out value: the style lookup sets it to the built-in index, or to -1 for a style
// that is not built in. `Mirrored` is set after construction, so the JSON itself never carries it.
TRef<TGlyphAnimator> StyleAnimator(const UString& name, bool mirrored) {
  int32_t index = -1;
  TRef<TJSONItem> json = GlyphStyleToJSON(name, mirrored, index);
  EXPECT_TRUE(json) << "style " << TextToAnsi(name);
  auto animator = MakeRef<TGlyphAnimator>(json.Get());
  animator->Mirrored = mirrored;
  return animator;
}

TRef<TGlyphAnimator> FromText(const char16_t* text) {
  TRef<TJSONItem> json = JSONParse(TByteString::FromText(text));
  EXPECT_TRUE(json);
  return MakeRef<TGlyphAnimator>(json.Get());
}

// `params` is zero-initialised, so any field that `ComputeDrawParams` leaves alone reads as 0.
TGlyphDrawParams Draw(TGlyphAnimator& animator, double v, int32_t x, int32_t y, float w, float h) {
  animator.SetProgress(v);
  TGlyphDrawParams params{};
  animator.ComputeDrawParams(params, x, y, w, h);
  return params;
}

TEST(GlyphAnimatorTest, BuiltInStylesAtAProgress) {
  struct TCase {
    const char16_t* Style;
    bool Mirrored;
    double Progress;
    float Opacity;
    float ZoomX, ZoomY;
    T3DPoint Position;  // for a 40 x 60 piece at (10, 20)
  };
  // Worked values for the 40 x 60 piece at (10, 20): the rest position (30, 50) is the corner plus
  // half the size, the same point as `Center` (20, 30). SlideUp at 0.5 puts y at 50 + 15, which is
  // 50 % of half the height. Mirrored ZoomIn scales by 1.25 instead of 0.75.
  const TCase cases[] = {
      {u"Fade", false, 0.25, 0.25f, 1, 1, {30, 50, 0}},
      {u"ZoomIn", false, 0.5, 0.75f, 0.75f, 0.75f, {30, 50, 0}},
      {u"ZoomIn", true, 0.5, 0.75f, 1.25f, 1.25f, {30, 50, 0}},
      {u"ZoomOut", false, 0.5, 0.75f, 1.25f, 1.25f, {30, 50, 0}},
      {u"SlideUp", false, 0.5, 0.75f, 1, 1, {30, 65, 0}},
      {u"SlideDown", false, 0.5, 0.75f, 1, 1, {30, 35, 0}},
      // The mirrored motion comes from the other side.
      {u"SlideUp", true, 0.5, 0.75f, 1, 1, {30, 35, 0}},
      // Half the height (30), not half the width, is the horizontal unit: 50 % of it.
      {u"SlideLeft", false, 0.5, 0.75f, 1, 1, {45, 50, 0}},
      {u"SlideRight", false, 0.5, 0.75f, 1, 1, {15, 50, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TextToAnsi(c.Style) + (c.Mirrored ? " mirrored" : ""));
    auto animator = StyleAnimator(c.Style, c.Mirrored);
    const TGlyphDrawParams params = Draw(*animator, c.Progress, 10, 20, 40, 60);
    EXPECT_NEAR(params.Opacity, c.Opacity, 1e-6);
    EXPECT_NEAR(params.AxisX.X, c.ZoomX, 1e-6);
    EXPECT_NEAR(params.AxisY.Y, c.ZoomY, 1e-6);
    EXPECT_NEAR(params.Position.X, c.Position.X, 1e-4);
    EXPECT_NEAR(params.Position.Y, c.Position.Y, 1e-4);
    EXPECT_NEAR(params.Position.Z, c.Position.Z, 1e-4);
    EXPECT_NEAR(params.Center.X, 20, 1e-4);
    EXPECT_NEAR(params.Center.Y, 30, 1e-4);
    EXPECT_EQ(params.Blur, 0);
  }
}

TEST(GlyphAnimatorTest, SmoothingModes) {
  struct TCase {
    int32_t Mode;
    double Progress;
    double Smoothed;
  };
  // Worked values: mode 1 squares (0.3 gives 0.09), and mode 2 gives 1 - (1 - v)^2 (0.3 gives
  // 0.51). Mode 3 gives 2v^2 below one half and 1 - 2(1 - v)^2 above it (0.25 gives 0.125, 0.75
  // gives 0.875). The unknown mode 7 stays linear. `Smoothed` is clamped to 0..1, while `Progress`
  // keeps the raw value.
  const TCase cases[] = {
      {0, 0.3, 0.3},  {1, 0.3, 0.09},  {2, 0.3, 0.51}, {3, 0.25, 0.125},
      {3, 0.75, 0.875}, {7, 0.3, 0.3}, {2, -1, 0},      {1, 1.5, 1},
  };
  for (const TCase& c : cases) {
    auto animator = MakeRef<TGlyphAnimator>();
    animator->SetSmoothing(c.Mode);
    animator->SetProgress(c.Progress);
    EXPECT_NEAR(animator->Smoothed, c.Smoothed, 1e-12) << c.Mode << " at " << c.Progress;
    EXPECT_EQ(animator->Progress, c.Progress);
  }
}

TEST(GlyphAnimatorTest, OutsideTheMotionTheGlyphRestsWithTheProgressAsOpacity) {
  auto animator = StyleAnimator(u"SlideUp", false);
  // At the ends of the motion, the piece is drawn at its corner, unscaled, with a centre of 0 and
  // an opacity equal to the progress.
  for (double v : {0.0, 1.0}) {
    const TGlyphDrawParams params = Draw(*animator, v, 10, 20, 40, 60);
    EXPECT_EQ(params.Opacity, v);
    EXPECT_EQ(params.Position.X, 10);
    EXPECT_EQ(params.Position.Y, 20);
    EXPECT_EQ(params.AxisX.X, 1);
    EXPECT_EQ(params.AxisY.Y, 1);
    EXPECT_EQ(params.Center.X, 0);
  }
  animator->SetProgress(1);
  // At progress 1 the values are the rest values: opacity 100, which is the table's maximum for
  // opacity, and pan 0.
  EXPECT_EQ(animator->ValueOf(kGlyphOpOpacity).X, 100);
  EXPECT_EQ(animator->ValueOf(kGlyphOpPan).Y, 0);
}

TEST(GlyphAnimatorTest, RotationsTurnTheAxesInTheirOrder) {
  struct TCase {
    const char16_t* Json;
    bool Mirrored;
    T3DVector AxisX, AxisY;
  };
  // At v = 0.5 with linear smoothing a rotation of 180 at key frame 0 has
  // come halfway back: 90 degrees.
  const TCase cases[] = {
      {u"{kf:[0],par:{rot0:{x:180},op0:{x:100}}}", false, {0, 1, 0}, {-1, 0, 0}},
      {u"{kf:[0],par:{rot0:{x:180},op0:{x:100}}}", true, {0, -1, 0}, {1, 0, 0}},
      {u"{kf:[0],par:{rot0:{y:180},op0:{x:100}}}", false, {0, 0, 1}, {0, 1, 0}},
      {u"{kf:[0],par:{rot0:{z:180},op0:{x:100}}}", false, {1, 0, 0}, {0, 0, -1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TextToAnsi(c.Json));
    auto animator = FromText(c.Json);
    animator->Mirrored = c.Mirrored;
    // A 90-degree rotation about x swaps the axes within the plane. Mirroring reverses the turn,
    // so both axes change sign.
    const TGlyphDrawParams params = Draw(*animator, 0.5, 0, 0, 10, 10);
    EXPECT_NEAR(params.AxisX.X, c.AxisX.X, 1e-6);
    EXPECT_NEAR(params.AxisX.Y, c.AxisX.Y, 1e-6);
    EXPECT_NEAR(params.AxisX.Z, c.AxisX.Z, 1e-6);
    EXPECT_NEAR(params.AxisY.X, c.AxisY.X, 1e-6);
    EXPECT_NEAR(params.AxisY.Y, c.AxisY.Y, 1e-6);
    EXPECT_NEAR(params.AxisY.Z, c.AxisY.Z, 1e-6);
    EXPECT_NEAR(params.Opacity, 1, 1e-6);
  }
}

TEST(GlyphAnimatorTest, KeyFramesAndValuesFromJSON) {
  auto animator = FromText(u"{kf:[0.5,0.25],par:{op:{x:10},pan2:{x:1,y:2,z:3},sz1:{x:5,y:6,z:7},blr0:{x:4,y:9}}}");
  // "op" has no digits: key frame 0. "pan2" lies beyond two key frames: time 1.
  const TGlyphParamList* op = animator->ListOf(kGlyphOpOpacity);
  ASSERT_TRUE(op);
  ASSERT_EQ(op->Count(), 1);
  EXPECT_EQ(op->Items[0]->KeyFrame, 0);
  EXPECT_EQ(op->Items[0]->Time(), 0.5);
  const TGlyphParamList* pan = animator->ListOf(kGlyphOpPan);
  ASSERT_TRUE(pan);
  EXPECT_EQ(pan->Items[0]->Time(), 1.0);
  EXPECT_EQ(pan->Items[0]->Value.Z, 3);
  // Components beyond the parameter's are not read.
  const TGlyphParamList* zoom = animator->ListOf(kGlyphOpZoom);
  EXPECT_EQ(zoom->Items[0]->Value.Y, 6);
  EXPECT_EQ(zoom->Items[0]->Value.Z, 0);
  EXPECT_EQ(animator->ListOf(kGlyphOpBlur)->Items[0]->Value.Y, 0);
  EXPECT_EQ(animator->ParamCount, 4);
}

TEST(GlyphAnimatorTest, BadParameterMembersAreSkipped) {
  auto animator =
      FromText(u"{\"kf\":[0],\"par\":{\"Op0\":{\"x\":1},\"opx\":{\"x\":1},\"op-1\":{\"x\":1},\"op0x\":{\"x\":1},"
               u"\"op1\":5,\"op2\":\"a\",\"zz\":{\"x\":1},\"sz0\":{\"x\":50}}}");
  // Rejected members: an upper-case key, a non-digit suffix, a negative index, trailing letters,
  // non-object values and an unknown key. Once "sz0" is read, no fallback opacity value is added.
  EXPECT_FALSE(animator->ListOf(kGlyphOpOpacity));
  ASSERT_TRUE(animator->ListOf(kGlyphOpZoom));
  EXPECT_EQ(animator->ParamCount, 1);
}

TEST(GlyphAnimatorTest, AnimationsWithoutValuesFade) {
  // Each text lacks usable values, so each falls back to a single key frame at 0 holding opacity
  // 0. Drawing at 0.4 then gives 0.4, or 1 - 0.6^2 = 0.64 under smoothing 2. A default-built
  // animator likewise holds one value.
  for (const char16_t* text : {u"{}", u"{sm:2}", u"{kf:5,par:[1]}", u"{par:{}}", u"{par:{op0:[]}}",
                              u"{par:{sz0:[],pan1:[2]}}"}) {
    SCOPED_TRACE(TextToAnsi(text));
    auto animator = FromText(text);
    ASSERT_EQ(animator->KeyFrames.Count(), 1);
    EXPECT_EQ(animator->KeyFrames.Frames[0], 0);
    ASSERT_TRUE(animator->ListOf(kGlyphOpOpacity));
    EXPECT_EQ(animator->ListOf(kGlyphOpOpacity)->Items[0]->Value.X, 0);
    EXPECT_NEAR(Draw(*animator, 0.4, 0, 0, 8, 8).Opacity, animator->Smoothing == 2 ? 0.64 : 0.4, 1e-6);
  }
  auto empty = MakeRef<TGlyphAnimator>();
  EXPECT_EQ(empty->ParamCount, 1);
}

TEST(GlyphAnimatorTest, EqualTimesKeepTheirOrderOfInsertion) {
  auto animator = MakeRef<TGlyphAnimator>();
  // After `Clear`, the key frames 0.5, 0.2 and 0.5 get indexes 0, 1 and 2. Index 7 lies beyond
  // them, so it takes time 1. Sorting by time gives early, first, second, late, with the two 0.5
  // values kept in insertion order, and `ListIndex` follows each new position. Operations 0 and
  // `kGlyphOpCount` are outside the valid range 1..count-1 and yield null.
  animator->Clear();
  animator->KeyFrames.Add(0.5);
  animator->KeyFrames.Add(0.2);
  animator->KeyFrames.Add(0.5);
  TGlyphParam* first = animator->AddValue(kGlyphOpPan, 0)->SetValue({1, 0, 0});
  TGlyphParam* early = animator->AddValue(kGlyphOpPan, 1)->SetValue({2, 0, 0});
  TGlyphParam* second = animator->AddValue(kGlyphOpPan, 2)->SetValue({3, 0, 0});
  TGlyphParam* late = animator->AddValue(kGlyphOpPan, 7)->SetValue({4, 0, 0});
  const TGlyphParamList* pan = animator->ListOf(kGlyphOpPan);
  ASSERT_EQ(pan->Count(), 4);
  EXPECT_EQ(pan->Items[0].Get(), early);
  EXPECT_EQ(pan->Items[1].Get(), first);
  EXPECT_EQ(pan->Items[2].Get(), second);
  EXPECT_EQ(pan->Items[3].Get(), late);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pan->Items[i]->ListIndex, i);
  EXPECT_EQ(animator->AddValue(0, 0), nullptr);
  EXPECT_EQ(animator->AddValue(kGlyphOpCount, 0), nullptr);
}

TEST(GlyphAnimatorTest, EvaluationBetweenAndAfterKeyFrames) {
  // Pan x: 100 at 0.2, -100 at 0.6, then back to rest (0) at 1.
  auto animator = FromText(u"{kf:[0.2,0.6],par:{pan0:{x:100},pan1:{x:-100},op0:{x:100}}}");
  struct TCase {
    double Progress;
    float PanX;
  };
  // Before the first key frame the pan holds 100. Between the two frames it is linear, so 0.4
  // gives 0. After the last frame it eases towards rest at 1: 0.8 gives -50, and 0.99 gives -100 *
  // 0.01 / 0.4 = -2.5.
  const TCase cases[] = {{0.1, 100}, {0.2, 100}, {0.4, 0}, {0.6, -100}, {0.8, -50}, {0.99, -2.5}};
  for (const TCase& c : cases) {
    animator->SetProgress(c.Progress);
    EXPECT_NEAR(animator->ValueOf(kGlyphOpPan).X, c.PanX, 1e-4) << c.Progress;
  }
}

TEST(GlyphAnimatorTest, WriteThenReadKeepsKeyFramesAndValues) {
  const char16_t* source =
      u"{sm:3,glasp:1.5,kf:[0,0.333333,0.75],par:{pan1:{x:1.123456,y:-2,z:3},op0:{x:0},rot2:{x:0,z:45},"
      u"ctr0:{x:0,y:5},blr1:{x:4}}}";
  auto animator = FromText(source);
  TRef<TJSONItem> written = animator->ToJSON();
  const std::string text = JSONToText(written.Get());
  // Numbers are written with at most five decimals (0.333333 becomes 0.33333, 1.123456 becomes
  // 1.12346). Parameters are written in operation order (pan, rot, ctr, op, blr), not in source
  // order.
  EXPECT_EQ(text,
            "{sm:3,glasp:1.5,kf:[0,0.33333,0.75],par:{pan1:{x:1.12346,y:-2,z:3},rot2:{x:0,z:45},ctr0:{x:0,y:5},"
            "op0:{x:0},blr1:{x:4}}}");
  auto again = MakeRef<TGlyphAnimator>(written.Get());
  EXPECT_EQ(again->Smoothing, 3);
  EXPECT_EQ(again->GlyphAspect, 1.5f);
  ASSERT_EQ(again->KeyFrames.Count(), 3);
  EXPECT_NEAR(again->KeyFrames.Frames[1], 0.33333, 1e-12);
  for (int32_t op = 1; op < kGlyphOpCount; ++op) {
    const TGlyphParamList* a = animator->ListOf(op);
    const TGlyphParamList* b = again->ListOf(op);
    ASSERT_EQ(a == nullptr, b == nullptr) << op;
    if (!a) continue;
    ASSERT_EQ(a->Count(), b->Count());
    for (int32_t i = 0; i < a->Count(); ++i) {
      EXPECT_EQ(a->Items[i]->KeyFrame, b->Items[i]->KeyFrame);
      // X alone is compared loosely because 1.123456 was rounded on writing.
      EXPECT_NEAR(a->Items[i]->Value.X, b->Items[i]->Value.X, 1e-5);
      EXPECT_EQ(a->Items[i]->Value.Y, b->Items[i]->Value.Y);
      EXPECT_EQ(a->Items[i]->Value.Z, b->Items[i]->Value.Z);
    }
  }
}

TEST(GlyphAnimatorTest, LoadFromTextRejectsEmptyAndBrokenTexts) {
  auto animator = MakeRef<TGlyphAnimator>();
  // An empty or truncated text is refused. A valid text then loads its values.
  EXPECT_FALSE(animator->LoadFromText(u""));
  EXPECT_FALSE(animator->LoadFromText(u"{kf:[0"));
  EXPECT_TRUE(animator->LoadFromText(u"{kf:[0],par:{sz0:{x:10,y:20}}}"));
  EXPECT_EQ(animator->ListOf(kGlyphOpZoom)->Items[0]->Value.Y, 20);
}

TEST(GlyphOpTableTest, KeysAreMatchedExactly) {
  struct TCase {
    const char16_t* Key;
    int32_t Index;  // 0: not found
  };
  // Keys must match exactly, case included. Their indexes run from pan (1) to blr (6).
  const TCase cases[] = {{u"pan", 1}, {u"sz", 2}, {u"rot", 3}, {u"ctr", 4}, {u"op", 5},
                         {u"blr", 6}, {u"Pan", 0}, {u"", 0},   {u"opx", 0}};
  for (const TCase& c : cases) {
    int32_t index = 0;
    EXPECT_EQ(FindOpByKey(c.Key, index), c.Index != 0) << TextToAnsi(c.Key);
    if (c.Index != 0) { EXPECT_EQ(index, c.Index); }
  }
  EXPECT_EQ(GlyphOpInfo(kGlyphOpRotate)->Letters, u"CYX");
  EXPECT_EQ(GlyphOpInfo(kGlyphOpZoom)->Letters, u"XY");
  EXPECT_EQ(GlyphOpInfo(kGlyphOpOpacity)->MaxValue, 100);
  EXPECT_EQ(GlyphOpInfo(0), nullptr);
}

// --- Styles from the effect manager's resources ---

std::map<UString, std::pair<UString, UString>>* gResources = nullptr;

// The hook answers only the "TextGlyphStyle" kind. Field 0 yields the entry's stored name, and any
// other field yields its JSON text.
UString ResourceText(const UString& kind, const UString& name, int32_t field) {
  if (kind != u"TextGlyphStyle" || !gResources) return {};
  auto it = gResources->find(name);
  if (it == gResources->end()) return {};
  return field == 0 ? it->second.first : it->second.second;
}

class GlyphStyleResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    gResources = &fResources;
    // The previous hook is kept so that `TearDown` can put it back. Without that, later tests such
    // as the one expecting no hook would see this map.
    fPrevious = InstallHook(EffectResourceTextHook, TEffectResourceTextHook::Of<&ResourceText>());
  }
  void TearDown() override {
    EffectResourceTextHook = fPrevious;
    gResources = nullptr;
  }
  std::map<UString, std::pair<UString, UString>> fResources;
  TEffectResourceTextHook fPrevious;
};

TEST_F(GlyphStyleResourceTest, StylesFromResources) {
  fResources[u"Drop"] = {u"Drop", u"{sm:1,kf:[0],par:{pan0:{y:-300}}}"};
  fResources[u"Broken"] = {u"Broken", u"{kf:"};
  fResources[u"NoEntry"] = {u"", u"{sm:1,kf:[0],par:{pan0:{y:-300}}}"};
  int32_t index = 5;
  // A style taken from a resource reports index -1. Its written JSON gains the missing pan x as 0,
  // while `GlyphStyleText` gives the quoted form.
  TRef<TJSONItem> json = GlyphStyleToJSON(u"Drop", false, index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(JSONToText(json.Get()), "{sm:1,kf:[0],par:{pan0:{x:0,y:-300}}}");
  EXPECT_EQ(GlyphStyleText(u"Drop"), u"{\"sm\":1,\"kf\":[0],\"par\":{\"pan0\":{\"x\":0,\"y\":-300}}}");
  // A broken JSON, an empty name field, an unknown name and a lower-case built-in name all yield
  // no style and empty text, and each resets `index` to -1.
  for (const char16_t* missing : {u"Broken", u"NoEntry", u"Other", u"fade"}) {
    EXPECT_FALSE(GlyphStyleToJSON(missing, false, index)) << TextToAnsi(missing);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(GlyphStyleText(missing), u"");
  }
  // A built-in name wins over a resource of the same name.
  fResources[u"Fade"] = {u"Fade", u"{kf:[0],par:{sz0:{x:1}}}"};
  json = GlyphStyleToJSON(u"Fade", false, index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(JSONToText(json.Get()), "{kf:[0],par:{op0:{x:0}}}");
}

TEST(GlyphStyleTest, WithoutAHookOnlyBuiltInStylesExist) {
  // With no hook installed, resource text is empty. Each built-in name maps back to its own index,
  // and the name one past the last is empty.
  EXPECT_EQ(GetEffectResourceText(u"TextGlyphStyle", u"Fade", 0), u"");
  for (int32_t i = 0; i < kBuiltInGlyphStyleCount; ++i) {
    int32_t index = -1;
    EXPECT_TRUE(GlyphStyleToJSON(BuiltInGlyphStyleName(i), false, index));
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(BuiltInGlyphStyleName(kBuiltInGlyphStyleCount), u"");
  EXPECT_EQ(GlyphStyleText(u"ZoomRotate"),
            u"{\"sm\":2,\"kf\":[0],\"par\":{\"sz0\":{\"x\":0},\"rot0\":{\"x\":-360},\"op0\":{\"x\":0}}}");
}

}  // namespace
}  // namespace tamrel
