/*
 * Exercises how TZylObjectProps reads key frames, values, children, modifiers and filters from
 * block documents. Each test builds a document with the KeyFrameDocuments helpers, loads it with
 * LoadProps under a Timing, and checks what was read. The reload tests call Load again on the same
 * props and compare object identities and reference counts to see what is kept and what is
 * released. The link tests put TTestLink makers into ObjectFilterHook and ObjectModHook and then
 * put the previous makers back, so later tests see the hooks unchanged.
 */
#include "slides/keyframes/kxZylKeyFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using namespace tamrel::testing;

// The expectations put the slide end at 5000, the previous effect's end at 700 and the next
// effect's begin at 4700, which is 300 before the end. Origin names match in any case, and an
// unknown or missing origin counts from 0. The time is truncated, so "1500.9" from SlideEnd gives
// 6500 and "40.99" gives 40. A malformed or empty time reads as 0, which leaves just the origin,
// such as 5000 or 700.
TEST(ZylKeyFrames, KeyFrameTimesResolveAgainstTheirOrigins) {
  const struct {
    const char* Origin;
    const char* Time;
    double Expected;
  } cases[] = {
      {"SlideEnd", "1500.9", 6500},        {"slidebegin", "250", 250},       {"PrevEffectEnd", "100", 800},
      {"NextEffectBegin", "-200", 4500},   {"Elsewhere", "300", 300},        {nullptr, "40.99", 40},
      {"SlideEnd", "abc", 5000},           {"PREVEFFECTEND", "", 700},
  };
  for (const auto& c : cases) {
    TBlockText keyPoint = KeyPoint(c.Time);
    if (c.Origin) keyPoint.Key("Origin", c.Origin);
    const TBlockDocument document(Block("Image").Add(keyPoint));
    // Each case loads a fresh one-block document, so no state carries from one case to the next.
    const TRef<TZylObjectProps> props = LoadProps(document, Timing(5000, 700, 300));
    ASSERT_EQ(props->KeyFrames().Count(), 1);
    EXPECT_EQ(props->KeyFrames().At(0)->Time(), c.Expected) << c.Time << " from " << (c.Origin ? c.Origin : "-");
  }
}

// The lower-case "text" still gives the text kind, and the "keypoint" block becomes a key frame
// rather than a child object.
TEST(ZylKeyFrames, ClassTextsAreComparedIgnoringCase) {
  const TBlockDocument document(Block("text").Add(Block("keypoint", "KeyPoint1").Key("Time", "10")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  EXPECT_EQ(props->Kind(), kKindText);
  EXPECT_EQ(props->KeyFrames().Count(), 1);
  EXPECT_EQ(props->Children().Count(), 0);
}

// Times 500, 100, 500, 500 with opacities 1 to 4 must sort to 2, 1, 3, 4: the sort is stable, so
// equal times keep their block order.
TEST(ZylKeyFrames, SortingKeepsTheBlockOrderOfEqualTimes) {
  const TBlockDocument document(Block("Box")
                                    .Add(KeyPoint("500").Key("Opacity", "1"))
                                    .Add(KeyPoint("100").Key("Opacity", "2"))
                                    .Add(KeyPoint("500").Key("Opacity", "3"))
                                    .Add(KeyPoint("500").Key("Opacity", "4")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  const TZylKeyFrameList& list = props->KeyFrames();
  ASSERT_EQ(list.Count(), 4);
  const float expected[] = {2, 1, 3, 4};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.At(i)->ValueOf(kParamOpacity), expected[i]);
    // After sorting, each key frame's Index matches its new position.
    EXPECT_EQ(list.At(i)->Index(), i);
  }
  // The list is flagged for renumbering after the sort, and At returns nullptr for any index
  // outside 0 to Count-1.
  EXPECT_TRUE(list.NeedsRenumber);
  EXPECT_EQ(list.At(4), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
}

// The kind caps the group mask: 255 becomes 127 for Text, 63 for an unknown class, 0 for Splitter,
// and stays 255 for Image. Video cuts 65535 down to 255, and a malformed "x" on Text behaves like
// 255.
TEST(ZylKeyFrames, TheKindReducesTheGroupMask) {
  const struct {
    const char* Class;
    const char* Groups;
    uint32_t Expected;
  } cases[] = {
      {"Text", "255", 127}, {"Gizmo", "255", 63}, {"Splitter", "255", 0}, {"Image", "255", 255},
      {"Video", "65535", 255}, {"Box", "3", 3},   {"MaskContent", "1", 0}, {"Text", "x", 127},
  };
  for (const auto& c : cases) {
    const TBlockDocument document(Block(c.Class).Add(KeyPoint("0").Key("grps", c.Groups).Key("Opacity", "40")));
    const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
    const TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
    EXPECT_EQ(keyFrame->Groups(), c.Expected) << c.Class << " " << c.Groups;
    float opacity = 0;
    // Per these cases, bit 0 of the mask decides whether the key frame holds its opacity. Without
    // that bit GetValue fails and leaves the opacity default of 100.
    EXPECT_EQ(TZylKeyFrame::GetValue(keyFrame, kParamOpacity, opacity), (c.Expected & 1) != 0) << c.Class;
    EXPECT_EQ(opacity, c.Expected & 1 ? 40 : 100) << c.Class;
  }
}

// A malformed number falls back to the default: opacity 100 and scale 100. "10.5,-20" fills both
// position fields, and a single "7" fills only CenterX, so CenterY stays 0. Zoom is read into
// kParamFrameS.
TEST(ZylKeyFrames, ValuesReadWithDefaultsForMissingAndMalformedNumbers) {
  const TBlockDocument document(Block("Image").Add(KeyPoint("0")
                                                       .Key("Opacity", "abc")
                                                       .Key("Position", "10.5,-20")
                                                       .Key("CenterPos", "7")
                                                       .Key("ScaleX", "150")
                                                       .Key("Zoom", "250")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  const TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
  const struct {
    int32_t Param;
    float Value;
  } cases[] = {{kParamOpacity, 100}, {kParamPosX, 10.5f},   {kParamPosY, -20},  {kParamCenterX, 7},
               {kParamCenterY, 0},   {kParamScaleX, 150},   {kParamScaleY, 100}, {kParamFrameS, 250}};
  for (const auto& c : cases) {
    float value = -1;
    EXPECT_TRUE(TZylKeyFrame::GetValue(keyFrame, c.Param, value));
    EXPECT_EQ(value, c.Value) << ParamInfo(c.Param).FullName;
    // Loading leaves the values of key frame 0.
    EXPECT_EQ(props->Value(c.Param), c.Value) << ParamInfo(c.Param).FullName;
  }
  float value = 0;
  // With no key frame, GetValue returns false but still writes the parameter's default, 100 for
  // ScaleX.
  EXPECT_FALSE(TZylKeyFrame::GetValue(nullptr, kParamScaleX, value));
  EXPECT_EQ(value, 100);
}

// Loading gives each child a GUID of 38 bytes in braces and writes it back into the child's ini.
// It also adds a Position key with an empty value and a CenterPos key to each key point. The
// second child is given an empty GUID text and still gets a generated one.
TEST(ZylKeyFrames, ReadingAddsTheKeysTheEditorReliesOn) {
  TBlockText child = Block("Image", "Pic");
  child.Add(KeyPoint("0"));
  const TBlockDocument document(Block("Slide").Add(child).Add(Child("Text", "").Add(KeyPoint("0"))));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  ASSERT_EQ(props->Children().Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TZylObjectProps* loaded = props->Children().At(i);
    const TByteString& guid = loaded->GUID();
    ASSERT_EQ(guid.ByteCount(), 38);
    EXPECT_EQ(guid.ByteAt(0), '{');
    EXPECT_EQ(guid.ByteAt(37), '}');
    EXPECT_EQ(IniGetRawValue(IniFindItem(loaded->Ini(), u"GUID")), guid);
    TIniObject* keyPoint = loaded->KeyFrames().At(0)->Ini();
    ASSERT_NE(IniFindItem(keyPoint, u"Position"), nullptr);
    EXPECT_TRUE(IniGetRawValue(IniFindItem(keyPoint, u"Position")).IsEmpty());
    ASSERT_NE(IniFindItem(keyPoint, u"CenterPos"), nullptr);
  }
  // Two generated GUIDs must differ.
  EXPECT_FALSE(props->Children().At(0)->GUID() == props->Children().At(1)->GUID());
}

// Children with the given numbers as GUIDs, each with one key frame whose
// opacity is the number.
TBlockText SlideWithChildren(const std::vector<int32_t>& numbers) {
  TBlockText slide = Block("Slide");
  for (int32_t n : numbers)
    slide.Add(Child("Image", GuidText(n)).Add(KeyPoint("0").Key("Opacity", std::to_string(n))));
  return slide;
}

// Runs the reload test with 3, 50 and 2000 children.
class ZylKeyFramesReload : public ::testing::TestWithParam<int32_t> {};

TEST_P(ZylKeyFramesReload, ReloadingReusesChildrenByGUIDAndDropsTheVanished) {
  const int32_t count = GetParam();
  std::vector<int32_t> first;
  for (int32_t n = 1; n <= count; ++n) first.push_back(n);
  const TBlockDocument before(SlideWithChildren(first));
  const TRef<TZylObjectProps> props = LoadProps(before, Timing(1000));
  std::vector<TRef<TZylObjectProps>> old;
  // Shared references keep the first children alive after the reload, so their identities and
  // reference counts can be checked.
  for (int32_t i = 0; i < count; ++i) old.push_back(TRef<TZylObjectProps>::Share(props->Children().At(i)));

  // Reversed, every third removed, and new ones added between.
  std::vector<int32_t> second;
  // With count 3, this gives {2, 1}: 3 is dropped. With count 50, 48 is dropped, and 44 is
  // followed by the new GUID 100044. GUIDs above 100000 never match an old child.
  for (int32_t n = count; n >= 1; --n) {
    if (n % 3 == 0) continue;
    second.push_back(n);
    if (n % 4 == 0) second.push_back(100000 + n);
  }
  const TBlockDocument after(SlideWithChildren(second));
  props->Load(after.Root(), Timing(1000));

  ASSERT_EQ(props->Children().Count(), static_cast<int32_t>(second.size()));
  for (int32_t i = 0; i < props->Children().Count(); ++i) {
    const int32_t n = second[static_cast<size_t>(i)];
    const TZylObjectProps* child = props->Children().At(i);
    EXPECT_EQ(child->GUID().ToAnsi(), GuidText(n));
    EXPECT_EQ(child->Value(kParamOpacity), static_cast<float>(n));
    EXPECT_EQ(child->IndexInParent(), i);
    EXPECT_EQ(child->Parent(), props.Get());
    // A child whose GUID survives must be the same object as before. Afterwards, a reused child is
    // held twice, by the parent's list and by this test.
    if (n <= count) {
      EXPECT_EQ(child, old[static_cast<size_t>(n - 1)].Get()) << n;
    }
  }
  // The vanished ones are held by this test alone.
  for (int32_t n = 1; n <= count; ++n)
    EXPECT_EQ(old[static_cast<size_t>(n - 1)]->RefCount(), n % 3 == 0 ? 1 : 2) << n;
}

// Counts 3, 50 and 2000 feed GetParam for each instance.
INSTANTIATE_TEST_SUITE_P(SmallAndHashed, ZylKeyFramesReload, ::testing::Values(3, 50, 2000));

// {1, 2} reloaded as {1, 1, 2, 1} reuses the old child only for the first 1. The later duplicates
// are new objects, distinct from each other.
TEST(ZylKeyFrames, ASecondChildWithTheSameGUIDIsMadeNew) {
  const TBlockDocument before(SlideWithChildren({1, 2}));
  const TRef<TZylObjectProps> props = LoadProps(before, Timing(1000));
  TZylObjectProps* first = props->Children().At(0);
  const TBlockDocument after(SlideWithChildren({1, 1, 2, 1}));
  props->Load(after.Root(), Timing(1000));
  ASSERT_EQ(props->Children().Count(), 4);
  EXPECT_EQ(props->Children().At(0), first);
  EXPECT_NE(props->Children().At(1), first);
  EXPECT_NE(props->Children().At(3), first);
  EXPECT_NE(props->Children().At(1), props->Children().At(3));
}

// Three key frames reloaded as one at 50 reuse the first object and give it the new time. The
// surplus frames are detached, with Owner nullptr, and only this test still holds them.
TEST(ZylKeyFrames, ReloadingKeepsKeyFramesAndDropsTheSurplus) {
  const TBlockDocument before(Block("Box").Add(KeyPoint("0")).Add(KeyPoint("100")).Add(KeyPoint("200")));
  const TRef<TZylObjectProps> props = LoadProps(before, Timing(1000));
  const TRef<TZylKeyFrame> first = TRef<TZylKeyFrame>::Share(props->KeyFrames().At(0));
  const TRef<TZylKeyFrame> last = TRef<TZylKeyFrame>::Share(props->KeyFrames().At(2));
  const TBlockDocument after(Block("Box").Add(KeyPoint("50")));
  props->Load(after.Root(), Timing(1000));
  ASSERT_EQ(props->KeyFrames().Count(), 1);
  EXPECT_EQ(props->KeyFrames().At(0), first.Get());
  EXPECT_EQ(first->Time(), 50);
  EXPECT_EQ(last->Owner(), nullptr);
  EXPECT_EQ(last->RefCount(), 1);
  // Reloading resets LastTime to -1.
  EXPECT_EQ(props->LastTime(), -1);
}

// Key points at 1, 3, 5, 7 on a slide with DeltaTime1 100 and DeltaTime2 30, plus a child with a
// key point at 5.
TEST(ZylKeyFrames, SlideTimingScalesTimesHalfToEvenAndKeepsTheChangedState) {
  TBlockText slide = Block("Slide").Key("DeltaTime1", "100").Key("DeltaTime2", "30");
  for (const char* time : {"1", "3", "5", "7"}) slide.Add(KeyPoint(time));
  slide.Add(Child("Image", GuidText(1)).Add(KeyPoint("5")));
  const TBlockDocument document(slide);

  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  // A scale of 0 leaves every time and TimeScale at 1, yet the duration becomes 2000 and the list
  // is marked changed.
  props->SetSlideTiming(Timing(2000, 10, 20), true, 0);
  EXPECT_EQ(props->KeyFrames().At(1)->Time(), 3);
  EXPECT_EQ(props->TimeScale(), 1);
  EXPECT_EQ(props->SlideDuration(), 2000);
  EXPECT_FALSE(props->StoreFromBegin());
  EXPECT_TRUE(props->KeyFrames().Changed());
  // NaN is ignored like 0.
  props->SetSlideTiming(Timing(2000, 10, 20), true, std::nan(""));
  EXPECT_EQ(props->KeyFrames().At(1)->Time(), 3);
  EXPECT_EQ(props->TimeScale(), 1);

  props->KeyFrames().MarkChanged(false);
  // A scale of 1.5 gives 1.5, 4.5, 7.5 and 10.5, which round half to even to 2, 4, 8 and 10. With
  // false as the second argument, the changed flag stays cleared and StoreFromBegin turns on.
  props->SetSlideTiming(Timing(1500), false, 1.5);
  const double expected[] = {2, 4, 8, 10};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(props->KeyFrames().At(i)->Time(), expected[i]);
  EXPECT_FALSE(props->KeyFrames().Changed());
  EXPECT_TRUE(props->StoreFromBegin());
  // The delta times scale too: 100 × 1.5 = 150 and 30 × 1.5 = 45. The visible range then runs from
  // 150 to 1500 - 45 = 1455.
  EXPECT_EQ(props->DeltaTime(0), 150);
  EXPECT_EQ(props->DeltaTime(1), 45);
  int32_t begin = 0, end = 0;
  ASSERT_TRUE(props->VisibleRange(begin, end));
  EXPECT_EQ(begin, 150);
  EXPECT_EQ(end, 1500 - 45);
  const TZylObjectProps* child = props->Children().At(0);
  // Children are rescaled as well: 5 × 1.5 = 7.5 rounds to 8, and they take the new duration 1500.
  EXPECT_EQ(child->KeyFrames().At(0)->Time(), 8);
  EXPECT_EQ(child->SlideDuration(), 1500);
}

// With no key frames, the span is the whole slide, from 0 over 4000, and KeyFrameTimeRange returns
// false. A single frame at 500 spans 3500 to the slide end, while two frames span only the gap
// between them.
TEST(ZylKeyFrames, SpansAndRangesOfTheKeyFrames) {
  const TBlockDocument none(Block("Box"));
  const TRef<TZylObjectProps> empty = LoadProps(none, Timing(4000));
  double first = -1, span = -1;
  empty->KeyFrameSpan(first, span);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(span, 4000);
  int32_t from = -1, to = -1;
  EXPECT_FALSE(empty->KeyFrameTimeRange(from, to));

  const TBlockDocument one(Block("Box").Add(KeyPoint("500")));
  LoadProps(one, Timing(4000))->KeyFrameSpan(first, span);
  EXPECT_EQ(first, 500);
  EXPECT_EQ(span, 3500);

  const TBlockDocument two(Block("Box").Add(KeyPoint("500")).Add(KeyPoint("2500")));
  const TRef<TZylObjectProps> props = LoadProps(two, Timing(4000));
  props->KeyFrameSpan(first, span);
  EXPECT_EQ(span, 2000);
  ASSERT_TRUE(props->KeyFrameTimeRange(from, to));
  EXPECT_EQ(from, 500);
  EXPECT_EQ(to, 2500);

  // Props that were never loaded answer with defaults: no visible range, no keys, the given
  // fallback string and scale 100.
  const TRef<TZylObjectProps> unloaded = MakeRef<TZylObjectProps>();
  EXPECT_FALSE(unloaded->VisibleRange(from, to));
  EXPECT_EQ(unloaded->FindKey(u"GUID"), nullptr);
  EXPECT_EQ(unloaded->ReadString(u"x", u"dflt"), u"dflt");
  EXPECT_EQ(unloaded->Value(kParamScaleX), 100);
}

// With aspect correction on, a positive aspect and a positive width, the pan base of 0.01 is
// scaled on one axis. For aspect 1 at 1600 × 800, X becomes 0.01 × 1600 / 800 = 0.02. Turning it
// off, an aspect of 0 or a width of 0 leaves both at 0.01.
TEST(ZylKeyFrames, AspectCorrectionOfThePan) {
  const struct {
    const char* Enable;
    const char* Aspect;
    double Width, Height;
    float X, Y;
  } cases[] = {
      {"1", "1", 1600, 800, 0.02f, 0.01f},  // aspect below width / height
      {"1", "4", 1600, 800, 0.01f, 0.02f},  // 0.01 × 800 × 4 / 1600
      {"0", "1", 1600, 800, 0.01f, 0.01f},  {"1", "0", 1600, 800, 0.01f, 0.01f},
      {"1", "1", 0, 800, 0.01f, 0.01f},
  };
  for (const auto& c : cases) {
    const TBlockDocument document(Block("Image").Key("EnableAspect", c.Enable).Key("Aspect", c.Aspect));
    const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
    props->UpdateAspect(c.Width, c.Height);
    EXPECT_FLOAT_EQ(props->AspectX(), c.X) << c.Aspect;
    EXPECT_FLOAT_EQ(props->AspectY(), c.Y) << c.Aspect;
  }
}

// AnimEnable turns an Image into AniImage. TextBaseTime 12345678901 is over 32 bits and must be
// read whole.
TEST(ZylKeyFrames, TextTransformAndObjectKeys) {
  const TBlockDocument on(
      Block("Image").Key("AnimEnable", "1").Key("TextTransform", "1").Key("TextParams", "abc").Key("TextBaseTime",
                                                                                                   "12345678901"));
  const TRef<TZylObjectProps> props = LoadProps(on, Timing(1000));
  EXPECT_EQ(props->Kind(), kKindAniImage);
  EXPECT_TRUE(props->HasTextTransform());
  UString params;
  int64_t baseTime = 0;
  props->GetTextTransform(params, baseTime);
  EXPECT_EQ(params, u"abc");
  EXPECT_EQ(baseTime, 12345678901);
  // Without a TreeNode key, TreeNode reads 1. ForceKey creates "$SelFrames", and FindKey then sees
  // it.
  EXPECT_EQ(props->TreeNode(), 1);
  EXPECT_NE(props->ForceKey(u"$SelFrames"), nullptr);
  EXPECT_NE(props->FindKey(u"$SelFrames"), nullptr);

  const TBlockDocument off(Block("Image").Key("TextTransform", "0").Key("TextParams", "abc").Key("TreeNode", "5"));
  const TRef<TZylObjectProps> plain = LoadProps(off, Timing(1000));
  // With TextTransform off, GetTextTransform gives empty params and base time 0, even though
  // TextParams is present.
  plain->GetTextTransform(params, baseTime);
  EXPECT_TRUE(params.empty());
  EXPECT_EQ(baseTime, 0);
  EXPECT_EQ(plain->Kind(), kKindImage);
  EXPECT_EQ(plain->TreeNode(), 5);
}

// A modifier or filter of the tests: binds to blocks whose "id" it was made
// for and multiplies by "k".
class TTestLink : public TKeyFrameLink {
public:
  // Binds on the first call and records the block's id. After that it refuses any block with a
  // different id, which is how a reload tells a reusable link from one that needs replacing. k
  // defaults to 1.
  bool Bind(TIniObject* block) override {
    const TByteString id = IniGetRawValue(IniFindItem(block, u"id"));
    if (!fId.IsEmpty() && !(fId == id)) return false;
    fId = id;
    fFactor = IniGetFloat(IniFindItem(block, u"k"), 1);
    Disabled = IniGetBool(IniFindItem(block, u"Disable"), false);
    return true;
  }
  // Time targets and any non-group target are active. A whole-group, non-time target such as
  // "Pos." stays inactive and, unless disabled, sets the key frame's smoothing from the "Smooth"
  // percentage, so 50 gives 0.5. The flags are set before Bind, so they change even when Bind
  // refuses.
  bool Attach(TZylKeyFrame* keyFrame, TIniObject* block, const TModTarget& target) override {
    TargetsGroup = target.TargetsGroup();
    Active = !TargetsGroup || target.IsTime;
    if (!Bind(block)) return false;
    if (TargetsGroup && !target.IsTime && !Disabled) keyFrame->SetSmooth(IniGetInteger(IniFindItem(block, u"Smooth"), 0) / 100.0f);
    return true;
  }
  double Transform(double value) override { return value * fFactor; }

private:
  TByteString fId;
  double fFactor = 1;
};

// Any other filter name gives nullptr, which the loader skips.
TRef<TKeyFrameLink> MakeTestFilter(TIniObject* block) {
  // Only "Levels" is registered.
  if (!(block->Key() == TByteString::FromText(u"Levels"))) return nullptr;
  TRef<TKeyFrameLink> link = MakeRef<TTestLink>();
  link->Bind(block);
  return link;
}

// Gives a new link for every modifier block, whatever the props.
TRef<TKeyFrameLink> MakeTestModifier(TZylObjectProps*) { return MakeRef<TTestLink>(); }

// Installs the test's filter and modifier makers for one test.
class ZylKeyFrameLinks : public ::testing::Test {
protected:
  // InstallHook returns the maker it replaced, which TearDown puts back.
  void SetUp() override {
    fFilters = InstallHook(ObjectFilterHook, TObjectFilterMaker::Of<&MakeTestFilter>());
    fModifiers = InstallHook(ObjectModHook, TObjectModMaker::Of<&MakeTestModifier>());
  }
  void TearDown() override {
    ObjectFilterHook = fFilters;
    ObjectModHook = fModifiers;
  }

private:
  TObjectFilterMaker fFilters;
  TObjectModMaker fModifiers;
};

// Mod blocks carry the target in "dst" and the identity in "id". Filter blocks are named by the
// filter.
TBlockText ModBlock(const std::string& dst, const std::string& id) { return Block("Mod", "Mod").Key("dst", dst).Key("id", id); }
TBlockText Filter(const std::string& name, const std::string& id) { return Block("Filter", name).Key("id", id); }

// With empty makers, Mod and Filter blocks add no modifiers or filters, and they are not read as
// child objects either. The previous makers are put back at the end by hand, as this test has no
// fixture.
TEST(ZylKeyFrames, WithoutMakersModifiersAndFiltersAreSkipped) {
  // The slide library registers its filters at start-up: take them away.
  const TObjectFilterMaker filters = InstallHook(ObjectFilterHook, TObjectFilterMaker());
  const TObjectModMaker modifiers = InstallHook(ObjectModHook, TObjectModMaker());
  const TBlockDocument document(
      Block("Image").Add(KeyPoint("0").Add(ModBlock("Opacity", "a")).Add(Filter("Levels", "b"))).Add(KeyPoint("10")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  const TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
  EXPECT_EQ(keyFrame->ModCount(), 0);
  EXPECT_EQ(keyFrame->Filters(), nullptr);
  EXPECT_FALSE(keyFrame->HasGroupMods(kGroupColor));
  EXPECT_EQ(props->Children().Count(), 0);
  ObjectFilterHook = filters;
  ObjectModHook = modifiers;
}

// Each key point holds an Opacity modifier, a Pos time modifier, one with the invalid target
// "Bogus", a Pos.X modifier, two Levels filters and one unregistered filter.
TEST_F(ZylKeyFrameLinks, ReadingAgainReusesMatchingModifiersAndFilters) {
  auto keyPoint = [](const std::string& modId, const std::string& filterId) {
    return KeyPoint("0")
        .Add(ModBlock("Opacity", modId))
        .Add(ModBlock("Pos.t", "g"))
        .Add(ModBlock("Bogus", "x"))
        .Add(ModBlock("Pos.X", "p"))
        .Add(Filter("Levels", filterId))
        .Add(Filter("Unregistered", "u"))
        .Add(Filter("Levels", "f2"));
  };
  const TBlockDocument before(Block("Image").Add(keyPoint("a", "f1")).Add(KeyPoint("100")));
  const TRef<TZylObjectProps> props = LoadProps(before, Timing(1000));
  TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
  // "Bogus" is dropped, so three modifiers remain, in block order.
  ASSERT_EQ(keyFrame->ModCount(), 3);
  TKeyFrameLink* opacity = keyFrame->ParamMods().Head(kParamOpacity);
  TKeyFrameLink* fraction = keyFrame->GroupMods().Head(kGroupPos);
  TKeyFrameLink* posX = keyFrame->ParamMods().Head(kParamPosX);
  EXPECT_EQ(keyFrame->ModAt(0), opacity);
  EXPECT_EQ(keyFrame->ModAt(1), fraction);
  EXPECT_EQ(keyFrame->ModAt(2), posX);
  EXPECT_TRUE(fraction->Active);
  EXPECT_TRUE(keyFrame->HasGroupMods(kGroupPos));
  // Per this expectation, the filters mark the color group as modified.
  EXPECT_TRUE(keyFrame->HasGroupMods(kGroupColor));
  // Newest first: the second Levels filter heads the chain.
  TKeyFrameLink* newest = keyFrame->Filters();
  ASSERT_NE(newest, nullptr);
  TKeyFrameLink* oldest = newest->Next.Get();
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->Next, nullptr);
  // Per these expectations, ParamModHigh is one past the highest modified parameter, and the low
  // marks are the lowest modified parameter and group.
  EXPECT_EQ(props->ParamModLow(), kParamOpacity);
  EXPECT_EQ(props->ParamModHigh(), kParamPosX + 1);
  EXPECT_EQ(props->GroupModLow(), kGroupPos);

  // Same identities: the same objects. A filter that does not bind drops the
  // remaining candidates, so the filter after the unregistered one is new.
  const TRef<TKeyFrameLink> heldNewest = TRef<TKeyFrameLink>::Share(newest);
  props->Load(before.Root(), Timing(1000));
  EXPECT_EQ(keyFrame->ParamMods().Head(kParamOpacity), opacity);
  EXPECT_EQ(keyFrame->GroupMods().Head(kGroupPos), fraction);
  EXPECT_EQ(keyFrame->Filters()->Next.Get(), oldest);
  EXPECT_NE(keyFrame->Filters(), newest);
  EXPECT_EQ(heldNewest->RefCount(), 1);

  // A changed modifier id and filter id give new ones.
  const TBlockDocument after(Block("Image").Add(keyPoint("a2", "f9")).Add(KeyPoint("100")));
  // The changed id "a2" makes the old Opacity link refuse to bind, so it is replaced and released.
  // "p" is unchanged, so Pos.X keeps its link, and "f9" replaces the f1 filter.
  const TRef<TKeyFrameLink> heldOpacity = TRef<TKeyFrameLink>::Share(opacity);
  const TRef<TKeyFrameLink> heldOldest = TRef<TKeyFrameLink>::Share(oldest);
  props->Load(after.Root(), Timing(1000));
  EXPECT_NE(keyFrame->ParamMods().Head(kParamOpacity), opacity);
  EXPECT_EQ(keyFrame->ParamMods().Head(kParamPosX), posX);
  EXPECT_NE(keyFrame->Filters()->Next.Get(), oldest);
  EXPECT_EQ(heldOpacity->RefCount(), 1);
  EXPECT_EQ(heldOldest->RefCount(), 1);
}

// A "Pos." modifier is a whole-group, non-time target. It sets the first key frame's smoothing to
// 50 / 100 and stays inactive. The second key frame keeps 0.
TEST_F(ZylKeyFrameLinks, AWholeGroupModifierSetsTheSmoothing) {
  const TBlockDocument document(
      Block("Image").Add(KeyPoint("0").Add(ModBlock("Pos.", "s").Key("fn", "smooth").Key("Smooth", "50"))).Add(KeyPoint("9")));
  const TRef<TZylObjectProps> props = LoadProps(document, Timing(1000));
  const TZylKeyFrame* keyFrame = props->KeyFrames().At(0);
  EXPECT_FLOAT_EQ(keyFrame->Smooth(), 0.5f);
  ASSERT_EQ(keyFrame->ModCount(), 1);
  EXPECT_FALSE(keyFrame->ModAt(0)->Active);
  EXPECT_EQ(props->KeyFrames().At(1)->Smooth(), 0);
}

}  // namespace
}  // namespace tamrel
