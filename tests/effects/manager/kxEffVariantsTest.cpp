/*
 * Tests how a TEffectProp splits a custom effect into variants. The keys named in "sectionfield"
 * each hold a digit string, and every combination of their digits is one variant. Each variant's
 * slide_<digits> item names an effect_<value> section, and a variant is enabled when its digit in
 * every key is 1. The tests cover the template a new custom effect's first slide is made from, and
 * the prepared copy of a slide with background, screen and user properties. They also cover saving
 * and restoring which variants are on, by slide name, and copying an effect with its slides into
 * another document.
 */
#include <gtest/gtest.h>

#include "core/text/kxUTF8.h"
#include "formats/services/ProjectServices.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TKeys;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// A custom effect spanned by the variant keys dir (1011) and mode (11),
// enabled through dir, with a slide item for every combination.
TIniObject* AddDirModeEffect(TProjectWriter& writer, const UString& dir = u"1011", const UString& mode = u"11") {
  // dir is both the enable key and a variant key, while mode is a variant key only. With four dir
  // digits and two mode digits there are eight variants.
  TKeys keys = {{u"key", u"dir"}, {u"sectionfield", u"dir,mode"}, {u"dir", dir}, {u"mode", mode}};
  for (const char16_t* d : {u"1000", u"0100", u"0010", u"0001"})
    for (const char16_t* m : {u"10", u"01"}) {
      const UString name = UString(d) + u"_" + m;
      keys.push_back({u"slide_" + name, u"dm" + name});
    }
  return AddLibraryEffect(writer, u"DirMode", u"custom", keys);
}

TEST(EffectVariants, CustomEffectStartsWithOneVariantAndTheTemplate) {
  TProjectWriter writer;
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  // A new custom effect is keyed by a fresh GUID, and its slide_1 item holds that same GUID, so
  // its slide section is effect_<GUID>.
  TEffectProp* effect = manager->AddCustomEffect();
  TIniObject* object = effect->Object();
  const UString name = IniGetKey(object);
  TGUID guid;
  EXPECT_TRUE(TextToGUID(name, guid)) << Utf16ToUtf8(name);
  EXPECT_EQ(IniGetString(object), u"custom");
  const char16_t* keys[] = {u"caption", u"group", u"slide_1", u"key"};
  // The first four items come in exactly this order.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(IniGetKey(object->ItemAt(i)), keys[i]);
  EXPECT_EQ(ReadValue(object, u"slide_1"), name);
  EXPECT_EQ(ReadValue(object, u"group"), u"GroupCustom");

  EXPECT_EQ(effect->GetVariantCount(), 1);
  ASSERT_NE(effect->GetVariantItem(0), nullptr);
  EXPECT_EQ(IniGetKey(effect->GetVariantItem(0)), u"slide_1");
  EXPECT_EQ(effect->GetVariantItem(1), nullptr);
  EXPECT_EQ(effect->GetVariantItem(-1), nullptr);
  // A new custom effect is off until "checked" is 1, and variant 0 is the only one there is to
  // enable.
  EXPECT_FALSE(effect->IsVariantEnabled(0));
  effect->SetValue(u"checked", u"1");
  EXPECT_TRUE(effect->IsVariantEnabled(0));
  EXPECT_FALSE(effect->IsVariantEnabled(1));

  // Without create, a missing slide section stays missing; with create, the section is made from
  // the template.
  EXPECT_EQ(effect->GetVariantSlide(0, false), nullptr);
  TIniList* slide = effect->GetVariantSlide(0, true);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(IniFindSection(writer.Document(), u"effect_" + name), slide);
  EXPECT_EQ(IniGetKey(slide->ItemAt(0)), u"CoverMode");
  EXPECT_EQ(IniGetKey(slide->ItemAt(1)), u"ScaleMode");
  TIniObject* root = IniFindObjectOfClass(slide, u"Container", u"Root");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(IniObjectListCount(root->ChildObjects()), 2);
  // The Root container holds two images, filled from effect buffers 2 and 1 in that order; only
  // the second has a Position on its end key point.
  const int32_t buffers[] = {2, 1};
  for (int32_t i = 0; i < 2; ++i) {
    auto* image = static_cast<TIniObject*>(IniObjectListItem(root->ChildObjects(), i));
    EXPECT_EQ(IniGetString(image), u"Image");
    EXPECT_EQ(ReadValue(image, u"ReplaceWithEffectBuffer"), IntegerToText(buffers[i]));
    EXPECT_EQ(ReadValue(image, u"FitMode"), u"PlaceInto");
    EXPECT_EQ(ReadValue(image, u"Antialiased"), u"0");
    EXPECT_TRUE(TextToGUID(ReadValue(image, u"GUID"), guid));
    TIniObject* first = IniFindObjectOfClass(image, u"KeyPoint1", u"KeyPoint");
    TIniObject* last = IniFindObjectOfClass(image, u"KeyPoint2", u"KeyPoint");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->Count(), 0);
    EXPECT_EQ(ReadValue(last, u"Origin"), u"SlideEnd");
    EXPECT_EQ(ReadValue(last, u"Position"), buffers[i] == 1 ? UString(u"0,200") : UString(u"<none>"));
  }
  // A second call with create returns the same section instead of making another one.
  EXPECT_EQ(effect->GetVariantSlide(0, true), slide);
}

// Variant 2 is direction 0100, whose digit in dir "1011" is 0, so it is off. Variant 5 is
// direction 0010 with mode 01, both digits 1 in their keys, so it is on. Indexes 8 and -1 fall
// outside the eight variants.
TEST(EffectVariants, VariantKeysSpanTheVariants) {
  TProjectWriter writer;
  AddDirModeEffect(writer);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->FindEffect(u"dirmode");
  EXPECT_EQ(effect->GetVariantKeys(), (std::vector<UString>{u"dir", u"mode"}));
  ASSERT_EQ(effect->GetVariantCount(), 8);
  struct TCase {
    int32_t Index;
    const char16_t* Item;
    bool Enabled;
  } cases[] = {{0, u"slide_1000_10", true},  {1, u"slide_1000_01", true}, {2, u"slide_0100_10", false},
               {5, u"slide_0010_01", true},  {7, u"slide_0001_01", true}, {8, nullptr, false},
               {-1, nullptr, false}};
  for (const TCase& c : cases) {
    TIniItem* item = effect->GetVariantItem(c.Index);
    EXPECT_EQ(item ? IniGetKey(item) : UString(u"nil"), c.Item ? UString(c.Item) : UString(u"nil")) << c.Index;
    EXPECT_EQ(effect->IsVariantEnabled(c.Index), c.Enabled) << c.Index;
  }
  // A slide instance answers for the effect it refers to.
  writer.Slide({.Transition = TTransition{u"DIRMODE", 0, {}}});
  TEffectProp* instance = manager->GetSlideEffect(0, 0);
  // An instance uses the library effect's variant items, so a slide made through the instance is
  // the library effect's section, effect_dm0010_01 for variant 5.
  EXPECT_EQ(instance->GetVariantItem(5), effect->GetVariantItem(5));
  TIniList* made = instance->GetVariantSlide(5, true);
  EXPECT_EQ(made, effect->GetVariantSlide(5, false));
  EXPECT_NE(IniFindSection(writer.Document(), u"effect_dm0010_01"), nullptr);
}

// Each case builds one library effect from the base keys. It checks the variant count and whether
// variant 0 names an item, and where the count is 0, dir is absent or the effect is standard, that
// no variant is on.
TEST(EffectVariants, CountsOfUnusualKeys) {
  struct TCase {
    const char16_t* Kind;
    const char16_t* SectionField;  // nil: none
    const char16_t* Dir;           // nil: no item
    int32_t Count;
    bool FirstItem;
  } cases[] = {
      {u"custom", u"dir,mode", u"", 0, false},     // an empty option list spans nothing
      {u"custom", u"dir,mode", nullptr, 2, false},  // a key without an item counts 1 but names no item
      {u"custom", u"checked", u"1011", 1, true},    // "checked" is no variant key
      {u"custom", nullptr, u"1011", 1, true},
      {u"dissolve", u"dir,mode", u"1011", 0, false},  // standard effects have no variants
  };
  for (const TCase& c : cases) {
    TProjectWriter writer;
    // The enable key list is empty, and mode "11" gives two options; slide_1 and slide_0 give a
    // variant without variant keys an item to find.
    TKeys keys = {{u"key", u""}, {u"mode", u"11"}, {u"slide_1", u"one"}, {u"slide_0", u"zero"}};
    if (c.SectionField) keys.push_back({u"sectionfield", c.SectionField});
    if (c.Dir) keys.push_back({u"dir", c.Dir});
    AddLibraryEffect(writer, u"fx", c.Kind, keys);
    TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
    TEffectProp* effect = manager->FindEffect(u"fx");
    const std::string label = Utf16ToUtf8(c.Kind) + " " + (c.SectionField ? Utf16ToUtf8(c.SectionField) : "-");
    EXPECT_EQ(effect->GetVariantCount(), c.Count) << label;
    EXPECT_EQ(effect->GetVariantItem(0) != nullptr, c.FirstItem) << label;
    for (int32_t i = 0; i < 3; ++i)
      if (c.Count == 0 || c.Dir == nullptr || c.Kind[0] == u'd') { EXPECT_FALSE(effect->IsVariantEnabled(i)) << label; }
  }
}

// The writer's 1280 by 720 screen size shows up in the prepared section.
TEST(EffectVariants, PreparedSectionIsACopyWithBackgroundAndScreen) {
  TProjectWriter writer(1280, 720);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->AddCustomEffect();
  effect->SetValue(u"bstyle", u"3");
  TIniList* slide = effect->GetVariantSlide(0, true);
  // The document text is kept so the test can show that preparing a section changes nothing in the
  // document.
  const std::string before = DocumentText(writer.Document());

  // MakeVariantSection returns a free section, owned by no document and keyed like the slide. It
  // holds the bstyle 3 background items with their defaults, the screen size and the template's
  // content.
  TRef<TIniSection> section = effect->MakeVariantSection(0);
  ASSERT_TRUE(section);
  EXPECT_EQ(DocumentText(writer.Document()), before);
  EXPECT_EQ(section->Owner(), nullptr);
  EXPECT_EQ(IniGetKey(section.Get()), IniGetKey(slide));
  const std::pair<const char16_t*, const char16_t*> want[] = {
      {u"bstyle", u"3"},        {u"bcolor1", u"16711680"},    {u"bcolor2", u"0"},
      {u"bcolorStyle", u"1"},   {u"TransparentBg", u"0"},      {u"CoverMode", u"1"},
      {u"CustomEffBg", u"0"},   {u"opt_scr_width", u"1280"},   {u"opt_scr_height", u"720"},
      {u"ScaleMode", u"1"}};
  for (const auto& [key, value] : want) EXPECT_EQ(ReadValue(section.Get(), key), value) << Utf16ToUtf8(key);
  TIniObject* root = IniFindObjectOfClass(section.Get(), u"Container", u"Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(IniObjectListCount(root->ChildObjects()), 2);
  // Variant 1 doesn't exist, so there is no section to make.
  EXPECT_EQ(effect->MakeVariantSection(1), nullptr);
}

// PrepareVariantSection writes bstyle and the items that style uses, taking each from the effect
// or from a default. The defaults are bcolor 0 for style 1, bsize 100 and no file for style 2, and
// CustomEffBg 3 for style 4. A bstyle that isn't a number, or 9, writes no bstyle at all.
TEST(EffectVariants, BackgroundStylesTakeTheEffectsValuesOrDefaults) {
  struct TCase {
    TKeys Keys;
    TKeys Want;
  } cases[] = {
      {{{u"bstyle", u"1"}, {u"bcolor", u"255"}}, {{u"bstyle", u"1"}, {u"bcolor", u"255"}}},
      {{{u"bstyle", u"1"}}, {{u"bstyle", u"1"}, {u"bcolor", u"0"}}},
      {{{u"bstyle", u"2"}, {u"bfn", u"sky.jpg"}}, {{u"bstyle", u"2"}, {u"bfn", u"sky.jpg"}, {u"bsize", u"100"}}},
      {{{u"bstyle", u"2"}}, {{u"bstyle", u"2"}, {u"bfn", u"<none>"}, {u"bsize", u"100"}}},
      {{{u"bstyle", u"4"}}, {{u"bstyle", u"4"}, {u"CustomEffBg", u"3"}}},
      {{{u"bstyle", u"4"}, {u"CustomEffBg", u"2"}, {u"TransparentBg", u"1"}},
       {{u"CustomEffBg", u"2"}, {u"TransparentBg", u"1"}}},
      {{{u"bstyle", u"x"}}, {{u"bstyle", u"<none>"}, {u"CustomEffBg", u"0"}}},
      {{{u"bstyle", u"9"}}, {{u"bstyle", u"<none>"}}},
  };
  for (const TCase& c : cases) {
    TProjectWriter writer;
    TKeys keys = c.Keys;
    keys.push_back({u"key", u""});
    AddLibraryEffect(writer, u"fx", u"custom", keys);
    TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
    TRef<TIniSection> section = MakeRef<TIniSection>(false);
    manager->FindEffect(u"fx")->PrepareVariantSection(section.Get());
    for (const auto& [key, value] : c.Want)
      EXPECT_EQ(ReadValue(section.Get(), key), value) << Utf16ToUtf8(c.Keys[0].second) << " " << Utf16ToUtf8(key);
  }
}

// userprops 3 names prop1 to prop3, but only prop1 has an id, and it goes into the Root container
// along with the value item it names, speed. prop2, which is empty, and prop3, which has no id,
// add nothing. When "sectionfield" names the id, matched case-blind, the property is a variant key
// and is left out.
TEST(EffectVariants, UserPropertiesReachTheRootUnlessTheyAreVariantKeys) {
  for (bool isVariantKey : {false, true}) {
    TProjectWriter writer;
    TKeys keys = {{u"key", u""}, {u"userprops", u"3"}, {u"prop1", u"id:speed;caption:Speed"}, {u"prop2", u""},
                  {u"prop3", u"caption:No id"}, {u"speed", u"5"}, {u"checked", u"1"}};
    if (isVariantKey) keys.push_back({u"sectionfield", u"Speed"});
    AddLibraryEffect(writer, u"fx", u"custom", keys);
    TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
    TEffectProp* effect = manager->FindEffect(u"fx");
    TRef<TIniSection> section = MakeRef<TIniSection>(false);
    effect->ApplyUserProperties(section.Get());
    TIniObject* root = IniFindObjectOfClass(section.Get(), u"Container", u"Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ReadValue(root, u"prop1"), isVariantKey ? u"<none>" : u"id:speed;caption:Speed");
    EXPECT_EQ(ReadValue(root, u"speed"), isVariantKey ? u"<none>" : u"5");
    EXPECT_EQ(ReadValue(root, u"prop2"), u"<none>");
    // FindUserProperty matches ids case-blind and returns the prop item; a caption is not an id.
    EXPECT_EQ(effect->FindUserProperty(u"SPEED"), IniFindItem(effect->Object(), u"prop1"));
    EXPECT_EQ(effect->FindUserProperty(u"caption"), nullptr);
  }
}

// SaveVariantSelection empties the section, then writes 1 under the slide item value of each
// enabled variant. dir "1011" turns on a, c and d but not b. Restoring reads those names back and
// rebuilds dir, even after it was cleared to 0000.
TEST(EffectVariants, SelectionSurvivesBySlideName) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"fx", u"custom",
                   {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"1011"}, {u"slide_1000", u"a"},
                    {u"slide_0100", u"b"}, {u"slide_0010", u"c"}, {u"slide_0001", u"d"}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->FindEffect(u"fx");
  TRef<TIniSection> selection = MakeRef<TIniSection>(false);
  IniWriteString(selection.Get(), u"stale", u"1");
  effect->SaveVariantSelection(selection.Get());
  EXPECT_EQ(ReadValue(selection.Get(), u"stale"), u"<none>");
  EXPECT_EQ(ReadValue(selection.Get(), u"a"), u"1");
  EXPECT_EQ(ReadValue(selection.Get(), u"b"), u"<none>");
  effect->SetValue(u"dir", u"0000");
  effect->RestoreVariantSelection(selection.Get());
  EXPECT_EQ(effect->GetValue(u"dir"), u"1011");

  // A standard effect keeps the values of its enable keys.
  AddLibraryEffect(writer, u"wipe", u"wipe", {{u"key", u"dirs,modes"}, {u"dirs", u"0110"}, {u"modes", u"1"}});
  // The manager's effect list was built before wipe was added to the document, so it is cleared to
  // let FindEffect see wipe.
  manager->ClearCache();
  TEffectProp* wipe = manager->FindEffect(u"wipe");
  wipe->SaveVariantSelection(selection.Get());
  wipe->SetValue(u"dirs", u"1111");
  wipe->SetValue(u"modes", u"0");
  wipe->RestoreVariantSelection(selection.Get());
  EXPECT_EQ(wipe->GetValue(u"dirs"), u"0110");
  EXPECT_EQ(wipe->GetValue(u"modes"), u"1");
}

// With both dir and mode as enable keys, the save still lists a name for each enabled variant.
// Restoring can't map them back and leaves the effect off, with every dir digit 0.
TEST(EffectVariants, SeveralEnableKeysCannotTakeASelection) {
  TProjectWriter writer;
  AddDirModeEffect(writer);
  // The enable key list becomes dir,mode.
  IniWriteString(IniFindObject(EffectLibraryObject(writer.Document()), u"DirMode"), u"key", u"dir,mode");
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->FindEffect(u"dirmode");
  TRef<TIniSection> selection = MakeRef<TIniSection>(false);
  effect->SaveVariantSelection(selection.Get());
  EXPECT_EQ(selection->KeyedCount(), 6);  // three directions on, two modes each
  effect->RestoreVariantSelection(selection.Get());
  EXPECT_EQ(effect->GetEnabledState(), 0);
  EXPECT_EQ(effect->GetValue(u"dir"), u"0000");
}

// Assign with true copies the values, and each variant slide the source has, into the target's
// document. The target starts with dir 0001 and mode 10, so the copied values show.
TEST(EffectVariants, AssignCopiesTheVariantSlidesAcrossDocuments) {
  TProjectWriter source;
  AddDirModeEffect(source);
  TRef<TZYLEffectManager> from = ManagerOver(source.Document());
  TEffectProp* original = from->FindEffect(u"dirmode");
  // Variant 5 is direction 0010 with mode 01, so this makes and marks effect_dm0010_01 in the
  // source document.
  IniWriteString(original->GetVariantSlide(5, true), u"Marker", u"five");

  TProjectWriter target;
  AddDirModeEffect(target, u"0001", u"10");
  TRef<TZYLEffectManager> to = ManagerOver(target.Document());
  TEffectProp* copy = to->FindEffect(u"dirmode");
  copy->Assign(original, true);
  EXPECT_EQ(copy->GetValue(u"dir"), u"1011");
  TIniList* slide = copy->GetVariantSlide(5, false);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(ReadValue(slide, u"Marker"), u"five");
  EXPECT_EQ(copy->GetVariantSlide(4, false), nullptr);  // the source has none there
  // Without variants no slide is copied.
  TProjectWriter bare;
  AddDirModeEffect(bare);
  TRef<TZYLEffectManager> plain = ManagerOver(bare.Document());
  // Called with false, the source's marked section for variant 5 is not carried into the bare
  // document.
  plain->FindEffect(u"dirmode")->Assign(original, false);
  EXPECT_EQ(IniFindSection(bare.Document(), u"effect_dm0010_01"), nullptr);
}

}  // namespace
}  // namespace tamrel
