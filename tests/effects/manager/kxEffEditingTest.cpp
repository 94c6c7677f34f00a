// The library's further editing operations.
#include <gtest/gtest.h>

#include "core/text/kxStringUtils.h"
#include "project/files/kxVirtFileResSys.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// Custom "fancy" with two variants switched by "dir", a user property and
// a filled first variant slide.
TIniObject* AddFancy(TProjectWriter& writer) {
  // Library effect "fancy" of kind custom. "key" makes dir the enable key and "sectionfield" makes
  // it the variant key, so dir "10" spans two variants, slide_10 and slide_01, with only the first
  // on. "userprops" 1 points at prop1, whose id is speed, and "other" is a plain item that is
  // neither.
  TIniObject* effect = AddLibraryEffect(writer, u"fancy", u"custom",
                                        {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"10"},
                                         {u"slide_10", u"fa"}, {u"slide_01", u"fb"}, {u"userprops", u"1"},
                                         {u"prop1", u"id:speed;min:0"}, {u"speed", u"3"}, {u"other", u"x"}});
  // Only the first variant's slide section, effect_fa, is written; effect_fb stays absent so the
  // duplicate test can see the second slide come from the template.
  IniWriteString(IniAddSection(writer.Document(), u"effect_fa"), u"Picture", u"a.jpg");
  return effect;
}

// Each test gets a resource store rooted at "store", so VirtualFileExists can see effect folders
// copied under store/Transitions.
class EffectEditing : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("store/Transitions"));
    BuildResourceStores({Path("store")}, 0);
  }
  void TearDown() override {
    // The stores are freed before the base class tears the folder down, the reverse of the order
    // in SetUp.
    FreeResourceStores();
    TestFolder::TearDown();
  }
};

TEST_F(EffectEditing, DuplicateCopiesTheFolderAndGivesNewSlides) {
  TProjectWriter writer;
  AddFancy(writer);
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  manager->SetResourceFolder(Path("store/Transitions"));
  // A nested file in the source effect's folder shows that the copy reaches into subfolders.
  std::filesystem::create_directories(Native("store/Transitions/fancy/sub"));
  MakeFile("store/Transitions/fancy/sub/shape.png", "png");

  // DuplicateEffect is static: it works from the source prop alone and takes the caption for the
  // copy.
  TEffectProp* copy = TZYLEffectManager::DuplicateEffect(manager->FindEffect(u"fancy"), u"Fancy copy");
  ASSERT_NE(copy, nullptr);
  const UString name = copy->GetRefName();
  // The copy gets its own reference name, which also names its effect folder.
  EXPECT_NE(name, u"fancy");
  EXPECT_TRUE(VirtualFileExists(manager->GetEffectFolder(name) + u"sub/shape.png"));
  // A file that never existed at the source must not appear in the copy either, so the check above
  // cannot pass for just any path.
  EXPECT_FALSE(VirtualFileExists(manager->GetEffectFolder(name) + u"sub/other.png"));
  EXPECT_EQ(copy->GetValue(u"caption"), u"Fancy copy");
  EXPECT_EQ(copy->GetValue(u"speed"), u"3");
  ASSERT_EQ(copy->GetVariantCount(), 2);
  // Each variant item of the copy now holds a fresh GUID text, one per variant, in place of the
  // source's fa and fb.
  const UString first = IniGetString(copy->GetVariantItem(0));
  const UString second = IniGetString(copy->GetVariantItem(1));
  TGUID guid;
  EXPECT_TRUE(TextToGUID(first, guid));
  EXPECT_NE(first, second);
  // The first slide is a copy; the second, missing at the source, the template.
  EXPECT_EQ(ReadValue(copy->GetVariantSlide(0, false), u"Picture"), u"a.jpg");
  // The first slide is a new section holding the copied content, not the source section itself.
  EXPECT_NE(copy->GetVariantSlide(0, false), IniFindSection(writer.Document(), u"effect_fa"));
  ASSERT_NE(copy->GetVariantSlide(1, false), nullptr);
  EXPECT_EQ(IniGetKey(copy->GetVariantSlide(1, false)->ItemAt(0)), u"CoverMode");
  // The source is unchanged.
  EXPECT_EQ(ReadValue(manager->FindEffect(u"fancy")->Object(), u"slide_10"), u"fa");
}

// An effect is in use when its "checked" is 1 or a slide transition refers to it. "Wipe" on the
// slide and "WIPE" in the query both match "wipe", so names are compared case-blind, and an
// unknown name is simply not in use.
TEST_F(EffectEditing, AnEffectIsInUseWhenEnabledOrReferred) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"wipe", u"dissolve", {{u"key", u""}, {u"checked", u"0"}});
  AddLibraryEffect(writer, u"fade", u"dissolve", {{u"key", u""}, {u"checked", u"0"}});
  AddLibraryEffect(writer, u"on", u"dissolve", {{u"key", u""}, {u"checked", u"1"}});
  writer.Slide({.Transition = TTransition{.Ref = u"Wipe"}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  EXPECT_TRUE(manager->IsEffectInUse(u"WIPE"));
  EXPECT_FALSE(manager->IsEffectInUse(u"fade"));
  EXPECT_TRUE(manager->IsEffectInUse(u"on"));
  EXPECT_FALSE(manager->IsEffectInUse(u"nosuch"));
  // The range covers library effects only: with three of them, 3 is out, although GetCount would
  // also count the three built-ins.
  EXPECT_TRUE(manager->IsEffectIndexOutOfRange(3));
  EXPECT_TRUE(manager->IsEffectIndexOutOfRange(-1));
  EXPECT_FALSE(manager->IsEffectIndexOutOfRange(2));
  // fade was added second, so it sits at library index 1.
  EXPECT_EQ(manager->IndexOfEffectProp(manager->FindEffect(u"fade")), 1);
}

// A null source fails. Between two library effects, the content comes over while the target keeps
// its own group and caption.
TEST_F(EffectEditing, CopySettingsOfStandardAndCustomEffects) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"wipe", u"dissolve", {{u"group", u"G1"}, {u"param", u"p1"}});
  AddLibraryEffect(writer, u"target", u"dissolve", {{u"group", u"G2"}, {u"param", u"p2"}});
  AddFancy(writer);
  // The first slide's instance holds a time, the variant key dir, the user property speed and the
  // plain item other.
  writer.Slide({.Transition = TTransition{.Ref = u"fancy", .Time = 1200, .Keys = {{u"dir", u"01"}, {u"speed", u"9"},
                                                                                  {u"other", u"y"}}}});
  // The second instance holds only its time, so anything else it ends up with came from the first.
  writer.Slide({.Transition = TTransition{.Ref = u"fancy", .Time = 400}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());

  EXPECT_FALSE(TZYLEffectManager::CopyEffectSettings(nullptr, manager->FindEffect(u"wipe")));
  TEffectProp* target = manager->FindEffect(u"target");
  EXPECT_TRUE(TZYLEffectManager::CopyEffectSettings(manager->FindEffect(u"wipe"), target));
  // The content came over, name and kind too; group and caption stayed.
  TIniList* copied = target->Object();
  EXPECT_EQ(ReadValue(copied, u"param"), u"p1");
  EXPECT_EQ(ReadValue(copied, u"group"), u"G2");
  EXPECT_EQ(ReadValue(copied, u"caption"), u"target");

  TEffectProp* from = manager->GetSlideEffect(0, 0);
  TEffectProp* to = manager->GetSlideEffect(0, 1);
  // From instance to instance, the time, the variant key and the user property come over, but the
  // plain item other does not.
  EXPECT_TRUE(TZYLEffectManager::CopyEffectSettings(from, to));
  EXPECT_EQ(ReadValue(to->Object(), u"time"), u"1200");
  EXPECT_EQ(ReadValue(to->Object(), u"dir"), u"01");
  EXPECT_EQ(ReadValue(to->Object(), u"speed"), u"9");
  EXPECT_EQ(ReadValue(to->Object(), u"other"), u"<none>");
}

// FindItemByPath walks dotted names through child objects; a missing object or an empty first part
// gives null.
TEST_F(EffectEditing, ItemHelpers) {
  TProjectWriter writer;
  AddLibraryEffect(writer, u"wipe", u"dissolve", {{u"Keep", u"1"}, {u"drop", u"2"}});
  // A child object "inner" under the library wipe, with its own item deep, serves for the path
  // lookup and as a copy target.
  TIniObject* child =
      MakeRef<TIniObject>(IniFindObject(EffectLibraryObject(writer.Document()), u"wipe"), u"inner", u"").Get();
  IniWriteString(child, u"deep", u"d");
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  TEffectProp* wipe = manager->FindEffect(u"wipe");

  EXPECT_EQ(IniGetString(TZYLEffectManager::FindItemByPath(wipe->Object(), u"inner.deep")), u"d");
  EXPECT_EQ(TZYLEffectManager::FindItemByPath(wipe->Object(), u"missing.deep"), nullptr);
  EXPECT_EQ(TZYLEffectManager::FindItemByPath(wipe->Object(), u".deep"), nullptr);
  EXPECT_EQ(IniGetString(TZYLEffectManager::FindItemByPath(wipe->Object(), u"Keep")), u"1");

  // Only listed keys that the effect holds go into the section: "keep" matches "Keep" case-blind
  // and "none" is absent, so two items result.
  TRef<TIniSection> section = TZYLEffectManager::MakeSectionFromKeys(wipe, u"keep,none,drop");
  EXPECT_EQ(section->Count(), 2);
  // CopyMissingItems adds to the child the items it lacks, so drop arrives with its value 2.
  TZYLEffectManager::CopyMissingItems(section.Get(), child);
  EXPECT_EQ(ReadValue(child, u"drop"), u"2");

  // "caption", "key", "checked", "stdidx", "Keep", "drop", the child object.
  EXPECT_EQ(TZYLEffectManager::DeleteUnlistedItems(wipe, {u"CAPTION", u"keep", u"checked"}), 4);
  // Four of the seven items are removed and three remain; finding "Keep" kept through "keep" shows
  // the list is matched case-blind.
  EXPECT_EQ(wipe->Object()->Count(), 3);
  EXPECT_EQ(ReadValue(wipe->Object(), u"Keep"), u"1");

  // TouchRevision writes the effect's revision item and returns it; the test only checks that its
  // number exceeds 46000.
  TIniItem* revision = manager->TouchRevision(wipe);
  ASSERT_NE(revision, nullptr);
  EXPECT_GT(IniGetFloat(revision, 0), 46000.0);
}

// UniqueFileName joins folder and name with a slash when that file is free. Otherwise it adds _1,
// _2 and so on before the extension, or at the end when there is no extension.
TEST_F(EffectEditing, UniqueFileNamesCountUp) {
  const UString folder = Path("files");
  std::filesystem::create_directories(Native("files"));
  EXPECT_EQ(TZYLEffectManager::UniqueFileName(folder, u"a.png"), folder + u"/a.png");
  MakeFile("files/a.png");
  EXPECT_EQ(TZYLEffectManager::UniqueFileName(folder, u"a.png"), folder + u"/a_1.png");
  MakeFile("files/a_1.png");
  EXPECT_EQ(TZYLEffectManager::UniqueFileName(folder, u"a.png"), folder + u"/a_2.png");
  MakeFile("files/plain");
  EXPECT_EQ(TZYLEffectManager::UniqueFileName(folder, u"plain"), folder + u"/plain_1");
}

}  // namespace
}  // namespace tamrel
