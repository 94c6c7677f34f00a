/*
 * Checks the object filters built from "Filter" blocks: the registry that makes one by name, the
 * colour table each kind computes, chaining filters through key-frame links, how a bumped revision
 * makes reloaded properties build a new filter, and the parameter texts read and written for the
 * user interface. Filters run over two reference bitmaps, a grey ramp whose column v holds grey v
 * and an identity colour cube, both filled by helpers from the colour grading texture.
 * TFilterFixture keeps the parsed block alive beside its filter, because filters write back into
 * their block.
 */
#include "slides/generators/ObjectFilters.h"

#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ColorGradeTexture.h"
#include "tests/slides/keyframes/KeyFrameDocuments.h"

namespace tamrel {
namespace {

using testing::Block;
using testing::KeyPoint;
using testing::TBlockDocument;
using testing::TBlockText;

// Keys are added in the given order; an empty list gives a block with the name alone.
TBlockText FilterBlock(const std::string& name, std::vector<std::pair<std::string, std::string>> keys) {
  TBlockText block = Block("Filter", name);
  for (auto& [key, value] : keys) block.Key(key, value);
  return block;
}

// The filter made for the block by the registry.
struct TFilterFixture {
  // Document is declared before Filter, so it is built first and Root() already exists when the
  // registry reads it.
  explicit TFilterFixture(const TBlockText& block) : Document(block), Filter(CreateObjectFilter(Document.Root())) {}
  TBlockDocument Document;
  TRef<TObjectFilter> Filter;
};

TRef<TSysBitmap> Ramp() {
  TRef<TSysBitmap> ramp = NewSysBitmap(kRampWidth, kRampRows, FormatA8R8G8B8);
  FillGreyRamp(ramp.Get());
  return ramp;
}

TRef<TSysBitmap> Cube() {
  TRef<TSysBitmap> cube = NewSysBitmap(kCubeSteps, kCubeRows, FormatA8R8G8B8);
  FillIdentityCube32(cube.Get());
  return cube;
}

// The ramp through the filter, first row computed as the texture does.
TRef<TSysBitmap> RampThrough(TObjectFilter* filter) {
  TRef<TSysBitmap> ramp = Ramp();
  ApplyFilterChain(filter, ramp->Rows(), kRampWidth, 1);
  return ramp;
}

TEST(ObjectFilters, RegistryMakesTheSevenFiltersByNameIgnoringCase) {
  // The names mix upper and lower case, and the registry matches every one.
  const char* names[] = {"Levels", "colorization", "BRIGHTCONTRAST", "HSL", "Colorisation2", "Colorisation3",
                         "Invert"};
  for (const char* name : names) {
    TFilterFixture fixture(FilterBlock(name, {}));
    ASSERT_TRUE(fixture.Filter) << name;
    // A new filter gets an id written into its block.
    EXPECT_FALSE(fixture.Filter->Id.IsEmpty());
    // The id the filter holds is the same text stored under the block's "id" key.
    EXPECT_EQ(IniFindItem(fixture.Document.Root(), u"id")->Value(), fixture.Filter->Id);
  }
  TFilterFixture unknown(FilterBlock("Sharpen", {}));
  // A name outside the seven gives no filter at all.
  EXPECT_FALSE(unknown.Filter);
  // Colorisation2 is made as a TColorMultiply.
  EXPECT_EQ(dynamic_cast<TColorMultiply*>(TFilterFixture(FilterBlock("Colorisation2", {})).Filter.Get()) != nullptr,
            true);
}

TEST(ObjectFilters, LevelsTable) {
  // With Min and Max both 128 the levels table becomes a threshold: 128 and below map to 0, 129
  // and above to 255, and alpha is 255.
  TFilterFixture equal(FilterBlock("Levels", {{"Min", "128"}, {"Max", "128"}}));
  TRef<TSysBitmap> ramp = RampThrough(equal.Filter.Get());
  for (int32_t v : {0, 100, 128}) EXPECT_EQ(ramp->Row32(kRampRows - 1)[v].G, 0) << v;
  for (int32_t v : {129, 200, 255}) EXPECT_EQ(ramp->Row32(kRampRows - 1)[v].G, 255) << v;
  EXPECT_EQ(ramp->Row32(5)[129].A, 255);

  // Med -100: gamma 10; Med 100: gamma 0.1.
  TFilterFixture dark(FilterBlock("Levels", {{"Med", "-100"}}));
  EXPECT_EQ(RampThrough(dark.Filter.Get())->Row32(0)[128].R, 0);  // (128/255)^10 * 255 = 0.26
  TFilterFixture light(FilterBlock("Levels", {{"Med", "100"}}));
  EXPECT_EQ(RampThrough(light.Filter.Get())->Row32(0)[1].R, 147);  // (1/255)^0.1 * 255

  // Max below Min: a negative base; the value is 0, never an undefined conversion.
  TFilterFixture inverted(FilterBlock("Levels", {{"Min", "200"}, {"Max", "100"}, {"Med", "30"}}));
  TRef<TSysBitmap> crossed = RampThrough(inverted.Filter.Get());
  for (int32_t v : {0, 150, 255}) EXPECT_EQ(crossed->Row32(0)[v].B, 0) << v;
}

TEST(ObjectFilters, BrightContrastAndInvert) {
  // Contrast 100 splits the ramp between 127 and 128: 127 goes to 0, and 128 goes to 255.
  TFilterFixture hard(FilterBlock("BrightContrast", {{"Contrast", "100"}}));
  TRef<TSysBitmap> ramp = RampThrough(hard.Filter.Get());
  EXPECT_EQ(ramp->Row32(3)[127].R, 0);
  EXPECT_EQ(ramp->Row32(3)[128].R, 255);
  // Contrast -100 flattens every grey to 127, and Bright 80 does not move it.
  TFilterFixture flat(FilterBlock("BrightContrast", {{"Contrast", "-100"}, {"Bright", "80"}}));
  ramp = RampThrough(flat.Filter.Get());
  for (int32_t v : {0, 77, 255}) EXPECT_EQ(ramp->Row32(0)[v].G, 127);
  // Contrast 900 still sends 128 to 255, as 100 does.
  TFilterFixture clamped(FilterBlock("BrightContrast", {{"Contrast", "900"}}));
  EXPECT_EQ(RampThrough(clamped.Filter.Get())->Row32(0)[128].R, 255);

  // Invert twice is the identity, over the whole cube.
  TFilterFixture first(FilterBlock("Invert", {}));
  TFilterFixture second(FilterBlock("Invert", {}));
  // Each LinkFilter call takes a filter and the chain so far and returns the longer chain.
  TRef<TKeyFrameLink> chain = LinkFilter(first.Filter, nullptr);
  chain = LinkFilter(second.Filter, chain);
  TRef<TSysBitmap> cube = Cube();
  ApplyFilterChain(chain.Get(), cube->Rows(), kCubeSteps, kCubeRows);
  TRef<TSysBitmap> identity = Cube();
  // Every 37th row of the cube is sampled.
  for (int32_t y = 0; y < kCubeRows; y += 37)
    for (int32_t x = 0; x < kCubeSteps; ++x) {
      EXPECT_EQ(cube->Row32(y)[x].R, identity->Row32(y)[x].R);
      EXPECT_EQ(cube->Row32(y)[x].B, identity->Row32(y)[x].B);
    }
  // Popping the two-link chain returns the filter that was linked first.
  EXPECT_EQ(PopFilterChain(chain).Get(), first.Filter.Get());
}

TEST(ObjectFilters, Colorization) {
  // Amount 0 leaves the cube as it was, whatever the colour.
  TFilterFixture none(FilterBlock("Colorization", {{"Color", "#FF0000"}, {"Amount", "0"}}));
  TRef<TSysBitmap> cube = Cube();
  ApplyFilterChain(none.Filter.Get(), cube->Rows(), kCubeSteps, kCubeRows);
  TRef<TSysBitmap> identity = Cube();
  EXPECT_EQ(cube->Row32(500)[7].R, identity->Row32(500)[7].R);
  EXPECT_EQ(cube->Row32(500)[7].G, identity->Row32(500)[7].G);

  TFilterFixture grey(FilterBlock("Colorization", {{"Color", "#808080"}}));
  cube = Cube();
  ApplyFilterChain(grey.Filter.Get(), cube->Rows(), kCubeSteps, kCubeRows);
  const TFColorA entry = cube->Row32(15 * kCubeSteps + 0)[31];  // (255, 0, 123)
  // The grey colour at the default amount replaces the entry by its weighted luma: (255 × 13933 +
  // 123 × 7471) >> 16 = 4471848 >> 16 = 68.
  const int32_t luma = (255 * 13933 + 0 * 46871 + 123 * 7471) >> 16;
  EXPECT_EQ(entry.R, luma);
  EXPECT_EQ(entry.G, luma);
  EXPECT_EQ(entry.B, luma);
  // Colorization reports kLutCube, while the invert chain below reports kLutRamp.
  EXPECT_EQ(grey.Filter->LutKind(), kLutCube);
}

TEST(ObjectFilters, HSLFilterWrapsAndGreys) {
  TFilterFixture turn(FilterBlock("HSL", {{"Hue", "180"}}));
  TFilterFixture full(FilterBlock("HSL", {{"Hue", "-180"}}));
  // Two half turns in opposite directions are chained, so the hue should come back.
  TRef<TKeyFrameLink> chain = LinkFilter(full.Filter, LinkFilter(turn.Filter, nullptr));
  TRef<TSysBitmap> cube = Cube();
  ApplyFilterChain(chain.Get(), cube->Rows(), kCubeSteps, kCubeRows);
  // Two half turns: red comes back to red (through the 255 wrap of the conversions).
  const TFColorA red = cube->Row32(0)[31];
  // The bounds of 250 and 6 leave room for rounding on the 0 to 255 hue scale in each conversion.
  EXPECT_GE(red.R, 250);
  EXPECT_LE(red.G, 6);
  TFilterFixture grey(FilterBlock("HSL", {{"Saturation", "-100"}}));
  cube = Cube();
  ApplyFilterChain(grey.Filter.Get(), cube->Rows(), kCubeSteps, kCubeRows);
  // Saturation -100 makes R, G and B equal for any entry.
  const TFColorA greyed = cube->Row32(9 * kCubeSteps + 20)[3];
  EXPECT_EQ(greyed.R, greyed.G);
  EXPECT_EQ(greyed.G, greyed.B);
}

TEST(ObjectFilters, DisabledFiltersAndChainKinds) {
  // With Disable 1, the HSL filter stays in the chain but only the invert acts, so grey 10 becomes
  // 245.
  TFilterFixture hsl(FilterBlock("HSL", {{"Saturation", "-100"}, {"Disable", "1"}}));
  TFilterFixture invert(FilterBlock("Invert", {{"$rev", "4"}}));
  TRef<TKeyFrameLink> chain = LinkFilter(hsl.Filter, LinkFilter(invert.Filter, nullptr));
  EXPECT_TRUE(hsl.Filter->Disabled);
  // The chain's kind comes from the invert alone, since the disabled HSL adds nothing.
  EXPECT_EQ(FilterChainLutKind(chain.Get()), kLutRamp);
  EXPECT_EQ(hsl.Filter->LutKind(), kLutRamp);  // asked directly: the chain from it
  EXPECT_EQ(FilterChainLutKind(nullptr), kLutNone);
  TRef<TSysBitmap> ramp = Ramp();
  ApplyFilterChain(chain.Get(), ramp->Rows(), kRampWidth, 1);
  EXPECT_EQ(ramp->Row32(0)[10].R, 245);
  // The "$rev" of 4 in the invert's block becomes the chain's revision text.
  EXPECT_EQ(FilterChainRevisionText(chain.Get()), TByteString::FromText(u"4"));
  TFilterFixture lone(FilterBlock("Invert", {}));
  // Without "$rev" the revision text is empty.
  EXPECT_TRUE(FilterChainRevisionText(lone.Filter.Get()).IsEmpty());
}

TEST(ObjectFilters, BumpedRevisionMakesANewFilter) {
  // One box with a key frame at "0" whose filter is Levels with Min 10; loading it makes Table[10]
  // 0.
  const TBlockDocument document(Block("Box").Add(KeyPoint("0").Add(FilterBlock("Levels", {{"Min", "10"}}))));
  auto props = MakeRef<TZylObjectProps>();
  props->Load(document.Root(), {1000, 0, 0});
  auto* levels = dynamic_cast<TLevelsGenerator*>(props->KeyFrames().At(0)->Filters());
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->Table[10], 0);
  // Holding a reference keeps the old filter alive, so a new filter cannot reuse its address and
  // the pointer checks below keep their meaning.
  const TRef<TKeyFrameLink> kept = TRef<TKeyFrameLink>::Share(levels);

  // Read again unchanged: the same filter.
  props->Load(document.Root(), {1000, 0, 0});
  EXPECT_EQ(props->KeyFrames().At(0)->Filters(), kept.Get());

  // An edit through SetParamText bumps "$rev": the next reading makes a new one.
  EXPECT_EQ(levels->SetParamText(0, u"20"), 1);
  EXPECT_EQ(levels->SetParamText(0, u"20"), 0);
  EXPECT_EQ(IniGetInt64(IniFindItem(levels->Block(), u"$rev"), 0), 1);
  props->Load(document.Root(), {1000, 0, 0});
  auto* fresh = dynamic_cast<TLevelsGenerator*>(props->KeyFrames().At(0)->Filters());
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, kept.Get());
  // The new filter reads Min 20, so 20 maps to 0 and 21 lies above it.
  EXPECT_EQ(fresh->Table[20], 0);
  EXPECT_GT(fresh->Table[21], 0);
  EXPECT_EQ(fresh->GetParamText(0), u"20");
  // An index past the filter's parameters gives empty text.
  EXPECT_EQ(fresh->GetParamText(7), u"");
}

// A filter with one Combo parameter, as the user interface sees them.
class TComboFilter : public TObjectFilter {
public:
  // The names repeat "Second", so looking up a value by its name can be checked against a
  // duplicate.
  TComboFilter() {
    fInfo = InitFilterParamInfo("Mode", nullptr, kParamCombo, 0, 0, 0);
    fInfo.Values = {u"a", u"b", u"c"};
    fInfo.Names = {u"First", u"Second", u"Second"};
  }
  // Reports success without reading anything.
  bool ReadParams() override { return true; }
  std::span<const TFilterParamInfo> GetParamInfos() override { return {&fInfo, 1}; }

private:
  TFilterParamInfo fInfo;
};

TEST(ObjectFilters, ParamTextsOfCombosAndPresets) {
  const TBlockDocument document(FilterBlock("Custom", {{"Mode", "x"}}));
  auto filter = MakeRef<TComboFilter>();
  ASSERT_TRUE(filter->Bind(document.Root()));
  // "x" is not one of a, b or c, so no name is shown.
  EXPECT_EQ(filter->GetParamText(0), u"");  // not among the values
  // A name not in the list changes nothing.
  EXPECT_EQ(filter->SetParamText(0, u"Third"), 0);
  EXPECT_EQ(filter->SetParamText(0, u"Second"), 1);  // the last such name
  // "Second" belongs to both b and c, and the value written is c.
  EXPECT_EQ(IniGetString(IniFindItem(document.Root(), u"Mode")), u"c");
  EXPECT_EQ(filter->GetParamText(0), u"Second");

  TFilterFixture colour(FilterBlock("Colorization", {{"Preset", "Sepia"}}));
  // A preset adds its name to the title after ": ".
  EXPECT_EQ(colour.Filter->GetTitle(), colour.Filter->Title + u": Sepia");
  // Editing the amount returns 2 rather than 1 and removes the Preset key from the block.
  EXPECT_EQ(colour.Filter->SetParamText(1, u"50"), 2);
  EXPECT_EQ(IniFindItem(colour.Document.Root(), u"Preset"), nullptr);
  EXPECT_EQ(colour.Filter->GetParamInfos()[1].Title, u"Amount");
  ASSERT_EQ(ColorPresets().Values.size(), 4u);
  // Each preset value holds a name and then, after ";", the colour as three numbers.
  EXPECT_EQ(ColorPresets().Values[1], u"Sepia;155,130,99");
  EXPECT_EQ(TFilterFixture(FilterBlock("BrightContrast", {})).Filter->GetParamInfos()[0].Title, u"Brightness");
}

}  // namespace
}  // namespace tamrel
