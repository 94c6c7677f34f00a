/*
 * Checks how expression modifiers on key frames change interpolated values. OpacityPair fades
 * opacity from 20 at 0 to 100 at 1000, so the unmodified value at 500 is 60. Each test loads such
 * a document, moves the props to a time with SetTime, and reads a value or inspects the first
 * TZylObjectMod. Other tests cover compile limits, smoothing-only group modifiers, block keys read
 * as constants until BumpRevision, and parameter descriptions and titles.
 */
#include "slides/keyframes/kxZylObjectMods.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/objtext/kxIni.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// Default id "{m}", so every modifier built here shares one identity unless one is given.
TBlockText Mod(const std::string& dst, const std::string& fn, const std::string& id = "{m}") {
  return Block("Mod", "Mod").Key("id", id).Key("dst", dst).Key("fn", fn);
}

TBlockText OpacityPair(const TBlockText& mod) {
  return Block("Image").Add(KeyPoint("0").Key("Opacity", "20").Add(mod)).Add(KeyPoint("1000").Key("Opacity", "100"));
}

// Assumes key frame 0 has at least one modifier and that it is a TZylObjectMod.
TZylObjectMod* FirstMod(const TZylObjectProps& props) {
  return static_cast<TZylObjectMod*>(props.KeyFrames().At(0)->ModAt(0));
}

float OpacityAt(const TBlockText& mod, double time) {
  const TBlockDocument document(OpacityPair(mod));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(time, false);
  return props->Value(kParamOpacity);
}

TEST(ZylObjectMods, ParameterModifiersMapTheInterpolatedValue) {
  // 5 bytes plus 125 pairs of "+0" make 255, and the final "0" makes 256. That is the longest
  // accepted text, and one more byte is rejected.
  std::string longest = "value";  // 256 bytes: value+0+0...+00
  while (longest.size() < 255) longest += "+0";
  longest += "0";
  const struct {
    const char* Name;
    TBlockText Modifier;
    float Opacity;  // at 500 ms: 60 unmodified
  } cases[] = {
      {"half", Mod("Opacity", "value / 2"), 30},
      {"library function", Mod("Opacity", "QSplineGraph(0.5, 0, 0, 1, 1) * value"), 30},
      {"another parameter", Mod("Opacity", "Opacity + Scale.X"), 160},
      {"disabled", Mod("Opacity", "0").Key("Disable", "1"), 60},
      {"256 bytes", Mod("Opacity", longest), 60},
      {"257 bytes", Mod("Opacity", longest + "0"), 0},
      {"malformed", Mod("Opacity", "value +"), 0},
      {"unknown name", Mod("Opacity", "nothing * 2"), 0},
      {"empty", Mod("Opacity", ""), 0},
      {"two values left", Mod("Opacity", "value, 1"), 0},
  };
  // "Opacity + Scale.X" reads 60 + 100 = 160, since ScaleX is at its default. Every expression
  // that fails to compile, whether too long, malformed, unknown, empty or leaving two values,
  // yields 0. A disabled modifier leaves the 60.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(OpacityAt(c.Modifier, 500), c.Opacity) << c.Name;
}

// An expression that is too long marks the modifier Invalid, compiles no commands and leaves it
// Active.
TEST(ZylObjectMods, InvalidExpressionsMarkTheModifier) {
  std::string tooLong(257, '1');
  const TBlockDocument document(OpacityPair(Mod("Opacity", tooLong)));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  const TZylObjectMod* mod = FirstMod(*props);
  ASSERT_NE(mod, nullptr);
  EXPECT_TRUE(mod->Invalid);
  EXPECT_TRUE(mod->Active);
  EXPECT_EQ(mod->Cmds().Count(), 0);
}

// At 500 the group fraction 0.5 becomes 0.5 × 0.5 = 0.25 for every Scale parameter: ScaleX 0 + 100
// × 0.25 = 25, and ScaleY 100 + 200 × 0.25 = 150.
TEST(ZylObjectMods, AFractionModifierEasesEveryParameterOfItsGroup) {
  const TBlockDocument document(Block("Image")
                                    .Add(KeyPoint("0").Key("ScaleX", "0").Key("ScaleY", "100").Add(Mod("Scale.t", "t * t")))
                                    .Add(KeyPoint("1000").Key("ScaleX", "100").Key("ScaleY", "300")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(500, false);
  EXPECT_DOUBLE_EQ(props->Cursor(kGroupScale).Frac, 0.25);
  EXPECT_FLOAT_EQ(props->Value(kParamScaleX), 25);
  EXPECT_FLOAT_EQ(props->Value(kParamScaleY), 150);
}

// At 250, t is the Pos fraction 0.25, giving 250, and Opacity.t adds its own fraction of 0.25.
TEST(ZylObjectMods, TheLetterTIsTheFractionOfTheTargetsOwnGroup) {
  const TBlockDocument document(Block("Image")
                                    .Add(KeyPoint("0").Key("Position", "0,0").Add(Mod("Pos.X", "t * 1000 + Opacity.t")))
                                    .Add(KeyPoint("1000").Key("Position", "100,0")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(250, false);
  // Opacity is set by both key frames too (grps defaults to every group).
  EXPECT_FLOAT_EQ(props->Value(kParamPosX), 250.25f);
}

// Only fn "smooth" in lower case counts. It needs a Smooth percentage and no Disable. In every
// case the modifier stays inactive, targets a group and compiles nothing.
TEST(ZylObjectMods, ASmoothGroupModifierOnlySetsTheKeyFramesSmoothing) {
  const struct {
    const char* Name;
    TBlockText Modifier;
    float Smooth;
  } cases[] = {
      {"smooth 50", Mod("Pos.", "smooth").Key("Smooth", "50"), 0.5f},
      {"no percent", Mod("Pos.", "smooth"), 0},
      {"disabled", Mod("Pos.", "smooth").Key("Smooth", "50").Key("Disable", "1"), 0},
      {"case matters", Mod("Pos.", "Smooth").Key("Smooth", "50"), 0},
  };
  for (const auto& c : cases) {
    const TBlockDocument document(Block("Image").Add(KeyPoint("0").Add(c.Modifier)).Add(KeyPoint("1000")));
    const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
    EXPECT_FLOAT_EQ(props->KeyFrames().At(0)->Smooth(), c.Smooth) << c.Name;
    const TZylObjectMod* mod = FirstMod(*props);
    ASSERT_NE(mod, nullptr) << c.Name;
    EXPECT_FALSE(mod->Active) << c.Name;
    EXPECT_TRUE(mod->TargetsGroup) << c.Name;
    EXPECT_EQ(mod->Cmds().Count(), 0) << c.Name;  // never compiled, never run
  }
}

// k is read once as 3. Editing the block and reloading still gives 3 at any time, and only
// BumpRevision followed by a reload picks up 7.
TEST(ZylObjectMods, BlockKeysAreConstantsUntilTheRevisionIsBumped) {
  const TBlockDocument document(OpacityPair(Mod("Opacity", "k").Key("k", "3")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  props->SetTime(500, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 3);

  TIniObject* modBlock = FirstMod(*props)->Block();
  IniSetString(IniFindItem(modBlock, u"k"), u"7");
  props->Load(document.Root(), Timing(3000));
  props->SetTime(400, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 3);

  FirstMod(*props)->BumpRevision();
  props->Load(document.Root(), Timing(3000));
  props->SetTime(500, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 7);
}

TEST(ZylObjectMods, DescriptionsTitlesAndParameterText) {
  const TBlockDocument document(OpacityPair(Mod("Opacity", "value * k")
                                                .Key("k", "1")
                                                .Key("Preset", "Fade")
                                                .Key("pcount", "4")
                                                .Key("pinfo0", "name:Factor;id:k;type:float;range:0,10,1")
                                                .Key("pinfo1", "name:Broken;type:Matrix")
                                                .Key("pinfo2", "no separator")
                                                .Key("pinfo3", "name:Label;id:lbl;type:String;")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
  TZylObjectMod* mod = FirstMod(*props);
  // pcount is 4, but the Matrix entry and the entry without separators are dropped, leaving Factor
  // and Label. "range:0,10,1" gives min, max and default.
  ASSERT_EQ(mod->ParamCount(), 2);
  const TFilterParamInfo& factor = mod->GetParamInfos()[0];
  EXPECT_EQ(factor.Title, u"Factor");
  EXPECT_EQ(factor.Key, TByteString::FromText(u"k"));
  EXPECT_EQ(factor.Type, kParamFloat);
  EXPECT_EQ(factor.Min, 0);
  EXPECT_EQ(factor.Max, 10);
  EXPECT_EQ(factor.Default, 1);
  const TFilterParamInfo& label = mod->GetParamInfos()[1];
  EXPECT_EQ(label.Type, kParamString);
  EXPECT_EQ(label.Max, 0);

  // A parameter target titles with the parameter's name.
  EXPECT_EQ(mod->GetTitle(), u"Opacity: Mod");
  EXPECT_EQ(mod->GetParamText(0), u"1");
  // Writing the same text returns 0 and a different one returns 2. Writing also removes Preset and
  // sets $rev to 1, so the reload picks up k = 4: 60 × 4 = 240.
  EXPECT_EQ(mod->SetParamText(0, u"1"), 0);
  EXPECT_EQ(mod->SetParamText(0, u"4"), 2);
  EXPECT_EQ(IniFindItem(mod->Block(), u"Preset"), nullptr);
  EXPECT_EQ(IniGetInt64(IniFindItem(mod->Block(), u"$rev"), 0), 1);
  props->Load(document.Root(), Timing(3000));
  props->SetTime(500, false);
  EXPECT_FLOAT_EQ(props->Value(kParamOpacity), 240);
}

TEST(ZylObjectMods, FractionModifiersTitleWithTheirPreset) {
  const struct {
    const char* Preset;
    const char16_t* Title;
  } cases[] = {{"", u"Mod"}, {"EaseIn", u"Mod: EaseIn"}, {"Easing#Quadratic", u"Mod: Quadratic"}};
  for (const auto& c : cases) {
    const TBlockDocument document(
        Block("Image").Add(KeyPoint("0").Add(Mod("Scale.t", "t").Key("Preset", c.Preset))).Add(KeyPoint("9")));
    const TRef<TZylObjectProps> props = LoadProps(document, Timing(3000));
    EXPECT_EQ(FirstMod(*props)->GetTitle(), c.Title) << c.Preset;
  }
}

}  // namespace
}  // namespace tamrel
