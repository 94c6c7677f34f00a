/*
 * Tests TZYLEffectManager over a project document. The manager lists the library effects first,
 * then whichever of the built-ins default, defowntime and quick no library effect hides, and finds
 * them all case-blind. It gives each slide a TEffectProp over that slide's TheEffect object, which
 * is made with ref default on first use. Values, times, standard indexes and enable states resolve
 * from a slide instance through its ref to the library effect or to the effects object. The file
 * also covers digit-string enable states, copying, effect folders, the store file names, and the
 * change hooks the manager calls on its data adapter.
 */
#include <gtest/gtest.h>

#include "core/text/kxUTF8.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// --- Library ---

TEST(EffectManagerLibrary, DefaultTimeMakesTheEffectsObject) {
  // An empty document gets the effects object in Main, with the default time of 2000 written into
  // it.
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TRef<TZYLEffectManager> manager = ManagerOver(document.Get());
  EXPECT_EQ(manager->GetDefaultTime(), 2000);
  TIniObject* library = IniFindObjectOfClass(IniFindSection(document.Get(), u"Main"), u"TheEffect", u"AnEffect");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(ReadValue(library, u"time"), u"2000");
  EXPECT_EQ(manager->GetDefaultTimeText(), u"2000");
}

// With no library effects, only the three built-ins are listed. Their objects belong to no
// document, and each base name equals its ref name.
TEST(EffectManagerLibrary, EmptyLibraryHoldsTheBuiltinsInOrder) {
  TProjectWriter writer;
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  ASSERT_EQ(manager->GetCount(), 3);
  struct TCase {
    const char16_t* Name;
    const char16_t* Group;
    int32_t StdIndex;
  } builtins[] = {{u"default", u"GroupFromProjectOptions", -1},
                  {u"defowntime", u"GroupFromProjectOptions", -1},
                  {u"quick", u"GroupBasic", -1}};
  for (int32_t i = 0; i < 3; ++i) {
    TEffectProp* effect = manager->GetEffect(i);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetRefName(), builtins[i].Name);
    EXPECT_EQ(effect->GetBaseEffectName(), builtins[i].Name);
    EXPECT_EQ(effect->GetValue(u"group"), builtins[i].Group);
    EXPECT_EQ(effect->GetValue(u"caption"), builtins[i].Name);
    EXPECT_TRUE(effect->IsLocal());
    EXPECT_FALSE(effect->IsSlideEffect());
    EXPECT_EQ(effect->Object()->Owner(), nullptr);
    EXPECT_EQ(manager->FindEffect(UString(builtins[i].Name)), effect);
  }
  EXPECT_EQ(manager->GetEffect(3), nullptr);
  EXPECT_EQ(manager->GetEffect(-1), nullptr);
  EXPECT_EQ(manager->FindEffect(u"dissolve"), nullptr);
  // Built-ins are also found case-blind through their own lookup.
  EXPECT_EQ(manager->GetBuiltinEffect(u"DEFAULT"), manager->GetEffect(0));
}

// A library effect named Quick takes the place of the built-in quick, so four effects show, not
// five. The library effects come first in their own order, followed by the built-ins that are
// still unhidden.
TEST(EffectManagerLibrary, LibraryEffectHidesTheBuiltinOfItsName) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"Dissolve", u"dissolve");
  TIniObject* quick = AddLibraryEffect(writer, u"Quick", u"slide");
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  EXPECT_EQ(manager->GetCount(), 4);
  const char16_t* order[] = {u"dissolve", u"quick", u"default", u"defowntime"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(manager->GetEffect(i)->GetRefName(), order[i]);
  EXPECT_EQ(manager->GetEffect(4), nullptr);
  EXPECT_EQ(manager->FindEffect(u"quick")->Object(), quick);
  // Its base name is the library effect's class, slide, not the built-in's name.
  EXPECT_EQ(manager->FindEffect(u"QUICK")->GetBaseEffectName(), u"slide");
}

// Names are lowered for output and compared case-blind, Ä included, while the dotted capital İ
// comes out unchanged in "wİpe ä". An empty name finds nothing.
TEST(EffectManagerLibrary, LookupIsCaseBlindAndNamesComeOutLowerCased) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"Dissolve", u"dissolve");
  AddLibraryEffect(writer, u"WİPE Ä", u"wipe");
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  EXPECT_EQ(manager->IndexOfEffect(u"DISSOLVE"), 0);
  EXPECT_EQ(manager->IndexOfEffect(u"wİpe ä"), 1);
  EXPECT_EQ(manager->IndexOfEffect(u"nothing"), -1);
  EXPECT_EQ(manager->IndexOfEffect(u""), -1);
  EXPECT_EQ(manager->GetEffect(0)->GetRefName(), u"dissolve");
  EXPECT_EQ(manager->GetEffect(1)->GetRefName(), u"wİpe ä");
}

// Wrappers survive edits. The added effect is appended after the two library effects, and deleting
// index 0 shifts b and the added effect down as the same objects.
TEST(EffectManagerLibrary, AddAndDeleteKeepTheCacheAligned) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"a", u"dissolve");
  AddLibraryEffect(writer, u"b", u"dissolve");
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* b = manager->GetEffect(1);
  TEffectProp* added = manager->AddCustomEffect();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(manager->GetEffect(2), added);
  EXPECT_EQ(manager->FindEffect(added->GetRefName()), added);

  EXPECT_TRUE(manager->DeleteEffect(manager->GetEffect(0)));
  EXPECT_EQ(manager->GetEffect(0), b);
  EXPECT_EQ(manager->GetEffect(1), added);
  EXPECT_EQ(manager->IndexOfEffect(u"a"), -1);
  // Two library effects remain, plus the three built-ins.
  EXPECT_EQ(manager->GetCount(), 2 + 3);
  // Built-ins are no library effects.
  EXPECT_FALSE(manager->DeleteEffect(manager->FindEffect(u"quick")));
  EXPECT_FALSE(manager->DeleteEffect(nullptr));
}

// --- Slide instances and times ---

TEST(EffectManagerSlides, SlideEffectIsAddedOnceAsDefault) {
  // Slide2 starts without an effect object, so the first lookup makes one with ref default.
  TProjectWriter writer;
  AddSlides(writer, 2);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TIniList* slide = IniFindSection(writer.Document(), u"Slide2");
  ASSERT_EQ(IniFindObject(slide, u"TheEffect"), nullptr);
  TEffectProp* effect = manager->GetSlideEffect(0, 1);
  ASSERT_NE(effect, nullptr);
  TIniObject* made = IniFindObjectOfClass(slide, u"TheEffect", u"AnEffect");
  ASSERT_EQ(effect->Object(), made);
  EXPECT_EQ(ReadValue(made, u"ref"), u"default");
  EXPECT_TRUE(effect->IsSlideEffect());
  EXPECT_EQ(manager->GetSlideEffect(0, 1), effect);
  EXPECT_EQ(IniObjectListCount(slide->ChildObjects()), 2);  // the root container and the effect
  // After ClearCache a new wrapper answers for the same object.
  manager->ClearCache();
  EXPECT_EQ(manager->GetSlideEffect(0, 1)->Object(), made);
}

// The count names a third slide whose section is missing. That slide, and any list other than 0,
// has no effect and a time of 0, and setting a time there changes nothing, not even by making
// Slide3.
TEST(EffectManagerSlides, SlidesOutsideTheDocumentHaveNoEffect) {
  TProjectWriter writer;
  AddSlides(writer, 2);
  IniWriteSectionString(writer.Document(), u"Times", u"opt_slidescount", u"3");  // Slide3 is missing
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  struct TCase {
    int32_t List, Slide;
  } cases[] = {{0, 3}, {0, 2}, {0, -1}, {-1, 0}, {1, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(manager->GetSlideEffect(c.List, c.Slide), nullptr) << c.List << "," << c.Slide;
    if (c.Slide >= 0) { EXPECT_EQ(manager->GetSlideEffectTime(c.List, c.Slide), 0); }
    // A negative slide would set the default time, so it is turned into slide 0 here; the last
    // check shows the default stayed 2000.
    manager->SetSlideEffectTime(c.List, c.Slide < 0 ? 0 : c.Slide, 999);
  }
  EXPECT_EQ(IniFindSection(writer.Document(), u"Slide3"), nullptr);
  EXPECT_EQ(manager->GetSlideEffectTime(0, -1), 2000);
}

// Setting a time equal to the default keeps the instance on, or returns it to, ref default with no
// own time. Any other time switches it to defowntime with stdidx 1 and stores the time. Going back
// to the default leaves stdidx at 1.
TEST(EffectManagerSlides, SetTimeSwitchesBetweenDefaultAndOwnTime) {
  TProjectWriter writer;
  writer.LibraryTime(2000);
  AddSlides(writer, 5);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->GetSlideEffect(0, 4);
  TIniObject* instance = effect->Object();
  struct TStep {
    int32_t Time;
    const char16_t* Ref;
    const char16_t* StdIdx;
    const char16_t* OwnTime;
  } steps[] = {{2000, u"default", u"<none>", u"<none>"},
               {3000, u"defowntime", u"1", u"3000"},
               {2500, u"defowntime", u"1", u"2500"},
               {2000, u"default", u"1", u"<none>"}};
  for (const TStep& step : steps) {
    manager->SetSlideEffectTime(0, 4, step.Time);
    EXPECT_EQ(ReadValue(instance, u"ref"), step.Ref) << step.Time;
    EXPECT_EQ(ReadValue(instance, u"stdidx"), step.StdIdx) << step.Time;
    EXPECT_EQ(ReadValue(instance, u"time"), step.OwnTime) << step.Time;
  }
}

// The quick instance lost its time item: setting a time doesn't bring the item back and its time
// reads 0, while dissolve stores 1234 as its own time.
TEST(EffectManagerSlides, QuickKeepsNoTimeAndOtherEffectsKeepTheirOwn) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"dissolve", u"dissolve", {{u"key", u""}});
  writer.Slide({.Transition = TTransition{u"quick", 0, {}}});
  writer.Slide({.Transition = TTransition{u"dissolve", 0, {}}});
  TIniObject* quick = IniFindObject(IniFindSection(writer.Document(), u"Slide1"), u"TheEffect");
  // The time item is detached so the quick instance holds no time item at all.
  IniDetachItem(IniFindItem(quick, u"time"));
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  manager->SetSlideEffectTime(0, 0, 1234);
  EXPECT_EQ(IniFindItem(quick, u"time"), nullptr);
  EXPECT_EQ(manager->GetSlideEffectTime(0, 0), 0);
  manager->SetSlideEffectTime(0, 1, 1234);
  EXPECT_EQ(manager->GetSlideEffectTime(0, 1), 1234);
  EXPECT_EQ(ReadValue(manager->GetSlideEffect(0, 1)->Object(), u"time"), u"1234");
}

// Slide -1 stands for the default, which is stored as "time" on the effects object.
TEST(EffectManagerSlides, NegativeSlideSetsTheDefaultTime) {
  TProjectWriter writer;
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  manager->SetSlideEffectTime(0, -1, 1500);
  EXPECT_EQ(ReadValue(manager->GetEffectsObject(), u"time"), u"1500");
  EXPECT_EQ(manager->GetSlideEffectTime(0, -1), 1500);
}

// A slide on the default effect has time 0 while no effect is on. dissolve has no enable keys, so
// state 2 writes checked 1, and the default slide then takes the library time of 2000.
TEST(EffectManagerSlides, DefaultTimeFollowsWhetherAnyEffectIsEnabled) {
  TProjectWriter writer;
  writer.LibraryTime(2000);
  TIniObject* dissolve = AddLibraryEffect(writer, u"dissolve", u"dissolve", {{u"key", u""}});
  IniWriteString(dissolve, u"checked", u"0");
  AddSlides(writer, 2);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  EXPECT_FALSE(manager->HasEnabledEffect());
  EXPECT_EQ(manager->GetSlideEffectTime(0, 0), 0);
  manager->FindEffect(u"dissolve")->SetEnabledState(2);
  EXPECT_EQ(ReadValue(dissolve, u"checked"), u"1");
  EXPECT_TRUE(manager->HasEnabledEffect());
  EXPECT_EQ(manager->GetSlideEffectTime(0, 0), 2000);
}

// An instance of a library effect with no time item takes the default, 1800, on first read and
// writes it down. A later change of the default to 900 leaves it at 1800.
TEST(EffectManagerSlides, FirstTimeOfALibraryInstanceFixesTheDefault) {
  TProjectWriter writer;
  writer.LibraryTime(1800);
  AddLibraryEffect(writer, u"dissolve", u"dissolve", {{u"key", u""}});
  writer.Slide({.Transition = TTransition{u"Dissolve", 0, {}}});
  TIniObject* instance = IniFindObject(IniFindSection(writer.Document(), u"Slide1"), u"TheEffect");
  IniDetachItem(IniFindItem(instance, u"time"));
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->GetSlideEffect(0, 0);
  EXPECT_EQ(effect->GetTime(), 1800);
  EXPECT_EQ(ReadValue(instance, u"time"), u"1800");
  manager->SetSlideEffectTime(0, -1, 900);
  EXPECT_EQ(effect->GetTime(), 1800);
}

// --- Values along "ref" ---

TEST(EffectProp, ValuesResolveAlongTheReference) {
  // The first instance has its own direction, and the second inherits the library's. The third
  // refers to no effect and reads the effects object instead; an instance of a library effect does
  // not fall through to the effects object.
  TProjectWriter writer;
  writer.LibraryTime(2000);
  IniWriteString(EffectLibraryObject(writer.Document()), u"smoothline", u"0.5");
  // The library wipe carries a standard index, a direction and a revision for its instances to
  // pick up.
  AddLibraryEffect(writer, u"wipe", u"wipe", {{u"stdidx", u"7"}, {u"direction", u"3"}, {u"revision", u"45000.5"}});
  writer.Slide({.Transition = TTransition{u"WIPE", 0, {{u"direction", u"1"}}}});
  writer.Slide({.Transition = TTransition{u"wipe", 0, {}}});
  writer.Slide({.Transition = TTransition{u"gone", 0, {}}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* own = manager->GetSlideEffect(0, 0);
  TEffectProp* inherited = manager->GetSlideEffect(0, 1);
  TEffectProp* unknown = manager->GetSlideEffect(0, 2);
  EXPECT_EQ(own->GetValue(u"direction"), u"1");
  EXPECT_EQ(inherited->GetValue(u"direction"), u"3");
  EXPECT_EQ(unknown->GetValue(u"smoothline"), u"0.5");
  EXPECT_EQ(inherited->GetValue(u"smoothline"), u"");  // the library effect's own item only
  EXPECT_EQ(own->GetRefName(), u"wipe");
  EXPECT_EQ(own->GetBaseEffectName(), u"wipe");
  EXPECT_EQ(unknown->GetBaseEffectName(), u"gone");
  EXPECT_EQ(own->GetStdIndex(), 7);
  // An unknown ref gives standard index 3.
  EXPECT_EQ(unknown->GetStdIndex(), 3);
  EXPECT_DOUBLE_EQ(own->GetRevision(), 45000.5);
  // Library effects and defowntime report the default time; quick has none.
  EXPECT_EQ(manager->FindEffect(u"wipe")->GetValue(u"time"), u"2000");
  EXPECT_EQ(manager->FindEffect(u"defowntime")->GetValue(u"time"), u"2000");
  EXPECT_EQ(manager->FindEffect(u"quick")->GetValue(u"time"), u"");
  // Caption and group written on an instance reach the effect.
  EXPECT_TRUE(own->SetValue(u"caption", u"Sweep"));
  EXPECT_EQ(inherited->GetValue(u"caption"), u"Sweep");
  // The instance's own object takes the caption too, while the instance of an unknown ref sees
  // none.
  EXPECT_EQ(ReadValue(own->Object(), u"caption"), u"Sweep");
  EXPECT_EQ(unknown->GetValue(u"caption"), u"");
}

// Instances report 0, 1 and 2 for the built-ins, with DefOwnTime matched case-blind. They report 3
// for an unknown ref, the library stdidx for wipe, and -1 for a library effect that has no stdidx.
TEST(EffectProp, StandardIndexOfInstancesFollowsTheirReference) {
  struct TCase {
    const char16_t* Ref;
    int32_t Want;
  } cases[] = {{u"default", 0}, {u"DefOwnTime", 1}, {u"quick", 2}, {u"nothing", 3}, {u"wipe", 7}, {u"plain", -1}};
  TProjectWriter writer;
  AddLibraryEffect(writer, u"wipe", u"wipe", {{u"stdidx", u"7"}});
  // plain's stdidx item is detached right after the effect is added.
  IniDetachItem(IniFindItem(AddLibraryEffect(writer, u"plain", u"plain"), u"stdidx"));
  for (const TCase& c : cases) writer.Slide({.Transition = TTransition{c.Ref, 0, {}}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i)
    EXPECT_EQ(manager->GetSlideEffect(0, i)->GetStdIndex(), cases[i].Want) << Utf16ToUtf8(cases[i].Ref);
}

// --- Enable states ---

TEST(EffectProp, DigitStatesAndTheirRewrites) {
  // DigitState reads a digit string: all 1 gives 2, all 0 or empty gives 0, and a mix gives 1. A
  // non-digit such as x counts as not 1, so "x1" gives 1.
  struct TState {
    const char16_t* Digits;
    int32_t Want;
  } states[] = {{u"111", 2}, {u"000", 0}, {u"010", 1}, {u"", 0}, {u"1", 2}, {u"10", 1}, {u"x1", 1}};
  for (const TState& c : states) EXPECT_EQ(TEffectProp::DigitState(c.Digits), c.Want) << Utf16ToUtf8(c.Digits);

  // For state 1, RewriteDigits keeps only the first 1, or turns on the first digit when there is
  // none, so 0110 becomes 0100 and 000 becomes 100. State 2 sets every digit to 1 and state 0 sets
  // every digit to 0. An empty string becomes that single digit.
  struct TRewrite {
    const char16_t* Digits;
    int32_t State;
    const char16_t* Want;
  } rewrites[] = {{u"0110", 1, u"0100"}, {u"000", 1, u"100"}, {u"010", 2, u"111"},
                  {u"", 0, u"0"},        {u"", 1, u"1"},      {u"101", 0, u"000"}};
  for (const TRewrite& c : rewrites)
    EXPECT_EQ(TEffectProp::RewriteDigits(c.Digits, c.State), c.Want) << Utf16ToUtf8(c.Digits) << c.State;
}

// The combined state is 0 when any key is 0, 2 when every key is 2, and 1 otherwise: 11 with 00
// gives 0, and 010 with 11 gives 1. Setting a state rewrites every enable key with RewriteDigits,
// so state 1 leaves "1" as it is and state 0 zeroes 11 and 01 alike.
TEST(EffectProp, EnableStateGoesThroughEveryEnableKey) {
  struct TCase {
    const char16_t* A;
    const char16_t* B;
    int32_t SetTo;
    int32_t Before;
    const char16_t* WantA;
    const char16_t* WantB;
  } cases[] = {
      {u"0110", u"1", 1, 1, u"0100", u"1"},   {u"000", u"1", 1, 0, u"100", u"1"},
      {u"010", u"11", 2, 1, u"111", u"11"},   {u"11", u"00", 2, 0, u"11", u"11"},
      {u"11", u"11", 2, 2, u"11", u"11"},     {u"11", u"01", 0, 1, u"00", u"00"},
  };
  for (const TCase& c : cases) {
    TProjectWriter writer;
    AddLibraryEffect(writer, u"fx", u"fx", {{u"key", u"a,b"}, {u"a", c.A}, {u"b", c.B}});
    TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
    TEffectProp* effect = manager->FindEffect(u"fx");
    EXPECT_EQ(effect->GetEnableKeys(), (std::vector<UString>{u"a", u"b"}));
    EXPECT_EQ(effect->GetEnabledState(), c.Before) << Utf16ToUtf8(c.A) << "/" << Utf16ToUtf8(c.B);
    effect->SetEnabledState(c.SetTo);
    EXPECT_EQ(effect->GetValue(u"a"), c.WantA);
    EXPECT_EQ(effect->GetValue(u"b"), c.WantB);
  }
}

// With an empty enable key list, "checked" carries the state: state 1 writes 1 and Disable writes
// 0.
TEST(EffectProp, EffectsWithoutEnableKeysUseChecked) {
  TProjectWriter writer;
  TIniObject* fx = AddLibraryEffect(writer, u"fx", u"fx", {{u"key", u""}});
  IniWriteString(fx, u"checked", u"0");
  writer.Slide({.Transition = TTransition{u"nothing", 0, {{u"checked", u"1"}}}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* effect = manager->FindEffect(u"fx");
  EXPECT_FALSE(effect->IsEnabled());
  effect->SetEnabledState(1);
  EXPECT_EQ(ReadValue(fx, u"checked"), u"1");
  effect->Disable();
  EXPECT_EQ(ReadValue(fx, u"checked"), u"0");
  // An instance of an unknown effect is on only by its own "checked".
  EXPECT_EQ(manager->GetSlideEffect(0, 0)->GetEnabledState(), 2);
}

// --- Copying ---

TEST(EffectProp, CopyEffectFromMakesALibraryEffectWithItsVariants) {
  // CopyEffectFrom with true turns a fresh custom effect into a copy of one from another document.
  // The copy gets the same GUID ref name, base, caption and checked as its enable key, plus a new
  // section in the target holding the variant slide's content.
  TProjectWriter source;
  TRef<TZYLEffectManager> from = ManagerOver(source.Document());
  TEffectProp* custom = from->AddCustomEffect();
  custom->SetValue(u"caption", u"Mine");
  TIniList* slide = custom->GetVariantSlide(0, true);
  IniWriteString(slide, u"Marker", u"here");

  TProjectWriter target;
  AddSlides(target, 1);
  TRef<TZYLEffectManager> to = ManagerOver(target.Document());
  TEffectProp* added = to->AddCustomEffect();
  added->CopyEffectFrom(custom, true);
  EXPECT_EQ(added->GetRefName(), custom->GetRefName());
  EXPECT_EQ(added->GetBaseEffectName(), u"custom");
  EXPECT_EQ(added->GetValue(u"caption"), u"Mine");
  EXPECT_EQ(added->GetEnableKeys(), std::vector<UString>{u"checked"});
  TIniList* copied = added->GetVariantSlide(0, false);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, slide);
  EXPECT_EQ(ReadValue(copied, u"Marker"), u"here");
  // The copy is found under its new name, so the manager's lookup follows the rename.
  EXPECT_EQ(to->FindEffect(custom->GetRefName()), added);
}

// --- Effect folders and store files ---

TEST(EffectManagerFolders, NamesThatCouldLeaveTheResourceFolderHaveNoFolder) {
  // The folder is the resource folder, with its trailing slash not doubled, then the name and a
  // slash; an empty resource folder leaves just the name. An empty name, . or .., or a name
  // holding a slash, backslash or newline gets no folder, while "..x" does.
  TProjectWriter writer;
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  struct TCase {
    const char16_t* Folder;
    const char16_t* Name;
    const char16_t* Want;
  } cases[] = {
      {u"/res", u"wipe", u"/res/wipe/"}, {u"/res/", u"wipe", u"/res/wipe/"}, {u"", u"wipe", u"wipe/"},
      {u"/res", u"", u""},              {u"/res", u"../x", u""},            {u"/res", u"a/b", u""},
      {u"/res", u"..", u""},            {u"/res", u".", u""},               {u"/res", u"a\\b", u""},
      {u"/res", u"a\nb", u""},          {u"/res", u"..x", u"/res/..x/"},    {u"/res", u"{GUID}", u"/res/{GUID}/"},
  };
  for (const TCase& c : cases) {
    manager->SetResourceFolder(c.Folder);
    EXPECT_EQ(manager->GetResourceFolder(), c.Folder);
    EXPECT_EQ(manager->GetEffectFolder(c.Name), c.Want) << Utf16ToUtf8(c.Folder) << " " << Utf16ToUtf8(c.Name);
  }
  manager->SetResourceFolder(u"/res");
  // A built-in's own folder follows its ref name.
  EXPECT_EQ(manager->FindEffect(u"quick")->GetEffectFolder(), u"/res/quick/");
}

TEST(EffectManagerFolders, StoreFilesLieInTheEffectsFolder) {
  const UString store = TZYLEffectManager::GetEffectStoreFileName();
  const UString user = TZYLEffectManager::GetUserEffectsFileName();
  EXPECT_EQ(store.find(u'%'), UString::npos) << Utf16ToUtf8(store);
  EXPECT_TRUE(store.ends_with(u"/effectstore.ini")) << Utf16ToUtf8(store);
  EXPECT_TRUE(user.ends_with(u"/effectuser.ini")) << Utf16ToUtf8(user);
  // 15 and 14 are the lengths of effectstore.ini and effectuser.ini, so both prefixes keep the
  // shared folder with its trailing slash.
  EXPECT_EQ(store.substr(0, store.size() - 15), user.substr(0, user.size() - 14));
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;

// An adapter that records what the manager tells a document with undo.
class TRecordingData : public TIniEffectManagerData {
public:
  using TIniEffectManagerData::TIniEffectManagerData;
  // Each EffectsChanged call adds one, and each SectionChanged call records the section's name.
  void EffectsChanged() override { ++Effects; }
  void SectionChanged(const UString& name) override { Sections.push_back(name); }
  int32_t Effects = 0;
  std::vector<UString> Sections;
};

// Library edits, a new default time and a new custom effect each report EffectsChanged, while an
// edit on a slide instance reports nothing. Making a variant or effect section reports its name
// once, and a lookup without create reports nothing.
TEST(EffectManagerHooks, LibraryChangesAndVariantSectionsAreReported) {
  TProjectWriter writer;
  AddSlides(writer, 1);
  TRef<TRecordingData> data = MakeRef<TRecordingData>(writer.Document());
  // A plain pointer is kept before the adapter moves into the manager, whose reference then keeps
  // the adapter alive.
  TRecordingData* hooks = data.Get();
  TRef<TZYLEffectManager> manager = MakeRef<TZYLEffectManager>(std::move(data));
  TEffectProp* custom = manager->AddCustomEffect();
  const int32_t afterAdd = hooks->Effects;
  // Only a lower bound is checked for the add.
  EXPECT_GE(afterAdd, 1);
  custom->SetValue(u"caption", u"x");
  EXPECT_GT(hooks->Effects, afterAdd);
  int32_t before = hooks->Effects;
  manager->SetDefaultTimeText(u"1000");
  EXPECT_GT(hooks->Effects, before);
  before = hooks->Effects;
  // Slide instances are no library: nothing to report.
  manager->GetSlideEffect(0, 0)->SetValue(u"smoothline", u"0.2");
  EXPECT_EQ(hooks->Effects, before);

  custom->GetVariantSlide(0, true);
  ASSERT_EQ(hooks->Sections.size(), 1u);
  // The variant section is named effect_ plus the effect's GUID key.
  EXPECT_EQ(hooks->Sections[0], u"effect_" + IniGetKey(custom->Object()));
  EXPECT_EQ(custom->GetEffectSection(u"other", false), nullptr);
  EXPECT_EQ(hooks->Sections.size(), 1u);
  EXPECT_NE(custom->GetEffectSection(u"other", true), nullptr);
  EXPECT_EQ(hooks->Sections.back(), u"effect_other");
}

}  // namespace
}  // namespace tamrel
