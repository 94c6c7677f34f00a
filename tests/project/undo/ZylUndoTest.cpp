// The project undo over stand-in managers: the first commit, undo and redo
// giving byte-identical saved documents, the exclusions of GoToStep against
// Undo, removed slides, full durations kept across a transition change,
// and the defaults of a new project.
#include "project/undo/ZylUndo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/events/kxEvents.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylProject.h"
#include "project/document/ZylProjectSave.h"
#include "project/undo/kxIniUndoUtils.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::EditableProjectTest;
using testing::Read;

// The shared fixture supplies NewProject and Durations. Each test builds its own projects, so none
// shares undo state with another.
class ZylUndoTest : public EditableProjectTest {
protected:
  // A project of the durations under the project undo, committed once.
  static TRef<TZylProject> UndoProject(std::initializer_list<int32_t> durations) {
    // One slide for each duration, not yet under any undo.
    TRef<TZylProject> project = NewProject(durations);
    project->SetUndo(MakeRef<TZylUndo>(project.Get()));
    // Marking every slide and [Main] before the first commit makes step 0 a full record: one step,
    // current step 0, as the first test checks.
    project->ProjectUndo->MarkAllSlidesChanged();
    project->ProjectUndo->MarkMainChanged();
    project->ProjectUndo->Commit();
    return project;
  }
  // The document as a save would write it.
  static std::string Saved(TZylProject* project) {
    // Prepares a save copy and turns it into bytes. Comparing these strings checks that undo and
    // redo give back everything a save would write.
    TRef<TIniFile> copy = MakeRef<TIniFile>();
    // A fixed path and mode, so two calls differ only where the project differs.
    EXPECT_TRUE(PrepareDocumentForSave(copy.Get(), u"/p/show.zyl", kSaveMode, 0, project));
    TByteString bytes;
    IniDocumentToValue(copy.Get(), bytes);
    return bytes.ToAnsi();
  }
  static TIniList* Section(TZylProject* project, const UString& name) {
    // Gives null when the project's document has no section of that name.
    return IniFindSection(project->Document(), name);
  }
};

TEST_F(ZylUndoTest, TheFirstCommitRecordsTimesAndTheSlides) {
  TRef<TZylProject> project = UndoProject({4000, 6000});
  EXPECT_EQ(project->ProjectUndo->GetCount(), 1);
  EXPECT_EQ(project->ProjectUndo->CurrentStep(), 0);
  for (const char16_t* name : {u"Slide1", u"Slide2", u"Times"}) {
    ASSERT_NE(Section(project.Get(), name), nullptr) << ToFileSystemName(name);
    // After the first commit every slide section and [Times] carries an undo identifier.
    EXPECT_FALSE(IniGetUndoID(Section(project.Get(), name)).IsEmpty());
  }
  // 10000 is 4000 + 6000, the sum of the two durations.
  EXPECT_EQ(Read(Section(project.Get(), u"Times"), u"opt_synchpos2"), u"10000");
  for (int32_t i = 0; i < 2; ++i) {
    TSlide* slide = project->Slides->Item(i);
    // After the commit the slides no longer own their sections; each points at its section in the
    // document, which the next check confirms.
    EXPECT_FALSE(slide->OwnsSection);
    EXPECT_FALSE(slide->Changed);
    EXPECT_EQ(slide->GetSection(), Section(project.Get(), i == 0 ? u"Slide1" : u"Slide2"));
  }
  EXPECT_EQ(project->ChangeCount, 1u) << "[Main] was marked";
}

TEST_F(ZylUndoTest, UndoAndRedoGiveTheSavedDocumentsBack) {
  TRef<TZylProject> project = UndoProject({5000, 5000, 5000});
  const std::string first = Saved(project.Get());
  TSlide* slide = project->Slides->Item(1);
  // The second slide changes twice, its size from 100 to 50 and its duration from 5000 to 2500;
  // only it is marked, so step 1 records just that slide.
  slide->WriteString(u"::bsize:100", u"50");
  slide->SetDuration(2500);
  project->ProjectUndo->MarkSlideChanged(1);
  project->ProjectUndo->Commit();
  const std::string second = Saved(project.Get());
  ASSERT_NE(first, second);

  ASSERT_TRUE(project->ProjectUndo->CanUndo());
  EXPECT_TRUE(project->ProjectUndo->Undo());
  EXPECT_EQ(Saved(project.Get()), first);
  EXPECT_EQ(project->Slides->Item(1)->Duration, 5000);
  EXPECT_EQ(project->Slides->Item(1)->ReadString(u"::bsize:100"), u"100");
  // At step 0 Undo returns false; Redo at the last step also returns false.
  EXPECT_FALSE(project->ProjectUndo->Undo()) << "step 0 is the first";
  EXPECT_TRUE(project->ProjectUndo->Redo());
  EXPECT_EQ(Saved(project.Get()), second);
  EXPECT_EQ(project->Slides->Item(1)->Duration, 2500);
  EXPECT_FALSE(project->ProjectUndo->Redo());
}

TEST_F(ZylUndoTest, GoToStepTakesTheSnapshotWhileUndoKeepsAMatchingSection) {
  // Slide 1 keeps its identifier from step 0 to step 1: only slide 2 changed.
  auto prepare = [] {
    TRef<TZylProject> project = UndoProject({5000, 5000});
    project->Slides->Item(1)->WriteString(u"::bsize:100", u"70");
    project->ProjectUndo->MarkSlideChanged(1);
    project->ProjectUndo->Commit();
    project->Slides->Item(0)->WriteString(u"::bsize:100", u"30");  // edited since
    project->ProjectUndo->MarkSlideChanged(0);
    return project;
  };
  TRef<TZylProject> project = prepare();
  // GoToStep restores slide 1 from its step 0 snapshot, so the uncommitted 30 is lost.
  project->ProjectUndo->GoToStep(0);
  EXPECT_EQ(project->Slides->Item(0)->ReadString(u"::bsize:100"), u"100") << "the snapshot's";
  EXPECT_EQ(project->Slides->Item(1)->ReadString(u"::bsize:100"), u"100");

  project = prepare();
  // Undo to step 0 keeps the uncommitted 30 on slide 1 but still takes slide 2 back to 100.
  EXPECT_TRUE(project->ProjectUndo->Undo());
  EXPECT_EQ(project->Slides->Item(0)->ReadString(u"::bsize:100"), u"30") << "its identifier matches";
  EXPECT_EQ(project->Slides->Item(1)->ReadString(u"::bsize:100"), u"100");
}

TEST_F(ZylUndoTest, RemovedSlidesLeaveTheDocumentAtTheNextStep) {
  TRef<TZylProject> project = UndoProject({1000, 2000, 3000});
  EXPECT_TRUE(project->Slides->Item(0)->Selected) << "a change selects the current slide";
  // Only the third slide is left selected, so DeleteSelected removes just that one.
  project->Slides->SelectAll(false);
  project->Slides->Item(2)->SetSelected(true);
  project->Slides->DeleteSelected(false, false);
  project->ProjectUndo->Commit();
  EXPECT_EQ(Section(project.Get(), u"Slide3"), nullptr);
  EXPECT_NE(Section(project.Get(), u"Slide2"), nullptr);
  // After the deletion the slide count in [Times] is 2.
  EXPECT_EQ(Read(Section(project.Get(), u"Times"), u"opt_slidescount"), u"2");
  EXPECT_TRUE(project->ProjectUndo->Undo());
  // Undo brings back the third slide with its duration of 3000.
  EXPECT_EQ(project->Slides->Count(), 3);
  EXPECT_EQ(project->Slides->Item(2)->Duration, 3000);
  // More slides than the restored step holds: the list is made anew.
  EXPECT_TRUE(project->ProjectUndo->Redo());
  ASSERT_EQ(project->Slides->Count(), 2);
  // The rebuilt list reuses the document's own Slide2 section.
  EXPECT_EQ(project->Slides->Item(1)->GetSection(), Section(project.Get(), u"Slide2"));
  EXPECT_EQ(Durations(project.Get()), (std::vector<int32_t>{1000, 2000}));
  EXPECT_TRUE(project->ProjectUndo->Undo());
  // Back at step 0 with three slides, so the commit below drops the redo step and records a fourth
  // slide.
  ASSERT_EQ(project->Slides->Count(), 3);

  // A slide added in memory gets its section at the next step.
  TRef<TSlide> added = MakeRef<TSlide>(false);
  added->SetDuration(700);
  added->WriteString(u"::bsize:100", u"11");
  project->Slides->Add(added.Get());
  // Index 3 is the fourth slide, the one just added.
  project->ProjectUndo->MarkSlideChanged(3);
  project->ProjectUndo->Commit();
  ASSERT_NE(Section(project.Get(), u"Slide4"), nullptr);
  EXPECT_EQ(Read(Section(project.Get(), u"Slide4"), u"bsize"), u"11");
  // Once the commit has given the slide its section in the document, the slide no longer owns a
  // section, like the slides of the first test.
  EXPECT_FALSE(added->OwnsSection);
}

TEST_F(ZylUndoTest, FullDurationKeptWhenOnlyTheNextTransitionChanged) {
  TRef<TZylProject> project = UndoProject({5000, 5000});
  TSlide* first = project->Slides->Item(0);
  ASSERT_EQ(first->SavedFullDuration, 7000) << "5000 and the next slide's 2000";
  // With SetKFSD set on the first slide, a change of the next slide's transition from 2000 to 3000
  // is taken from its duration.
  first->SetKFSD(true);
  project->Slides->Item(1)->SetTransitionTime(3000);
  project->ProjectUndo->Commit();
  // 7000 - 3000 = 4000, so the full duration stays 7000.
  EXPECT_EQ(first->Duration, 4000);
  EXPECT_EQ(first->GetFullDuration(), 7000);

  // Without the option the duration stays.
  TRef<TZylProject> plain = UndoProject({5000, 5000});
  // Without SetKFSD the same transition change leaves the duration at 5000.
  plain->Slides->Item(1)->SetTransitionTime(3000);
  plain->ProjectUndo->Commit();
  EXPECT_EQ(plain->Slides->Item(0)->Duration, 5000);
}

TEST_F(ZylUndoTest, NewProjectDefaults) {
  // The same expectations hold for both values of dissolve.
  for (bool dissolve : {false, true}) {
    TRef<TZylProject> project = NewProject();
    ApplyNewProjectDefaults(project.Get(), dissolve);
    TIniList* main = Section(project.Get(), u"Main");
    struct Case {
      const char16_t* Key;
      const char16_t* Value;
    };
    for (const Case& c : {Case{u"filetype", u"Project file of ZYL Orbis"}, Case{u"globalversion", u"1"},
                          Case{u"minorversion", u"34"}, Case{u"type", u"save"}, Case{u"DefDuration", u"5000"},
                          Case{u"opt_repeat", u"Close"}, Case{u"opt_bstyle", u"1"},
                          Case{u"opt_runapponexitiflastslide", u"1"}, Case{u"opt_bcolorStyle", u"1"},
                          Case{u"opt_scr_width", u"1920"}, Case{u"opt_nav_offset", u"1.5"},
                          Case{u"opt_newnavbuttons_count", u"3"}, Case{u"opt_newnavbutton3", u"print"},
                          Case{u"opt_cpbuttons_def_count", u"4"}, Case{u"opt_cpbutton_def4", u"forward"},
                          Case{u"Comment_ShadowSize", u"16"}, Case{u"opt_global_ShadowSpreadIndex", u"0"},
                          Case{u"style_name", u"My style"}, Case{u"opt_macfolder", u""}}) {
      // The key's presence is checked apart from its value, so an expected empty value such as
      // opt_macfolder's still requires the key to exist.
      EXPECT_NE(IniFindItem(main, c.Key), nullptr) << ToFileSystemName(c.Key);
      EXPECT_EQ(Read(main, c.Key), c.Value) << ToFileSystemName(c.Key);
    }
    // Only the ending is fixed; the rest of the path may vary.
    EXPECT_TRUE(Read(main, u"PathToButtons").ends_with(u"/"));
    // The aspect ratio is read through the project, not straight from [Main].
    EXPECT_EQ(project->ReadString(u"::AspectRatio:"), u"16-9");
    // Header keys first, in their order.
    EXPECT_EQ(IniGetKey(main->ItemAt(0)), u"filetype");
    // Of the two keys, opt_repeat must come before opt_macfolder.
    EXPECT_LT(IniFindItem(main, u"opt_repeat")->Index(), IniFindItem(main, u"opt_macfolder")->Index());
  }
}

// Records each event of an undo with the steps it had at that moment.
struct TUndoEventLog {
  // Each pair is (event tag, steps the undo held when the event came).
  std::vector<std::pair<int32_t, int32_t>> Events;  // (tag, steps)
  // The sender is cast to the undo type, so the handler suits only events that an undo object
  // raises.
  void Handle(TRefObject* sender, int32_t id, TRefObject*) {
    Events.emplace_back(id, static_cast<TAbstractZylUndo*>(sender)->GetCount());
  }
};

TEST_F(ZylUndoTest, EventsOfCommitRestoreAndRelease) {
  TRef<TZylProject> project = UndoProject({1000});
  // The expectation message gives the reason: no handler is subscribed yet.
  EXPECT_FALSE(project->ProjectUndo->GoTo(0)) << "no handler yet";
  TUndoEventLog log;
  // The log is declared before the handler, so it outlives the handler that points at it.
  TRef<TProxyHandler> handler = MakeRef<TProxyHandler>(TEventProc::Bind<&TUndoEventLog::Handle>(&log));
  const int32_t tags[] = {kUndoReleased, kUndoCommitted, kUndoRestored};
  project->ProjectUndo->GetEvents()->SubscribeTags(tags, handler.Get());

  project->Slides->Item(0)->SetDuration(2000);
  project->ProjectUndo->MarkSlideChanged(0);
  // Commit returns the new step's index, and by then the undo holds two steps.
  EXPECT_EQ(project->ProjectUndo->Commit(), 1);
  // With a handler subscribed, GoTo succeeds and gives back the duration of step 0.
  EXPECT_TRUE(project->ProjectUndo->GoTo(0));
  EXPECT_EQ(project->Slides->Item(0)->Duration, 1000);
  // The store is gone when the release is announced.
  project->SetUndo(MakeRef<TDumbUndo>());
  // Events arrive in call order: the commit, then the restore, then the release raised when
  // TDumbUndo takes over.
  EXPECT_EQ(log.Events, (std::vector<std::pair<int32_t, int32_t>>{
                            {kUndoCommitted, 2}, {kUndoRestored, 2}, {kUndoReleased, 0}}));
  // ProjectUndo is now the TDumbUndo: no steps and nothing to undo.
  EXPECT_EQ(project->ProjectUndo->GetCount(), 0);
  EXPECT_FALSE(project->ProjectUndo->CanUndo());
}

TEST_F(ZylUndoTest, SlideTimeUtilities) {
  TRef<TZylProject> project = NewProject({1000, 2000});
  // With durations 1000 and 2000, times 0 to 999 fall in slide 0 and 1000 to 2999 in slide 1; 3000
  // is past the end and gives -1.
  EXPECT_EQ(SlideIndexAtTime(project.Get(), 0), 0);
  EXPECT_EQ(SlideIndexAtTime(project.Get(), 2999), 1);
  EXPECT_EQ(SlideIndexAtTime(project.Get(), 3000), -1);
  // The last slide starts at 1000; 1050 is only 50 ms later, so the call refuses.
  EXPECT_FALSE(ExtendLastSlideTo(project.Get(), 1050)) << "under 100 ms after its start";
  EXPECT_TRUE(ExtendLastSlideTo(project.Get(), 5000));
  // 5000 - 1000 = 4000.
  EXPECT_EQ(project->Slides->Item(1)->Duration, 4000);
  EXPECT_TRUE(ShiftAllSlidesTo(project.Get(), 0));
  // The shift also leaves the second slide unselected.
  EXPECT_EQ(project->Slides->Item(1)->GetStartTime(), 8000);
  EXPECT_FALSE(project->Slides->Item(1)->Selected);
  // Nothing was committed on this project, and the slide count read from its document is 0.
  EXPECT_EQ(SlidesCountFromTimes(project->Document()), 0);
}

}  // namespace
}  // namespace tamrel
