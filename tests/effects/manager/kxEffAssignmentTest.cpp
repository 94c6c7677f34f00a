// Moving effects between documents: assignment, merging and updating.
#include <gtest/gtest.h>

#include "core/streams/kxStream.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TKeys;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// Items lists the key and string value of each child, in order, so a whole instance can be
// compared at once.
std::vector<std::pair<UString, UString>> Items(TIniList* list) {
  std::vector<std::pair<UString, UString>> items;
  for (int32_t i = 0; i < list->Count(); ++i) items.emplace_back(IniGetKey(list->ItemAt(i)), IniGetString(list->ItemAt(i)));
  return items;
}

// ItemText serializes an item to text, so a library entry can be compared before and after an
// assignment.
std::string ItemText(TIniItem* item) {
  TRef<TStringStream> stream = MakeRef<TStringStream>();
  IniSaveToStream(item, stream.Get(), false);
  return stream->DataString();
}

int32_t LibrarySize(TZYLEffectManager* manager) { return manager->CountEffects(false); }

// A custom effect switched on and off through "dir" with two variants whose
// slides are "<prefix>a" and "<prefix>b"; the first slide holds a picture.
TIniObject* AddTwoWayEffect(TProjectWriter& writer, const UString& name, const UString& revision,
                            const UString& dir = u"11", const UString& prefix = u"s") {
  // The default "dir" = "11" switches both variants on: slide_10 names "<prefix>a" and slide_01
  // names "<prefix>b". The "param" value carries the revision, which shows which copy arrived.
  // Only the first slide section is written.
  TIniObject* effect =
      AddLibraryEffect(writer, name, u"custom",
                       {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", dir}, {u"slide_10", prefix + u"a"},
                        {u"slide_01", prefix + u"b"}, {u"revision", revision}, {u"param", u"v" + revision}});
  TIniList* slide = IniAddSection(writer.Document(), u"effect_" + prefix + u"a");
  IniWriteString(slide, u"Picture", u"a.jpg");
  IniWriteString(slide, u"Scale", u"2");
  return effect;
}

// A plain effect switched by "checked".
TIniObject* AddPlainEffect(TProjectWriter& writer, const UString& name, const UString& revision, bool checked,
                           const UString& time = u"1000") {
  // A plain effect has an empty "key"; "checked" set to "1" or "0" turns it on or off.
  return AddLibraryEffect(writer, name, u"dissolve",
                          {{u"key", u""}, {u"checked", checked ? u"1" : u"0"}, {u"revision", revision},
                           {u"time", time}});
}

TEST(EffectAssignment, QuickLeavesExactlyItsOwnItems) {
  TProjectWriter writer;
  // The slide starts with a dissolve at time 1200 and "checked" 0. Assigning quick replaces all of
  // these items.
  writer.Slide({.Transition = TTransition{.Ref = u"dissolve", .Time = 1200, .Keys = {{u"checked", u"0"}}}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  manager->AssignSlideEffect(0, 0, manager->FindEffect(u"quick"), true);
  TIniList* instance = manager->GetSlideEffect(0, 0)->Object();
  const std::vector<std::pair<UString, UString>> expected = {
      {u"caption", u"quick"}, {u"group", u"GroupBasic"}, {u"islocal", u"1"}, {u"ref", u"quick"},
      {u"time", u""},         {u"smoothline", u""},      {u"checked", u"1"}};
  EXPECT_EQ(Items(instance), expected);
  EXPECT_EQ(LibrarySize(manager.Get()), 0);
}

TEST(EffectAssignment, AnEffectOfAnotherLibraryArrivesUnderItsOwnName) {
  TProjectWriter other;
  AddTwoWayEffect(other, u"Fancy", u"4");
  TRef<TZYLEffectManager> source = ManagerOver(other.Document());

  TProjectWriter writer;
  writer.Slide({.Transition = TTransition{.Ref = u"quick"}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  // The library is searched as "fancy" although the other library wrote "Fancy". The copy is then
  // keyed in lower case.
  manager->AssignSlideEffect(0, 0, source->FindEffect(u"fancy"), true);

  ASSERT_EQ(LibrarySize(manager.Get()), 1);
  TEffectProp* library = manager->FindEffect(u"fancy");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(IniGetKey(library->Object()), u"fancy");
  EXPECT_EQ(library->GetBaseEffectName(), u"custom");
  EXPECT_EQ(ReadValue(library->Object(), u"param"), u"v4");
  // A new effect has no selection to keep: its one enable key goes all off.
  EXPECT_EQ(ReadValue(library->Object(), u"dir"), u"00");
  TIniList* slide = library->GetVariantSlide(0, false);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(ReadValue(slide, u"Picture"), u"a.jpg");
  // The variant slide is copied, not shared with the source library.
  EXPECT_NE(slide, source->FindEffect(u"fancy")->GetVariantSlide(0, false));

  TEffectProp* instance = manager->GetSlideEffect(0, 0);
  EXPECT_EQ(instance->GetRefName(), u"fancy");
  // The instance keeps the source's "11" and reports enabled state 2, while the new library copy
  // stays all off.
  EXPECT_EQ(ReadValue(instance->Object(), u"dir"), u"11");
  EXPECT_EQ(instance->GetEnabledState(), 2);
}

TEST(EffectAssignment, AnEqualRevisionOnlyRewritesTheInstance) {
  TProjectWriter other;
  AddPlainEffect(other, u"wipe", u"3", true, u"900");
  IniWriteString(IniFindObject(EffectLibraryObject(other.Document()), u"wipe"), u"smoothline", u"5");
  TRef<TZYLEffectManager> source = ManagerOver(other.Document());

  TProjectWriter writer;
  AddPlainEffect(writer, u"wipe", u"3", false, u"1000");
  IniWriteString(IniFindObject(EffectLibraryObject(writer.Document()), u"wipe"), u"caption", u"Mine");
  writer.Slide({.Transition = TTransition{.Ref = u"quick"}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  const std::string libraryBefore = ItemText(manager->FindEffect(u"wipe")->Object());
  // Both libraries hold revision 3, so the assignment rewrites only the instance. The library
  // entry, with its caption "Mine" and "checked" 0, stays the same text.
  manager->AssignSlideEffect(0, 0, source->FindEffect(u"wipe"), false);

  EXPECT_EQ(ItemText(manager->FindEffect(u"wipe")->Object()), libraryBefore);
  TIniList* instance = manager->GetSlideEffect(0, 0)->Object();
  EXPECT_EQ(ReadValue(instance, u"ref"), u"wipe");
  // The instance takes smoothline 5 and checked 1 from the other library's entry.
  EXPECT_EQ(ReadValue(instance, u"smoothline"), u"5");
  EXPECT_EQ(ReadValue(instance, u"checked"), u"1");
}

TEST(EffectAssignment, AnInstanceOfAMissingEffectAssignsDefault) {
  TProjectWriter other;
  other.Slide({.Transition = TTransition{.Ref = u"vanished", .Time = 700}});
  TRef<TZYLEffectManager> source = ManagerOver(other.Document());

  TProjectWriter writer;
  writer.Slide({.Transition = TTransition{.Ref = u"quick"}});
  TRef<TZYLEffectManager> manager = ManagerOver(writer.Document());
  // The source instance names "vanished", which neither library holds, so the slide falls back to
  // "default" and nothing is added to the library.
  manager->AssignSlideEffect(0, 0, source->GetSlideEffect(0, 0), true);
  EXPECT_EQ(manager->GetSlideEffect(0, 0)->GetRefName(), u"default");
  EXPECT_EQ(LibrarySize(manager.Get()), 0);
  // A slide without a section is left alone.
  manager->AssignSlideEffect(0, 5, source->GetSlideEffect(0, 0), true);
}

TEST(EffectMerging, EqualRevisionsFillAnEmptyVariantSlide) {
  TProjectWriter project;
  AddTwoWayEffect(project, u"fancy", u"2");
  TProjectWriter store;
  AddTwoWayEffect(store, u"fancy", u"2");
  // The store's first slide exists but is empty.
  IniFindSection(store.Document(), u"effect_sa")->Clear();
  TRef<TZYLEffectManager> mine = ManagerOver(project.Document());
  TRef<TZYLEffectManager> theirs = ManagerOver(store.Document());
  // The merge returns 0 for equal revisions. It also fills the store's emptied slide from the
  // project's copy, because a merge may write to either side.
  EXPECT_EQ(mine->MergeEffectsFrom(theirs.Get()), 0);
  EXPECT_EQ(ReadValue(IniFindSection(store.Document(), u"effect_sa"), u"Picture"), u"a.jpg");
  // The other direction fills nothing that is not empty.
  IniWriteString(IniFindSection(store.Document(), u"effect_sa"), u"Picture", u"b.jpg");
  // The project's slide is not empty, so it keeps a.jpg rather than taking b.jpg.
  EXPECT_EQ(theirs->MergeEffectsFrom(mine.Get()), 0);
  EXPECT_EQ(ReadValue(IniFindSection(project.Document(), u"effect_sa"), u"Picture"), u"a.jpg");
}

TEST(EffectMerging, TheNewerRevisionWins) {
  struct TCase {
    const char16_t* ProjectRevision;
    const char16_t* StoredRevision;
    int32_t Flags;
    const char16_t* ProjectTime;
    const char16_t* StoredTime;
    int32_t ProjectState;
    int32_t StoredState;
  };
  // The project's copy is off, the stored one on; times tell the content.
  const TCase cases[] = {
      // A newer project effect goes to the store, which switches it off.
      {u"5", u"1", 2, u"500", u"500", 0, 0},
      // A newer stored effect comes in; the project keeps its enable state.
      {u"1", u"5", 1, u"700", u"700", 0, 2},
      {u"3", u"3", 0, u"500", u"700", 0, 2},
      // A revision that is no number counts as 0.
      {u"abc", u"0.5", 1, u"700", u"700", 0, 2},
  };
  for (const TCase& c : cases) {
    TProjectWriter project;
    AddPlainEffect(project, u"wipe", c.ProjectRevision, false, u"500");
    TProjectWriter store;
    // The store writes "Wipe", but both managers find it as "wipe".
    AddPlainEffect(store, u"Wipe", c.StoredRevision, true, u"700");
    AddPlainEffect(store, u"onlystored", u"9", true);
    TRef<TZYLEffectManager> mine = ManagerOver(project.Document());
    TRef<TZYLEffectManager> theirs = ManagerOver(store.Document());
    // Streaming the pointer difference prints the case index when an expectation fails.
    EXPECT_EQ(mine->MergeEffectsFrom(theirs.Get()), c.Flags) << &c - cases;
    TEffectProp* a = mine->FindEffect(u"wipe");
    TEffectProp* b = theirs->FindEffect(u"wipe");
    EXPECT_EQ(ReadValue(a->Object(), u"time"), c.ProjectTime);
    EXPECT_EQ(ReadValue(b->Object(), u"time"), c.StoredTime);
    EXPECT_EQ(a->GetEnabledState(), c.ProjectState);
    EXPECT_EQ(b->GetEnabledState(), c.StoredState);
    // An effect only one side holds is not brought over.
    EXPECT_EQ(mine->IndexOfEffect(u"onlystored"), -1);
  }
}

class EffectUpdating : public ::testing::Test {
protected:
  // Library "fancy" at revision 2; slide 1 holds an instance of it at the
  // given revision with its own time, smoothing and second variant chosen.
  void Build(const UString& instanceRevision, const UString& kind = u"custom") {
    // "custom" builds the two-way effect; any other kind builds a checked plain effect of the same
    // name.
    if (kind == u"custom")
      AddTwoWayEffect(fWriter, u"fancy", u"2");
    else
      AddPlainEffect(fWriter, u"fancy", u"2", true);
    // The instance has its own time 1500, smoothline 3, "dir" 01 (second variant only) and param
    // "old", so the test can see which items an update keeps.
    fWriter.Slide({.Transition = TTransition{.Ref = u"fancy",
                                             .Time = 1500,
                                             .Keys = {{u"revision", instanceRevision},
                                                      {u"smoothline", u"3"},
                                                      {u"dir", u"01"},
                                                      {u"param", u"old"}}}});
    fManager = ManagerOver(fWriter.Document());
  }
  // Instance returns the effect section of the slide that Build wrote.
  TIniList* Instance() { return FindTheEffect(SlideSection(fWriter.Document(), 1), false); }

  TProjectWriter fWriter;
  TRef<TZYLEffectManager> fManager;
};

TEST_F(EffectUpdating, AnOlderCustomInstanceTakesTheLibrarysItems) {
  // Instance revision 1 is below the library's 2, so the update applies.
  Build(u"1");
  fManager->UpdateSlideEffects();
  TIniList* instance = Instance();
  // param and revision come from the library, while time, smoothline and the slide-name selection
  // in "dir" stay the instance's own.
  EXPECT_EQ(ReadValue(instance, u"param"), u"v2");
  EXPECT_EQ(ReadValue(instance, u"revision"), u"2");
  EXPECT_EQ(ReadValue(instance, u"ref"), u"fancy");
  EXPECT_EQ(ReadValue(instance, u"time"), u"1500");
  EXPECT_EQ(ReadValue(instance, u"smoothline"), u"3");
  // One enable key: the selection survives by slide name.
  EXPECT_EQ(ReadValue(instance, u"dir"), u"01");
  // The section keeps its object key and type.
  EXPECT_EQ(IniGetKey(instance), u"TheEffect");
  EXPECT_EQ(IniGetString(instance), u"AnEffect");
}

TEST_F(EffectUpdating, CurrentAndStandardInstancesAreUntouched) {
  // Revision 2 equals the library's and 7 is newer. The dissolve instance at revision 1 is a plain
  // effect, and the existing test name calls it standard. None of the three may change any text of
  // the document.
  for (const auto& [revision, kind] : {std::pair<UString, UString>{u"2", u"custom"}, {u"7", u"custom"},
                                       {u"1", u"dissolve"}}) {
    fWriter = TProjectWriter();
    Build(revision, kind);
    const std::string before = DocumentText(fWriter.Document());
    fManager->UpdateSlideEffects();
    EXPECT_EQ(DocumentText(fWriter.Document()), before) << DocumentText(fWriter.Document());
  }
}

TEST_F(EffectUpdating, ADamagedSlideCountWalksOnlyTheSlidesTheDocumentHolds) {
  // Both layouts keep the count where the manager reads it once opened:
  // the old one's [main] value moves to [Times].
  Build(u"1");
  // The damaged count of 2000000000 is read only by a manager built after it is written, so the
  // manager is rebuilt.
  IniWriteSectionString(fWriter.Document(), u"Times", u"opt_slidescount", u"2000000000");
  fManager = ManagerOver(fWriter.Document());
  // The reported count is capped at the number of sections the document holds.
  EXPECT_LE(fManager->GetSlideCount(0), IniSectionListCount(fWriter.Document()->Sections()));
  fManager->UpdateSlideEffects();
  // The update still reaches the one real slide, and a slide index far past it gives nullptr.
  EXPECT_EQ(ReadValue(Instance(), u"revision"), u"2");
  EXPECT_EQ(fManager->GetSlideEffect(0, 1999999999), nullptr);
}

}  // namespace
}  // namespace tamrel
